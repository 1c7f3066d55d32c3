// Delete to the trash: the home trash for the home file system, the trash at the top
// of another mounted file system, the restore information a file manager reads, and
// what is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "platform/failure_reason.h"
#include "platform/files.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tmpfs_mount.h"

namespace fs = std::filesystem;

namespace {

// A data home of the test's own, so the home trash is one the test can look into.
class TrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        oldDataHome_ = old ? old : "";
        setenv("XDG_DATA_HOME", dataHome.path("data").c_str(), 1);
    }
    void TearDown() override { setenv("XDG_DATA_HOME", oldDataHome_.c_str(), 1); }

    std::string homeTrash() const { return dataHome.path("data/Trash"); }

    // The restore information of a trashed name: its Path line, decoded, and the date.
    static void expectRestoreInfo(const std::string& trash, const std::string& name,
                                  const std::string& encodedPath) {
        const std::string info = readFile(trash + "/info/" + name + ".trashinfo");
        const std::regex form(
            "\\[Trash Info\\]\nPath=(.*)\nDeletionDate="
            "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(info, match, form)) << info;
        EXPECT_EQ(match[1], encodedPath);
    }

    TempTree dataHome;
    TempTree files;
    std::string oldDataHome_;
};

TEST_F(TrashTest, AFileOfTheHomeFileSystemGoesToTheHomeTrashUnderAFreeName) {
    const std::string dir = files.subdirectory("a b%c");
    writeFile(dir + "/notes.txt", "first");
    ASSERT_EQ(DosDeleteToTrash((dir + "/notes.txt").c_str()), NO_ERROR);
    writeFile(dir + "/notes.txt", "second");
    ASSERT_EQ(DosDeleteToTrash((dir + "/notes.txt").c_str()), NO_ERROR);

    EXPECT_FALSE(fs::exists(dir + "/notes.txt"));
    EXPECT_EQ(readFile(homeTrash() + "/files/notes.txt"), "first");
    EXPECT_EQ(readFile(homeTrash() + "/files/notes 2.txt"), "second");
    // Blanks and '%' are percent-encoded; the path is whole and absolute.
    const std::string encoded = files.root() + "/a%20b%25c/notes.txt";
    expectRestoreInfo(homeTrash(), "notes.txt", encoded);
    expectRestoreInfo(homeTrash(), "notes 2.txt", encoded);
    EXPECT_EQ(modeOf(homeTrash()) & 0777, 0700u);
}

TEST_F(TrashTest, AFileOfAnotherFileSystemGoesToTheTrashAtItsTop) {
    TmpfsMount other("1m");
    SKIP_UNLESS_MOUNTED(other);
    const std::string uid = std::to_string(::getuid());
    fs::create_directory(other.path("deep"));
    writeFile(other.path("deep/old.txt"), "old");
    ASSERT_EQ(DosDeleteToTrash(other.path("deep/old.txt").c_str()), NO_ERROR);

    const std::string trash = other.path(".Trash-" + uid);
    EXPECT_FALSE(fs::exists(other.path("deep/old.txt")));
    EXPECT_EQ(readFile(trash + "/files/old.txt"), "old");
    expectRestoreInfo(trash, "old.txt", other.path("deep/old.txt"));
    EXPECT_EQ(statOf(trash + "/files/old.txt").st_dev, statOf(other.root()).st_dev)
        << "renamed within its file system, never copied";
    EXPECT_FALSE(fs::exists(homeTrash() + "/files/old.txt"));
}

TEST_F(TrashTest, TheAdministratorsTrashIsTakenOnlyWhenStickyAndNoLink) {
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* what;
        bool sticky;
        bool link;
        const char* trashUnderTop;
    };
    const Case cases[] = {
        {"sticky .Trash", true, false, "/.Trash/"},
        {".Trash without the sticky bit", false, false, "/.Trash-"},
        {".Trash as a link to a sticky directory", true, true, "/.Trash-"},
    };
    for (const Case& c : cases) {
        TmpfsMount other("1m");
        SKIP_UNLESS_MOUNTED(other);
        const std::string shared = c.link ? other.path("real") : other.path(".Trash");
        fs::create_directory(shared);
        ::chmod(shared.c_str(), c.sticky ? 01777 : 0777);
        if (c.link) fs::create_directory_symlink(shared, other.path(".Trash"));
        writeFile(other.path("f.txt"), "x");
        ASSERT_EQ(DosDeleteToTrash(other.path("f.txt").c_str()), NO_ERROR) << c.what;
        EXPECT_EQ(readFile(other.root() + c.trashUnderTop + uid + "/files/f.txt"), "x") << c.what;
    }
}

TEST_F(TrashTest, RefusedFilesStayWhereTheyAre) {
    TmpfsMount other("1m");
    SKIP_UNLESS_MOUNTED(other);
    writeFile(files.path("ro.txt"), "keep", 0444);
    EXPECT_EQ(DosDeleteToTrash(files.path("ro.txt").c_str()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(lastFailureReason(), "the file is read-only");
    EXPECT_EQ(readFile(files.path("ro.txt")), "keep");

    EXPECT_EQ(DosDeleteToTrash(files.path("gone.txt").c_str()), ERROR_FILE_NOT_FOUND);

    // Something in the place of the top trash that is not a directory of ours: no trash
    // can be used, and the file is left alone.
    writeFile(other.path(".Trash-" + std::to_string(::getuid())), "in the way");
    writeFile(other.path("f.txt"), "x");
    EXPECT_EQ(DosDeleteToTrash(other.path("f.txt").c_str()), ERROR_NO_TRASH);
    EXPECT_EQ(lastFailureReason().rfind("no trash can be used on its file system (", 0), 0u)
        << lastFailureReason();
    EXPECT_EQ(readFile(other.path("f.txt")), "x");
}

// A trash at the top of a mounted file system is taken only when it is the user's own:
// anyone who may write to it could swap its files/ for a link. The probe answers the
// same as the delete and makes nothing.
TEST_F(TrashTest, ATopTrashIsTakenOnlyWhenItIsTheUsersOwn) {
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* what;
        mode_t mode;
        bool link;
        bool taken;
    };
    const Case cases[] = {
        {"mode 0700", 0700, false, true},
        {"world-writable", 0777, false, false},
        {"readable by others", 0755, false, false},
        {"a link to a directory of mode 0700", 0700, true, false},
    };
    for (const Case& c : cases) {
        TmpfsMount other("1m");
        SKIP_UNLESS_MOUNTED(other);
        const std::string trash = other.path(".Trash-" + uid);
        const std::string real = c.link ? other.path("elsewhere") : trash;
        fs::create_directory(real);
        ::chmod(real.c_str(), c.mode);
        if (c.link) fs::create_directory_symlink(real, trash);
        writeFile(other.path("f.txt"), "x");

        EXPECT_EQ(DosQueryTrash(other.path("f.txt").c_str()), c.taken ? NO_ERROR : ERROR_NO_TRASH)
            << c.what;
        EXPECT_FALSE(fs::exists(real + "/files")) << c.what << ": the probe made nothing";
        EXPECT_EQ(DosDeleteToTrash(other.path("f.txt").c_str()),
                  c.taken ? NO_ERROR : ERROR_NO_TRASH)
            << c.what;
        EXPECT_EQ(fs::exists(other.path("f.txt")), !c.taken) << c.what;
        EXPECT_EQ(fs::exists(real + "/files/f.txt"), c.taken) << c.what;
    }
}

TEST_F(TrashTest, TheProbeOfAMissingHomeTrashMakesNothing) {
    setenv("XDG_DATA_HOME", dataHome.path("not/made/yet").c_str(), 1);
    writeFile(files.path("f.txt"), "x");
    EXPECT_EQ(DosQueryTrash(files.path("f.txt").c_str()), NO_ERROR);
    EXPECT_FALSE(fs::exists(dataHome.path("not")));
    EXPECT_EQ(DosQueryTrash(files.path("missing.txt").c_str()), ERROR_FILE_NOT_FOUND);
}

// What is in files/ is somebody's deleted file even without its info: it is never
// replaced. A name as long as a name can be still goes in, under a shorter one.
TEST_F(TrashTest, NothingInTheTrashIsReplacedAndALongNameStillGoesIn) {
    fs::create_directories(homeTrash() + "/files");
    fs::create_directories(homeTrash() + "/info");
    writeFile(homeTrash() + "/files/notes.txt", "orphan");
    writeFile(files.path("notes.txt"), "deleted now");
    ASSERT_EQ(DosDeleteToTrash(files.path("notes.txt").c_str()), NO_ERROR);
    EXPECT_EQ(readFile(homeTrash() + "/files/notes.txt"), "orphan");
    EXPECT_EQ(readFile(homeTrash() + "/files/notes 2.txt"), "deleted now");
    EXPECT_FALSE(fs::exists(homeTrash() + "/info/notes.txt.trashinfo"));

    const std::string longName(255, 'n');
    writeFile(files.path(longName), "long");
    ASSERT_EQ(DosDeleteToTrash(files.path(longName).c_str()), NO_ERROR) << lastFailureReason();
    EXPECT_FALSE(fs::exists(files.path(longName)));
    // Its info file could not take the name plus ".trashinfo"; the restore path is whole.
    expectRestoreInfo(homeTrash(), "2", files.path(longName));
    EXPECT_EQ(readFile(homeTrash() + "/files/2"), "long");
}

}  // namespace
