// The command line makes its rows' text on several threads, a wave at a time: what it
// prints must be what one thread prints, byte for byte, in every format, for one
// level and for trees.
#include <gtest/gtest.h>

#include <sched.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace {

ChildResult runCompare(const std::vector<std::string>& arguments, const std::string& profile,
                       const char* lang) {
    ChildEnvironment environment;
    environment.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE",
                         "LC_ALL",  "LC_TIME",         "LC_NUMERIC"};
    environment.set = {{"XDG_CONFIG_HOME", profile},
                       {"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"},
                       {"LANG", lang}};
    std::vector<std::string> argv = {FOLVEX_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv, environment, 240);
}

// The same run on one processor: the child inherits this thread's affinity.
ChildResult runOnOneProcessor(const std::vector<std::string>& arguments,
                              const std::string& profile, const char* lang) {
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    sched_setaffinity(0, sizeof one, &one);
    ChildResult result = runCompare(arguments, profile, lang);
    sched_setaffinity(0, sizeof all, &all);
    return result;
}

// A name that needs care somewhere: bytes that are not UTF-8, control characters,
// quotes, commas and blanks for csv and json, letters in other scripts and wide
// characters for the text columns, and names that differ only in case.
std::string awkwardName(std::mt19937& random, std::size_t index) {
    static const char* const pieces[] = {
        "plain",   "caf\xC3\xA9", "cafe\xCC\x81", "\xE6\x97\xA5\xE6\x9C\xAC", "bad\xFF\xFE",
        "tab\there", "cr\rlf",    "quote\"d",     "comma,",                    "back\\slash",
        " lead",   "trail ",      "~tilde",       "&amp",                      "\xF0\x9F\x99\x82",
        "\x7F",    "\xC2\x85",    "%s%d",         "READ.ME",                   "read.me"};
    std::string name;
    const int count = 1 + int(random() % 4);
    for (int i = 0; i < count; ++i) name += pieces[random() % (sizeof pieces / sizeof *pieces)];
    // Now and then a long one, so that a piece's widest row is not the first piece's.
    if (random() % 97 == 0) name += std::string(120 + random() % 100, 'w');
    return name + "-" + std::to_string(index % 1500);
}

class CommandLineOutputThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        if (usableProcessors() < 2) GTEST_SKIP() << "one processor: nothing runs in parallel";
        std::mt19937 random(19);
        std::set<std::string> leftNames, rightNames;
        for (std::size_t i = 0; i < 3000; ++i) {
            const std::string name = awkwardName(random, i);
            const std::time_t when = 1700000000 - std::time_t(random() % 900000000);
            const std::uint64_t size = random() % 5 == 0 ? 0 : random() % 3000000;
            const unsigned where = random() % 10;
            if (where < 7 && leftNames.insert(name).second)
                left_.addFile(fileOf(name, size, when));
            if (where >= 3 && rightNames.insert(name).second)
                right_.addFile(fileOf(name, where == 9 ? size + 1 : size,
                                      where % 2 ? when : when + 3600));
        }
        for (const char* directory : {"sub", "sub/deeper"}) {
            left_.addDirectory(directory);
            for (int i = 0; i < 300; ++i)
                left_.addFile(fileOf(std::string(directory) + "/" + awkwardName(random, i), 1, 0));
        }
        left_.addSymlink("a link", left_.path(*leftNames.begin()));
        right_.addSymlink("a link", "/nowhere/at/all");
    }
    TempTree profile_;
    TempTree left_;
    TempTree right_;
};

TEST_F(CommandLineOutputThreads, PrintWhatOneThreadPrints) {
    struct Case {
        std::vector<std::string> options;
        const char* lang;
    };
    const Case cases[] = {{{}, "C"},
                          {{}, "de_DE.UTF-8"},
                          {{"--format", "csv"}, "C"},
                          {{"--format", "json"}, "en_US.UTF-8"},
                          {{"--show", "mismatches", "--by-size"}, "en_US.UTF-8"},
                          {{"-r"}, "de_DE.UTF-8"},
                          {{"-r", "--format", "csv"}, "C"}};
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--compare"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(left_.root());
        arguments.push_back(right_.root());
        const std::string label = testing::PrintToString(c.options) + " " + c.lang;
        const ChildResult alone = runOnOneProcessor(arguments, profile_.root(), c.lang);
        const ChildResult parallel = runCompare(arguments, profile_.root(), c.lang);
        ASSERT_EQ(alone.exitStatus, 1) << label << "\n" << alone.errors;
        EXPECT_EQ(parallel.exitStatus, alone.exitStatus) << label;
        EXPECT_GT(alone.output.size(), 100000u) << label;
        EXPECT_TRUE(parallel.output == alone.output) << label << ": the outputs differ";
        EXPECT_EQ(parallel.errors, alone.errors) << label;
    }
}

}  // namespace
