// The user profile: round trips of any byte, the query results, deletion, damaged
// files, failed writes, and several processes changing the profile at once.
#include "platform/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/config_home.h"
#include "tests/support/delay_mount.h"

namespace fs = std::filesystem;

namespace {

// The query's result counts the terminator, so "vi" gives 3 and two characters are kept. A stored
// empty text gives 1 and comes back as "", while 0 means a missing entry and becomes nullopt,
// whatever default was copied. Texts of 70000 characters or more would be cut by this buffer.
std::optional<std::string> queryText(const char* app, const char* key) {
    std::vector<char> buffer(70000);
    const ULONG n = PrfQueryProfileString(HINI_USERPROFILE, app, key, "<none>", buffer.data(),
                                          ULONG(buffer.size()));
    if (n == 0) return std::nullopt;
    return std::string(buffer.data(), n - 1);
}

// The size is asked for first, then passed back as the buffer's capacity. The extra byte keeps the
// buffer non-empty for an entry of no bytes, which comes back as "" and not as nullopt.
std::optional<std::string> queryData(const char* app, const char* key) {
    ULONG cb = 0;
    if (!PrfQueryProfileSize(HINI_USERPROFILE, app, key, &cb)) return std::nullopt;
    std::vector<char> buffer(cb + 1);
    if (!PrfQueryProfileData(HINI_USERPROFILE, app, key, buffer.data(), &cb)) return std::nullopt;
    return std::string(buffer.data(), cb);
}

// The length is passed on its own, so zero bytes inside the data count. An empty string gives
// length 0 with a non-null pointer, which stores an empty entry; the deletions in these tests pass
// a null pointer.
BOOL writeData(const char* app, const char* key, const std::string& bytes) {
    return PrfWriteProfileData(HINI_USERPROFILE, app, key, bytes.data(), ULONG(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so a check that some text is absent also
// passes when the file is missing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The error code keeps a missing directory from throwing. It gives an empty set, just as an empty
// directory does.
std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename());
    return names;
}

// From 0 this is 256 bytes starting with a zero. From 1 it is 255 bytes that can pass as a C
// string. The counter is an int because a char could not reach the bound of 256.
std::string everyByte(int from) {
    std::string s;
    for (int c = from; c < 256; ++c) s += char(c);
    return s;
}

class ProfileTest : public ::testing::Test {
  protected:
    // The test framework builds a new fixture for each test, so each one has its own config home.
    ScopedConfigHome home_;
};

TEST_F(ProfileTest, LivesUnderConfigHomeAndFollowsTheEnvironment) {
    EXPECT_EQ(profileFilePath(), home_.profileFile());
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", "vi"));
    EXPECT_TRUE(fs::is_regular_file(home_.profileFile()));

    // A relative XDG_CONFIG_HOME is not a valid one: the home directory's .config counts.
    ScopedConfigHome other;
    // The entry written above is not found once another config home is in place, so the path has
    // to be worked out again after the environment changes, and no entries may be carried over
    // from the old path.
    EXPECT_EQ(queryText("Folvex", "Editor"), std::nullopt);
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    // HOME may be unset. Without it there is no directory to fall back to, and the expected path
    // is empty.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    EXPECT_EQ(profileFilePath(), home.empty() ? "" : home + "/.config/Folvex/profile.ini");
}

TEST_F(ProfileTest, EveryByteSurvivesInNamesTextsAndData) {
    struct Case {
        const char* what;
        std::string app, key, text;
    };
    // The names and texts hold the characters that the file format uses itself: brackets, equals
    // signs, comment marks, quotes and line breaks. The "Odd" text contains a backslash followed
    // by x41, which must come back as those four characters and not as the letter A.
    const std::vector<Case> cases = {
        {"plain", "Folvex", "Editor", "E.EXE"},
        {"empty text", "Folvex", "Empty", ""},
        {"line breaks and quotes", "Folvex", "Odd", "a\nb\r\"c\"\\x41\\"},
        {"every byte but zero", "Folvex", "Bytes", everyByte(1)},
        {"name characters", "[App]=;#", "key=[x]\n#;", "v"},
        {"spaces kept", " Spaced App ", " key ", "  both ends  "},
    };
    // Everything is written before anything is read back, so an entry that damaged or replaced
    // another one would be noticed.
    for (const Case& c : cases)
        ASSERT_TRUE(
            PrfWriteProfileString(HINI_USERPROFILE, c.app.c_str(), c.key.c_str(), c.text.c_str()))
            << c.what;
    // 512 bytes, each value twice. Zero bytes are included, which is possible for data but not for
    // texts.
    const std::string data = everyByte(0) + everyByte(0);
    ASSERT_TRUE(writeData("Data", "All", data));
    ASSERT_TRUE(writeData("Data", "None", ""));

    for (const Case& c : cases)
        EXPECT_EQ(queryText(c.app.c_str(), c.key.c_str()), c.text) << c.what;
    EXPECT_EQ(queryData("Data", "All"), data);
    EXPECT_EQ(queryData("Data", "None"), "");
    // A text read as data carries its terminator; data read as text ends at its first zero.
    EXPECT_EQ(queryData("Folvex", "Editor"), std::string("E.EXE", 6));
    // Five bytes with a zero in the middle. Read as text, the query must return 3, for "ab" and
    // its terminator; a result of 6 would make queryText return all five bytes.
    ASSERT_TRUE(writeData("Data", "Mixed", std::string("ab\0cd", 5)));
    EXPECT_EQ(queryText("Data", "Mixed"), "ab");
}

TEST_F(ProfileTest, StringQueryReportsLengthWithTerminatorAndDefaultWhenMissing) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "A", "Long", "0123456789"));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "A", "Empty", ""));
    // Eight bytes hold seven characters and the terminator, so "0123456789" is cut to "0123456"
    // and the result is 8, the length after the cut.
    char buffer[8];

    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "A", "Long", "d", buffer, 8), 8u);
    EXPECT_STREQ(buffer, "0123456");
    // A stored empty text returns 1 and not the default, which is how a caller tells it from a
    // missing entry with its 0.
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "A", "Empty", "d", buffer, 8), 1u);
    EXPECT_STREQ(buffer, "");

    struct Missing {
        const char* what;
        HINI hini;
        const char* app;
        const char* key;
        const char* fallback;
        const char* expected;
    };
    // In each row the result is 0 even though the default has been copied, so the result tells
    // callers where the text came from. The default is cut like a stored text: "SIDEDIFF.EXE"
    // leaves "SIDEDIF", and a null default leaves an empty string.
    const Missing missing[] = {
        {"no such key", HINI_USERPROFILE, "A", "Nope", "E.EXE", "E.EXE"},
        {"no such application", HINI_USERPROFILE, "B", "Long", "E.EXE", "E.EXE"},
        {"default cut to the buffer", HINI_USERPROFILE, "A", "Nope", "SIDEDIFF.EXE", "SIDEDIF"},
        {"no default", HINI_USERPROFILE, "A", "Nope", nullptr, ""},
        {"another profile handle", 7, "A", "Long", "x", "x"},
        {"no key", HINI_USERPROFILE, "A", nullptr, "x", "x"},
    };
    for (const Missing& m : missing) {
        // The first two rows expect the same text. Without the fill, what the first one left in
        // the buffer would satisfy the second.
        std::memset(buffer, '?', sizeof buffer);
        EXPECT_EQ(PrfQueryProfileString(m.hini, m.app, m.key, m.fallback, buffer, 8), 0u) << m.what;
        EXPECT_STREQ(buffer, m.expected) << m.what;
    }
}

TEST_F(ProfileTest, DataQueryRefusesMissingEntriesAndBuffersTooSmall) {
    ASSERT_TRUE(writeData("Folvex", "PSize", std::string("\x0a\x00", 2)));
    // A filler that differs from the stored bytes 0x0a and 0x00, so that any copying shows.
    unsigned char buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The count is the capacity on the way in and the entry's size on the way out. One byte is too
    // few for the two stored, so the call fails but reports 2, enough for a caller to retry with a
    // larger buffer.
    ULONG cb = 1;
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "Folvex", "PSize", buffer, &cb));
    EXPECT_EQ(cb, 2u);
    EXPECT_EQ(buffer[0], 0xEE) << "nothing is copied when the entry does not fit";

    // Set again before each query, because the previous call has overwritten it.
    cb = 4;
    EXPECT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "Folvex", "PSize", buffer, &cb));
    EXPECT_EQ(cb, 2u);
    EXPECT_EQ(buffer[0], 0x0a);
    EXPECT_EQ(buffer[1], 0x00);

    cb = 4;
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "Folvex", "FAttrs", buffer, &cb));
    EXPECT_TRUE(PrfQueryProfileSize(HINI_USERPROFILE, "Folvex", "PSize", &cb));
    EXPECT_EQ(cb, 2u);
    EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, "Folvex", "FAttrs", &cb));
}

TEST_F(ProfileTest, DeletingAnApplicationKeepsTheOthersAndTheLastLeavesNothing) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", "E.EXE"));
    ASSERT_TRUE(writeData("Folvex", "PSize", "\x0a"));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Other", "Keep", "me"));

    // A null key with null data and length 0 removes the whole application, its texts and its data
    // alike.
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Folvex", nullptr, nullptr, 0));
    EXPECT_EQ(queryText("Folvex", "Editor"), std::nullopt);
    EXPECT_EQ(queryData("Folvex", "PSize"), std::nullopt);
    EXPECT_EQ(queryText("Other", "Keep"), "me");
    // The raw file is searched because queries would not reveal a section header left behind
    // without keys.
    EXPECT_EQ(readFile(home_.profileFile()).find("Folvex]"), std::string::npos);

    // No key with data is no deletion.
    EXPECT_FALSE(PrfWriteProfileData(HINI_USERPROFILE, "Other", nullptr, nullptr, 4));
    EXPECT_EQ(queryText("Other", "Keep"), "me");

    // Deleting the last key removes its application, and with it the whole profile.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Other", "Keep", nullptr));
    // The directory can go only when it is empty, so the lock file has to be removed along with
    // the profile.
    EXPECT_FALSE(fs::exists(home_.folvexDirectory()));
    EXPECT_EQ(namesIn(home_.root()), std::set<std::string>{});
}

TEST_F(ProfileTest, DeletionOnAMissingProfileCreatesNothing) {
    // Deleting what does not exist succeeds, and it must not leave a directory or a lock file
    // behind as a side effect.
    EXPECT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Folvex", nullptr, nullptr, 0));
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", nullptr));
    EXPECT_EQ(namesIn(home_.root()), std::set<std::string>{});

    // Other files of the directory stay, and so does the directory then.
    writeFile(home_.folvexDirectory() + "/notes.txt", "mine");
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", "E.EXE"));
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Folvex", nullptr, nullptr, 0));
    // The profile and its lock file are gone, and the foreign file alone keeps the directory in
    // place.
    EXPECT_EQ(namesIn(home_.folvexDirectory()), std::set<std::string>{"notes.txt"});
}

TEST_F(ProfileTest, DamagedFilesReadAsMissingEntriesAndAreRewrittenClean) {
    struct Case {
        const char* what;
        std::string content;
    };
    // Each content names Editor or Compare, or is mere noise, in a form that must not count as an
    // entry. "hex:380" has an odd number of digits, and the backslash in the second bad escape
    // takes away the closing quote. In the fifth case Editor comes before any section and the
    // header after it is not closed. The zero byte case needs its length of 22, 9 for the header
    // line, 1 for the zero and 12 for the key line, as the literal would otherwise end at the
    // zero.
    const std::vector<Case> cases = {
        {"binary noise", everyByte(0) + everyByte(0)},
        {"cut in the middle of a hex value", "[Folvex]\nCompare=hex:380"},
        {"quotes that do not pair", "[Folvex]\nEditor=\"vi\nCompare=\"di\"ff\""},
        {"bad escape", "[Folvex]\nEditor=\"a\\xZZ\"\nCompare=\"a\\\""},
        {"keys before any section", "Editor=\"vi\"\n[Folvex\nCompare=\"diff\"\n"},
        {"bare and empty keys", "[Folvex]\nEditor\n=\"x\"\nCompare=plain\n[]\nKey=\"v\"\n"},
        {"zero bytes", std::string("[Folvex]\n\0Editor=\"vi\"\n", 22)},
        {"one endless line", "[Folvex]\nEditor=\"" + std::string(300000, 'x')},
    };
    for (const Case& c : cases) {
        // This replaces the file that the previous round repaired, so each case starts from its
        // own damage.
        writeFile(home_.profileFile(), c.content);
        EXPECT_EQ(queryText("Folvex", "Editor"), std::nullopt) << c.what;
        EXPECT_EQ(queryText("Folvex", "Compare"), std::nullopt) << c.what;

        // Damage does not block a change: the file was read whole, and the write replaces it with
        // what could be understood plus the new entry.
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", "E.EXE")) << c.what;
        EXPECT_EQ(queryText("Folvex", "Editor"), "E.EXE") << c.what;
        EXPECT_EQ(queryText("Folvex", "Compare"), std::nullopt) << c.what;
        const std::string rewritten = readFile(home_.profileFile());
        // The line breaks on both sides require the entry to stand on a line of its own, not
        // inside leftovers of the damaged content.
        EXPECT_NE(rewritten.find("\nEditor=\"E.EXE\"\n"), std::string::npos) << c.what;
    }
}

TEST_F(ProfileTest, DamagedLinesCostOnlyThemselves) {
    // The first two lines end in CR LF and the others in LF, and both must parse. The q in FAttrs
    // is no hex digit, which loses that key but neither the one after it nor the next section.
    writeFile(home_.profileFile(),
              "[Folvex]\r\nEditor=\"vi\"\r\nFAttrs=hex:38q0\nPSize=hex:0a00\n"
              "[Other]\nKeep=\"me\"\n");
    EXPECT_EQ(queryText("Folvex", "Editor"), "vi");
    EXPECT_EQ(queryData("Folvex", "FAttrs"), std::nullopt);
    EXPECT_EQ(queryData("Folvex", "PSize"), std::string("\x0a\x00", 2));
    EXPECT_EQ(queryText("Other", "Keep"), "me");
}

// What is in the profile's place, as an lstat and the bytes show it.
struct FileSnapshot {
    fs::file_type type;
    std::string content;
    bool operator==(const FileSnapshot&) const = default;
};

FileSnapshot snapshot(const std::string& path) {
    // symlink_status looks at the link itself, so a loop of links has a type here instead of an
    // error. For a directory or a FIFO the content stays empty; opening a FIFO that has no writer
    // would block.
    const fs::file_type type = fs::symlink_status(path).type();
    std::string content;
    if (type == fs::file_type::symlink)
        content = fs::read_symlink(path);
    else if (type == fs::file_type::regular)
        content = readFile(path);
    return {type, content};
}

// A profile that cannot be read whole is never written over: its entries would be lost.
// Queries find nothing in it, so the program runs on defaults, and every change fails.
TEST_F(ProfileTest, ProfileThatCannotBeReadWholeIsLeftAsItIs) {
    // Above the 16 MiB a profile may have, with the user's entries in front.
    std::string large = "[Folvex]\nEditor=\"my-editor\"\nCompare=\"my-diff\"\n";
    while (large.size() <= 16 * 1024 * 1024) large += "; " + std::string(1000, 'x') + "\n";
    // make puts the obstacle at the path it is given. The parent directory has to exist already,
    // because mkfifo and create_symlink do not create it.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"too large", [&](const std::string& path) { writeFile(path, large); }},
        {"a directory", [](const std::string& path) { fs::create_directories(path); }},
        {"a FIFO, which must not make a query wait",
         [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a loop of links", [](const std::string& path) { fs::create_symlink(path, path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The obstacle of the previous round may be a directory or a link, so the whole directory
        // is removed and made afresh.
        fs::remove_all(home_.folvexDirectory());
        fs::create_directories(home_.folvexDirectory());
        c.make(home_.profileFile());
        const FileSnapshot before = snapshot(home_.profileFile());

        EXPECT_TRUE(profileUnreadable());
        EXPECT_EQ(queryText("Folvex", "Editor"), std::nullopt);
        EXPECT_EQ(queryData("Folvex", "PSize"), std::nullopt);
        // The four kinds of change are tried in turn: writing a text, writing data, deleting a key
        // and deleting an application. The deletions must fail too, although they succeed when the
        // profile is missing, because here there may be entries that could not be seen.
        EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", "E.EXE"));
        EXPECT_FALSE(writeData("Folvex", "PSize", "\x0a"));
        EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", nullptr));
        EXPECT_FALSE(PrfWriteProfileData(HINI_USERPROFILE, "Folvex", nullptr, nullptr, 0));

        EXPECT_TRUE(snapshot(home_.profileFile()) == before);
        // A refused change may leave the lock file, but no temporary file.
        EXPECT_EQ(namesIn(home_.folvexDirectory()),
                  (std::set<std::string>{"profile.ini", "profile.lock"}));
    }
    fs::remove_all(home_.folvexDirectory());
    EXPECT_FALSE(profileUnreadable()) << "a missing profile is no unreadable one";
}

// A dotfile manager keeps profile.ini as a link: it stays one, and the file it leads
// to gets the change, replaced in its own directory with its permissions.
TEST_F(ProfileTest, ProfileThatIsALinkIsWrittenThroughIt) {
    const std::string dotfiles = home_.tree().subdirectory("dotfiles");
    const std::string target = dotfiles + "/folvex.ini";
    writeFile(target, "[Other]\nKeep=\"me\"\n");
    fs::permissions(target, fs::perms(0640));
    struct Case {
        const char* what;
        std::string link;  // what profile.ini holds
    };
    const Case cases[] = {
        {"a relative link", "../dotfiles/folvex.ini"},
        {"a link to a link", home_.root() + "/second-link"},
    };
    // A relative link is resolved from the directory that holds it. This one starts at the root,
    // while the first case starts at the profile's directory and so needs "../". Resolving both
    // from the same place would miss one of the targets.
    fs::create_symlink("dotfiles/folvex.ini", home_.root() + "/second-link");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home_.folvexDirectory());
        fs::create_directories(home_.folvexDirectory());
        fs::create_symlink(c.link, home_.profileFile());

        // The value is the case's own name, so the second round cannot pass on what the first one
        // left in the shared target.
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", c.what));
        EXPECT_TRUE(fs::is_symlink(home_.profileFile()));
        EXPECT_EQ(fs::read_symlink(home_.profileFile()), c.link);
        EXPECT_EQ(queryText("Folvex", "Editor"), c.what);
        EXPECT_EQ(queryText("Other", "Keep"), "me");
        EXPECT_NE(readFile(target).find(c.what), std::string::npos);
        // Replacing a file gives it the permissions of the new one, so 0640 survives only if the
        // writer carries it over.
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
        // Neither a temporary nor a lock file may remain beside the target.
        EXPECT_EQ(namesIn(dotfiles), std::set<std::string>{"folvex.ini"});
    }

    // Removing the last entry empties the file the link leads to; both stay.
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Other", nullptr, nullptr, 0));
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Folvex", nullptr, nullptr, 0));
    EXPECT_TRUE(fs::is_symlink(home_.profileFile()));
    EXPECT_EQ(queryText("Folvex", "Editor"), std::nullopt);
    EXPECT_EQ(readFile(target).find("[Folvex]"), std::string::npos);

    // A link whose file is not there yet gets it.
    fs::remove(target);
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", "vi"));
    EXPECT_TRUE(fs::is_symlink(home_.profileFile()));
    EXPECT_NE(readFile(target).find("Editor=\"vi\""), std::string::npos);
}

// The profile is parsed once per change, and a change by anyone else is seen: even
// an edit in place that keeps the file's size.
TEST_F(ProfileTest, ChangesByOthersAreSeenAtTheNextQuery) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", "aaa"));
    // This query comes before the edit so that the old content has been parsed and could be served
    // again by mistake.
    EXPECT_EQ(queryText("Folvex", "Editor"), "aaa");
    std::string content = readFile(home_.profileFile());
    content.replace(content.find("aaa"), 3, "bbb");
    {
        // Opening with in as well as out keeps the file from being truncated. The same file is
        // overwritten with the same number of bytes, so neither its inode nor its size gives the
        // change away.
        std::ofstream out(home_.profileFile(), std::ios::binary | std::ios::in);
        out << content;
    }
    // Past the file system's time granularity, whatever it is.
    const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, home_.profileFile().c_str(), later, 0), 0);
    EXPECT_EQ(queryText("Folvex", "Editor"), "bbb");

    // A profile replaced by another writer, and one that is gone.
    writeFile(home_.profileFile() + ".new", "[Folvex]\nEditor=\"ccc\"\n");
    // The rename puts a different file under the same name, unlike the edit in place above.
    fs::rename(home_.profileFile() + ".new", home_.profileFile());
    EXPECT_EQ(queryText("Folvex", "Editor"), "ccc");
    fs::remove(home_.profileFile());
    EXPECT_EQ(queryText("Folvex", "Editor"), std::nullopt);
}

// An edit in place that keeps the size and puts the last-write time back, as an editor
// or a copy that keeps times does, is seen too: the change time tells it.
TEST_F(ProfileTest, SameSizeEditWithTheOldTimeIsSeen) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", "aaa"));
    EXPECT_EQ(queryText("Folvex", "Editor"), "aaa");
    struct stat before {};
    ASSERT_EQ(stat(home_.profileFile().c_str(), &before), 0);
    std::string content = readFile(home_.profileFile());
    content.replace(content.find("aaa"), 3, "bbb");
    {
        std::ofstream out(home_.profileFile(), std::ios::binary | std::ios::in);
        out << content;
    }
    const timespec oldTimes[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, home_.profileFile().c_str(), oldTimes, 0), 0);
    // Past the guard for a file changed a moment ago, so that only the identity decides.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(queryText("Folvex", "Editor"), "bbb");
}

// On a file system that keeps whole seconds (sshfs), an edit in place within the second
// of the edit before, keeping the size and the last-write time, leaves the file's
// identity as it was. A look taken between the two edits must not stand for the file
// afterwards.
TEST(ProfileCache, AnEditWithinTheTickOfTheChangeBeforeIsSeen) {
    DelayMount far(0, /*wholeSecondTimes=*/true);
    SKIP_UNLESS_DELAY_MOUNTED(far);
    ScopedConfigHome home;
    const std::string config = far.path("config");
    const std::string file = config + "/Folvex/profile.ini";
    fs::create_directories(config + "/Folvex");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const timespec keptTimes[2] = {{1700000000, 0}, {1700000000, 0}};
    const auto edit = [&](const char* value) {
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << "[Folvex]\nEditor=\"" << value << "\"\n";
        }
        return utimensat(AT_FDCWD, file.c_str(), keptTimes, 0) == 0;
    };
    const auto changeSecond = [&] {
        struct stat st {};
        return stat(file.c_str(), &st) == 0 ? st.st_ctim.tv_sec : -1;
    };
    // Both edits must fall in one second for the identity to stay; a pair that does not
    // is tried again.
    bool oneIdentity = false;
    for (int attempt = 0; attempt < 20 && !oneIdentity; ++attempt) {
        ASSERT_TRUE(edit("aaa"));
        ASSERT_EQ(queryText("Folvex", "Editor"), "aaa");
        const long before = changeSecond();
        ASSERT_TRUE(edit("bbb"));
        if (changeSecond() != before) continue;
        oneIdentity = true;
        EXPECT_EQ(queryText("Folvex", "Editor"), "bbb");
    }
    if (!oneIdentity) GTEST_SKIP() << "skipped: no two edits fell in one second";
}

// Texts of any length come back whole through the string form of the query.
TEST_F(ProfileTest, StringFormReturnsTheWholeText) {
    // With its terminator this text needs 70001 bytes, one more than the buffer in queryText, so
    // that helper could not return it whole.
    const std::string longText(70000, 'e');
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", longText.c_str()));
    std::string text;
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "Folvex", "Editor", "d", &text), 70001u);
    EXPECT_EQ(text, longText);
    // The rule of the buffer form holds here too: the result is 0 for a missing entry while the
    // text receives the default.
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "Folvex", "Nope", "d", &text), 0u);
    EXPECT_EQ(text, "d");
}

TEST_F(ProfileTest, TemporaryLeftByACrashIsClearedByTheNextWrite) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", "E.EXE"));
    // The half-written file stands for a write that stopped before its rename. The next write must
    // delete it, and the Editor value at the end shows that its content was not taken over.
    writeFile(home_.folvexDirectory() + "/.profile.ini.a1B2c3", "[Folvex]\nEditor=\"half");
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Compare", "diff"));
    EXPECT_EQ(namesIn(home_.folvexDirectory()),
              (std::set<std::string>{"profile.ini", "profile.lock"}));
    EXPECT_EQ(queryText("Folvex", "Editor"), "E.EXE");
}

// Runs body in a child process and returns its pid; the child's exit code is 0 when
// body returned true.
template <typename Body>
pid_t runChild(Body body) {
    const pid_t pid = fork();
    // _exit ends the child without running destructors or exit handlers. With a normal return the
    // child would go on through the rest of the test and destroy its copy of the fixture while the
    // parent still uses the config home.
    if (pid == 0) _exit(body() ? 0 : 1);
    return pid;
}

// A normal exit gives its own code, and death by a signal gives 128 plus the signal number, so
// SIGKILL, which is 9, gives 137. A failed wait gives -1, which matches neither.
int exitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ProfileTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
    constexpr int kKeysEach = 120;
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Anchor", "always here"));
    std::vector<pid_t> children;
    // Both children add to the application "Race" under different keys, left0 to left119 and
    // right0 to right119. A writer that saved an outdated copy of the file would drop keys of the
    // other, and the final loop would miss them.
    for (const char* prefix : {"left", "right"}) {
        children.push_back(runChild([prefix] {
            for (int i = 0; i < kKeysEach; ++i) {
                const std::string key = std::string(prefix) + std::to_string(i);
                if (!PrfWriteProfileString(HINI_USERPROFILE, "Race", key.c_str(), key.c_str()))
                    return false;
                // A key written and deleted again on every round keeps the section changing.
                if (!PrfWriteProfileString(HINI_USERPROFILE, prefix, "Scratch", "x") ||
                    !PrfWriteProfileData(HINI_USERPROFILE, prefix, nullptr, nullptr, 0))
                    return false;
            }
            return true;
        }));
    }
    // Meanwhile every read sees a whole file.
    int reads = 0;
    for (;;) {
        int running = 0;
        for (pid_t pid : children) {
            // Cleared first because, with WNOHANG, waitid also returns 0 when the child is still
            // running, and a si_pid of 0 is then the only sign of it. WNOWAIT leaves a finished
            // child unreaped, so that exitCodeOf can still collect its status below.
            siginfo_t info{};
            running += waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == 0;
        }
        if (running == 0) break;
        // Anchor was stored before the children started and neither of them touches it, so a
        // missing value would mean that a read caught the file half written or absent.
        ASSERT_EQ(queryText("Folvex", "Anchor"), "always here") << "after " << reads << " reads";
        ++reads;
    }
    for (pid_t pid : children) EXPECT_EQ(exitCodeOf(pid), 0);

    for (const char* prefix : {"left", "right"}) {
        for (int i = 0; i < kKeysEach; ++i) {
            const std::string key = std::string(prefix) + std::to_string(i);
            EXPECT_EQ(queryText("Race", key.c_str()), key);
        }
        // The last round of each child ended with the deletion of its own application, so no
        // Scratch key may come back through the other child's writes.
        EXPECT_EQ(queryText(prefix, "Scratch"), std::nullopt);
    }
    EXPECT_EQ(namesIn(home_.folvexDirectory()),
              (std::set<std::string>{"profile.ini", "profile.lock"}));
}

TEST_F(ProfileTest, WriterKilledAtAnyMomentLeavesTheOldOrTheNewValue) {
    // Half a megabyte of one letter makes each write long enough to be interrupted, and a mixture
    // or a cut block equals neither string.
    const std::string a(512 * 1024, 'a'), b(512 * 1024, 'b');
    ASSERT_TRUE(writeData("Folvex", "Block", a));
    for (int round = 0; round < 25; ++round) {
        // The child starts with b, because a is stored already, and then alternates. The loop has
        // no end of its own: the child stops when it is killed, or with exit code 1 if a write
        // fails.
        const pid_t pid = runChild([&] {
            for (int i = 0;; ++i)
                if (!writeData("Folvex", "Block", i % 2 ? a : b)) return false;
        });
        // The delay runs from 2 ms in round 0 to 20 ms in round 9 and then starts over, so that
        // the kills hit different stages of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + round % 10 * 2));
        kill(pid, SIGKILL);
        // 137 shows that the child was still writing when it was killed, and had not given up
        // after a failed write.
        EXPECT_EQ(exitCodeOf(pid), 128 + SIGKILL);
        const std::optional<std::string> block = queryData("Folvex", "Block");
        // A missing entry fails here as well, since an empty optional equals neither string.
        ASSERT_TRUE(block == a || block == b) << "round " << round;
    }
    // The next write finds the lock free and clears whatever the kills left.
    ASSERT_TRUE(writeData("Folvex", "Block", a));
    EXPECT_EQ(namesIn(home_.folvexDirectory()),
              (std::set<std::string>{"profile.ini", "profile.lock"}));
}

TEST_F(ProfileTest, RemovalRacingWritersNeverLosesAWriteThatFollowsIt) {
    // One process keeps removing the last application while another keeps adding one:
    // the lock file goes and comes back, and the adder must never write into a directory
    // that is being removed.
    const pid_t remover = runChild([] {
        for (int i = 0; i < 150; ++i)
            if (!PrfWriteProfileData(HINI_USERPROFILE, "Folvex", nullptr, nullptr, 0)) return false;
        return true;
    });
    bool allWritten = true;
    for (int i = 0; i < 150; ++i) {
        // Each round writes another number, and this process alone writes Editor, so a value from
        // an earlier round can be recognised as stale.
        const std::string value = std::to_string(i);
        // Each write must succeed even if the directory vanishes under it. The results are
        // gathered so that one failure does not cut the race short.
        allWritten &=
            PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", value.c_str()) == TRUE;
        const std::optional<std::string> seen = queryText("Folvex", "Editor");
        // Either our value or nothing (the remover came in between); never a stale one.
        EXPECT_TRUE(!seen || *seen == value) << "round " << i << " saw " << *seen;
    }
    EXPECT_EQ(exitCodeOf(remover), 0);
    EXPECT_TRUE(allWritten);
    // The remover has ended by now, so this value must be there, whereas inside the loop a missing
    // one was allowed.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", "last"));
    EXPECT_EQ(queryText("Folvex", "Editor"), "last");
}

}  // namespace
