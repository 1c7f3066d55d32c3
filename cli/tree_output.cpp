// --compare and --sync over whole trees: the tree comparison of core/, printed as
// the one-level comparison is (text, json, csv), with each row's path from the top.
// A directory row's name ends in '/', a link to a directory's in " ->".
#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <vector>

#include "cli/console_output.h"
#include "cli/console_run.h"
#include "core/refresh_job.h"
#include "core/scan.h"
#include "core/status_texts.h"
#include "core/tree_comparison.h"
#include "platform/console.h"
#include "platform/container.h"
#include "ui/startup.h"

namespace {


CDATE dateOf(const FileEntry& entry) {
    return CDATE{entry.fdateLastWrite.day, entry.fdateLastWrite.month,
                 USHORT(entry.fdateLastWrite.year + 1900)};
}

// The entry keeps its seconds in units of two, so a stored 29 comes out as 58 and the result is an
// even second; hundredths are not kept and are given as 0.
CTIME timeOf(const FileEntry& entry) {
    return CTIME{entry.ftimeLastWrite.hours, entry.ftimeLastWrite.minutes,
                 UCHAR(entry.ftimeLastWrite.twosecs * 2), 0};
}

// The ending that tells a directory or a link from a file in the text and csv forms; json names
// the kind in a field of its own instead. Other kinds get an empty string, never null, so callers
// can append the result unchecked.
const char* kindCue(TreeKind kind) {
    switch (kind) {
        case TreeKind::directory: return "/";
        case TreeKind::directoryLink: return " ->";
        default: return "";
    }
}

// A clash is asked for first, because the kind of one side alone would not describe such a row.
// Otherwise the left kind speaks for the row, and the right one only where the left has no entry,
// so a row needs an entry on at least one side.
const char* rowKindName(const TreePair& pair) {
    if (pair.isClash()) return "clash";
    const TreeKind kind = pair.kinds[pair.entries[TREE_LEFT] ? TREE_LEFT : TREE_RIGHT];
    switch (kind) {
        case TreeKind::directory: return "directory";
        case TreeKind::directoryLink: return "directory_link";
        default: return "file";
    }
}

std::string trimmed(const char* marker) {
    std::string text = marker ? marker : "";
    // A marker of blanks alone finds no other character, and erasing up to npos empties it; the
    // next line then gets npos + 1, which is 0, and erases nothing more. A null marker ends up as
    // the same empty string, and " >> " as ">>".
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Row paths, each directory's path made once for all of its rows.
class RowPaths {
  public:
    // The side must have an entry, since its name is read without a test; callers check that
    // first. The result is the directory's prefix and the name, so "a/b" and "c" give "a/b/c".
    std::string of(const TreePair& pair, TreeSide side) {
        // Directories are told apart by address, and only the last one is remembered, so the
        // saving depends on rows of one directory standing together. Both sides are made at once,
        // because the next call for the same directory may ask for the other side.
        if (pair.directory != directory_) {
            directory_ = pair.directory;
            for (int s = 0; s < 2; ++s) {
                prefix_[s] = nodeRelativePath(*directory_, TreeSide(s));
                // The top directory has an empty relative path and gets no slash, so its rows show
                // the bare name and not "/name".
                if (!prefix_[s].empty()) prefix_[s] += '/';
            }
        }
        return prefix_[side] + pair.entries[side]->achName;
    }

  private:
    // This is a cache that of() changes without a lock, so each piece being formatted needs a
    // RowPaths of its own. The tree must outlive it.
    const TreeNode* directory_ = nullptr;
    std::string prefix_[2];
};

// The rows of the comparison in order, a wave at a time.
class RowsFrom {
  public:
    // The list is held by reference and must stay alive and unchanged until the run ends. An
    // object serves one pass: its position only moves forward, so a second pass over the same rows
    // needs a new one.
    explicit RowsFrom(const std::vector<const TreePair*>& rows) : rows_(rows) {}
    void operator()(std::vector<const TreePair*>* wave, std::size_t most) {
        // The last wave is cut short: with 10000 rows, 8192 of them handed out and 4096 asked for,
        // the end is 10000 and 1808 rows are added. The call after that adds none, and the empty
        // wave is what ends runInWaves.
        const std::size_t end = std::min(rows_.size(), next_ + most);
        wave->insert(wave->end(), rows_.begin() + std::ptrdiff_t(next_),
                     rows_.begin() + std::ptrdiff_t(end));
        next_ = end;
    }

  private:
    const std::vector<const TreePair*>& rows_;
    std::size_t next_ = 0;
};

// Formats the rows in waves of pieces on threads and writes the pieces in order: a
// million rows are mostly text to make.
template <typename Format>
void writeRowsInParallel(const std::vector<const TreePair*>& rows, ConsoleOutput& out,
                         const Format& format) {
    // For 100000 rows on eight processors the plan is 3125 rows a piece and 25000 a wave, so four
    // waves. What is already in out is flushed before a wave is written, which keeps a heading
    // ahead of its rows. With no rows nothing is flushed here, and the heading waits in out.
    writeInWaves<const TreePair*>(
        planWaves(rows.size()), RowsFrom(rows),
        [&format] {
            // Each piece of each wave gets a writer with fresh paths, which is why the lambda is
            // mutable. The format itself is shared by reference between the threads, so it may
            // only read what it captures.
            return [&format, paths = RowPaths()](const TreePair& pair, std::string* piece) mutable {
                *piece += format(pair, paths);
            };
        },
        out);
}

// ---- text -------------------------------------------------------------------------

TextRow textOf(const TreePair& pair, RowPaths& paths) {
    // A side without an entry leaves its four cells as the empty strings they start as.
    TextRow text;
    for (int s = 0; s < 2; ++s) {
        const FileEntry* entry = pair.entries[s];
        if (!entry) continue;
        // Columns 0 to 3 are the left side, 4 is the marker and 5 to 8 are the right side, in the
        // order of kTitles.
        const std::size_t first = s == 0 ? 0 : 5;
        text[first] = terminalText(paths.of(pair, TreeSide(s))) + kindCue(pair.kinds[s]);
        // A directory row puts its byte total under Size and its file count under Date, leaving
        // Time blank. A link, or a directory in a pair that is not a directory row, shows its name
        // only.
        if (pair.kinds[s] == TreeKind::file) {
            text[first + 1] = localeSizeText(entry->cbFile);
            text[first + 2] = localeDateText(dateOf(*entry));
            text[first + 3] = localeTimeText(timeOf(*entry));
        } else if (pair.isDirectoryRow()) {
            const TreeSideTotals totals = directoryRowTotals(pair);
            text[first + 1] = localeSizeText(totals.bytes);
            text[first + 2] =
                totals.files == 1 ? "1 file" : std::to_string(totals.files) + " files";
        }
    }
    text[4] = pair.marker ? pair.marker : "";
    return text;
}

// The text summary and json both take their notes from here. Two of them come from the application
// state, so the time tolerance must be chosen and the contents compared before any output is made.
std::vector<std::string> notesOf(const TreeComparison& comparison) {
    std::vector<std::string> notes;
    if (!appState().timeToleranceNote.empty()) notes.push_back(appState().timeToleranceNote);
    if (!appState().contentsNote.empty()) notes.push_back(appState().contentsNote);
    if (comparison.caseTwins)
        notes.push_back(formatText("%lu names differ only in case",
                                   static_cast<unsigned long>(comparison.caseTwins)));
    if (std::string note = treeNotComparedNote(comparison); !note.empty()) notes.push_back(note);
    return notes;
}

std::string textSummary(const char* side, const std::string& path, const TreeSideTotals& totals) {
    // The flat summary's "N files" stays; the directory count reads as a sentence.
    return formatText("%s %s: %llu files in %llu %s, %llu bytes\n", side,
                      terminalText(path).c_str(), static_cast<unsigned long long>(totals.files),
                      static_cast<unsigned long long>(totals.directories),
                      totals.directories == 1 ? "directory" : "directories",
                      static_cast<unsigned long long>(totals.bytes));
}

// The two summaries, the difference count and the notes, as lines: behind the text's
// rows, and on standard error beside the csv table.
std::string treeSummaryText(const ConsoleRequest& request, const TreeComparison& comparison,
                            const std::string* paths) {
    // The blank after "Left:" makes both labels six characters long, so the two paths start in the
    // same column.
    std::string text = textSummary("Left: ", paths[0], comparison.top->totals[0]) +
                       textSummary("Right:", paths[1], comparison.top->totals[1]);
    text += formatText("%s, %s: %lu differences\n", terminalText(request.fileMask).c_str(),
                       screeningModeName(request.screeningMode),
                       static_cast<unsigned long>(comparison.differences));
    for (const std::string& note : notesOf(comparison)) {
        // A note may hold several lines. It is split before terminalText sees it, because that
        // would turn the line feeds into escapes. For "a\nb" the loop writes "a" and moves start
        // to 2, and the line after the loop writes "b"; a note without a line feed skips the loop.
        std::size_t start = 0;
        for (std::size_t end; (end = note.find('\n', start)) != std::string::npos; start = end + 1)
            text += terminalText(note.substr(start, end - start)) + "\n";
        text += terminalText(note.substr(start)) + "\n";
    }
    return text;
}

void writeText(const ConsoleRequest& request, const TreeComparison& comparison,
               const std::string* paths) {
    // The first of two passes over the rows: no line can be padded until the widest cell of each
    // column is known. Both passes must make their cells with the same textOf, or the widths would
    // not fit the lines.
    const auto widths = measureColumns<const TreePair*>(
        planWaves(comparison.rows.size()), RowsFrom(comparison.rows),
        [] { return [paths = RowPaths()](const TreePair& pair) mutable { return textOf(pair, paths); }; });
    ConsoleOutput out;
    TextRow titles;
    std::copy(std::begin(kTitles), std::end(kTitles), titles.begin());
    out << alignedLine(titles, widths);
    writeRowsInParallel(comparison.rows, out, [&widths](const TreePair& pair, RowPaths& rowPaths) {
        return alignedLine(textOf(pair, rowPaths), widths);
    });
    out << "\n" << treeSummaryText(request, comparison, paths);
}

// ---- json -------------------------------------------------------------------------

std::string jsonSide(const TreePair& pair, TreeSide side, RowPaths& paths) {
    const FileEntry* entry = pair.entries[side];
    // A missing side is the json null and not an empty object, so a reader can test for it
    // directly.
    if (!entry) return "null";
    std::string text =
        "{" + jsonText("name", entry->achName) + ", " + jsonText("path", paths.of(pair, side));
    // A file carries size and modified, a directory row files and bytes, and other entries only
    // the name and path, so readers must not expect the same keys on every side.
    if (pair.kinds[side] == TreeKind::file) {
        text += ", \"size\": " + std::to_string(entry->cbFile) + ", \"modified\": \"" +
                isoDateTimeText(dateOf(*entry), timeOf(*entry)) + "\"";
    } else if (pair.isDirectoryRow()) {
        const TreeSideTotals totals = directoryRowTotals(pair);
        text += ", \"files\": " + std::to_string(totals.files) +
                ", \"bytes\": " + std::to_string(totals.bytes);
    }
    return text + "}";
}

std::string jsonSummary(const std::string& path, const TreeSideTotals& totals,
                        const TreeSkipped& skipped) {
    return "{" + jsonText("directory", path) + ", \"files\": " + std::to_string(totals.files) +
           ", \"directories\": " + std::to_string(totals.directories) +
           ", \"bytes\": " + std::to_string(totals.bytes) +
           ", \"not_compared\": {\"excluded_files\": " + std::to_string(skipped.excludedFiles) +
           ", \"excluded_directories\": " + std::to_string(skipped.excludedDirectories) +
           ", \"hidden_files\": " + std::to_string(skipped.hiddenFiles) +
           ", \"hidden_directories\": " + std::to_string(skipped.hiddenDirectories) +
           ", \"subdirectories\": " + std::to_string(skipped.subdirectories) +
           ", \"other\": " + std::to_string(skipped.other) + "}}";
}

const char* showName(USHORT mode) {
    switch (mode) {
        case MODE_ALL_MISMATCHES: return "mismatches";
        case MODE_COMMON_MISMATCHES: return "common";
        default: return "all";
    }
}

void writeJson(const ConsoleRequest& request, const TreeComparison& comparison,
               const std::string* paths) {
    ConsoleOutput out;
    out << "{\n  \"format_version\": 2,\n  \"rows\": [";
    // Pieces are made at the same time and cannot know what was written before them, so each row
    // decides on its separator by comparing its own address with the first row's. This needs the
    // row passed by reference all the way; a copy would have another address and put a comma
    // before the first row.
    const TreePair* first = comparison.rows.empty() ? nullptr : comparison.rows.front();
    writeRowsInParallel(comparison.rows, out, [first](const TreePair& pair, RowPaths& rowPaths) {
        // The flag is local to the call because rows are formatted on several threads, and one
        // shared flag would be written by all of them. Its value is not used.
        bool exact = true;
        return std::string(&pair == first ? "\n" : ",\n") + "    {" +
               jsonText("path", relativePath(pair)) + ", \"kind\": \"" + rowKindName(pair) +
               "\", \"left\": " + jsonSide(pair, TREE_LEFT, rowPaths) +
               ", \"marker\": " + jsonString(trimmed(pair.marker), &exact) +
               ", \"right\": " + jsonSide(pair, TREE_RIGHT, rowPaths) + "}";
    });
    bool exact = true;
    // Without rows the bracket closes at once, giving "rows": []; otherwise it goes on a line of
    // its own after the last row.
    out << (!first ? "]" : "\n  ]") << ",\n  \"left\": "
        << jsonSummary(paths[0], comparison.top->totals[0], comparison.skipped[0])
        << ",\n  \"right\": "
        << jsonSummary(paths[1], comparison.top->totals[1], comparison.skipped[1]) << ",\n  "
        << jsonText("mask", request.fileMask)
        << ",\n  \"recursive\": " << (request.recursive ? "true" : "false")
        << ",\n  \"hidden\": " << (request.hidden ? "true" : "false") << ",\n  \"exclude\": [";
    const char* comma = "";
    for (const std::string& pattern : request.excludes) {
        out << comma << jsonString(pattern, &exact);
        comma = ", ";
    }
    // Contents take precedence over size, so a request with both set reports "contents"; time is
    // what remains when neither is set.
    out << "],\n  \"show\": \"" << showName(request.screeningMode) << "\",\n  \"compared_by\": \""
        << (request.compareContents ? "contents"
            : request.compareBySize ? "size"
                                    : "time")
        << "\",\n  \"exact_times\": " << (request.exactTimes ? "true" : "false")
        << ",\n  \"failures\": [";
    comma = "";
    for (const TreeFailure& failure : comparison.failures) {
        out << comma << "{\"side\": \"" << (failure.side == TREE_LEFT ? "left" : "right") << "\", "
            << jsonText("path", failure.path) << ", " << jsonText("reason", failure.reason) << "}";
        comma = ", ";
    }
    out << "],\n  \"notes\": [";
    comma = "";
    for (const std::string& note : notesOf(comparison)) {
        out << comma << jsonString(note, &exact);
        comma = ", ";
    }
    out << "],\n  \"differences\": " << std::to_string(comparison.differences) << "\n}\n";
}

// ---- csv --------------------------------------------------------------------------

std::string csvSide(const TreePair& pair, TreeSide side, RowPaths& paths) {
    const FileEntry* entry = pair.entries[side];
    // Each branch must yield exactly three fields, or the columns behind would shift: two commas
    // here for a missing side, name, bytes and an empty date for a directory row, and a name with
    // two empty fields for a link.
    if (!entry) return ",,";
    // The ending is added before csvField, so that it falls inside the quotes when the path needs
    // them.
    std::string text = csvField(paths.of(pair, side) + kindCue(pair.kinds[side])) + ",";
    if (pair.kinds[side] == TreeKind::file)
        text +=
            std::to_string(entry->cbFile) + "," + isoDateTimeText(dateOf(*entry), timeOf(*entry));
    else if (pair.isDirectoryRow())
        text += std::to_string(directoryRowTotals(pair).bytes) + ",";
    else
        text += ",";
    return text;
}

// One table on standard output, so that any csv reader takes it whole; the summaries
// go to standard error as the text form words them.
void writeCsv(const ConsoleRequest& request, const TreeComparison& comparison,
              const std::string* paths) {
    {
        // The inner block ends the life of out, whose destructor writes what is still buffered,
        // before the summary goes to standard error. For a comparison without rows, that is when
        // the header itself is written.
        ConsoleOutput out;
        out << "left_name,left_size,left_modified,marker,right_name,right_size,right_modified,"
               "kind\n";
        writeRowsInParallel(comparison.rows, out, [](const TreePair& pair, RowPaths& rowPaths) {
            // Three fields, the marker, three fields and the kind make the eight columns of the
            // header. The marker is not passed through csvField, so it has to stay free of commas
            // and quotes.
            return csvSide(pair, TREE_LEFT, rowPaths) + "," + trimmed(pair.marker) + "," +
                   csvSide(pair, TREE_RIGHT, rowPaths) + "," + rowKindName(pair) + "\n";
        });
    }
    writeConsole(ConsoleStream::error, treeSummaryText(request, comparison, paths));
}

void reportFailures(const TreeComparison& comparison) {
    std::string text;
    for (const TreeFailure& failure : comparison.failures)
        text +=
            "folvex: not compared: " + std::string(failure.side == TREE_LEFT ? "left " : "right ") +
            terminalText(failure.path) + ": " + failure.reason + "\n";
    if (!text.empty()) writeConsole(ConsoleStream::error, text);
}

}  // namespace

int runTreeCommandLine(const ConsoleRequest& request) {
    AppState& s = appState();
    std::string paths[2];
    paths[0] = commandLineDirectory(request.leftArgument);
    // An empty path means the directory could not be used. The right one is not tried after the
    // left has failed, and the run ends with status 2.
    paths[1] = paths[0].empty() ? std::string() : commandLineDirectory(request.rightArgument);
    if (paths[0].empty() || paths[1].empty()) return kExitError;

    TreeCompareOptions options;
    options.paths[0] = paths[0];
    options.paths[1] = paths[1];
    options.fileMask = request.fileMask;
    options.recursive = request.recursive;
    options.hidden = request.hidden;
    // Each exclude argument may hold a list of patterns; all of them are gathered in one set of
    // options.
    for (const std::string& list : request.excludes) addExcludePatterns(&options.excludes, list);
    options.compareBySize = request.compareBySize != 0;
    options.screeningMode = request.screeningMode;
    // Besides the tolerance this fills in the note that notesOf reads later.
    options.tolerance = chooseTimeTolerance(paths[0], paths[1], request.exactTimes,
                                            request.compareBySize, &s.timeToleranceNote);
    TreeComparison comparison;
    if (!compareTrees(options, &comparison)) {
        writeConsole(ConsoleStream::error, "folvex: " + terminalText(comparison.topFailure) + "\n");
        return kExitError;
    }
    // A script waits for the whole pass, as on one level.
    ULONG unreadable = 0;
    // This works on the comparison in place, so it has to come before the sync selects rows and
    // before anything is printed.
    if (request.compareContents) unreadable = compareTreeContents(options, &comparison);
    if (unreadable)
        s.contentsNote = formatText("contents: %lu pairs could not be read",
                                    static_cast<unsigned long>(unreadable));
    if (request.sync) {
        // What could not be read is not paired, so nothing is done there; the run says
        // so and does the rest.
        reportFailures(comparison);
        const int status = runTreeSync(request, comparison, paths);
        // Unread parts turn a status of 0 into 1, while 1 and 2 stay as they are, so a partial run
        // does not report full success.
        return comparison.failures.empty() ? status : std::max(status, kExitSomeFailed);
    }
    switch (request.format) {
        case OutputFormat::text: writeText(request, comparison, paths); break;
        case OutputFormat::json: writeJson(request, comparison, paths); break;
        case OutputFormat::csv: writeCsv(request, comparison, paths); break;
    }
    // The writers have flushed their output by the time they return, so these messages come after
    // the whole result.
    reportFailures(comparison);
    // A tree that could not be read whole is not known to match.
    if (!comparison.failures.empty()) return kExitError;
    // Reached only when everything was read: 1 for any number of differences, 0 for none. With a
    // failure the status is already 2, even if differences were found and printed.
    return comparison.differences ? kExitDifferences : kExitNoDifferences;
}
