// The command line without a window: the real program run as a child process with
// no display at all, against real directories.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "tests/support/child_process.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/fat_mount.h"
#include "tests/support/file_helpers.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/window_driver.h"

namespace {

namespace fs = std::filesystem;

// A zone of fixed rules, so that expected offsets do not depend on the machine:
// +01:00 in winter, +02:00 in summer.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";
// Noon at +01:00 is 11:00 UTC: midnight UTC of that day is 1768435200, and 39600 seconds are
// added. Both constants are noon on the local clock, so an offset taken from the wrong season
// shows as another hour.
constexpr std::time_t kWinterNoon = 1768474800;  // 2026-01-15 12:00:00 +01:00
constexpr std::time_t kSummerNoon = 1784109600;  // 2026-07-15 12:00:00 +02:00

// The program as a script runs it: no display of any kind, a profile of its own.
ChildResult folvex(const std::vector<std::string>& arguments,
                   std::vector<std::pair<std::string, std::string>> extra = {}) {
    // One profile serves all calls of this helper in the test process, so a setting written by one
    // run would be seen by the next. A test that needs its own passes XDG_CONFIG_HOME in extra.
    static TempTree profile;
    ChildEnvironment environment;
    // The tester's own display and locale must not reach the child, or numbers, dates and messages
    // would depend on the machine. A test that needs one of these names gives it back through
    // extra, as the German one does with LANG.
    environment.unset = {"DISPLAY",  "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG",
                         "LANGUAGE", "LC_ALL",          "LC_TIME",         "LC_NUMERIC"};
    // Collected in a map, so that a name in extra replaces the default instead of standing beside
    // it as a second entry.
    std::map<std::string, std::string> set = {{"XDG_CONFIG_HOME", profile.root()}, {"TZ", kZone}};
    for (auto& [name, value] : extra) set[name] = value;
    environment.set.assign(set.begin(), set.end());
    std::vector<std::string> argv = {FOLVEX_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv, environment);
}

// Line breaks are dropped and a final one starts no further line: "a\n\nb\n" gives "a", "" and
// "b". Empty text gives no lines. A carriage return does not split, so one that was printed raw
// stays inside its line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Both streams and the exit status go into the failure message, since the child's output is not
// seen in any other way.
std::string describe(const ChildResult& r) {
    return "exit " + std::to_string(r.exitStatus) + "\n--- stdout\n" + r.output + "--- stderr\n" +
           r.errors;
}

// A pair with every kind of row: equal, newer on each side, one-sided, a name that is
// not UTF-8 and names that need quoting or escaping (a quote and a comma, a backslash,
// a leading blank, a carriage return).
class CommandLineCompare : public ::testing::Test {
  protected:
    // The totals the tests expect come from here. Left: 10 + 20 + 30 + 5 + 7 + 1 + 2 + 4 = 79
    // bytes in 8 files; right: 10 + 21 + 30 + 3 = 64 bytes in 4. Three names are on both sides,
    // five on the left alone and one on the right alone, which makes 9 rows. All but equal.txt
    // differ, so 8 differences. A file added here changes counts and row numbers in the tests
    // below.
    void SetUp() override {
        left_.addFiles({fileOf("equal.txt", 10, kWinterNoon), fileOf("newer.txt", 20, kSummerNoon),
                        fileOf("older.txt", 30, kWinterNoon),
                        fileOf("left only.txt", 5, kWinterNoon),
                        fileOf("caf\xE9.txt", 7, kWinterNoon),
                        fileOf(" leading blank.txt", 1, kWinterNoon),
                        fileOf("back\\slash.txt", 2, kWinterNoon),
                        fileOf("carriage\rreturn.txt", 4, kWinterNoon)});
        right_.addFiles({fileOf("equal.txt", 10, kWinterNoon), fileOf("newer.txt", 21, kWinterNoon),
                         fileOf("older.txt", 30, kSummerNoon),
                         fileOf("quote\"d, name.txt", 3, kSummerNoon)});
    }
    // Made anew for each test, so a test may add files of its own without changing what another
    // one sees.
    TempTree left_;
    TempTree right_;
};

// One table on standard output, quoted as RFC 4180 asks, so that any csv reader takes
// it whole; the summaries go to standard error.
TEST_F(CommandLineCompare, CsvIsOneTableAndTheSummariesGoToStandardError) {
    const ChildResult r = folvex({"--compare", "--format", "csv", left_.root(), right_.root()});
    ASSERT_EQ(r.exitStatus, 1) << describe(r);
    const std::string w = "2026-01-15T12:00:00+01:00", s = "2026-07-15T12:00:00+02:00";
    // The whole table is compared, so the order of the rows counts too. A side without a file
    // leaves its three fields empty, and so is the marker of a one-sided row: a left-only line
    // ends in four commas and the right-only one begins with four. Only newer.txt and older.txt
    // carry a marker. A quote inside a quoted field is doubled, and the carriage return stays as
    // it is between the quotes.
    EXPECT_EQ(r.output,
              "left_name,left_size,left_modified,marker,right_name,right_size,right_modified\n"
              "\" leading blank.txt\",1," + w + ",,,,\n"
              "back\\slash.txt,2," + w + ",,,,\n"
              "caf\xE9.txt,7," + w + ",,,,\n"
              "\"carriage\rreturn.txt\",4," + w + ",,,,\n"
              "equal.txt,10," + w + ",,equal.txt,10," + w + "\n"
              "left only.txt,5," + w + ",,,,\n"
              "newer.txt,20," + s + ",>>,newer.txt,21," + w + "\n"
              "older.txt,30," + w + ",<<,older.txt,30," + s + "\n"
              ",,,,\"quote\"\"d, name.txt\",3," + s + "\n");
    EXPECT_EQ(r.errors, "Left:  " + left_.root() + ": 8 files, 79 bytes\nRight: " + right_.root() +
                            ": 4 files, 64 bytes\n*, All files: 8 differences\n");
}

TEST_F(CommandLineCompare, JsonIsValidAndKeepsTheBytesOfANameThatIsNotUtf8) {
    // The format is joined with an equals sign here and given as a separate argument in the csv
    // test, so both ways of writing a value are covered.
    const ChildResult r = folvex({"--compare", "--format=json", left_.root(), right_.root()});
    ASSERT_EQ(r.exitStatus, 1) << describe(r);
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.output), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.output;
    const QJsonObject top = document.object();
    EXPECT_EQ(top["format_version"].toInt(), 2);
    EXPECT_EQ(top["compared_by"].toString(), "time");
    const QJsonArray rows = top["rows"].toArray();
    ASSERT_EQ(rows.size(), 9);
    // Gives the left name of a row by its index. A row without a left file would give an empty
    // string, because Qt reads a missing or null value as an empty one.
    const auto leftName = [&](int row) {
        return rows[row].toObject()["left"].toObject()["name"].toString().toStdString();
    };
    EXPECT_EQ(leftName(0), " leading blank.txt");
    EXPECT_EQ(leftName(1), "back\\slash.txt");
    EXPECT_EQ(leftName(3), "carriage\rreturn.txt");

    // The lone byte E9 is not valid UTF-8 and JSON text cannot hold it, so the name shows U+FFFD
    // in its place. The exact bytes are in name_hex, two digits for each: 63 61 66 for "caf", then
    // E9, then 2E 74 78 74 for ".txt". A side without a file is null, not an object with empty
    // fields.
    const QJsonObject bad = rows[2].toObject()["left"].toObject();
    EXPECT_EQ(bad["name"].toString(), QString::fromUtf8("caf\xEF\xBF\xBD.txt"));
    EXPECT_EQ(bad["name_hex"].toString(), "636166E92E747874");
    EXPECT_TRUE(rows[2].toObject()["right"].isNull());

    // Row 6 is newer.txt. Its left file is later but smaller, 20 bytes against 21, and the marker
    // follows the time. Its name is valid UTF-8, so there is no name_hex: a reader can take the
    // key's presence as the sign that the name was altered.
    const QJsonObject newer = rows[6].toObject();
    EXPECT_EQ(newer["marker"].toString(), ">>");
    EXPECT_EQ(newer["left"].toObject()["size"].toInteger(), 20);
    EXPECT_EQ(newer["left"].toObject()["modified"].toString(), "2026-07-15T12:00:00+02:00");
    EXPECT_EQ(newer["right"].toObject()["modified"].toString(), "2026-01-15T12:00:00+01:00");
    EXPECT_FALSE(newer["left"].toObject().contains("name_hex"));
    EXPECT_EQ(rows[7].toObject()["marker"].toString(), "<<");
    EXPECT_EQ(rows[8].toObject()["right"].toObject()["name"].toString(), "quote\"d, name.txt");

    EXPECT_EQ(top["left"].toObject()["directory"].toString().toStdString(), left_.root());
    EXPECT_EQ(top["left"].toObject()["files"].toInt(), 8);
    EXPECT_EQ(top["right"].toObject()["bytes"].toInt(), 64);
    // The default of -1 tells a missing key from a count of zero; toInt without it would give 0
    // for both.
    EXPECT_EQ(top["right"].toObject()["not_compared"].toObject()["subdirectories"].toInt(-1), 0);
    EXPECT_EQ(top["differences"].toInt(), 8);
}

TEST_F(CommandLineCompare, TextIsAlignedWithSizesAndDatesInTheUsersLocale) {
    // The tenth row, with a size long enough to need separators. The output is then 15 lines: the
    // header at 0, the rows at 1 to 10, a blank line at 11, the two sides at 12 and 13 and the
    // count of differences at 14.
    right_.addFile(fileOf("zz big.bin", 1234567, kWinterNoon));
    const ChildResult r =
        folvex({"--compare", left_.root(), right_.root()}, {{"LANG", "de_DE.UTF-8"}});
    ASSERT_EQ(r.exitStatus, 1) << describe(r);
    const std::vector<std::string> lines = linesOf(r.output);
    ASSERT_EQ(lines.size(), 15u) << r.output;
    // Every row puts its right name in the same column as the header's right "File".
    const std::size_t rightColumn = lines[0].find("File", 4);
    // The search began at 4 to pass over the left "File", which takes up columns 0 to 3. Without a
    // second one there is no column to measure the rows against.
    ASSERT_NE(rightColumn, std::string::npos);
    // These are the rows with a file on the right: equal, newer, older, the quoted name and the
    // big one. The others have nothing in that column.
    for (int row : {5, 7, 8, 9, 10}) {
        const std::string& line = lines[std::size_t(row)];
        // The escaped byte counts four columns, as the terminal shows it.
        EXPECT_NE(line.find_first_not_of(' ', rightColumn), std::string::npos) << line;
        // A blank just before the column and none in it means that the name starts exactly there.
        // A name shifted by one to either side fails one of the two checks.
        EXPECT_EQ(line[rightColumn - 1], ' ') << line;
        EXPECT_NE(line[rightColumn], ' ') << line;
    }
    // Text replaces a byte the terminal could not show by a visible escape, \xE9 here and \x0D for
    // the carriage return, which printed raw would move the cursor back over the row.
    EXPECT_EQ(lines[3].rfind("caf\\xE9.txt", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("carriage\\x0Dreturn.txt", 0), 0u) << lines[4];
    EXPECT_NE(lines[7].find(">>"), std::string::npos);
    // The size and the date follow the German locale: dots between the thousands, and the day
    // before the month.
    EXPECT_NE(lines[10].find("1.234.567"), std::string::npos) << lines[10];
    EXPECT_NE(lines[5].find("15.01.2026"), std::string::npos) << lines[5];
    EXPECT_NE(lines[5].find("12:00:00"), std::string::npos) << lines[5];
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "Left:  " + left_.root() + ": 8 files, 79 bytes");
    // The eight differences of the fixture and the big file that was added on the right.
    EXPECT_EQ(lines.back(), "*, All files: 9 differences");
}

// One run of the comparison and what it must answer. The status is 0 when nothing differs, 1 when
// something does and 2 when the run could not be made.
struct ExitCase {
    const char* name;
    std::vector<TreeFile> left;
    std::vector<TreeFile> right;
    std::vector<std::string> options;
    int exitStatus;
    const char* stderrHolds;  // "" when standard error must stay empty
    // The right argument then names an entry "gone" that was never made in the right tree. It
    // stands last with a default, so the cases that don't need it can leave it out.
    bool rightMissing = false;
};
// GoogleTest finds this by the argument's type and prints the case's name in a failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineExitStatus : public ::testing::TestWithParam<ExitCase> {};

TEST_P(CommandLineExitStatus, TellsWhetherTheDirectoriesDiffer) {
    const ExitCase& c = GetParam();
    TempTree left, right;
    left.addFiles(c.left);
    right.addFiles(c.right);
    std::vector<std::string> arguments = {"--compare"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // The options stand between the form and the directories, so an option that takes a value must
    // bring it along, or the left directory would be read as that value.
    arguments.push_back(left.root());
    arguments.push_back(c.rightMissing ? right.path("gone") : right.root());
    const ChildResult r = folvex(arguments);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << describe(r);
    // An empty expectation is a demand of its own: a run that succeeds must not write a single
    // byte to standard error.
    if (*c.stderrHolds)
        EXPECT_NE(r.errors.find(c.stderrHolds), std::string::npos) << r.errors;
    else
        EXPECT_EQ(r.errors, "");
}

// Some cases rest on more than their names say. The mask *.TXT lets a.txt through, so masks ignore
// case, and leaves out b.log, the one difference. With "common" a one-sided file counts for
// nothing and the status is 0, while equal times with 38416 against 38418 bytes still count as a
// difference. By size, a later time alone is no difference. The wrong options end with 2 although
// both directories are empty and equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineExitStatus,
    ::testing::Values(
        ExitCase{"identical directories",
                 {fileOf("a", 1, kWinterNoon)},
                 {fileOf("a", 1, kWinterNoon)},
                 {},
                 0,
                 ""},
        ExitCase{"empty directories", {}, {}, {}, 0, ""},
        ExitCase{"one side newer",
                 {fileOf("a", 1, kSummerNoon)},
                 {fileOf("a", 1, kWinterNoon)},
                 {},
                 1,
                 ""},
        ExitCase{"a file on one side", {fileOf("a", 1, kWinterNoon)}, {}, {}, 1, ""},
        ExitCase{"equal times with other sizes differ",
                 {fileOf("a", 38416, kWinterNoon)},
                 {fileOf("a", 38418, kWinterNoon)},
                 {"--show", "common"},
                 1,
                 ""},
        ExitCase{"mask leaves out the difference",
                 {fileOf("a.txt", 1, kWinterNoon), fileOf("b.log", 1, kWinterNoon)},
                 {fileOf("a.txt", 1, kWinterNoon)},
                 {"--mask", "*.TXT"},
                 0,
                 ""},
        ExitCase{"common mismatches pass over one-sided files",
                 {fileOf("a", 1, kWinterNoon)},
                 {},
                 {"--show", "common"},
                 0,
                 ""},
        ExitCase{"by size a newer file of equal size is equal",
                 {fileOf("a", 1, kSummerNoon)},
                 {fileOf("a", 1, kWinterNoon)},
                 {"--by-size"},
                 0,
                 ""},
        ExitCase{"by size a larger file differs",
                 {fileOf("a", 2, kWinterNoon)},
                 {fileOf("a", 1, kWinterNoon)},
                 {"--by-size"},
                 1,
                 ""},
        ExitCase{"missing right directory", {}, {}, {}, 2, "Couldn't get to ", true},
        ExitCase{"unknown option", {}, {}, {"--colour"}, 2, "unknown option '--colour'"},
        ExitCase{
            "option of the other form", {}, {}, {"--dry-run"}, 2, "unknown option '--dry-run'"},
        ExitCase{"bad format", {}, {}, {"--format", "xml"}, 2, "--format takes text, json or csv"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) {
        // GoogleTest takes only letters, digits and underscores in the name of a case, so anything
        // else becomes an underscore: "bad format" runs as "bad_format". Two names must not become
        // the same by this. The cast is needed because isalnum is undefined for negative values.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// FAT keeps local time: after a clock change its files read an hour off. The window's
// allowance for that holds on the command line, and --exact-times turns it off.
TEST(CommandLine, ExactTimesTurnsOffTheAllowanceForAFatSide) {
    // Without a FAT file system there is nothing to allow for, so the test is skipped with the
    // reason the mount gives.
    FatMount fat;
    if (!fat.mounted()) GTEST_SKIP() << fat.error();
    TempTree other;
    writeFile(fat.path("a.txt"), "x", 0644, kWinterNoon);
    // The same content exactly 3600 seconds later than on the FAT side, as a file reads after the
    // clocks have changed.
    writeFile(other.path("a.txt"), "x", 0644, kWinterNoon + 3600);

    // By default the hour is forgiven and the status is 0, but the output must say so: a user has
    // to learn that times that differ were taken as equal.
    const ChildResult allowed = folvex({"--compare", fat.root(), other.root()});
    EXPECT_EQ(allowed.exitStatus, 0) << describe(allowed);
    EXPECT_NE(allowed.output.find("1 h apart count as equal"), std::string::npos)
        << allowed.output;
    // With exact times the same pair differs. The FAT file is the left one and an hour older, so
    // the marker points left.
    const ChildResult exact = folvex({"--compare", "--exact-times", fat.root(), other.root()});
    EXPECT_EQ(exact.exitStatus, 1) << describe(exact);
    EXPECT_NE(exact.output.find("<<"), std::string::npos) << exact.output;
}

// With --contents the pairs of equal size are read: equal contents are equal whatever
// the times, different ones under equal times get "<>", and the count follows.
TEST(CommandLine, ContentsDecideForPairsOfEqualSize) {
    // Sizes are equal within each pair, 5 bytes and 3. The first pair has equal contents under
    // different times, the second different contents under equal times, so time and contents give
    // opposite answers for both.
    TempTree left, right;
    writeFile(left.path("same bytes"), "hello", 0644, kSummerNoon);
    writeFile(right.path("same bytes"), "hello", 0644, kWinterNoon);
    writeFile(left.path("same time"), "abc", 0644, kWinterNoon);
    writeFile(right.path("same time"), "abd", 0644, kWinterNoon);
    // Runs one comparison and gives the markers in the order of the rows. Status 1 and a single
    // difference can be checked here for both runs: by time "same bytes" is the one that differs,
    // by contents it is "same time".
    const auto markers = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"--compare", "--format", "json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(left.root());
        arguments.push_back(right.root());
        const ChildResult r = folvex(arguments);
        EXPECT_EQ(r.exitStatus, 1) << describe(r);
        std::vector<std::string> found;
        const QJsonObject top =
            QJsonDocument::fromJson(QByteArray::fromStdString(r.output)).object();
        for (const auto& row : top["rows"].toArray())
            found.push_back(row.toObject()["marker"].toString().toStdString());
        EXPECT_EQ(top["differences"].toInt(), 1);
        return found;
    };
    // By time the left "same bytes" is newer and "same time" is equal. Reading the contents turns
    // both around, and "<>" names no newer side because there is none.
    EXPECT_EQ(markers({}), (std::vector<std::string>{">>", ""}));
    EXPECT_EQ(markers({"--contents"}), (std::vector<std::string>{"", "<>"}));
}

TEST(CommandLine, UnreadableDirectoryIsAnErrorNotAnEmptyOne) {
    // Permission bits do not stop root from listing a directory, so the error under test could not
    // happen.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    TempTree left, right;
    right.addFile(fileOf("a", 1, kWinterNoon));
    // Write and search without read: the directory can be entered but not listed. Taken for an
    // empty one, it would equal the empty left side and the run would end with 0.
    chmod(right.root().c_str(), 0311);
    const ChildResult r = folvex({"--compare", left.root(), right.root()});
    // The rights are given back before the checks, so that the directory can be listed again
    // whatever they find.
    chmod(right.root().c_str(), 0755);
    EXPECT_EQ(r.exitStatus, 2) << describe(r);
    EXPECT_NE(r.errors.find("Couldn't get to " + right.root() + " directory."), std::string::npos);
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
    const ChildResult help = folvex({"--help"});
    EXPECT_EQ(help.exitStatus, 0) << describe(help);
    // A sample of what the help must mention: the forms, both directions of action, a rule with
    // its description and the exit status. The texts are searched for anywhere, so the layout may
    // change freely.
    for (const char* text : {"LEFT RIGHT", "REMOVE_FOLVEX_NOW", "--compare", "--sync", "--dry-run",
                             "left-newer   All SOURCE newer than TARGET", "--copy-to-right",
                             "--unprotect-left", "Exit status"})
        EXPECT_NE(help.output.find(text), std::string::npos) << text;
    const ChildResult version = folvex({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // rfind with position 0 tests for a beginning: it looks at the start of the text and nowhere
    // else. The version number itself is left open.
    EXPECT_EQ(version.output.rfind("folvex ", 0), 0u) << version.output;
    EXPECT_EQ(version.errors, "");
}

TEST(CommandLine, LoadsNoPlatformPluginSoNoDisplayIsEverTried) {
    TempTree left, right;
    // A platform plugin that must connect to a display would abort here.
    const ChildResult r =
        folvex({"--compare", left.root(), right.root()}, {{"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_EQ(r.exitStatus, 0) << describe(r);
    EXPECT_EQ(r.errors, "");
}

// ---- the forms of the command line ---------------------------------------------------

struct FormCase {
    // Used unchanged as the name of the GoogleTest case, so it must consist of letters, digits and
    // underscores and be unique in the list.
    const char* name;
    std::vector<std::string> arguments;  // "L" and "R" stand for two equal directories
    // The forms without a window end with 0 here, because the two directories are equal. Usage
    // errors and a window that cannot open both end with 2, and the texts tell them apart.
    int exitStatus;
    const char* outputHolds;  // "" when standard output must stay empty
    const char* errorsHolds;  // "" when standard error must stay empty
};
void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineForms : public ::testing::TestWithParam<FormCase> {};

// Without a display: what a script gets back from each form, never Qt's abort.
TEST_P(CommandLineForms, AnswerWithTheirExitStatus) {
    const FormCase& c = GetParam();
    TempTree left, right;
    std::vector<std::string> arguments;
    // Only an argument that is exactly "L" or "R" is replaced; options and values pass through.
    // The same letter may come twice, which gives a third directory without a third tree.
    for (const std::string& a : c.arguments)
        arguments.push_back(a == "L" ? left.root() : a == "R" ? right.root() : a);
    const ChildResult r = folvex(arguments);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << describe(r);
    // The two streams get the same check, each against its own expectation. The pairs hold
    // pointers, so the captured text is not copied.
    for (const auto& [text, holds] : {std::pair{&r.output, c.outputHolds}, {&r.errors, c.errorsHolds}}) {
        if (*holds)
            EXPECT_NE(text->find(holds), std::string::npos) << describe(r);
        else
            EXPECT_EQ(*text, "") << describe(r);
    }
}

// The complete message, with its line breaks. The table looks for it inside standard error, while
// the display test compares all of standard error with it.
constexpr const char* kNoDisplay =
    "folvex: the window needs a display, and none is set (DISPLAY, WAYLAND_DISPLAY); --compare "
    "and --sync work without one\nTry 'folvex --help' for more information.\n";

// The form may stand anywhere, and --help wins over a comparison that lacks its directories. A
// word after an option that takes a value is that value, even "--sync": it becomes the mask, and
// the summary begins with it. After "--" nothing is an option, so "--by-size" is looked for as a
// directory and not found. A wrong option or a third directory is reported as such, although the
// window could not have opened anyway. With csv the count of differences is on standard error.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineForms,
    ::testing::Values(
        FormCase{"ShortHelp", {"-h"}, 0, "Usage: folvex", ""},
        FormCase{"ShortVersion", {"-V"}, 0, "folvex ", ""},
        FormCase{"HelpAfterOtherOptions", {"--compare", "--mask", "x", "--help"}, 0, "Usage:", ""},
        FormCase{"UnknownOptionOfTheWindow", {"--bogus"}, 2, "", "unknown option '--bogus'"},
        FormCase{"UnknownOptionBehindDirectories", {"L", "R", "--bogus"}, 2, "",
                 "unknown option '--bogus'\nTry 'folvex --help'"},
        FormCase{"CompareAfterTheDirectories", {"L", "R", "--compare"}, 0, "File  Size", ""},
        FormCase{"FormBetweenOptionsAndDirectories",
                 {"--format", "csv", "L", "--compare", "R"}, 0, "left_name", "0 differences"},
        FormCase{"AValueIsNoForm", {"--compare", "--mask", "--sync", "L", "R"}, 0, "--sync, All", ""},
        FormCase{"CompareWithAThirdDirectory", {"--compare", "L", "R", "L"}, 2, "",
                 "--compare needs LEFT and RIGHT"},
        FormCase{"WindowWithAThirdDirectory", {"L", "R", "L"}, 2, "",
                 "the window takes at most two directories"},
        FormCase{"CompareAndSync", {"--compare", "--sync", "L", "R"}, 2, "",
                 "--compare and --sync cannot go together"},
        FormCase{"FlagWithAValue", {"--compare", "--by-size=yes", "L", "R"}, 2, "",
                 "'--by-size' takes no value"},
        FormCase{"OptionAfterTheEndOfOptions", {"--compare", "L", "--", "--by-size"}, 2, "",
                 "Couldn't get to "},
        FormCase{"WindowWithTwoDirectories", {"L", "R"}, 2, "", kNoDisplay},
        FormCase{"WindowWithOneDirectory", {"--", "L"}, 2, "", kNoDisplay},
        FormCase{"WindowWithoutArguments", {}, 2, "", kNoDisplay},
        FormCase{"RemovalKeyword", {"REMOVE_FOLVEX_NOW"}, 2, "", kNoDisplay}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// The same check decides with QT_QPA_PLATFORM: a platform that needs no display
// server is no reason to refuse, X without DISPLAY is.
TEST(CommandLine, TheWindowsDisplayIsLookedForWhereQtWillLook) {
    // The platform named is X, so a Wayland display is of no use to it. DISPLAY is not set, and
    // the answer must be the same message as with no display at all.
    const ChildResult x = folvex({}, {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-7"}});
    EXPECT_EQ(x.exitStatus, 2) << describe(x);
    EXPECT_EQ(x.errors, kNoDisplay);
    const ChildResult either = folvex({"--bogus"}, {{"QT_QPA_PLATFORM", "wayland;xcb"},
                                                    {"DISPLAY", ":97"}});
    EXPECT_NE(either.errors.find("unknown option"), std::string::npos) << describe(either);
}

// A directory whose name begins with '-' is reached after "--", and only there.
TEST(CommandLine, ADirectoryThatBeginsWithADashIsReachedAfterTheEndOfOptions) {
    TempTree work;
    // The left file is newer, so a run that reaches both directories shows ">>" and ends with 1,
    // which an error in the options cannot imitate.
    work.addFiles({fileOf("-left/a", 2, kSummerNoon), fileOf("-right/a", 1, kWinterNoon)});
    ChildEnvironment environment;
    environment.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    // The shell takes the first word after its script as $0, here the work directory, and the rest
    // as "$@", the program with its arguments. The names stay relative that way; as absolute paths
    // they would begin with a slash and test nothing. Because of exec the status is the program's
    // own. The program is started after the cd, so its path must not depend on the directory the
    // tests run in.
    const auto inWork = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
                                             work.root(), FOLVEX_PROGRAM});
        return runChild(arguments, environment);
    };
    const ChildResult ended = inWork({"--compare", "--", "-left", "-right"});
    EXPECT_EQ(ended.exitStatus, 1) << describe(ended);
    EXPECT_NE(ended.output.find(">>"), std::string::npos) << ended.output;
    // Without the "--" the first name is read as an option and the message repeats it, so the user
    // sees which word was misunderstood.
    const ChildResult taken = inWork({"--compare", "-left", "-right"});
    EXPECT_EQ(taken.exitStatus, 2) << describe(taken);
    EXPECT_NE(taken.errors.find("unknown option '-left' for --compare"), std::string::npos)
        << taken.errors;
}

// Output that cannot be written makes the run fail with the system's message, as diff
// does: a script must not take a cut listing for the whole one.
TEST(CommandLine, OutputThatCannotBeWrittenIsAnError) {
    TempTree left, right;
    // One file on the left makes the comparison end with 1 when its output can be written, and the
    // help would end with 0. A status of 2 can therefore come only from the failed write.
    left.addFile(fileOf("a", 1, kWinterNoon));
    struct OutputCase {
        ChildOutput output;
        const char* message;
    };
    for (const OutputCase& c : {OutputCase{ChildOutput::full, "No space left on device"},
                                OutputCase{ChildOutput::closedPipe, "Broken pipe"}}) {
        if (c.output == ChildOutput::full && access("/dev/full", W_OK) != 0)
            GTEST_SKIP() << "no /dev/full here";
        ChildEnvironment environment;
        // The system's own message is compared word for word, so the language settings are removed
        // as well, LC_MESSAGES among them.
        environment.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG", "LC_ALL",
                             "LC_MESSAGES", "LANGUAGE"};
        environment.output = c.output;
        // Text, json and the help are tried with both kinds of output, since a failed write must
        // be noticed in each of them.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--compare", left.root(), right.root()},
              std::vector<std::string>{"--compare", "--format", "json", left.root(), right.root()},
              std::vector<std::string>{"--help"}}) {
            std::vector<std::string> argv = {FOLVEX_PROGRAM};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            const ChildResult r = runChild(argv, environment);
            EXPECT_EQ(r.exitStatus, 2) << c.message << "\n" << describe(r);
            // Standard error is compared whole: one line with the reason and nothing else.
            EXPECT_EQ(r.errors, std::string("folvex: standard output: ") + c.message + "\n");
        }
    }
}

// What a comparison did not look at is said, also when no file differs: a script
// must not take "0 differences" for "nothing differs".
// A symbolic link may point out of the tree: text marks its name, json gives its text.
TEST(CommandLine, ALinkSaysSoInTextAndGivesItsTargetInJson) {
    TempTree left, right, outside;
    outside.addFiles({fileOf("x", 3, kWinterNoon)});
    left.addFiles({fileOf("plain", 1, kWinterNoon)});
    right.addFiles({fileOf("plain", 1, kWinterNoon)});
    // The left link holds an absolute path out of the tree and the right one the name of a file
    // beside it. Both targets exist, so the links are compared as files and not passed over like a
    // dangling one.
    ASSERT_EQ(symlink(outside.path("x").c_str(), left.path("linked").c_str()), 0);
    ASSERT_EQ(symlink("plain", right.path("linked").c_str()), 0);

    const ChildResult text = folvex({"--compare", left.root(), right.root()});
    // Whether the two links count as equal is not the question here, so 0 and 1 are both accepted.
    // An error would leave no listing to look at.
    ASSERT_LE(text.exitStatus, 1) << describe(text);
    const std::vector<std::string> lines = linesOf(text.output);
    const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("linked ->", 0) == 0;
    });
    ASSERT_NE(line, lines.end()) << text.output;
    // The left name begins the line and has no blanks before it, so a match with two blanks in
    // front can only be the name on the right.
    EXPECT_NE(line->find("  linked ->"), std::string::npos) << *line;
    // The counterpart: an ordinary file must not get the arrow. The blank after the name keeps a
    // longer name from matching.
    const auto plain = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("plain ", 0) == 0;
    });
    ASSERT_NE(plain, lines.end()) << text.output;
    EXPECT_EQ(plain->find("->"), std::string::npos) << *plain;

    const ChildResult json = folvex({"--compare", "--format", "json", left.root(), right.root()});
    const QJsonObject top = QJsonDocument::fromJson(QByteArray::fromStdString(json.output)).object();
    const QJsonArray rows = top["rows"].toArray();
    ASSERT_EQ(rows.size(), 2) << json.output;
    // "linked" sorts before "plain", so it is row 0. The target is given as the link stores it,
    // absolute on the left and relative on the right. Row 1 has no such key at all, so its
    // presence tells a link from a file.
    const QJsonObject linked = rows[0].toObject();
    EXPECT_EQ(linked["left"].toObject()["link_target"].toString().toStdString(),
              outside.path("x"));
    EXPECT_EQ(linked["right"].toObject()["link_target"].toString(), "plain");
    EXPECT_FALSE(rows[1].toObject()["left"].toObject().contains("link_target")) << json.output;
}

TEST(CommandLine, SaysWhatItDidNotCompare) {
    TempTree left, right;
    // On the left src, lib and, below, the link "to src" count as subdirectories, .env as hidden,
    // the pipe and the dangling link as other entries. The file named .folvex-0123456789.tmp
    // appears in no count. On the right .git is a directory but counts as hidden. Together that is
    // 3, 2 and 2.
    left.addFiles({fileOf("same", 1, kWinterNoon), fileOf("src/main.c", 1, kWinterNoon),
                   fileOf("lib/x", 1, kWinterNoon), fileOf(".env", 1, kWinterNoon),
                   fileOf(".folvex-0123456789.tmp", 1, kWinterNoon)});
    right.addFiles({fileOf("same", 1, kWinterNoon), fileOf(".git/config", 1, kWinterNoon)});
    ASSERT_EQ(mkfifo(left.path("pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("gone", left.path("dangling").c_str()), 0);
    ASSERT_EQ(symlink("src", left.path("to src").c_str()), 0);

    const ChildResult text = folvex({"--compare", left.root(), right.root()});
    // The one pair that was compared is equal, so the status is 0 in spite of everything passed
    // over. The last line is the only sign of the rest.
    EXPECT_EQ(text.exitStatus, 0) << describe(text);
    EXPECT_EQ(linesOf(text.output).back(),
              "not compared: 3 subdirectories, 2 hidden files, 2 other entries");
    // A mask counts only what it would have let through.
    const ChildResult masked = folvex({"--compare", "--mask", "s*", left.root(), right.root()});
    // Of the entries passed over only src begins with "s"; "to src" does not, in spite of its
    // target. The noun follows the count into the singular.
    EXPECT_EQ(linesOf(masked.output).back(), "not compared: 1 subdirectory") << masked.output;

    const ChildResult json = folvex({"--compare", "--format", "json", left.root(), right.root()});
    const QJsonObject top = QJsonDocument::fromJson(QByteArray::fromStdString(json.output)).object();
    // The order is subdirectories, hidden, other. A missing key gives -1, so it cannot pass for a
    // zero.
    const auto counts = [&](const char* side) {
        const QJsonObject n = top[side].toObject()["not_compared"].toObject();
        return std::vector<int>{n["subdirectories"].toInt(-1), n["hidden"].toInt(-1),
                                n["other"].toInt(-1)};
    };
    EXPECT_EQ(counts("left"), (std::vector<int>{3, 1, 2})) << json.output;
    EXPECT_EQ(counts("right"), (std::vector<int>{0, 1, 0})) << json.output;

    // Nothing passed over, nothing said.
    const ChildResult plain = folvex({"--compare", right.path(".git"), right.path(".git")});
    // The directory compared with itself holds one plain file, so the line about entries not
    // compared is left out and the count of differences comes last.
    EXPECT_EQ(linesOf(plain.output).back(), "*, All files: 0 differences") << plain.output;
}

// ---- sync -------------------------------------------------------------------------

// What a directory holds, to see that nothing changed.
std::map<std::string, std::string> snapshotOf(const TempTree& tree) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(tree.root())) {
        const struct stat st = statOf(entry.path());
        files[entry.path().filename()] = std::to_string(st.st_size) + " " +
                                         std::to_string(st.st_mtim.tv_sec) + "." +
                                         std::to_string(st.st_mtim.tv_nsec) + " " +
                                         std::to_string(st.st_mode) + " " + readFile(entry.path());
    }
    return files;
}

TEST(CommandLineSync, CopiesTheNewerLeftFilesAndTheirTimesSoTheyCompareEqual) {
    TempTree left, right;
    // One file for each way the rule can go: newer on the left, older on the left, and without a
    // partner on the right.
    left.addFiles({fileOf("newer.txt", 4, kSummerNoon), fileOf("older.txt", 4, kWinterNoon),
                   fileOf("only.txt", 2, kWinterNoon)});
    right.addFiles({fileOf("newer.txt", 9, kWinterNoon), fileOf("older.txt", 8, kSummerNoon)});
    // Known content takes the place of the generated one. It is again 4 bytes long with the same
    // time, so the rule still selects the file.
    writeFile(left.path("newer.txt"), "new!", 0644, kSummerNoon);

    const ChildResult r =
        folvex({"--sync", "--rule", "left-newer", "--copy-to-right", left.root(), right.root()});
    EXPECT_EQ(r.exitStatus, 0) << describe(r);
    // The rule means pairs whose left file is newer. older.txt is not touched and only.txt has no
    // partner to be newer than, so a single copy is reported and only.txt must not appear on the
    // right.
    EXPECT_EQ(r.output, "copied newer.txt\n1 copied, 0 failed\n");
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(readFile(right.path("newer.txt")), "new!");
    EXPECT_FALSE(fs::exists(right.path("only.txt")));

    const ChildResult after = folvex({"--compare", "--format", "csv", left.root(), right.root()});
    // Had the copy kept the time of its making, the right file would now be the newer one. Equal
    // times and 4 bytes on both sides leave the marker between the two commas empty.
    EXPECT_NE(after.output.find("newer.txt,4,2026-07-15T12:00:00+02:00,,newer.txt,4,"),
              std::string::npos)
        << after.output;
    EXPECT_NE(after.output.find(",<<,older.txt"), std::string::npos);
}

// A Mac writes the decomposed name; a copy onto it must replace that file, not add
// a second file that looks the same.
TEST(CommandLineSync, CopyOntoAnotherSpellingReplacesThePartner) {
    // The same visible name in two spellings: the accented letter as one character, C3 A9, or as a
    // plain "e" followed by the combining accent CC 81. On a file system that compares bytes these
    // are two different names.
    const std::string composed = "Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9.txt";
    const std::string decomposed = "Cafe\xCC\x81 re\xCC\x81sume\xCC\x81.txt";
    TempTree left, right;
    left.addFile(fileOf(composed, 4, kSummerNoon));
    right.addFile(fileOf(decomposed, 9, kWinterNoon));
    writeFile(left.path(composed), "new!", 0644, kSummerNoon);

    const ChildResult r =
        folvex({"--sync", "--rule", "left-newer", "--copy-to-right", left.root(), right.root()});
    EXPECT_EQ(r.exitStatus, 0) << describe(r);
    // The report uses the source's spelling, while the file on the right keeps its own. One entry
    // with the new content shows that the partner was replaced and no second file was made.
    EXPECT_EQ(r.output, "copied " + composed + "\n1 copied, 0 failed\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(right.root()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{decomposed});
    EXPECT_EQ(readFile(right.path(decomposed)), "new!");
}

TEST(CommandLineSync, DryRunListsTheFilesAndTouchesNothing) {
    TempTree left, right, data;
    // The rule "left" takes a, which has no partner, and b, which has one. c is on the right alone
    // and must not be listed.
    left.addFiles({fileOf("a", 1, kWinterNoon), fileOf("b", 2, kSummerNoon)});
    right.addFiles({fileOf("b", 3, kWinterNoon), fileOf("c", 4, kWinterNoon)});
    const auto leftBefore = snapshotOf(left), rightBefore = snapshotOf(right);

    // Deleting, moving and changing the protection would each alter a different thing: the left
    // tree, both trees, or the mode, which the snapshots include.
    for (const char* action : {"--delete-left", "--move-to-right", "--protect-left"}) {
        const ChildResult r =
            folvex({"--sync", "--dry-run", "--rule", "left", action, left.root(), right.root()},
                   {{"XDG_DATA_HOME", data.path("not made yet")}});
        EXPECT_EQ(r.exitStatus, 0) << describe(r);
        const std::vector<std::string> lines = linesOf(r.output);
        // Two files and the closing line. The verb differs between the actions, so only "would "
        // and the name at the end of a line are compared.
        ASSERT_EQ(lines.size(), 3u) << r.output;
        EXPECT_EQ(lines[0].rfind("would ", 0), 0u);
        EXPECT_EQ(lines[0].substr(lines[0].size() - 2), " a");
        EXPECT_EQ(lines[1].substr(lines[1].size() - 2), " b");
        EXPECT_NE(lines[2].find("nothing was changed"), std::string::npos);
    }
    EXPECT_EQ(snapshotOf(left), leftBefore);
    EXPECT_EQ(snapshotOf(right), rightBefore);
    EXPECT_FALSE(fs::exists(data.path("not made yet"))) << "the trash probe makes nothing";
}

// A profile that turned the trash off is no script's consent to delete for good:
// only --delete-permanently is.
TEST(CommandLineSync, DeletesToTheTrashUnlessAskedToDeletePermanently) {
    TempTree left, right, data, profile;
    left.addFiles({fileOf("kept in trash", 1, kWinterNoon)});
    // Kept as a list because all three runs use it. The right tree stays empty, so whatever is put
    // on the left is left-only and gets deleted.
    const std::vector<std::string> deleteLeftOnly = {"--sync",        "--rule",    "left-only",
                                                     "--delete-left", left.root(), right.root()};
    // XDG_CONFIG_HOME replaces the profile shared by the other tests. This test needs one that
    // does not exist at first and is then written by hand.
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"XDG_DATA_HOME", data.root()}, {"XDG_CONFIG_HOME", profile.root()}};
    const ChildResult trashed = folvex(deleteLeftOnly, environment);
    EXPECT_EQ(trashed.exitStatus, 0) << describe(trashed);
    EXPECT_EQ(trashed.output, "deleted kept in trash\n1 deleted, 0 failed\n");
    EXPECT_FALSE(fs::exists(left.path("kept in trash")));
    // A deleted file goes to the trash in two parts, the file itself and a .trashinfo entry with
    // the same name beside it; desktops need the second to restore the first.
    EXPECT_TRUE(fs::exists(data.path("Trash/files/kept in trash")));
    EXPECT_TRUE(fs::exists(data.path("Trash/info/kept in trash.trashinfo")));
    // Reading the setting writes no profile: the window's first start stays a first.
    EXPECT_FALSE(fs::exists(profile.path("Folvex")));

    left.addFile(fileOf("still trashed", 1, kWinterNoon));
    // The profile now says that deleting does not use the trash. The next run must use it all the
    // same, as the command line takes no consent from there.
    profile.addFile(TreeFile{"Folvex/profile.ini", 0, 0, 0644, "[Folvex]\nDeleteToTrash=\"0\"\n"});
    const ChildResult stillTrashed = folvex(deleteLeftOnly, environment);
    EXPECT_EQ(stillTrashed.exitStatus, 0) << describe(stillTrashed);
    EXPECT_TRUE(fs::exists(data.path("Trash/files/still trashed")));

    left.addFile(fileOf("gone for good", 1, kWinterNoon));
    std::vector<std::string> permanently = deleteLeftOnly;
    // Inserted just behind "--sync", so that it stands among the options and before the
    // directories.
    permanently.insert(permanently.begin() + 1, "--delete-permanently");
    const ChildResult unlinked = folvex(permanently, environment);
    EXPECT_EQ(unlinked.exitStatus, 0) << describe(unlinked);
    EXPECT_FALSE(fs::exists(left.path("gone for good")));
    // Gone from the left and not in the trash either: the file was really unlinked.
    EXPECT_FALSE(fs::exists(data.path("Trash/files/gone for good")));
}

// One way of asking for the deletion. The output is compared whole, so the nouns and the note
// about the dry run count too.
struct NoTrashCase {
    const char* name;
    std::vector<std::string> options;
    int exitStatus;
    const char* output;
    // Whether the file must be gone afterwards. This is not the same as a status of 0, which a dry
    // run for a permanent deletion also gives while the file stays.
    bool deleted;
};
void PrintTo(const NoTrashCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineSyncWithoutTrash : public ::testing::TestWithParam<NoTrashCase> {};

// A mounted file system where no trash can be had (a file stands where the trash
// would be made, as on a backup disk whose top belongs to root): a script's delete
// keeps the file unless it asked to delete for good, and a dry run says so first.
TEST_P(CommandLineSyncWithoutTrash, KeepsTheFileUnlessAskedToDeletePermanently) {
    const NoTrashCase& c = GetParam();
    // The file must lie on another file system than the trash in the data directory, or it could
    // simply be renamed into that one.
    TmpfsMount other("1m");
    SKIP_UNLESS_MOUNTED(other);
    TempTree empty, data;
    // A plain file under the name that the user's trash directory would have on this file system,
    // so the directory cannot be made. The name begins with a dot, so the comparison passes over
    // it and report.txt stays the one file selected.
    writeFile(other.path(".Trash-" + std::to_string(::getuid())), "in the way");
    writeFile(other.path("report.txt"), "only copy");
    std::vector<std::string> arguments = {"--sync", "--rule", "right-only", "--delete-right"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(empty.root());
    arguments.push_back(other.root());

    const ChildResult r = folvex(arguments, {{"XDG_DATA_HOME", data.root()}});
    EXPECT_EQ(r.exitStatus, c.exitStatus) << describe(r);
    EXPECT_EQ(r.output, c.output) << describe(r);
    EXPECT_EQ(fs::exists(other.path("report.txt")), !c.deleted);
    // The reason is looked for whenever the run fails, and that includes the dry run, which has to
    // find the obstacle before anything is attempted.
    if (c.exitStatus != 0) {
        EXPECT_NE(r.errors.find("no trash can be used on its file system"), std::string::npos)
            << r.errors;
    }
    // Nor may the file be carried over to the trash on the other file system.
    EXPECT_FALSE(fs::exists(data.path("Trash/files/report.txt")));
}

// A dry run ends with the status the real run would have: 1 where no trash can be had, 0 with the
// permanent deletion. The two dry runs differ in their last line, which mentions failures when
// there are some.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineSyncWithoutTrash,
    ::testing::Values(
        NoTrashCase{"Plain", {}, 1, "failed report.txt\n0 deleted, 1 failed\n", false},
        NoTrashCase{"DryRun",
                    {"--dry-run"},
                    1,
                    "would fail report.txt\n0 files would be deleted, 1 would fail (dry run: "
                    "nothing was changed)\n",
                    false},
        NoTrashCase{"DeletePermanently",
                    {"--delete-permanently"},
                    0,
                    "deleted report.txt\n1 deleted, 0 failed\n",
                    true},
        NoTrashCase{"DryRunDeletePermanently",
                    {"--dry-run", "--delete-permanently"},
                    0,
                    "would delete report.txt\n1 file would be deleted (dry run: nothing was "
                    "changed)\n",
                    false}),
    [](const ::testing::TestParamInfo<NoTrashCase>& info) { return std::string(info.param.name); });

// On a file system that ignores case, MNT/Dir and MNT/dir are one directory: a move
// or copy between them is refused for each file instead of counted as done.
TEST(CommandLineSync, OneDirectoryUnderTwoSpellingsIsRefused) {
    FatMount fat("16M");
    if (!fat.mounted()) GTEST_SKIP() << fat.error();
    // Made under one spelling only. The other one, "dir", leads to the same directory because FAT
    // ignores case.
    fs::create_directory(fat.path("Dir"));
    writeFile(fat.path("Dir/a.txt"), "a");
    writeFile(fat.path("Dir/b.txt"), "b");
    for (const char* action : {"--move-to-right", "--copy-to-right"}) {
        const ChildResult r =
            folvex({"--sync", "--rule", "left", action, fat.path("Dir"), fat.path("dir")});
        EXPECT_EQ(r.exitStatus, 1) << describe(r);
        const std::string done = std::string(action) == "--move-to-right" ? "moved" : "copied";
        // Both files are refused one by one, and the count of failures makes the status 1. The
        // verb in the last line follows the action.
        EXPECT_EQ(r.output, "failed a.txt\nfailed b.txt\n0 " + done + ", 2 failed\n") << describe(r);
        EXPECT_NE(r.errors.find("source and target are the same file"), std::string::npos)
            << r.errors;
        // A file copied or moved onto itself could end up empty or gone, so the contents are read
        // back after each action.
        EXPECT_EQ(readFile(fat.path("Dir/a.txt")), "a");
        EXPECT_EQ(readFile(fat.path("Dir/b.txt")), "b");
    }
}

// ---- durability, seen in the order of the system calls ----------------------------

// The calls that make a copy durable and put it in place, as strace saw them, one per
// line; empty (with why) when strace cannot trace here.
struct Trace {
    // The lines stand in the order in which strace wrote them, and the tests compare their
    // positions.
    std::vector<std::string> calls;
    // Empty when the trace can be used. Otherwise the calls mean nothing and the caller skips the
    // test with this text.
    std::string whyNot;
};

// Gives the first place where strace can be executed, or an empty string when it is in neither.
std::string stracePath() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// The log goes to a file of its own, so that it does not mix with the program's standard error.
// With -f the program's threads are traced as well, and each line begins with the process number:
// firstCall relies on the blank between that number and the call. The log is read before the
// temporary tree that holds it goes.
Trace traceFolvex(const std::vector<std::string>& arguments) {
    TempTree work;
    const std::string log = work.path("trace");
    std::vector<std::string> argv = {stracePath(), "-f", "-qq", "-o", log,
                                     "-e", "trace=fsync,fdatasync,link,linkat,rename,renameat,renameat2,unlink,unlinkat,mkdirat",
                                     FOLVEX_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildEnvironment environment;
    environment.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG", "LANGUAGE",
                         "LC_ALL"};
    // LeakSanitizer cannot work under a tracer.
    environment.set = {{"XDG_CONFIG_HOME", work.path("profile")},
                       {"ASAN_OPTIONS", "detect_leaks=0"}};
    const ChildResult r = runChild(argv, environment, 120);
    Trace trace;
    std::ifstream in(log);
    // strace passes on the status of the program it ran, so a trace can be used only for a run
    // that ends with 0. The tests choose their files accordingly.
    if (r.exitStatus != 0 || !in) {
        trace.whyNot = "strace cannot trace here: " + describe(r);
        return trace;
    }
    for (std::string line; std::getline(in, line);) trace.calls.push_back(line);
    return trace;
}

bool straceMissing() {
    return stracePath().empty();
}

// Whether a traced call names the file: as a name of its own or at a path's end.
bool namesFile(const std::string& call, const std::string& name) {
    return call.find("\"" + name + "\"") != std::string::npos ||
           call.find("/" + name + "\"") != std::string::npos;
}

// The blank in front and the parenthesis behind make the match exact: "link" finds neither
// "unlink(" nor "linkat(". When nothing matches, the result is the number of calls. It is larger
// than any index, so std::min over several calls takes the one that was found, and it can be
// passed on as a starting point.
std::size_t firstCall(const std::vector<std::string>& calls, const std::string& call,
                      const std::string& name, std::size_t from = 0) {
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].find(" " + call + "(") != std::string::npos && namesFile(calls[i], name))
            return i;
    return calls.size();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A copy group syncs all its files before it puts the first in place: a crash can then
// leave an old target or the whole new one, never an empty file under the new name.
TEST(CommandLineDurability, ACopyGroupSyncsEveryFileBeforeTheFirstIsPutInPlace) {
    if (straceMissing()) GTEST_SKIP() << "strace is not installed";
    TempTree left, right;
    // Three files, all on the left alone, so each copy gets a new name on the right.
    left.addFiles({fileOf("a", 10, kSummerNoon), fileOf("b", 20, kSummerNoon),
                   fileOf("c", 30, kSummerNoon)});
    const Trace trace =
        traceFolvex({"--sync", "--rule", "left", "--copy-to-right", left.root(), right.root()});
    if (!trace.whyNot.empty()) GTEST_SKIP() << trace.whyNot;
    ASSERT_TRUE(fs::exists(right.path("c")));

    // The number of calls stands for "nothing put in place yet" and is lowered by the first call
    // that does so. The loop needs one pass, because the last sync and the first publishing are
    // all that must be compared.
    std::size_t firstPublish = trace.calls.size(), fsyncs = 0, lastFsync = 0;
    for (std::size_t i = 0; i < trace.calls.size(); ++i) {
        const std::string& call = trace.calls[i];
        if (call.find("fsync(") != std::string::npos || call.find("fdatasync(") != std::string::npos) {
            ++fsyncs;
            lastFsync = i;
        }
        // Matched loosely, so that link, linkat and the forms of rename are all covered. The file
        // names narrow it down: calls on other names do not count.
        const bool publishes = call.find("link") != std::string::npos ||
                               call.find("rename") != std::string::npos;
        if (publishes && (namesFile(call, "a") || namesFile(call, "b") || namesFile(call, "c")))
            firstPublish = std::min(firstPublish, i);
    }
    ASSERT_LT(firstPublish, trace.calls.size()) << joined(trace.calls);
    // At least one sync for each of the three files. Without this check, a run that synced nothing
    // would pass the comparison of positions.
    EXPECT_GE(fsyncs, 3u) << joined(trace.calls);
    EXPECT_LT(lastFsync, firstPublish) << "a copy was put in place before the group was synced\n"
                                       << joined(trace.calls);
}

// A move to another file system syncs the copy and the target directory before the
// source goes: a crash cannot leave the file in neither directory.
TEST(CommandLineDurability, AMoveAcrossFileSystemsSyncsTheTargetDirectoryBeforeTheSourceGoes) {
    if (straceMissing()) GTEST_SKIP() << "strace is not installed";
    // A tmpfs is a file system of its own, so the files cannot simply be renamed into it: each has
    // to be copied and its source removed.
    TmpfsMount other("4m");
    SKIP_UNLESS_MOUNTED(other);
    TempTree left;
    left.addFiles({fileOf("a", 10, kSummerNoon), fileOf("b", 20, kSummerNoon)});
    const Trace trace =
        traceFolvex({"--sync", "--rule", "left", "--move-to-right", left.root(), other.root()});
    if (!trace.whyNot.empty()) GTEST_SKIP() << trace.whyNot;
    ASSERT_TRUE(fs::exists(other.path("b")));
    ASSERT_FALSE(fs::exists(left.path("b")));

    for (const char* name : {"a", "b"}) {
        // A finished copy gets its name by linkat or by renameat2, and whichever comes first
        // counts. The removal is looked for from there on, so that an earlier call on the same
        // name is not taken for the end of the source.
        std::size_t publish = firstCall(trace.calls, "linkat", name);
        publish = std::min(publish, firstCall(trace.calls, "renameat2", name));
        const std::size_t unlink = std::min(firstCall(trace.calls, "unlink", name, publish),
                                            firstCall(trace.calls, "unlinkat", name, publish));
        ASSERT_LT(publish, trace.calls.size()) << name << "\n" << joined(trace.calls);
        ASSERT_LT(unlink, trace.calls.size()) << name << "\n" << joined(trace.calls);
        // The sync has to lie strictly between the two. One before the name was in place would
        // cover the file's content but not its entry in the directory.
        bool synced = false;
        for (std::size_t i = publish + 1; i < unlink; ++i)
            synced = synced || trace.calls[i].find("fsync(") != std::string::npos;
        EXPECT_TRUE(synced) << name << ": the source went before the target directory was synced\n"
                            << joined(trace.calls);
    }
}

// A move of a tree makes the directories the target lacks: each one's name is synced
// in its parent before a source file below it goes, or a crash could lose the file.
TEST(CommandLineDurability, ATreeMoveSyncsEachDirectoryItMakesBeforeTheSourceGoes) {
    if (straceMissing()) GTEST_SKIP() << "strace is not installed";
    TmpfsMount other("4m");
    SKIP_UNLESS_MOUNTED(other);
    TempTree left;
    // One file two levels down. The target has neither d nor d/e, so the move has to make both.
    left.addFile(fileOf("d/e/f", 10, kSummerNoon));
    const Trace trace = traceFolvex(
        {"--sync", "-r", "--rule", "left-only", "--move-to-right", left.root(), other.root()});
    if (!trace.whyNot.empty()) GTEST_SKIP() << trace.whyNot;
    ASSERT_TRUE(fs::exists(other.path("d/e/f")));
    ASSERT_FALSE(fs::exists(left.path("d/e/f")));
    // The file's name occurs once in the tree, so the first removal that names it is the end of
    // the source. Each directory must be made and synced before this position.
    const std::size_t unlink =
        std::min(firstCall(trace.calls, "unlink", "f"), firstCall(trace.calls, "unlinkat", "f"));
    ASSERT_LT(unlink, trace.calls.size()) << joined(trace.calls);
    for (const char* name : {"d", "e"}) {
        const std::size_t made = firstCall(trace.calls, "mkdirat", name);
        ASSERT_LT(made, unlink) << name << "\n" << joined(trace.calls);
        // The parent is the descriptor the directory was made in.
        const std::string& call = trace.calls[made];
        // The 8 is the length of "mkdirat(", and the descriptor runs from there to the comma. From
        // mkdirat(7, "e", 0755) comes the text " fsync(7)". Its closing parenthesis keeps
        // descriptor 7 from matching 70.
        const std::size_t open = call.find("mkdirat(") + 8;
        const std::string parentSync = " fsync(" + call.substr(open, call.find(',', open) - open) + ")";
        bool synced = false;
        for (std::size_t i = made + 1; i < unlink; ++i)
            synced = synced || trace.calls[i].find(parentSync) != std::string::npos;
        EXPECT_TRUE(synced) << name << ": the source went before its new directory was synced\n"
                            << joined(trace.calls);
    }
}

// The two ways a run can go on from a failed copy: the prompt is answered for the user, and the
// option decides how.
struct FailureCase {
    const char* name;
    bool stopOnError;
    // The word that must stand behind the question on standard error.
    const char* answer;
    const char* output;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineSyncFailure : public ::testing::TestWithParam<FailureCase> {};

// The middle of three copies meets a read-only target: the prompt the window would
// show goes to standard error with its answer, and the run goes on or ends there.
TEST_P(CommandLineSyncFailure, IsPromptedOnStandardErrorAndAnswered) {
    const FailureCase& c = GetParam();
    TempTree left, right;
    // The left files have 2 bytes and the right ones 1, so the size alone tells afterwards which
    // files were copied.
    for (const char* name : {"a", "b", "c"}) {
        left.addFile(fileOf(name, 2, kSummerNoon));
        right.addFile(fileOf(name, 1, kWinterNoon));
    }
    chmod(right.path("b").c_str(), 0444);
    std::vector<std::string> arguments = {"--sync", "--rule", "left-newer", "--copy-to-right"};
    if (c.stopOnError) arguments.push_back("--stop-on-error");
    arguments.push_back(left.root());
    arguments.push_back(right.root());

    const ChildResult r = folvex(arguments);
    EXPECT_EQ(r.exitStatus, 1) << describe(r);
    EXPECT_EQ(r.output, c.output);
    // The answer stands behind the question; the reason follows on a line of its own.
    const std::vector<std::string> prompt = linesOf(r.errors);
    // The prompt with its answer and the reason, and no more: the two copies that succeed write
    // nothing here.
    ASSERT_EQ(prompt.size(), 2u) << r.errors;
    EXPECT_EQ(prompt[0], "Folvex: Couldn't copy " + left.path("b") + " to " + right.path("b") +
                             ". Continue with remaining files ? " + c.answer);
    EXPECT_NE(prompt[1].find("read-only"), std::string::npos) << prompt[1];
    EXPECT_EQ(statOf(right.path("a")).st_size, 2);
    EXPECT_EQ(statOf(right.path("b")).st_size, 1);
    // With "No" the run ends at b and c keeps its old byte; with "Yes" it gets the new 2. a was
    // copied before the failure and keeps its new content in both cases.
    EXPECT_EQ(statOf(right.path("c")).st_size, c.stopOnError ? 1 : 2);
}

// After the stop c is neither copied nor failed, so the last line counts it as not attempted.
// Without the option there is nothing of that kind and the line leaves it out.
INSTANTIATE_TEST_SUITE_P(
    Answers, CommandLineSyncFailure,
    ::testing::Values(FailureCase{"Yes", false, "Yes",
                                  "copied a\nfailed b\ncopied c\n2 copied, 1 failed\n"},
                      FailureCase{"NoWithStopOnError", true, "No",
                                  "copied a\nfailed b\n1 copied, 1 failed, 1 not attempted\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A name holding a line break stays on one line in the prompt and the report, while
// the copy still names the real file.
TEST(CommandLineSync, ControlCharactersInANameAreEscapedInPromptsAndReport) {
    TempTree left, right;
    left.addFile(fileOf("new\nline", 2, kSummerNoon));
    right.addFile(fileOf("new\nline", 1, kWinterNoon));
    // The copy has to fail, since the prompt with the name in it is shown only then.
    chmod(right.path("new\nline").c_str(), 0444);
    const ChildResult r = folvex({"--sync", "--rule", "left-newer", "--copy-to-right",
                                  left.root(), right.root()});
    EXPECT_EQ(r.exitStatus, 1) << describe(r);
    EXPECT_EQ(r.output, "failed new\\x0Aline\n0 copied, 1 failed\n");
    const std::vector<std::string> prompt = linesOf(r.errors);
    // A line break printed raw would make more than two lines of this.
    ASSERT_EQ(prompt.size(), 2u) << r.errors;
    EXPECT_EQ(prompt[0], "Folvex: Couldn't copy " + left.root() + "/new\\x0Aline to " +
                             right.root() + "/new\\x0Aline. Continue with remaining files ? Yes");
    // The path with the real line break still leads to the old single byte: the escaped form is
    // for display and names no file.
    EXPECT_EQ(statOf(right.path("new\nline")).st_size, 1);
}

TEST(CommandLineSync, NeedsARuleAndOneAction) {
    TempTree left, right;
    // In turn: no rule, no action, a rule that does not exist, and two actions at once. The
    // directories are appended below, so nothing else is wrong with these commands.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--sync", "--copy-to-right"},
          std::vector<std::string>{"--sync", "--rule", "left"},
          std::vector<std::string>{"--sync", "--rule", "newest", "--copy-to-right"},
          std::vector<std::string>{"--sync", "--rule", "left", "--copy-to-right",
                                   "--delete-left"}}) {
        std::vector<std::string> full = arguments;
        full.push_back(left.root());
        full.push_back(right.root());
        const ChildResult r = folvex(full);
        EXPECT_EQ(r.exitStatus, 2) << describe(r);
        // Refused before any work: nothing is reported as done, and standard error points to the
        // help.
        EXPECT_EQ(r.output, "");
        EXPECT_NE(r.errors.find("folvex --help"), std::string::npos);
    }
}

// ---- the window and the command line ------------------------------------------------

class CommandLineAndWindow : public MainWindowFixture {};

TEST_F(CommandLineAndWindow, ShowTheSameRowsAndMarkers) {
    // Six rows: README.TXT and readme.txt form one pair in spite of their case, "same" and "older"
    // are pairs, and three names stand alone. "_under" is there for the order, since its place
    // among the letters depends on how case is treated in sorting.
    left_.addFiles({fileOf("README.TXT", 3, kSummerNoon), fileOf("same", 1, kWinterNoon),
                    fileOf("left-only", 1, kWinterNoon), fileOf("_under", 1, kWinterNoon),
                    fileOf("older", 1, kWinterNoon)});
    right_.addFiles({fileOf("readme.txt", 3, kWinterNoon), fileOf("same", 1, kWinterNoon),
                     fileOf("right-only", 1, kWinterNoon), fileOf("older", 1, kSummerNoon)});
    compareDirectories();
    const std::vector<RowView> window = rowViewsOf(container());
    ASSERT_EQ(window.size(), 6u) << describeRows(window);

    const ChildResult r = folvex({"--compare", "--format", "json", left_.root(), right_.root()});
    ASSERT_EQ(r.exitStatus, 1) << describe(r);
    std::vector<RowView> commandLine;
    for (const auto& value :
         QJsonDocument::fromJson(QByteArray::fromStdString(r.output)).object()["rows"].toArray()) {
        const QJsonObject row = value.toObject();
        // The window shows a row without a marker as two blanks and json gives an empty string, so
        // the empty one is turned into blanks before the rows are compared. A side that is null
        // gives an empty name, as in the window's rows.
        std::string marker = row["marker"].toString().toStdString();
        commandLine.push_back(RowView{row["left"].toObject()["name"].toString().toStdString(),
                                      marker.empty() ? "  " : marker,
                                      row["right"].toObject()["name"].toString().toStdString()});
    }
    // The lists are compared as a whole, so the order of the rows must agree as well as names and
    // markers.
    EXPECT_EQ(commandLine, window) << describeRows(commandLine) << "\n" << describeRows(window);
}

TEST_F(CommandLineAndWindow, TheCentreSummarySaysWhatWasNotCompared) {
    left_.addFiles({fileOf("a", 1, kWinterNoon), fileOf("sub/b", 1, kWinterNoon),
                    fileOf(".hidden", 1, kWinterNoon)});
    right_.addFiles({fileOf("a", 1, kWinterNoon)});
    compareDirectories();
    // The mask, its description, the count and the entries passed over each have a line. The two
    // sides are added up here, and kinds with a count of zero are not mentioned.
    EXPECT_EQ(itemText(client(), IDC_SUMMARY),
              "*\nAll files\n0 differences\nnot compared: 1 subdirectory, 1 hidden file");
    // A second listing counts anew.
    fs::remove_all(left_.path("sub"));
    // Had the counts been kept from the first comparison, the removed subdirectory would still be
    // there or the hidden file would count twice.
    compareDirectories();
    EXPECT_EQ(itemText(client(), IDC_SUMMARY),
              "*\nAll files\n0 differences\nnot compared: 1 hidden file");
}

}  // namespace
