// The directory scan: name order, what a scan lists and counts, and its failures.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/scan.h"
#include "platform/name_folding.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "tests/support/temp_tree.h"

namespace {

// ---- name order -------------------------------------------------------------------

struct OrderCase {
    const char* a;
    const char* b;
    // Holds -1, 0 or 1, because the test reduces both results to their sign before it compares
    // them; the size of compareNames' result is left open.
    int sign;  // of compareNames(a, b)
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would print as the
// struct's raw bytes, which are mostly pointers.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.a << " against " << c.b;
}

class NameOrder : public ::testing::TestWithParam<OrderCase> {};

// Runs the comparison both ways round, so an order that is not antisymmetric fails too. Sorting
// relies on that.
TEST_P(NameOrder, ComparesFoldedBytes) {
    const OrderCase& c = GetParam();
    const int forward = compareNames(c.a, c.b);
    const int backward = compareNames(c.b, c.a);
    // Reduces any int to its sign: a result of 7 gives 1 - 0 = 1, a result of -7 gives 0 - 1 = -1.
    EXPECT_EQ((forward > 0) - (forward < 0), c.sign) << c.a << " against " << c.b;
    EXPECT_EQ((backward > 0) - (backward < 0), -c.sign) << c.b << " against " << c.a;
}

// "[x" and "`" show that names fold to lower case: '[' (0x5B) and '`' (0x60) lie below 'a' (0x61)
// but above 'A' (0x41). "file10" comes before "file9" because '1' is below '9'; digits are not
// read as numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameOrder,
    ::testing::Values(OrderCase{"readme", "README", 0}, OrderCase{"ReadMe.TXT", "rEADmE.txt", 0},
                      // '_' (0x5F) meets the folded 'b' (0x62).
                      OrderCase{"A_B", "AB1", -1}, OrderCase{"[x", "a", -1},
                      OrderCase{"`", "A", -1}, OrderCase{"ab", "abc", -1}, OrderCase{"", "a", -1},
                      OrderCase{"Zeta", "alpha", 1}, OrderCase{"abz", "ab\xE9", -1},
                      OrderCase{"\xC9", "\xE9", -1}, OrderCase{"file10", "file9", -1},
                      // UTF-8 names by their folded keys' code points, not by the locale.
                      OrderCase{"\xC3\x84pfel", "\xC3\xA4PFEL", 0},
                      OrderCase{"Caf\xC3\xA9", "cafe\xCC\x81", 0},
                      OrderCase{"\xC3\x84pfel", "Zebra", 1}, OrderCase{"\xC3\x9F", "SS", 0},
                      OrderCase{"\xC4\xB0", "i\xCC\x87", 0}, OrderCase{"\xC4\xB1", "i", 1}),
    [](const ::testing::TestParamInfo<OrderCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so strings such
        // as "[x" or "" cannot serve; the index does.
        return "case" + std::to_string(info.index);
    });

// Builds an entry the way a search result would. The tag goes into cbFile, so the tests can still
// tell apart entries whose names are equal. The entry is not linked yet; the caller does that.
FileEntry* makeEntry(FileListHead& head, const std::string& name, ULONGLONG tag) {
    FILEFINDBUF3 found{};
    found.cbFile = tag;
    // The length is held in one byte, so a name must not exceed 255 bytes or the count would be
    // cut.
    found.cchName = static_cast<UCHAR>(name.size());
    std::memcpy(found.achName, name.c_str(), name.size() + 1);
    return allocateFileEntry(&head, found);
}

// Returns pointers to the list's own entries, not copies, so the list must outlive the result.
std::vector<const FileEntry*> entriesOf(const FileListHead& head) {
    std::vector<const FileEntry*> entries;
    for (const FileEntry* e = head.next; e; e = e->next) entries.push_back(e);
    return entries;
}

std::vector<std::string> namesOf(const FileListHead& head) {
    std::vector<std::string> names;
    for (const FileEntry* e : entriesOf(head)) names.push_back(e->achName);
    return names;
}

// With lists made by the two helpers below, a tag is the name's position in the input, so the
// result shows the order even among equal names.
std::vector<ULONGLONG> tagsOf(const FileListHead& head) {
    std::vector<ULONGLONG> tags;
    for (const FileEntry* e : entriesOf(head)) tags.push_back(e->cbFile);
    return tags;
}

// Links names in the order given, as found, unsorted.
FileListHead listInOrderFound(const std::vector<std::string>& names) {
    FileListHead head;
    // Points at the link to be filled next: first head.next, then the next field of the last
    // entry. Appending needs no walk and the first entry no special case.
    FileEntry** tail = &head.next;
    for (std::size_t i = 0; i < names.size(); ++i) {
        *tail = makeEntry(head, names[i], i);
        tail = &(*tail)->next;
    }
    return head;
}

// The slow reference for sortFileList: each name goes to its sorted place as it comes, and the
// tags match those of listInOrderFound for the same input.
FileListHead listByInsertion(const std::vector<std::string>& names) {
    FileListHead head;
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(insertSorted(&head, makeEntry(head, names[i], i)), 1u);
    return head;
}

TEST(SortedList, EqualNamesStayInTheOrderFound) {
    // "AB", "ab", "Ab" and "aB" stand at positions 1, 2, 4 and 6 and fold to the same name, so
    // they must come out in that order. "A_B" precedes them since '_' (0x5F) is below 'b' (0x62).
    const std::vector<std::string> found = {"b", "AB", "ab", "A_B", "Ab", "abc", "aB"};
    const std::vector<std::string> expected = {"A_B", "AB", "ab", "Ab", "aB", "abc", "b"};
    FileListHead inserted = listByInsertion(found);
    FileListHead sorted = listInOrderFound(found);
    sortFileList(&sorted);
    EXPECT_EQ(namesOf(inserted), expected);
    EXPECT_EQ(namesOf(sorted), expected);
}

// The fast sort must give exactly the list that inserting one by one gives, ties
// included, on a set with many names that differ only in case.
TEST(SortedList, SortGivesTheSameListAsInsertingOneByOne) {
    // A fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    const char alphabet[] = {'a', 'A', 'b', 'B', '_', '[', '1', '\xE9'};
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        // Names have 1 to 4 characters from an alphabet that folds to six, so at most 6 + 36 + 216
        // + 1296 = 1554 differ once folded. Among 3000 names, ties are certain.
        std::string name(1 + random() % 4, ' ');
        for (char& c : name) c = alphabet[random() % sizeof alphabet];
        names.push_back(name);
    }
    std::shuffle(names.begin(), names.end(), random);
    FileListHead inserted = listByInsertion(names);
    FileListHead sorted = listInOrderFound(names);
    sortFileList(&sorted);
    // Compares tags, not names: the same spelling can occur more than once, and two such entries
    // swapped would go unnoticed by name.
    EXPECT_EQ(tagsOf(sorted), tagsOf(inserted));
    const auto entries = entriesOf(sorted);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const int order = compareNames(entries[i - 1]->achName, entries[i]->achName);
        ASSERT_LE(order, 0);
        if (order == 0) {
            // Among equal names the one found earlier has the smaller tag, so tags must rise
            // strictly within a tie.
            ASSERT_LT(entries[i - 1]->cbFile, entries[i]->cbFile);
        }
    }
}

TEST(SortedList, EntryTakesRoomForItsNameOnly) {
    // Under AddressSanitizer a copy of the whole name array would be caught here.
    FileListHead head;
    FileEntry* entry = makeEntry(head, "ab", 7);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->achName, "ab");
    EXPECT_EQ(entry->cchName, 2);
    EXPECT_EQ(entry->cbFile, 7u);
    // listInOrderFound leaves the last entry's next as it was allocated, so its list ends only
    // because this is null.
    EXPECT_EQ(entry->next, nullptr);
}

// ---- scanning ---------------------------------------------------------------------

std::vector<ULONG> gPosted;

// Notes the command ids posted to the test's client window and stops there, so no dialog or other
// action follows a failed scan.
MRESULT recordingClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND) {
        gPosted.push_back(SHORT1FROMMP(mp1));
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Posts arrive while the main thread waits.
void letPostsArrive() {
    HEV never = 0;
    DosCreateEventSem(nullptr, &never, 0, FALSE);
    // Nothing posts this semaphore, so the wait runs its full 50 ms, and the posts are served
    // during it.
    DosWaitEventSem(never, 50);
    DosCloseEventSem(never);
}

// A scan is observed on three ways: head_, files_ and bytes_ take its results, boxes_ its
// warnings, and gPosted the commands it sends to client_ through the application state.
class ScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedDirectory_ = queryCurrentDirectory();
        resetAppState();
        // gPosted is global and would otherwise carry commands over from the test before.
        gPosted.clear();
        WinRegisterClass(0, "ScanTestClient", recordingClientProc, 0, 0);
        client_ = WinCreateWindow(HWND_OBJECT, "ScanTestClient", "", 0, 0, 0, 0, 0, nullptr,
                                  HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(client_, nullptr);
        appState().hwndClient = client_;
        // Answers at once, so a scan never waits for a user. The handler captures this fixture and
        // must be removed before the fixture goes.
        setMessageBoxHandler([this](const MessageBoxRequest& request) {
            boxes_.push_back(request);
            return MBID_OK;
        });
    }
    void TearDown() override {
        setMessageBoxHandler(nullptr);
        // The limit outlives the fixture, so one set by a test must not reach the next.
        setFileEntryAllocationLimit(-1);
        WinDestroyWindow(client_);
        // Some tests enter the temporary tree; this leaves it before tree_ is destroyed.
        DosSetCurrentDir(savedDirectory_.c_str());
        resetAppState();
    }

    // The name mask is not a parameter: the scan takes it from appState().fileMask. Posts are
    // served before returning, so gPosted can be checked straight after.
    ULONG scan(const std::string& directory) {
        const ULONG result = scanDirectory(&head_, directory, &files_, &bytes_);
        letPostsArrive();
        return result;
    }

    TempTree tree_;
    FileListHead head_;
    // Starts at a value no test expects, so a scan that leaves the counts untouched fails even
    // where 0 is expected.
    ULONG files_ = 99;
    ULONGLONG bytes_ = 99;
    std::vector<MessageBoxRequest> boxes_;
    HWND client_ = nullptr;
    std::string savedDirectory_;
};

// The order that inserting the directory's files one by one in the order a plain
// listing returns them gives.
std::vector<std::string> expectedOrder(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
    // The sort must be stable: equal names such as "readme" and "README" keep their listing order,
    // as they do when inserted one by one.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return compareNames(a.c_str(), b.c_str()) < 0;
    });
    return names;
}

TEST_F(ScanTest, ListsFilesInNameOrderAndCountsThem) {
    tree_.addFiles({{"b\xE9", 1},
                    {"bz", 2},
                    {"abc", 3},
                    {"ab", 4},
                    {"AB1", 5},
                    {"A_B", 6},
                    {"readme", 7},
                    {"README", 8},
                    {"ReadMe", 9}});
    EXPECT_EQ(scan(tree_.root()), 1u);
    const auto names = namesOf(head_);
    // The three spellings of "readme" tie, and their order depends on how the file system lists
    // them, so the expected list comes from a second listing and is not written out here.
    EXPECT_EQ(names, expectedOrder(tree_.root()));
    const auto position = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(position("A_B"), position("AB1"));
    EXPECT_LT(position("ab"), position("abc"));
    EXPECT_LT(position("bz"), position("b\xE9"));
    EXPECT_EQ(files_, 9u);
    EXPECT_EQ(bytes_, 45u);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(gPosted.empty());
    // The scan never makes the directory current: that would keep it busy.
    EXPECT_EQ(queryCurrentDirectory(), savedDirectory_);
}

// Each entry comes out whole, wherever the scan keeps it: its name, its Unicode key
// behind the name, its size and its link flag.
TEST_F(ScanTest, EntriesKeepTheirKeysAndFieldsInNameOrder) {
    const std::vector<std::pair<std::string, ULONGLONG>> files = {
        {"\xC3\x84pfel", 1}, {"\xC3\xA4pfel", 2},   {"Caf\xC3\xA9", 3}, {"cafe\xCC\x81", 4},
        {"zeta", 5},           {"\xC3\x9F", 6},        {"bad\xFF", 7},      {"SS", 8},
        {std::string(200, 'n') + "\xC3\xA9", 9}, {"\xE6\x97\xA5\xE6\x9C\xAC", 10}};
    for (const auto& [name, size] : files) tree_.addFile(fileOf(name, size, 0));
    tree_.addSymlink("link to zeta", "zeta");
    ASSERT_EQ(scan(tree_.root()), 1u);
    std::size_t count = 0;
    const FileEntry* previous = nullptr;
    // The step saves previous before moving e on, and it runs after the continue below too, so the
    // link also takes part in the order check.
    for (const FileEntry* e = head_.next; e; previous = e, e = e->next, ++count) {
        const std::string name = e->achName;
        SCOPED_TRACE(name);
        // The length is in bytes, not characters: "\xC3\x84pfel" has five characters and counts 6.
        EXPECT_EQ(e->cchName, name.size());
        EXPECT_STREQ(entryKey(*e), nameKey(name).c_str());
        if (previous) {
            EXPECT_LE(compareEntryNames(*previous, *e), 0);
        }
        if (name == "link to zeta") {
            EXPECT_TRUE(e->isLink);
            // The size of the file "zeta". The link's own text is 4 bytes long, so 4 here would
            // mean that the link was measured and not its target.
            EXPECT_EQ(e->cbFile, 5u);
            continue;
        }
        const auto file = std::find_if(files.begin(), files.end(),
                                       [&](const auto& f) { return f.first == name; });
        // Must stop the test here, since the next line reads through the iterator.
        ASSERT_NE(file, files.end());
        EXPECT_EQ(e->cbFile, file->second);
        EXPECT_FALSE(e->isLink);
    }
    EXPECT_EQ(count, files.size() + 1);
}

TEST_F(ScanTest, ListsRegularFilesAndLinksToThemOnly) {
    tree_.addFiles({{"plain", 10}, {"target", 1000}, {".hidden", 100}, {"sub/inner", 100}});
    tree_.addFifo("pipe");
    tree_.addSymlink("link", "target");
    tree_.addSymlink("dirlink", "sub");
    tree_.addSymlink("dangling", "nowhere");
    EXPECT_EQ(scan(tree_.root()), 1u);
    EXPECT_EQ(namesOf(head_), (std::vector<std::string>{"link", "plain", "target"}));
    EXPECT_EQ(head_.next->cbFile, 1000u);  // the link has its target's size
    EXPECT_EQ(files_, 3u);
    // The link counts with its target's size: 1000 + 10 + 1000.
    EXPECT_EQ(bytes_, 2010u);
}

TEST_F(ScanTest, NothingToListIsNoFailure) {
    tree_.addFiles({{"a.txt", 1}, {".b.doc", 1}, {"sub/a.txt", 1}, {"sub/b.doc", 1}});
    tree_.addDirectory("empty");
    struct Case {
        const char* name;
        std::string directory;
        std::string mask;
    } cases[] = {{"empty directory", tree_.path("empty"), "*"},
                 {"mask matches nothing", tree_.root(), "*.doc"},
                 {"empty mask", tree_.root(), ""},
                 // A '/' is an ordinary character of the mask, which no name holds:
                 // the scan never lists another directory.
                 {"mask naming a subdirectory", tree_.root(), "sub/*"},
                 {"mask naming the parent", tree_.path("sub"), "../*"},
                 {"mask ending in a slash", tree_.root(), "sub/"},
                 {"mask of a slash alone", tree_.root(), "/"},
                 {"mask of an absolute path", tree_.path("empty"), tree_.root() + "/*"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Under "*.doc", ".b.doc" is still left out as a hidden file and "sub/b.doc" because it
        // lies in a subdirectory.
        appState().fileMask = c.mask;
        EXPECT_EQ(scan(c.directory), 1u);
        EXPECT_EQ(head_.next, nullptr);
        EXPECT_EQ(files_, 0u);
        EXPECT_EQ(bytes_, 0u);
    }
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(gPosted.empty());
}

TEST_F(ScanTest, MaskSelectsFiles) {
    tree_.addFiles({{"a.txt", 1}, {"B.TXT", 2}, {"c.doc", 4}, {"txt", 8}});
    appState().fileMask = "*.TXT";
    EXPECT_EQ(scan(tree_.root()), 1u);
    EXPECT_EQ(namesOf(head_), (std::vector<std::string>{"a.txt", "B.TXT"}));
    // The sizes are powers of two, so the sum tells which files were counted: 1 + 2 is "a.txt" and
    // "B.TXT". "txt" has no dot and does not match.
    EXPECT_EQ(bytes_, 3u);
}

TEST_F(ScanTest, RelativePathIsTakenFromTheCurrentDirectory) {
    tree_.addFiles({{"sub/inner", 1}, {"outer", 1}});
    ASSERT_EQ(DosSetCurrentDir(tree_.root().c_str()), NO_ERROR);
    EXPECT_EQ(scan("sub"), 1u);
    EXPECT_EQ(namesOf(head_), std::vector<std::string>{"inner"});
}

TEST_F(ScanTest, DatesCountYearsFrom1900) {
    struct Case {
        const char* name;
        int year, month, day, hour, minute, second;
        // The year less 1900, not its last two digits: 2005 is held as 105. As 5 it would compare
        // as earlier than 96.
        USHORT heldYear;
    } cases[] = {{"y1996", 1996, 5, 17, 12, 34, 56, 96},
                 {"y2005", 2005, 1, 2, 0, 0, 1, 105},
                 {"y2030", 2030, 12, 31, 23, 59, 58, 130}};
    for (const Case& c : cases)
        tree_.addFile({c.name, 1, localTime(c.year, c.month, c.day, c.hour, c.minute, c.second)});
    EXPECT_EQ(scan(tree_.root()), 1u);
    const auto entries = entriesOf(head_);
    ASSERT_EQ(entries.size(), 3u);
    // The names sort in the order of the cases, so entry i belongs to case i.
    for (std::size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(entries[i]->achName, c.name);
        EXPECT_EQ(entries[i]->fdateLastWrite.year, c.heldYear);
        EXPECT_EQ(entries[i]->fdateLastWrite.month, c.month);
        EXPECT_EQ(entries[i]->fdateLastWrite.day, c.day);
        EXPECT_EQ(entries[i]->ftimeLastWrite.hours, c.hour);
        EXPECT_EQ(entries[i]->ftimeLastWrite.minutes, c.minute);
        // Seconds are held in units of two and rounded down: 56 gives 28, and 1 gives 0.
        EXPECT_EQ(entries[i]->ftimeLastWrite.twosecs, c.second / 2);
    }
    // Later years must compare as later.
    EXPECT_LT(entries[1]->fdateLastWrite.year, entries[2]->fdateLastWrite.year);
}

TEST_F(ScanTest, ByteCountAbove4GiBDoesNotWrap) {
    const ULONGLONG threeGiB = 3ull << 30;
    tree_.addFiles({{"big1", threeGiB}, {"big2", threeGiB}, {"small", 5}});
    EXPECT_EQ(scan(tree_.root()), 1u);
    // Each size fits in 32 bits but the sum, 6442450949, does not; a 32-bit count would show
    // 2147483653.
    EXPECT_EQ(bytes_, 2 * threeGiB + 5);
    EXPECT_EQ(head_.next->cbFile, threeGiB);
}

// The refresh job scans on a thread of its own: the failures are run there.
TEST_F(ScanTest, FailureOnWorkerThreadWarnsOnceAndAsksForAnotherDirectory) {
    tree_.addFile({"file", 1});
    // A directory that holds a path near the limit, so that joining the mask makes
    // the search too long although the directory itself can be entered.
    std::string nearLimit = tree_.root();
    while (nearLimit.size() + 256 < kMaxPathLength) nearLimit += "/" + std::string(200, 'd');
    // Brings the path to kMaxPathLength - 1 characters. The loop above stops within 256 of the
    // limit, so this last name has at most 254 characters and stays within the usual 255 for one
    // name.
    nearLimit += "/" + std::string(kMaxPathLength - nearLimit.size() - 2, 'e');
    tree_.addDirectory(nearLimit.substr(tree_.root().size() + 1));
    ASSERT_EQ(DosSetCurrentDir(nearLimit.c_str()), NO_ERROR);

    struct Case {
        const char* name;
        std::string directory;
    } cases[] = {{"missing", tree_.path("missing")},
                 {"a regular file", tree_.path("file")},
                 {"path too long", "/" + std::string(kMaxPathLength, 'x')},
                 {"search too long", nearLimit}};
    // Joined to nearLimit with a slash, these 5 characters make the search kMaxPathLength + 5
    // long.
    appState().fileMask = "*.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        gPosted.clear();
        FileEntry stale{};
        // The stale entry lives for one pass of the loop, so a scan that kept it would leave head_
        // pointing at a dead object.
        head_.next = &stale;  // whatever a scan finds in the head is forgotten
        ULONG result = 99;
        HEV done = 0;
        DosCreateEventSem(nullptr, &done, 0, FALSE);
        std::thread job([&] {
            // Under Presentation Manager a thread needs a message queue of its own before it can
            // show a message box.
            const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
            result = scanDirectory(&head_, c.directory, &files_, &bytes_);
            WinDestroyMsgQueue(hmq);
            DosPostEventSem(done);
        });
        // The main thread goes on serving messages during this wait, which a bare join would not
        // allow; the join below only collects a thread that is about to end.
        DosWaitEventSem(done, SEM_INDEFINITE_WAIT);
        job.join();
        DosCloseEventSem(done);
        letPostsArrive();

        EXPECT_EQ(result, 0u);
        EXPECT_EQ(head_.next, nullptr);
        EXPECT_EQ(files_, 0u);
        EXPECT_EQ(bytes_, 0u);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "Couldn't get to " + c.directory + " directory.");
        EXPECT_EQ(boxes_[0].title, "Folvex");
        EXPECT_EQ(boxes_[0].style, 0x4020u);
        EXPECT_EQ(boxes_[0].owner, HWND_DESKTOP);
        EXPECT_FALSE(boxes_[0].fromMainThread);
        EXPECT_EQ(gPosted, std::vector<ULONG>{IDC_CHANGE_DIR});
    }
}

TEST_F(ScanTest, AllocationFailureKeepsWhatWasStoredAndCountsTheLostFile) {
    tree_.addFiles({{"d", 10}, {"c", 10}, {"b", 10}, {"a", 10}});
    // The third file is counted before its allocation fails, and the scan stops there: 3 files and
    // 30 bytes are counted, 2 entries are listed, and the fourth file is not reached.
    setFileEntryAllocationLimit(2);
    EXPECT_EQ(scan(tree_.root()), 0u);
    const auto names = namesOf(head_);
    ASSERT_EQ(names.size(), 2u);
    // Which two names were stored depends on the listing order, so only their order is checked.
    EXPECT_LT(compareNames(names[0].c_str(), names[1].c_str()), 0);
    EXPECT_EQ(files_, 3u);
    EXPECT_EQ(bytes_, 30u);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Memory allocation failed.");
    EXPECT_EQ(gPosted, std::vector<ULONG>{IDC_CHANGE_DIR});
}

}  // namespace
