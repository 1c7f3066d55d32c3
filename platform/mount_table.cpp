/*
 * Turns the kernel's list of mounts into entries. readMountInfo takes the whole text at once, and
 * parseMountInfo splits it into lines and words. Escapes are undone only after the split, since a
 * real blank in a mount point would break it into two words.
 */
#include "platform/mount_table.h"

#include <fstream>
#include <sstream>

namespace {

// Mount points in mountinfo escape blanks, tabs, newlines and backslashes as three
// octal digits.
std::string unescapeMountField(const std::string& field) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The length check keeps all three digits inside the field. For example, \040 gives 0 * 64
        // + 4 * 8 + 0 = 32, a blank.
        if (field[i] == '\\' && i + 4 <= field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(const std::string& mountInfo) {
    std::vector<MountEntry> entries;
    std::istringstream lines(mountInfo);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string word; fields >> word;) f.push_back(word);
        if (f.size() < 6) continue;
        // The optional words vary in number, so the type and source are found from the lone "-"
        // after them.
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        // Without a "-" the difference is 0, and the line is skipped.
        if (f.size() - dash < 3) continue;
        entries.push_back({f[2], unescapeMountField(f[4]), f[dash + 1],
                           unescapeMountField(f[dash + 2])});
    }
    return entries;
}

std::string readMountInfo() {
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
