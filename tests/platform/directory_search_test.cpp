// The current directory, directory searches and the file mask.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/support/temp_tree.h"

namespace {

// Runs directory searches, current directory calls and file mask matching against small real
// directory trees and checks result codes, entries and counts. Most searches follow one path: a
// first call opens a handle and delivers an entry, next calls deliver the rest one at a time, and
// a close ends it. Two helpers gather such a search into a sorted map and flatten its names into
// one string, so a test can compare against fixed text whatever order the directory gives. Two
// things outlive a single call and tie steps together: the process's current directory, which
// tests save and put back, and the counts of skipped entries, which are read right after the
// search they belong to.
struct Found {
    ULONGLONG size = 0;
    ULONG attributes = 0;
    // The year is held as an offset from 1980, so a file of 2005 shows 25.
    FDATE date{};
};

// Every entry of a search, by name; the first call's code goes to firstRc.
std::map<std::string, Found> searchAll(const std::string& pattern, ULONG attributes,
                                       APIRET* firstRc = nullptr) {
    // Sorted by name in byte order, which lets tests expect one fixed sequence: "." and ".." come
    // before letters, as in ". .. dirlink sub".
    std::map<std::string, Found> found;
    FILEFINDBUF3 buffer;
    HDIR hdir = HDIR_CREATE;
    // Goes in as the number of entries wanted and comes back as the number delivered, so it is
    // checked after each successful call.
    ULONG count = 1;
    APIRET rc = DosFindFirst(pattern.c_str(), &hdir, attributes, &buffer, sizeof buffer, &count,
                             FIL_STANDARD);
    if (firstRc) *firstRc = rc;
    // A first call that fails opens no search, so there is nothing to close here.
    if (rc != NO_ERROR) return found;
    while (rc == NO_ERROR) {
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(buffer.cchName, std::string(buffer.achName).size());
        // Copied out before the next call, which writes its entry into the same buffer.
        found[buffer.achName] = {buffer.cbFile, buffer.attrFile, buffer.fdateLastWrite};
        rc = DosFindNext(hdir, &buffer, sizeof buffer, &count);
    }
    // The loop ends on any code but NO_ERROR; this tells a normal end from a search that broke off
    // halfway.
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    EXPECT_EQ(DosFindClose(hdir), NO_ERROR);
    return found;
}

std::string namesOf(const std::map<std::string, Found>& found) {
    std::string names;
    // The separator goes before each name but the first, so the text has no blank at either end
    // and an empty map gives an empty string.
    for (const auto& [name, info] : found) names += (names.empty() ? "" : " ") + name;
    return names;
}

// One of each kind of entry a directory can hold.
class DirectorySearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tree_.addFiles({{"plain.txt", 10},
                        {"target.dat", 1234, localTime(2005, 3, 4)},
                        {"readonly.txt", 5, 0, 0444},
                        {"nowrite.txt", 5, 0, 0555},
                        {".hidden", 7}});
        tree_.addDirectory("sub");
        tree_.addDirectory(".git");
        tree_.addFifo("pipe");
        tree_.addSymlink("link.dat", "target.dat");
        tree_.addSymlink("dirlink", "sub");
        tree_.addSymlink("dangling", "nowhere");
    }
    TempTree tree_;
};

TEST_F(DirectorySearchTest, NormalFilesAreRegularFilesAndLinksToThem) {
    // Of the eleven entries set up, five remain: both directories, .hidden, the pipe, the link to
    // a directory and the dangling link are left out.
    const auto found = searchAll(tree_.path("*"), FILE_NORMAL);
    EXPECT_EQ(namesOf(found), "link.dat nowrite.txt plain.txt readonly.txt target.dat");
    // A link counts as the file it points to.
    EXPECT_EQ(found.at("link.dat").size, 1234u);
    EXPECT_EQ(found.at("link.dat").date.year, 2005 - 1980);
    EXPECT_EQ(found.at("link.dat").date.month, 3);
    EXPECT_EQ(found.at("plain.txt").size, 10u);
    EXPECT_EQ(found.at("plain.txt").attributes, FILE_NORMAL);
    // Read-only means no write bit at all, whatever else is set.
    EXPECT_EQ(found.at("readonly.txt").attributes, FILE_READONLY);
    EXPECT_EQ(found.at("nowrite.txt").attributes, FILE_READONLY);
}

TEST_F(DirectorySearchTest, DirectorySearchListsDirectoriesDotAndDotDot) {
    // With MUST_HAVE_DIRECTORY regular files drop out. The link to sub is listed as a directory,
    // while .git stays out as a hidden name even though "." and ".." are listed.
    const auto found = searchAll(tree_.path("*"), MUST_HAVE_DIRECTORY | FILE_DIRECTORY);
    EXPECT_EQ(namesOf(found), ". .. dirlink sub");
    EXPECT_EQ(found.at("sub").attributes, FILE_DIRECTORY);
}

TEST_F(DirectorySearchTest, MaskSelectsByWholeNameWithLettersFolded) {
    EXPECT_EQ(namesOf(searchAll(tree_.path("*.TXT"), FILE_NORMAL)),
              "nowrite.txt plain.txt readonly.txt");
    // The question mark stands for the "u" of "sub", and the capitals around it match small
    // letters.
    EXPECT_EQ(namesOf(searchAll(tree_.path("S?B"), MUST_HAVE_DIRECTORY | FILE_DIRECTORY)), "sub");
}

TEST_F(DirectorySearchTest, FailuresTellMissingDirectoriesFromEmptyResults) {
    // The slash makes this kMaxPathLength + 1 characters, one more than the constant.
    const std::string tooLong = "/" + std::string(kMaxPathLength, 'x');
    // The first two patterns have no directory to read, the second because plain.txt is a regular
    // file. The next two read an existing directory but have nothing to return: even a mask that
    // spells out the dot does not bring up .hidden.
    struct Case {
        const char* name;
        std::string pattern;
        APIRET expected;
    } cases[] = {
        {"directory missing", tree_.path("missing/*"), ERROR_PATH_NOT_FOUND},
        {"a regular file as directory", tree_.path("plain.txt/*"), ERROR_PATH_NOT_FOUND},
        {"mask matches nothing", tree_.path("*.none"), ERROR_NO_MORE_FILES},
        {"only hidden names match", tree_.path(".h*"), ERROR_NO_MORE_FILES},
        {"pattern too long", tooLong, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILEFINDBUF3 buffer;
        HDIR hdir = HDIR_CREATE;
        // Starts at 1 so that the 0 expected below must have been written by the failing call.
        ULONG count = 1;
        EXPECT_EQ(DosFindFirst(c.pattern.c_str(), &hdir, FILE_NORMAL, &buffer, sizeof buffer,
                               &count, FIL_STANDARD),
                  c.expected);
        EXPECT_EQ(count, 0u);
        // A failed first call leaves no search open.
        EXPECT_EQ(DosFindClose(hdir), ERROR_INVALID_HANDLE);
    }
}

TEST(DirectorySearch, EntryThatDoesNotFitIsKeptForTheNextCall) {
    TempTree tree;
    tree.addFile({"only.txt", 3});
    // The fixed part of the record up to the name, plus 9 bytes: eight characters of "only.txt"
    // and the terminator that sizeof counts. One byte less must be refused, exactly this many must
    // do.
    const ULONG needed = ULONG(offsetof(FILEFINDBUF3, achName) + sizeof "only.txt");
    FILEFINDBUF3 buffer;
    HDIR hdir = HDIR_CREATE;
    ULONG count = 1;
    // Unlike the other failures of a first call, this one leaves the search open: the handle it
    // sets is used below to fetch the same entry with a larger buffer.
    EXPECT_EQ(DosFindFirst(tree.path("*").c_str(), &hdir, FILE_NORMAL, &buffer, needed - 1, &count,
                           FIL_STANDARD),
              ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(count, 0u);
    // The refused call set the count to 0, so one entry has to be asked for again.
    count = 1;
    ASSERT_EQ(DosFindNext(hdir, &buffer, needed, &count), NO_ERROR);
    EXPECT_STREQ(buffer.achName, "only.txt");
    EXPECT_EQ(buffer.cbFile, 3u);
    EXPECT_EQ(DosFindNext(hdir, &buffer, sizeof buffer, &count), ERROR_NO_MORE_FILES);
    // Reaching the end is a lasting state: asking again gives the same code, and the handle stays
    // valid until it is closed.
    EXPECT_EQ(DosFindNext(hdir, &buffer, sizeof buffer, &count), ERROR_NO_MORE_FILES);
    EXPECT_EQ(DosFindClose(hdir), NO_ERROR);
    EXPECT_EQ(DosFindNext(hdir, &buffer, sizeof buffer, &count), ERROR_INVALID_HANDLE);
}

// Each search keeps its own place and its own directory, whatever becomes current.
TEST(DirectorySearch, SearchesAreIndependentOfEachOtherAndOfTheCurrentDirectory) {
    // The current directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const std::string saved = queryCurrentDirectory();
    TempTree tree;
    tree.addFiles({{"one/a1", 1}, {"one/a2", 1}, {"one/a3", 1}, {"two/b1", 1}, {"two/b2", 1}});
    ASSERT_EQ(DosSetCurrentDir(tree.path("one").c_str()), NO_ERROR);

    FILEFINDBUF3 a, b;
    HDIR ha = HDIR_CREATE, hb = HDIR_CREATE;
    ULONG count = 1;
    // A pattern without a directory searches the current one.
    ASSERT_EQ(DosFindFirst("*", &ha, FILE_NORMAL, &a, sizeof a, &count, FIL_STANDARD), NO_ERROR);
    // Changed while the first search is open and has delivered one entry; its remaining two must
    // still come from "one".
    ASSERT_EQ(DosSetCurrentDir(tree.path("two").c_str()), NO_ERROR);
    ASSERT_EQ(DosFindFirst("*", &hb, FILE_NORMAL, &b, sizeof b, &count, FIL_STANDARD), NO_ERROR);
    EXPECT_NE(ha, hb);
    std::string fromA = a.achName, fromB = b.achName;
    // The calls alternate, so a place shared between the handles would show. The first search has
    // two entries left and sets the number of rounds; the second delivers its last one in the
    // first round and meets its end in the second.
    while (DosFindNext(ha, &a, sizeof a, &count) == NO_ERROR) {
        fromA += a.achName;
        if (DosFindNext(hb, &b, sizeof b, &count) == NO_ERROR) fromB += b.achName;
    }
    // Three names of two characters from "one" make 6, and two such names from "two" make 4. The
    // order within a directory is left open, so only lengths and letters are checked.
    EXPECT_EQ(fromA.size(), 6u);
    EXPECT_EQ(fromA.find('b'), std::string::npos);
    EXPECT_EQ(fromB.size(), 4u);
    EXPECT_EQ(fromB.find('a'), std::string::npos);
    DosFindClose(ha);
    DosFindClose(hb);
    DosSetCurrentDir(saved.c_str());
}

// A directory of many batches, looked up by helper threads: exactly the entries a
// plain readdir and stat loop keeps, in the directory's own order, with their sizes;
// two such searches run at once, as the two sides of a refresh do.
TEST(DirectorySearch, LargeDirectoryKeepsItsOrderWithThreadedLookUps) {
    TempTree tree;
    std::vector<TreeFile> files;
    // Every 97th name is hidden and every third ends in .dat, so names for the search and names it
    // must drop are mixed throughout. The size equals the number, so a size attached to the wrong
    // name shows up.
    for (int i = 0; i < 10000; ++i)
        files.push_back({(i % 97 == 0 ? "." : "") + std::to_string(i) + (i % 3 ? ".txt" : ".dat"),
                         std::uint64_t(i)});
    tree.addFiles(files);
    tree.addFifo("pipe");
    tree.addDirectory("sub");
    tree.addSymlink("link-to-7", "7.txt");
    tree.addSymlink("dangling", "nowhere");

    std::vector<std::pair<std::string, ULONGLONG>> expected;
    DIR* dir = opendir(tree.root().c_str());
    // Keeps the order in which readdir hands out the names; nothing is sorted, since the search
    // must give this same order.
    while (const dirent* e = readdir(dir)) {
        struct stat st;
        const std::string name = e->d_name;
        // stat follows links, so the dangling one fails here and link-to-7 passes as a regular
        // file, to be dropped because its own name lacks ".txt".
        if (name[0] == '.' || stat((tree.root() + "/" + name).c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || name.find(".txt") == std::string::npos)
            continue;
        expected.emplace_back(name, ULONGLONG(st.st_size));
    }
    closedir(dir);
    // Guards against comparing two short or empty lists. Of 10000 names 6666 end in .txt, and 69
    // of those are hidden, which leaves 6597.
    ASSERT_GT(expected.size(), 6000u);

    // Buffer, handle and list are local to each call, and the tree is only read, so two threads
    // can run this at once.
    const auto listInOrder = [&] {
        std::vector<std::pair<std::string, ULONGLONG>> listed;
        FILEFINDBUF3 buffer;
        HDIR hdir = HDIR_CREATE;
        ULONG count = 1;
        const std::string pattern = tree.root() + "/*.TXT";
        APIRET rc = DosFindFirst(pattern.c_str(), &hdir, FILE_NORMAL, &buffer, sizeof buffer,
                                 &count, FIL_STANDARD);
        while (rc == NO_ERROR) {
            listed.emplace_back(buffer.achName, buffer.cbFile);
            rc = DosFindNext(hdir, &buffer, sizeof buffer, &count);
        }
        DosFindClose(hdir);
        return listed;
    };
    std::vector<std::pair<std::string, ULONGLONG>> other;
    std::thread second([&] { other = listInOrder(); });
    EXPECT_EQ(listInOrder(), expected);
    // The other thread writes its list until it ends, so the list may be read only after this
    // join.
    second.join();
    EXPECT_EQ(other, expected);

    // Closed after a few entries, with look-ups still under way.
    FILEFINDBUF3 buffer;
    HDIR hdir = HDIR_CREATE;
    ULONG count = 1;
    ASSERT_EQ(DosFindFirst((tree.root() + "/*").c_str(), &hdir, FILE_NORMAL, &buffer,
                           sizeof buffer, &count, FIL_STANDARD),
              NO_ERROR);
    EXPECT_EQ(DosFindClose(hdir), NO_ERROR);
}

// What a file search passes over, counted by the kind the look-up finds (a link counts
// as what it points to) and within the mask; copies' own temporaries are not counted.
TEST_F(DirectorySearchTest, FileSearchCountsWhatItPassesOver) {
    // This name starts with a dot, so counting it would raise the hidden count for "*" from 2 to
    // 3.
    tree_.addFile({".folvex-abcdefghij.tmp", 1});
    const auto skippedBy = [&](const char* mask, ULONG attributes) {
        searchAll(tree_.path(mask), attributes);
        // Read straight after the search has been run to its end and closed, before another search
        // can replace the counts.
        const SkippedEntries skipped = lastSearchSkipped();
        return std::vector<ULONG>{skipped.directories, skipped.hidden, skipped.others};
    };
    // sub and dirlink; .hidden and .git; pipe and dangling.
    EXPECT_EQ(skippedBy("*", FILE_NORMAL), (std::vector<ULONG>{2, 2, 2}));
    // Here dirlink counts as a directory and dangling among the others. In the next case .git
    // counts as hidden and not as a directory, and "." and ".." are not counted at all.
    EXPECT_EQ(skippedBy("d*", FILE_NORMAL), (std::vector<ULONG>{1, 0, 1}));
    EXPECT_EQ(skippedBy(".*", FILE_NORMAL), (std::vector<ULONG>{0, 2, 0}));
    // A search that found nothing still tells what it passed over.
    EXPECT_EQ(skippedBy("p*", FILE_NORMAL), (std::vector<ULONG>{0, 0, 1}));
    // A directory search counts nothing.
    EXPECT_EQ(skippedBy("*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY), (std::vector<ULONG>{0, 0, 0}));
}

// Across many batches looked up by helper threads, every passed-over entry is counted
// once, also those the look-ups judged.
TEST(DirectorySearch, CountsOfALargeDirectoryAreWhole) {
    TempTree tree;
    std::vector<TreeFile> files;
    for (int i = 0; i < 9000; ++i) files.push_back({std::to_string(i), 1});
    for (int i = 0; i < 300; ++i) files.push_back({"." + std::to_string(i), 1});
    tree.addFiles(files);
    for (int i = 0; i < 200; ++i) {
        tree.addDirectory("d" + std::to_string(i));
        // Odd numbers link to d0, which the first round has already made, and even ones lead
        // nowhere. That gives 200 + 100 directories and 100 others.
        tree.addSymlink("l" + std::to_string(i), i % 2 ? "d0" : "nowhere");
    }
    FILEFINDBUF3 buffer;
    HDIR hdir = HDIR_CREATE;
    ULONG count = 1;
    ULONG listed = 0;
    APIRET rc = DosFindFirst(tree.path("*").c_str(), &hdir, FILE_NORMAL, &buffer, sizeof buffer,
                             &count, FIL_STANDARD);
    // The counts are complete only once the search has run to its end, so every entry is fetched
    // before they are read.
    for (; rc == NO_ERROR; rc = DosFindNext(hdir, &buffer, sizeof buffer, &count)) ++listed;
    EXPECT_EQ(DosFindClose(hdir), NO_ERROR);
    EXPECT_EQ(listed, 9000u);
    const SkippedEntries skipped = lastSearchSkipped();
    EXPECT_EQ(skipped.directories, 300u);
    EXPECT_EQ(skipped.hidden, 300u);
    EXPECT_EQ(skipped.others, 100u);
}

TEST(DirectorySearch, RootListsItsDirectories) {
    // What else the root holds differs between machines, so the test asks for three names instead
    // of comparing the whole list.
    const auto found = searchAll("/*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY);
    EXPECT_TRUE(found.count("."));
    EXPECT_TRUE(found.count(".."));
    EXPECT_TRUE(found.count("tmp"));
}

TEST(CurrentDirectory, SetAndQuery) {
    const std::string saved = queryCurrentDirectory();
    TempTree tree;
    tree.addDirectory("inner");
    tree.addFile({"file", 1});
    char resolved[PATH_MAX];
    // The system reports the current directory with links resolved, so the expected path is
    // resolved too; a link above the temporary tree would otherwise make equal directories compare
    // unequal.
    ASSERT_NE(realpath(tree.path("inner").c_str(), resolved), nullptr);
    const std::string inner = resolved;

    ASSERT_EQ(DosSetCurrentDir(inner.c_str()), NO_ERROR);
    EXPECT_EQ(queryCurrentDirectory(), inner);
    char buffer[kMaxPathLength + 1];
    // Goes in as the buffer's size; when that is too small, it comes back as the size needed.
    ULONG cb = sizeof buffer;
    ASSERT_EQ(DosQueryCurrentDir(0, buffer, &cb), NO_ERROR);
    EXPECT_EQ("/" + std::string(buffer), inner);  // no leading separator
    cb = 3;
    EXPECT_EQ(DosQueryCurrentDir(0, buffer, &cb), ERROR_BUFFER_OVERFLOW);
    // Dropping the "/" takes one away and the terminator adds one, so the two sizes agree: "/ab"
    // has 3 characters, and "ab" with its terminator needs 3 bytes.
    EXPECT_EQ(cb, inner.size());  // the text without "/" and with its terminator

    EXPECT_EQ(DosSetCurrentDir(tree.path("missing").c_str()), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosSetCurrentDir(tree.path("file").c_str()), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosSetCurrentDir(("/" + std::string(kMaxPathLength, 'x')).c_str()),
              ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(queryCurrentDirectory(), inner);  // failed changes leave it alone

    ASSERT_EQ(DosSetCurrentDir("/"), NO_ERROR);
    EXPECT_EQ(queryCurrentDirectory(), "/");
    cb = sizeof buffer;
    ASSERT_EQ(DosQueryCurrentDir(3, buffer, &cb), NO_ERROR);
    // The root is nothing but the separator that this call leaves out, so its text is empty.
    EXPECT_STREQ(buffer, "");

    ULONG drive = 0, map = 0;
    EXPECT_EQ(DosQueryCurrentDisk(&drive, &map), NO_ERROR);
    EXPECT_EQ(drive, 3u);
    // One bit per drive, with drive 1 at bit 0, so drive 3 alone gives 4.
    EXPECT_EQ(map, 1u << 2);
    EXPECT_EQ(DosSetDefaultDisk(3), NO_ERROR);
    DosSetCurrentDir(saved.c_str());
}

struct MaskCase {
    const char* name;
    const char* mask;
    bool matches;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// MaskCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name << " against " << c.mask;
}

class FileMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(FileMask, Matches) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(matchesFileMask(c.name, c.mask), c.matches) << c.name << " against " << c.mask;
}

// Some cases fix less obvious rules. "abxbc" against "a*bc" needs the star to give up the first
// "b" and reach on to the second. "*.*" demands a real dot, so "abc" fails. Square brackets are
// plain characters, not a set, and an empty mask does not match "x".
INSTANTIATE_TEST_SUITE_P(
    Cases, FileMask,
    ::testing::Values(
        MaskCase{"a.txt", "*.TXT", true}, MaskCase{"A.TXT", "*.txt", true},
        MaskCase{"abc", "*", true}, MaskCase{"a.txt", "?.txt", true},
        MaskCase{"ab.txt", "?.txt", false}, MaskCase{"a", "??", false},
        MaskCase{"abc", "a*c", true}, MaskCase{"abxbc", "a*bc", true}, MaskCase{"abcb", "*b", true},
        MaskCase{"abc", "a*b", false}, MaskCase{"abc", "abc*", true}, MaskCase{"abc", "ab", false},
        MaskCase{"ab", "abc", false}, MaskCase{"abc", "*.*", false}, MaskCase{"a.b.c", "*.c", true},
        MaskCase{"[a].txt", "[a].txt", true}, MaskCase{"a.txt", "[a].txt", false},
        MaskCase{"A_B", "a_b", true}, MaskCase{"\xE9t\xE9", "\xC9T\xC9", false},
        MaskCase{"\xE9t\xE9", "\xE9*", true}, MaskCase{"x", "", false},
        // UTF-8 names: '?' is one character, letters fold by Unicode's
        // rules, and a decomposed name meets a composed mask.
        MaskCase{"\xC3\xA9t\xC3\xA9", "?t?", true}, MaskCase{"e\xCC\x81t\xC3\xA9", "?t?", true},
        MaskCase{"\xC3\xA9t\xC3\xA9", "??t??", false},
        MaskCase{"\xC3\x84pfel.txt", "\xC3\xA4*.TXT", true},
        MaskCase{"Cafe\xCC\x81.txt", "caf\xC3\xA9.*", true},
        MaskCase{"Stra\u00DFe", "STRASSE", true}, MaskCase{"\xC4\xB1", "i", false},
        MaskCase{"caf\xC3\xA9", "caf?", true},
        // A name that is not UTF-8 is matched byte by byte.
        MaskCase{"caf\xE9", "caf?", true}, MaskCase{"caf\xE9\xE9", "caf?", false},
        // Many stars against a long near miss: must end at once, not explode.
        MaskCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
                 "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c", false}),
    [](const ::testing::TestParamInfo<MaskCase>& info) {
        // Test names may hold only letters, digits and underscores and must be unique, which masks
        // are not, so the index is used.
        return "case" + std::to_string(info.index);
    });

}  // namespace
