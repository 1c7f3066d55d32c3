// Loading, storing and removing the settings: first and later runs, entries missing
// one by one or of the wrong size, the stored layout of the font attributes, removal.
#include "settings/profile_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "platform/controls.h"
#include "platform/profile.h"
#include "tests/support/config_home.h"
#include "tests/support/scoped_programs.h"
#include "tests/support/temp_tree.h"

namespace {

// What the test's PATH offers in place of the original platform's default programs.
constexpr const char* kEditor = "mousepad";
constexpr const char* kCompare = "kdiff3";

// A missing entry gives a count of 0, since no default text is passed; the count takes in the
// terminator, so "me" counts as 3. That makes nullopt mean "not stored" in the tests below.
std::optional<std::string> storedText(const char* key) {
    char buffer[1024];
    if (PrfQueryProfileString(HINI_USERPROFILE, "Folvex", key, nullptr, buffer, sizeof buffer) == 0)
        return std::nullopt;
    return std::string(buffer);
}

// On the call, cb holds the room in the buffer; on return, the size of the entry. Cutting the
// vector to that size lets a test compare a whole entry at once, length included.
std::optional<std::vector<BYTE>> storedData(const char* key) {
    std::vector<BYTE> buffer(1024);
    ULONG cb = ULONG(buffer.size());
    if (!PrfQueryProfileData(HINI_USERPROFILE, "Folvex", key, buffer.data(), &cb))
        return std::nullopt;
    buffer.resize(cb);
    return buffer;
}

// ASSERT_TRUE leaves the function with a plain return, so a helper that uses it has to return
// void. A failure here ends the helper and marks the test as failed.
void storeData(const char* key, const std::vector<BYTE>& bytes) {
    ASSERT_TRUE(
        PrfWriteProfileData(HINI_USERPROFILE, "Folvex", key, bytes.data(), ULONG(bytes.size())));
}

// Reads two bytes with the low one first, whatever the byte order of the machine: 0x02, 0x01 gives
// 0x0102. The caller sees to it that at + 1 is within the vector.
ULONG le16(const std::vector<BYTE>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// Each byte becomes a ULONG before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
LONG le32(const std::vector<BYTE>& b, std::size_t at) {
    return LONG(ULONG(b[at]) | ULONG(b[at + 1]) << 8 | ULONG(b[at + 2]) << 16 |
                ULONG(b[at + 3]) << 24);
}

// Tells a file from another one put in its place under the same name, which a comparison of
// contents could not do when both hold the same bytes. A file that can't be examined gives 0.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Gives each test an empty configuration directory, a PATH with known programs, a window with a
// known font and a record of the warning boxes. The directory and the programs are members, so
// they are in place before SetUp runs and last until after TearDown. The application state and the
// message box handler are shared by the whole process, so they are reset on both sides of a test.
class ProfileSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        window_ = windowWithFont("10.DejaVu Sans");
        // Answers each box at once, so that no test waits for a user, and keeps its text. The
        // handler holds a pointer to this fixture, so it must be taken out before the fixture
        // goes.
        setMessageBoxHandler([this](const MessageBoxRequest& request) {
            warnings_.push_back(request.text);
            return MBID_OK;
        });
    }
    void TearDown() override {
        setMessageBoxHandler(nullptr);
        for (HWND w : windows_) WinDestroyWindow(w);
        resetAppState();
    }
    // The font is given as point size, dot and face name, as in "10.DejaVu Sans". The window goes
    // into windows_, and TearDown destroys it, so a test must not do so itself.
    HWND windowWithFont(const char* presParam) {
        HWND w = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", SS_TEXT, 0, 0, 100, 20, nullptr,
                                 HWND_TOP, 1, nullptr, nullptr);
        windows_.push_back(w);
        // The length counts the terminator, hence the + 1.
        WinSetPresParam(w, PP_FONTNAMESIZE, ULONG(std::strlen(presParam) + 1),
                        const_cast<char*>(presParam));
        return w;
    }
    // Asks the window's own presentation space for its font, so the tests have figures to compare
    // with that don't come from the settings code. The space is given back before the metrics are
    // returned.
    static FONTMETRICS metricsOf(HWND w) {
        FONTMETRICS m{};
        const HPS hps = WinGetPS(w);
        GpiQueryFontMetrics(hps, sizeof m, &m);
        WinReleasePS(hps);
        return m;
    }
    // Writes values that all differ from the fixture's defaults: vi for mousepad, meld for kdiff3,
    // DejaVu Serif for DejaVu Sans and 14 points for 10. A test can thus tell from any value
    // whether it was loaded or defaulted.
    void storeAllFour() {
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", "vi"));
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Compare", "meld"));
        FATTRS attrs{};
        attrs.usRecordLength = 56;
        std::strcpy(attrs.szFacename, "DejaVu Serif");
        // The stored form is 56 bytes: 2 + 2 + 4 for the first three fields, 32 for the face name,
        // then 2 + 2 + 4 + 4 + 2 + 2.
        BYTE bytes[56];
        encodeFontAttrs(attrs, bytes);
        storeData("FAttrs", std::vector<BYTE>(bytes, bytes + 56));
        // The point size is two bytes, low byte first, so 14 is stored as 14, 0.
        storeData("PSize", {14, 0});
    }

    ScopedConfigHome home_;
    ScopedPrograms programs_{{kEditor, kCompare}};
    std::vector<std::string> warnings_;  // the texts of the warning boxes shown
    // The fixture's default window; it is in windows_ too, and is destroyed from there.
    HWND window_ = nullptr;
    std::vector<HWND> windows_;
};

TEST_F(ProfileSettingsTest, FirstRunWritesAllFourDefaultsAndTheSecondFindsThem) {
    // The test means something only if no profile is there yet.
    ASSERT_FALSE(std::filesystem::exists(home_.profileFile()));
    // The result is 0 when this was a first run, that is, when one of the four entries had to be
    // written, and 1 when they were all found.
    EXPECT_EQ(loadSettings(window_), 0u);

    // The default font attributes come from the window's font, so its metrics are the expected
    // values for the offsets checked below.
    const FONTMETRICS m = metricsOf(window_);
    EXPECT_EQ(storedText("Editor"), kEditor);
    EXPECT_EQ(storedText("Compare"), kCompare);
    // The 10 comes from the window's "10.DejaVu Sans".
    EXPECT_EQ(storedData("PSize"), (std::vector<BYTE>{10, 0}));
    const std::optional<std::vector<BYTE>> attrs = storedData("FAttrs");
    ASSERT_TRUE(attrs);
    ASSERT_EQ(attrs->size(), 56u);
    EXPECT_EQ(le16(*attrs, 0), 56u);
    EXPECT_EQ(le16(*attrs, 2), m.fsSelection);
    EXPECT_EQ(le32(*attrs, 4), m.lMatch);
    // The face name starts at offset 8, after two 2-byte fields and one of 4 bytes, and its 32
    // bytes end where the registry id begins, at 40.
    EXPECT_STREQ(reinterpret_cast<const char*>(attrs->data() + 8), "DejaVu Sans");
    EXPECT_EQ((*attrs)[8 + std::strlen("DejaVu Sans")], 0) << "the terminator is stored";
    EXPECT_EQ(le16(*attrs, 40), m.idRegistry);
    EXPECT_EQ(le16(*attrs, 42), m.usCodePage);
    EXPECT_EQ(le32(*attrs, 44), m.lMaxBaselineExt);
    EXPECT_EQ(le32(*attrs, 48), m.lAveCharWidth);
    EXPECT_EQ(le16(*attrs, 52), m.fsType);
    EXPECT_EQ(le16(*attrs, 54), 0u);

    const Settings& s = appState().settings;
    EXPECT_EQ(s.editorProgram, kEditor);
    EXPECT_EQ(s.compareProgram, kCompare);
    EXPECT_STREQ(s.fontAttrs.szFacename, "DejaVu Sans");
    EXPECT_EQ(s.pointSize, 10);

    // The second run writes nothing: the file is still the same one.
    const ino_t before = inodeOf(home_.profileFile());
    // Clears what the first run left in memory, so the values checked next can come only from the
    // second load.
    resetAppState();
    EXPECT_EQ(loadSettings(window_), 1u);
    EXPECT_EQ(inodeOf(home_.profileFile()), before);
    EXPECT_EQ(appState().settings.editorProgram, kEditor);
    EXPECT_EQ(appState().settings.pointSize, 10);
    EXPECT_EQ(std::memcmp(&appState().settings.fontAttrs, &s.fontAttrs, sizeof(FATTRS)), 0);
}

TEST_F(ProfileSettingsTest, StoredEntriesWinOverDefaults) {
    storeAllFour();
    // With the four entries in place this is no first run, even though the application never ran
    // on this profile.
    EXPECT_EQ(loadSettings(window_), 1u);
    const Settings& s = appState().settings;
    EXPECT_EQ(s.editorProgram, "vi");
    EXPECT_EQ(s.compareProgram, "meld");
    EXPECT_STREQ(s.fontAttrs.szFacename, "DejaVu Serif");
    EXPECT_EQ(s.pointSize, 14);
}

TEST_F(ProfileSettingsTest, EachMissingOrMisshapenEntryIsRewrittenAndMakesAFirstRun) {
    struct Case {
        const char* what;
        const char* key;
        std::optional<std::vector<BYTE>> replacement;  // nullopt: the entry is deleted
    };
    // Sizes one byte below and above the right one show that the check is for the exact size: 2
    // for PSize, 56 for FAttrs.
    const std::vector<Case> cases = {
        {"only PSize missing", "PSize", std::nullopt},
        {"PSize of one byte", "PSize", std::vector<BYTE>{14}},
        {"PSize of three bytes", "PSize", std::vector<BYTE>{14, 0, 0}},
        {"FAttrs missing", "FAttrs", std::nullopt},
        {"FAttrs one byte short", "FAttrs", std::vector<BYTE>(55, 'x')},
        {"FAttrs one byte long", "FAttrs", std::vector<BYTE>(57, 'x')},
        {"Editor missing", "Editor", std::nullopt},
        {"Compare missing", "Compare", std::nullopt},
    };
    for (const Case& c : cases) {
        resetAppState();
        // Puts all four entries back, because the case before left a default in one of them.
        storeAllFour();
        if (c.replacement)
            storeData(c.key, *c.replacement);
        else
            ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Folvex", c.key, nullptr, 0));

        // The fixture's handler keeps adding to this list, so without the clearing a warning from
        // an earlier case would be counted in this one.
        warnings_.clear();
        EXPECT_EQ(loadSettings(window_), 0u) << c.what;
        // An entry of the wrong size was damage, and is said; a missing one is not.
        EXPECT_EQ(warnings_.size(), c.replacement ? 1u : 0u) << c.what;
        const Settings& s = appState().settings;
        // The entry in question now holds its default; the others kept their values.
        const auto is = [&](const char* k) { return std::strcmp(c.key, k) == 0; };
        // The std::string in one arm makes the whole expression a std::string, so texts are
        // compared and not pointers.
        EXPECT_EQ(storedText("Editor"), is("Editor") ? kEditor : std::string("vi")) << c.what;
        EXPECT_EQ(s.editorProgram, is("Editor") ? kEditor : std::string("vi")) << c.what;
        EXPECT_EQ(storedText("Compare"), is("Compare") ? kCompare : std::string("meld")) << c.what;
        // The cast is needed because the choice between 10 and 14 is an int known only at run
        // time, which a braced list of BYTE would refuse as narrowing. For the PSize cases this is
        // 10, 0, otherwise 14, 0.
        EXPECT_EQ(storedData("PSize"), (std::vector<BYTE>{BYTE(is("PSize") ? 10 : 14), 0}))
            << c.what;
        EXPECT_EQ(s.pointSize, is("PSize") ? 10 : 14) << c.what;
        EXPECT_STREQ(s.fontAttrs.szFacename, is("FAttrs") ? "DejaVu Sans" : "DejaVu Serif")
            << c.what;
        // Holds for the entries of 55 and 57 bytes as well: they were replaced by a whole one.
        EXPECT_EQ(storedData("FAttrs")->size(), 56u) << c.what;

        // And the next run is no first run.
        EXPECT_EQ(loadSettings(window_), 1u) << c.what;
    }
}

// The original platform's default names become the programs this desktop has; the
// profile then keeps what will really run, and a program the user chose stays.
TEST(DefaultProgramsTest, DefaultNamesBecomeTheDesktopsPrograms) {
    // The two stored names go together: storedCompare is used only where storedEditor is set. The
    // last two members are what both the settings and the profile must hold after the load.
    struct Case {
        const char* what;
        std::vector<std::string> installed;
        const char* desktop;
        const char* storedEditor;  // nullptr: a first start
        const char* storedCompare;
        const char* editor;
        const char* compare;
    };
    // Where it matters, programs from several desktops are installed, so the result shows the
    // order of choice: under "ubuntu:XFCE" mousepad wins over gedit. With no known compare program
    // installed, the name SIDEDIFF.EXE stays. In the last case vi and kdiff3 are kept although
    // neither is among the installed programs, so a chosen name is not replaced for being absent.
    const std::vector<Case> cases = {
        {"GNOME takes its own first",
         {"kate", "gedit", "kdiff3", "meld"},
         "GNOME",
         nullptr,
         nullptr,
         "gedit",
         "meld"},
        {"KDE takes its own first",
         {"gedit", "kwrite", "meld", "kompare"},
         "KDE",
         nullptr,
         nullptr,
         "kwrite",
         "kompare"},
        {"a desktop list counts each name",
         {"gedit", "mousepad"},
         "ubuntu:XFCE",
         nullptr,
         nullptr,
         "mousepad",
         "SIDEDIFF.EXE"},
        {"an unknown desktop takes the list's order",
         {"geany", "mousepad", "diffuse"},
         "Sway",
         nullptr,
         nullptr,
         "mousepad",
         "diffuse"},
        {"nothing installed", {}, "", nullptr, nullptr, "xdg-open", "SIDEDIFF.EXE"},
        {"stored default names, any case",
         {"pluma", "meld"},
         "",
         "e.exe",
         "Sidediff.EXE",
         "pluma",
         "meld"},
        {"programs the user chose stay",
         {"gedit", "meld"},
         "GNOME",
         "vi",
         "kdiff3",
         "vi",
         "kdiff3"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, or the programs written by the case before would be found
        // as stored ones and hide the choice under test.
        ScopedConfigHome home;
        ScopedPrograms programs(c.installed, c.desktop);
        resetAppState();
        if (c.storedEditor) {
            ASSERT_TRUE(
                PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", c.storedEditor));
            ASSERT_TRUE(
                PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Compare", c.storedCompare));
        }
        // No window with a font is needed here, as only the two programs are checked.
        loadSettings(HWND_DESKTOP);
        EXPECT_EQ(appState().settings.editorProgram, c.editor) << c.what;
        EXPECT_EQ(appState().settings.compareProgram, c.compare) << c.what;
        // The profile is checked as well as the memory: the name chosen must replace the default
        // name stored there.
        EXPECT_EQ(storedText("Editor"), c.editor) << c.what;
        EXPECT_EQ(storedText("Compare"), c.compare) << c.what;
    }
    // These tests have no fixture to clean up after them, so the state is reset by hand for
    // whichever test comes next.
    resetAppState();
}

// An environment variable of the test's own, put back afterwards.
class ScopedEnvironment {
  public:
    // Keeps the old value as a copy, because the text getenv points to may be gone once setenv has
    // replaced it.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was not set is removed again rather than left empty, since the two can mean
    // different things to the code that reads it.
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name_;
    // Without a value when the variable was not set before.
    std::optional<std::string> old_;
};

// What xdg-mime names for text files comes before the known editors, through its
// desktop entry's program.
TEST(DefaultProgramsTest, TheDesktopsChoiceForTextFilesComesFirst) {
    struct Case {
        const char* what;
        std::string mimeAnswer;  // what xdg-mime prints
        std::string exec;        // the Exec line of my-editor.desktop; "" for no entry
        bool inSystemDirectory;  // the entry is under XDG_DATA_DIRS, not XDG_DATA_HOME
        // The program expected in the settings; gedit stands for a fallback to the known editors.
        // It may hold @DIR@, like exec.
        std::string editor;
    };
    // In the second case env, its two assignments, the option and %U all drop out, which leaves
    // myedit. The quoted path must come through with its blank and without its quotes. Where the
    // entry can't be used, the result is gedit, the known editor that is installed.
    const std::vector<Case> cases = {
        {"the entry's program", "my-editor.desktop", "myedit %F", false, "myedit"},
        {"env and options passed over", "my-editor.desktop",
         "env LANG=C GDK_BACKEND=x11 myedit --new-window %U", false, "myedit"},
        {"an entry among the system's", "my-editor.desktop", "myedit %f", true, "myedit"},
        {"a quoted path with a blank", "my-editor.desktop", "\"@DIR@/my edit\" %F", false,
         "@DIR@/my edit"},
        {"a launcher that needs its own arguments", "my-editor.desktop",
         "flatpak run org.example.Editor %U", false, "gedit"},
        {"a program that is not installed", "my-editor.desktop", "ghostedit %F", false, "gedit"},
        {"no entry of that name", "other.desktop", "myedit %F", false, "gedit"},
        {"xdg-mime names nothing", "", "myedit %F", false, "gedit"},
    };
    for (const Case& c : cases) {
        ScopedConfigHome home;
        // gedit is installed in every case, so a fallback has a definite result. The name with a
        // blank is there for the quoted path.
        ScopedPrograms programs({"gedit", "myedit", "my edit"}, "GNOME");
        // A fake xdg-mime that prints the case's answer, or ends with success and prints nothing.
        programs.add("xdg-mime", c.mimeAnswer.empty() ? "exit 0" : "echo " + c.mimeAnswer);
        TempTree data;
        const std::string dir = programs.directory();
        // Puts in the directory of the programs, which is known only at run time. The 5 is the
        // length of "@DIR@", and the loop goes on until none is left.
        const auto withDir = [&](std::string text) {
            for (std::size_t at; (at = text.find("@DIR@")) != std::string::npos;)
                text.replace(at, 5, dir);
            return text;
        };
        // Both directories exist in every case, while the entry is put into just one of them.
        data.subdirectory("home/applications");
        data.subdirectory("system/applications");
        TreeFile entry;
        entry.path = std::string(c.inSystemDirectory ? "system" : "home") +
                     "/applications/my-editor.desktop";
        // The second group has an Exec line of its own. A reader that went on past the first group
        // could pick up "wrong", so the expected results also show that it does not.
        entry.content = "[Desktop Entry]\nType=Application\nName=Editor\nExec=" +
                        withDir(c.exec) + "\n[Desktop Action new]\nExec=wrong %F\n";
        entry.size = entry.content.size();
        data.addFile(entry);
        // Both variables are set, so that the desktop entries of the machine running the test play
        // no part in the result.
        ScopedEnvironment dataHome("XDG_DATA_HOME", data.path("home"));
        ScopedEnvironment dataDirs("XDG_DATA_DIRS", data.path("system"));
        resetAppState();
        loadSettings(HWND_DESKTOP);
        EXPECT_EQ(appState().settings.editorProgram, withDir(c.editor)) << c.what;
    }
    resetAppState();
}

// The trash entry came after the other four: without it a profile is no first run.
TEST_F(ProfileSettingsTest, DeleteToTrashIsOnWhenMissingWithoutAFirstRun) {
    // Leaves out DeleteToTrash, so the profile looks like one written before that entry existed.
    storeAllFour();
    EXPECT_EQ(loadSettings(window_), 1u);
    EXPECT_EQ(appState().settings.deleteToTrash, 1u);
    // The default is also written to the profile, not just used for this run.
    EXPECT_EQ(storedText("DeleteToTrash"), "1");
    // The opposite of the default, so the next load shows that the stored value is the one taken.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "DeleteToTrash", "0"));
    EXPECT_EQ(loadSettings(window_), 1u);
    EXPECT_EQ(appState().settings.deleteToTrash, 0u);
}

TEST_F(ProfileSettingsTest, FontDefaultsFollowTheWindowsFont) {
    struct Case {
        const char* presParam;
        const char* face;  // null: whatever family stands in
        USHORT pointSize;
        bool fixed;
    };
    const Case cases[] = {
        {"12.DejaVu Sans Mono", "DejaVu Sans Mono", 12, true},
        {"8.DejaVu Serif", "DejaVu Serif", 8, false},
        // A face that is not installed still gives the size asked for.
        {"10.Helv", nullptr, 10, false},
    };
    for (const Case& c : cases) {
        // Hides the fixture's directory for the length of one case; each font thus meets an empty
        // profile and gives a first run.
        ScopedConfigHome home;
        resetAppState();
        const HWND w = windowWithFont(c.presParam);
        EXPECT_EQ(loadSettings(w), 0u) << c.presParam;
        const Settings& s = appState().settings;
        if (c.face) {
            EXPECT_STREQ(s.fontAttrs.szFacename, c.face) << c.presParam;
        }
        // Holds for a substitute font too: the settings name the face the window really uses, not
        // the one asked for.
        EXPECT_STREQ(s.fontAttrs.szFacename, metricsOf(w).szFacename) << c.presParam;
        EXPECT_EQ(s.pointSize, c.pointSize) << c.presParam;
        // The nominal size in the metrics is in tenths of a point: 120 for "12.DejaVu Sans Mono"
        // gives 12.
        EXPECT_EQ(s.pointSize, metricsOf(w).sNominalPointSize / 10) << c.presParam;
        EXPECT_EQ((s.fontAttrs.fsType & FM_TYPE_FIXED) != 0, c.fixed) << c.presParam;
    }
}

TEST_F(ProfileSettingsTest, StoreWritesEveryFieldInItsPlace) {
    Settings& s = appState().settings;
    s.editorProgram = "/usr/bin/emacs -nw";
    s.compareProgram = "kdiff3";
    // The bytes of the numbers differ from one another, so swapped fields or a wrong byte order
    // would show: 0x05060708 must be stored as 08 07 06 05. The -2 covers a negative value, stored
    // as FE FF FF FF.
    s.fontAttrs = {0x0102, 0x0304,     0x05060708, "Face", 0x090A,
                   0x0B0C, 0x0D0E0F10, -2,         0x1112, 0x1314};
    // Needs both bytes of the entry, unlike the small sizes used elsewhere; it is stored as 0B 0A.
    s.pointSize = 0x0A0B;
    EXPECT_EQ(storeSettings(), 1u);

    EXPECT_EQ(storedText("Editor"), "/usr/bin/emacs -nw");
    EXPECT_EQ(storedText("Compare"), "kdiff3");
    EXPECT_EQ(storedData("PSize"), (std::vector<BYTE>{0x0B, 0x0A}));
    // After "Face" come 28 zeros, which fill the name's 32 bytes up to offset 40.
    const std::vector<BYTE> expected = {
        0x02, 0x01, 0x04, 0x03, 0x08, 0x07, 0x06, 0x05, 'F',  'a',  'c',  'e',  0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x0A, 0x09,
        0x0C, 0x0B, 0x10, 0x0F, 0x0E, 0x0D, 0xFE, 0xFF, 0xFF, 0xFF, 0x12, 0x11, 0x14, 0x13};
    EXPECT_EQ(storedData("FAttrs"), expected);

    // What was stored loads back field for field.
    const FATTRS stored = s.fontAttrs;
    // The reset clears the settings that s refers to, which is why the attributes were copied
    // first.
    resetAppState();
    EXPECT_EQ(loadSettings(window_), 1u);
    EXPECT_EQ(std::memcmp(&appState().settings.fontAttrs, &stored, sizeof stored), 0);
    EXPECT_EQ(appState().settings.pointSize, 0x0A0B);
}

TEST_F(ProfileSettingsTest, DamagedEntriesNeverRunPastTheirBuffers) {
    // A face name without terminator, and an editor longer than the original
    // platform's buffer, which comes back whole.
    storeAllFour();
    // The size is right, so the entry is accepted, but none of its 56 bytes is a zero to end the
    // face name.
    storeData("FAttrs", std::vector<BYTE>(56, 'x'));
    const std::string longEditor(400, 'e');
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Folvex", "Editor", longEditor.c_str()));
    EXPECT_EQ(loadSettings(window_), 1u);
    // The name has room for 32 bytes: 31 letters are kept and the last byte is the terminator.
    EXPECT_EQ(std::strlen(appState().settings.fontAttrs.szFacename), 31u);
    EXPECT_EQ(appState().settings.editorProgram, longEditor);
}

// A profile over the size a profile may have holds the user's programs: it is left
// byte for byte as it is, the run goes on defaults, and one warning says so.
TEST_F(ProfileSettingsTest, ProfileTooLargeToReadIsKeptAndTheRunGoesOnDefaults) {
    // The two programs come first and are well formed, so defaults in the result mean the file was
    // not used. Comment lines of 1003 bytes then bring it just over 16 MiB.
    std::string large = "[Folvex]\nEditor=\"my-editor\"\nCompare=\"my-diff\"\n";
    while (large.size() <= 16 * 1024 * 1024) large += "; " + std::string(1000, 'x') + "\n";
    // No run has made the directory yet, and opening a file does not create it.
    std::filesystem::create_directories(home_.folvexDirectory());
    // The stream is a temporary: it is closed at the end of this statement, so the whole text is
    // written before the load.
    std::ofstream(home_.profileFile(), std::ios::binary) << large;
    const auto unchanged = [&] {
        std::ifstream in(home_.profileFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}) == large;
    };
    std::vector<MessageBoxRequest> boxes;
    // Takes the place of the fixture's handler, because the style of the box is checked here and
    // not just its text.
    setMessageBoxHandler([&](const MessageBoxRequest& request) {
        boxes.push_back(request);
        return MBID_OK;
    });

    EXPECT_EQ(loadSettings(window_), 1u) << "no first start: the settings are still there";
    // The handler refers to a local variable, so it is taken out before that variable can go.
    setMessageBoxHandler(nullptr);
    EXPECT_EQ(appState().settings.editorProgram, kEditor);
    EXPECT_EQ(appState().settings.compareProgram, kCompare);
    EXPECT_EQ(appState().settings.pointSize, 10);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Couldn't read the settings file " + home_.profileFile() +
                                 ", so it was left as it is. Folvex uses its default settings "
                                 "for this run.");
    // Compares only the icon bits of the style, so the choice of buttons doesn't matter.
    EXPECT_EQ(boxes[0].style & 0x00F0, ULONG(MB_ICONEXCLAMATION));
    EXPECT_TRUE(unchanged());

    // Neither a Configuration OK nor the removal keyword writes over it.
    EXPECT_EQ(storeSettings(), 1u);
    EXPECT_EQ(removeSettings(), 0u);
    EXPECT_TRUE(unchanged());
}

// A damaged profile is reset to the defaults where it could not be read, and the user
// is told once: the next start finds it whole.
TEST_F(ProfileSettingsTest, GarbageProfileGivesDefaultsAndIsToldOnce) {
    std::filesystem::create_directories(home_.folvexDirectory());
    // Damage of several kinds: a quote that is never closed, hex data that breaks off into stray
    // bytes, and zeros in the middle. The value vi must not be taken from the open quote, so the
    // default editor is expected.
    const char garbage[] = "[Folvex]\nEditor=\"vi\nFAttrs=hex:0011\x01\xff\n\0\0PSize=zz";
    // The length is given because the text holds zeros; without it the string would end at the
    // first one. Another thousand zeros follow.
    std::ofstream(home_.profileFile(), std::ios::binary)
        << std::string(garbage, sizeof garbage) << std::string(1000, '\0');
    std::vector<std::string> warnings;
    setMessageBoxHandler([&](const MessageBoxRequest& request) {
        warnings.push_back(request.text);
        return MBID_OK;
    });
    EXPECT_EQ(loadSettings(window_), 0u);
    EXPECT_EQ(appState().settings.editorProgram, kEditor);
    EXPECT_EQ(appState().settings.pointSize, 10);
    EXPECT_EQ(warnings, std::vector<std::string>{"The settings file " + home_.profileFile() +
                                                 " was damaged. The settings that could not be "
                                                 "read are back at their defaults."});
    // The first load wrote the defaults back, so this one finds four good entries and has nothing
    // to report.
    EXPECT_EQ(loadSettings(window_), 1u);
    EXPECT_EQ(warnings.size(), 1u) << "told once";

    // An entry of the wrong size is damage too; a first start with no file is none.
    storeData("PSize", {1, 2, 3});
    // The three bytes written to PSize bring the second warning.
    loadSettings(window_);
    EXPECT_EQ(warnings.size(), 2u);
    std::filesystem::remove(home_.profileFile());
    // With the file gone this is an ordinary first start, and the count stays at 2.
    loadSettings(window_);
    EXPECT_EQ(warnings.size(), 2u);
    setMessageBoxHandler(nullptr);
}

TEST_F(ProfileSettingsTest, RemovalLeavesNothingOfFolvexAndKeepsOtherApplications) {
    // Writes the entries that the removal is to take away.
    ASSERT_EQ(loadSettings(window_), 0u);
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Other", "Keep", "me"));
    EXPECT_EQ(removeSettings(), 1u);
    for (const char* key : {"Editor", "Compare"}) EXPECT_EQ(storedText(key), std::nullopt);
    for (const char* key : {"FAttrs", "PSize"}) EXPECT_EQ(storedData(key), std::nullopt);
    char buffer[8];
    // Two letters and the terminator make 3: the entry of the other application is still whole.
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "Other", "Keep", "", buffer, 8), 3u);

    // With Folvex the only application, nothing at all stays behind.
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Other", nullptr, nullptr, 0));
    // Again a first run, since the removal above left none of the entries.
    ASSERT_EQ(loadSettings(window_), 0u);
    EXPECT_EQ(removeSettings(), 1u);
    // The directory has to go as well as the file in it.
    EXPECT_FALSE(std::filesystem::exists(home_.folvexDirectory()));
    // Removing again, or on a profile that never was, is no failure.
    EXPECT_EQ(removeSettings(), 1u);
}

}  // namespace
