// What the command line's comparison and sync share: the request as the options
// give it, the comparison the program's own engine made of it, and the exit statuses.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "cli/console_output.h"
#include "core/app_state.h"
#include "platform/files.h"
#include "platform/types.h"

enum class OutputFormat { text, json, csv };

struct ConsoleRequest {
    bool sync = false;
    std::string leftArgument;
    std::string rightArgument;
    std::string fileMask = "*";
    ULONG compareBySize = 0;
    ULONG exactTimes = 0;
    ULONG compareContents = 0;
    USHORT screeningMode = MODE_ALL_FILES;
    OutputFormat format = OutputFormat::text;
    USHORT selectionRule = 0;  // SEL_..., sync only
    bool ruleGiven = false;
    USHORT command = 0;        // IDC_... of the file function, sync only
    bool dryRun = false;
    bool stopOnError = false;
    bool deletePermanently = false;  // files no trash can take are deleted for good
    // Whole trees, hidden names and exclusions: the tree comparison instead of the
    // one-level one.
    bool recursive = false;
    bool hidden = false;
    std::vector<std::string> excludes;
    bool wantsTree() const { return recursive || hidden || !excludes.empty(); }
};

struct DirectorySummary {
    std::string path;
    ULONG files = 0;
    ULONGLONG bytes = 0;
    SkippedEntries notCompared;
};

// The rows are those of the container, in the view's order.
struct ConsoleComparison {
    HWND container = nullptr;
    DirectorySummary left;
    DirectorySummary right;
    ULONG differences = 0;
};

// --compare: no differences, differences, an error (told on standard error).
constexpr int kExitNoDifferences = 0;
constexpr int kExitDifferences = 1;
// --sync: every file succeeded (or none was selected), some failed, nothing started.
constexpr int kExitAllSucceeded = 0;
constexpr int kExitSomeFailed = 1;
// Both: a wrong command line, a directory that cannot be read, nothing could start.
constexpr int kExitError = 2;

// Prints the rows, the two directory summaries and the difference count in the
// requested format.
void writeComparison(const ConsoleRequest& request, const ConsoleComparison& comparison);

// Selects by the request's rule, builds the operation list for its function and runs
// the operation worker over it (or only lists it on a dry run), one line per file and
// a last line with what succeeded and failed. Returns the exit status.
int runConsoleSync(const ConsoleRequest& request, const ConsoleComparison& comparison);
// The same over an operation list already built for the request's function (count
// items), as a sync of whole trees builds it.
int runOperationListSync(const ConsoleRequest& request, LONG count);

// A name or path as a terminal line shows it: bytes that are not UTF-8 and control
// characters become \xHH escapes, so that no name can break a line or the terminal.
std::string terminalText(const std::string& bytes);

// The text form's table, which the flat and the tree forms share: the details view's
// column titles, names and the marker standing left, the rest right.
constexpr std::size_t kColumns = 9;
using TextRow = std::array<std::string, kColumns>;
inline constexpr const char* kTitles[kColumns] = {"File", "Size", "Date", "Time", ">>",
                                                  "File", "Size", "Date", "Time"};
inline constexpr bool kRightAligned[kColumns] = {false, true, true, true, false,
                                                 false, true, true, true};
// Columns a text takes on a terminal: one for each character.
std::size_t widthOf(const std::string& text);
// The row padded to the widths, two blanks between columns, without trailing blanks.
std::string alignedLine(const TextRow& row, const std::array<std::size_t, kColumns>& widths);

// The widths of the table's columns, titles included, from a first pass in waves that
// keeps no text: nine strings a row for a million rows would cost far more than the
// rows themselves. newTextMaker() gives each piece a maker of a row's texts, which may
// keep state of its own.
template <typename Row, typename Gather, typename NewTextMaker>
std::array<std::size_t, kColumns> measureColumns(const WavePlan& plan, Gather&& gather,
                                                 NewTextMaker&& newTextMaker) {
    using Widths = std::array<std::size_t, kColumns>;
    Widths widths{};
    for (std::size_t c = 0; c < kColumns; ++c) widths[c] = widthOf(kTitles[c]);
    std::vector<Widths> pieceWidths(plan.threads);
    runInWaves<Row>(
        plan, gather,
        [&](std::size_t p, const Row* first, const Row* last) {
            auto textOf = newTextMaker();
            Widths& own = pieceWidths[p];
            for (; first != last; ++first) {
                const TextRow row = textOf(**first);
                for (std::size_t c = 0; c < kColumns; ++c)
                    own[c] = std::max(own[c], widthOf(row[c]));
            }
        },
        [&](std::size_t count) {
            for (std::size_t p = 0; p < count; ++p)
                for (std::size_t c = 0; c < kColumns; ++c)
                    widths[c] = std::max(widths[c], pieceWidths[p][c]);
        });
    return widths;
}

// A json string of the bytes; *exact is false when some byte had to be replaced.
std::string jsonString(const std::string& bytes, bool* exact);
// "key": "text", and "key_hex": "..." behind it when the text is not UTF-8.
std::string jsonText(const char* key, const std::string& bytes);
// Lines end in a line feed, as other tools here write them. A field is quoted where a
// comma, a quote, a line break (a carriage return too, which csv readers take for one)
// or an outer space would change it; a quote inside is doubled (RFC 4180).
std::string csvField(const std::string& bytes);

// --compare and --sync on whole trees (or with hidden names or exclusions).
int runTreeCommandLine(const ConsoleRequest& request);
// --sync on a tree comparison of the two top directories (paths): the rule selects
// its rows as the Select dialog does, and the function runs on them as on one level,
// one line per file or directory by its path from the top.
struct TreeComparison;
int runTreeSync(const ConsoleRequest& request, const TreeComparison& comparison,
                const std::string paths[2]);
