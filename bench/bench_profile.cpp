// What the user profile costs when it is large: a lookup in a 15 MB profile against
// one in a profile of four entries (lookups must not depend on the number of
// entries), and the four lookups of a start after the file changed (the file read and
// parsed once) against reading the same bytes plainly and splitting them into lines:
// linear, within a small factor of that.
//
//   bench_profile
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/profile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Many applications of many keys, with the program's own at the end of the file.
std::string largeProfile(std::size_t bytes) {
    std::string text = "; a large profile\n";
    for (int app = 0; text.size() < bytes; ++app) {
        text += "[Application" + std::to_string(app) + "]\n";
        for (int key = 0; key < 100; ++key)
            text += "Key" + std::to_string(key) + "=\"" + std::string(80, 'v') + "\"\n";
    }
    return text + "[Folvex]\nEditor=\"gnome-text-editor\"\nCompare=\"meld\"\n";
}

const std::string kSmallProfile =
    "[Folvex]\nEditor=\"gnome-text-editor\"\nCompare=\"meld\"\n"
    "FAttrs=hex:00\nPSize=hex:0a00\n";

void writeProfile(const std::string& content) {
    const std::string path = profileFilePath();
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path + ".new", std::ios::binary) << content;
    fs::rename(path + ".new", path);  // a new file, as another writer leaves it
}

// Seconds per lookup, the median of several rounds, once the file has been read.
double lookupSeconds() {
    constexpr int kLookups = 20000;
    std::string text;
    PrfQueryProfileString(HINI_USERPROFILE, "Folvex", "Editor", "", &text);
    std::vector<double> rounds;
    for (int round = 0; round < 7; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < kLookups; ++i)
            PrfQueryProfileString(HINI_USERPROFILE, "Folvex", i % 2 ? "Editor" : "Compare", "",
                                  &text);
        rounds.push_back(secondsSince(start) / kLookups);
    }
    return median(rounds);
}

// The start of the program: its four lookups on a file it has not read yet.
double firstLoadSeconds(const std::string& content) {
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        writeProfile(content);
        const auto start = Clock::now();
        std::string text;
        for (const char* key : {"Editor", "Compare", "FAttrs", "PSize"})
            PrfQueryProfileString(HINI_USERPROFILE, "Folvex", key, "", &text);
        rounds.push_back(secondsSince(start));
    }
    return median(rounds);
}

// The reference: the file's bytes read whole and split into lines.
double plainReadSeconds() {
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        const int fd = open(profileFilePath().c_str(), O_RDONLY | O_CLOEXEC);
        std::string content;
        char chunk[65536];
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) content.append(chunk, n);
        close(fd);
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; at < content.size(); at = end + 1) {
            end = content.find('\n', at);
            if (end == std::string::npos) end = content.size();
            lines.push_back(content.substr(at, end - at));
        }
        rounds.push_back(secondsSince(start));
        if (lines.empty()) std::exit(1);
    }
    return median(rounds);
}

}  // namespace

int main() {
    const fs::path home =
        fs::temp_directory_path() / ("folvex-bench-profile-" + std::to_string(getpid()));
    fs::create_directories(home);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);

    const std::string large = largeProfile(15 * 1000 * 1000);
    writeProfile(kSmallProfile);
    const double small = lookupSeconds();
    const double smallLoad = firstLoadSeconds(kSmallProfile);
    writeProfile(large);
    const double big = lookupSeconds();
    const double bigLoad = firstLoadSeconds(large);
    const double plain = plainReadSeconds();

    std::printf("profile-lookup: ratio %.2f (target 2.00)\n", big / small);
    std::printf("profile-first-read: ratio %.2f (target 20.00)\n", bigLoad / plain);
    std::printf("profile-start-15MB: %.0f ms\n", bigLoad * 1e3);
    std::printf(
        "  a lookup: %.0f ns in a profile of %zu bytes, %.0f ns in one of four entries; the four "
        "lookups of a start: %.1f ms on the large file, %.3f ms on the small one; reading the "
        "large file plainly: %.1f ms\n",
        big * 1e9, large.size(), small * 1e9, bigLoad * 1e3, smallLoad * 1e3, plain * 1e3);
    fs::remove_all(home);
    return 0;
}
