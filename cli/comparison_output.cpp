// What --compare prints: the rows of the details view in its order, then the two
// directory summaries and the difference count, as text for a terminal or as json or
// csv for programs.
//
// Names are bytes; Linux does not promise UTF-8. Text shows a byte that is not UTF-8
// as \xHH. Json strings must be Unicode: such a byte becomes U+FFFD there, and the
// exact bytes follow in hexadecimal under the same key with "_hex" added. Csv has no
// encoding of its own and carries the bytes unchanged.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/compare_merge.h"
#include "core/selection_tracking.h"
#include "core/status_texts.h"
#include "platform/console.h"
#include "platform/container.h"
#include "platform/visible_text.h"
#include "cli/console_output.h"
#include "cli/console_run.h"

namespace {


std::string hexByte(unsigned char byte, const char* prefix) {
    char text[8];
    std::snprintf(text, sizeof text, "%s%02X", prefix, byte);
    return text;
}

std::string number(ULONGLONG value) {
    return std::to_string(value);
}

// ---- text -------------------------------------------------------------------------

void fillSide(TextRow& text, std::size_t first, const char* name, bool isLink, ULONGLONG size,
              const CDATE& date, const CTIME& time) {
    if (!name) return;
    text[first] = terminalText(name);
    if (isLink) text[first] += kLinkCue;
    text[first + 1] = localeSizeText(size);
    text[first + 2] = localeDateText(date);
    text[first + 3] = localeTimeText(time);
}

TextRow textOf(const CompareRow& row) {
    TextRow text;
    fillSide(text, 0, row.leftName, row.leftIsLink, row.leftSize, row.leftDate, row.leftTime);
    text[4] = row.marker ? row.marker : "";
    fillSide(text, 5, row.rightName, row.rightIsLink, row.rightSize, row.rightDate, row.rightTime);
    return text;
}

std::string textSummary(const char* side, const DirectorySummary& summary) {
    return formatText("%s %s: %lu files, %llu bytes\n", side, terminalText(summary.path).c_str(),
                      static_cast<unsigned long>(summary.files),
                      static_cast<unsigned long long>(summary.bytes));
}

// The two directory summaries, the difference count and the notes, as lines: behind
// the text's rows, and on standard error beside the csv table.
std::string summaryText(const ConsoleRequest& request, const ConsoleComparison& comparison) {
    std::string text = textSummary("Left: ", comparison.left) + textSummary("Right:", comparison.right);
    text += formatText("%s, %s: %lu differences\n", terminalText(request.fileMask).c_str(),
                       screeningModeName(request.screeningMode),
                       static_cast<unsigned long>(comparison.differences));
    // A note may give its reason on a line of its own, as the centre summary shows it.
    for (const std::string& note : summaryNotes()) {
        std::size_t start = 0;
        for (std::size_t end; (end = note.find('\n', start)) != std::string::npos; start = end + 1)
            text += terminalText(note.substr(start, end - start)) + "\n";
        text += terminalText(note.substr(start)) + "\n";
    }
    return text;
}

// The rows of the container in its order, a wave at a time.
class ContainerRows {
  public:
    explicit ContainerRows(HWND container)
        : container_(container), next_(queryRecord(container, nullptr)) {}
    void operator()(std::vector<const CompareRow*>* wave, std::size_t most) {
        for (; next_ && wave->size() < most; next_ = queryRecord(container_, next_))
            wave->push_back(reinterpret_cast<const CompareRow*>(next_));
    }

  private:
    HWND container_;
    MINIRECORDCORE* next_;
};

std::size_t rowCount(HWND container) {
    return std::size_t(LONGFROMMR(WinSendMsg(container, CM_QUERYRECORDCOUNT, 0, 0)));
}

// Each wave's pieces are made on threads and written in order.
template <typename Format>
void writeRows(const ConsoleComparison& comparison, ConsoleOutput& out, const Format& format) {
    writeInWaves<const CompareRow*>(planWaves(rowCount(comparison.container)),
                                    ContainerRows(comparison.container),
                                    [&format] { return format; }, out);
}

void writeText(const ConsoleRequest& request, const ConsoleComparison& comparison) {
    TextRow titles;
    std::copy(std::begin(kTitles), std::end(kTitles), titles.begin());
    const auto widths = measureColumns<const CompareRow*>(
        planWaves(rowCount(comparison.container)), ContainerRows(comparison.container),
        [] { return [](const CompareRow& row) { return textOf(row); }; });

    ConsoleOutput out;
    out << alignedLine(titles, widths);
    writeRows(comparison, out, [&widths](const CompareRow& row, std::string* piece) {
        *piece += alignedLine(textOf(row), widths);
    });
    out << "\n" << summaryText(request, comparison);
}

}  // namespace

// ---- the text table ---------------------------------------------------------------

std::size_t widthOf(const std::string& text) {
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string alignedLine(const TextRow& row, const std::array<std::size_t, kColumns>& widths) {
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
        const std::string padding(widths[c] - widthOf(row[c]), ' ');
        if (c) line += "  ";
        line += kRightAligned[c] ? padding + row[c] : row[c] + padding;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

// ---- json -------------------------------------------------------------------------

std::string jsonString(const std::string& bytes, bool* exact) {
    std::string text = "\"";
    *exact = true;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            text += "\\ufffd";
            *exact = false;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            text += '\\';
            text += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            text += hexByte(c, "\\u00");
        } else {
            text.append(bytes, i, length);
        }
        i += length;
    }
    return text + "\"";
}

// "key": "text", and "key_hex": "..." behind it when the text is not UTF-8.
std::string jsonText(const char* key, const std::string& bytes) {
    bool exact = true;
    std::string member = std::string("\"") + key + "\": " + jsonString(bytes, &exact);
    if (exact) return member;
    std::string hex;
    for (char c : bytes) hex += hexByte(static_cast<unsigned char>(c), "");
    return member + ", \"" + key + "_hex\": \"" + hex + "\"";
}

namespace {

// A side that is a symbolic link carries the link's own text as link_target.
std::string jsonSide(const char* name, ULONGLONG size, const CDATE& date, const CTIME& time,
                     bool isLink, const std::string& directory) {
    if (!name) return "null";
    std::string side = "{" + jsonText("name", name) + ", \"size\": " + number(size) +
                       ", \"modified\": \"" + isoDateTimeText(date, time) + "\"";
    if (isLink)
        side += ", " + jsonText("link_target", queryLinkText(joinPath(directory, name).c_str()));
    return side + "}";
}

std::string trimmedMarker(const CompareRow& row) {
    std::string marker = row.marker ? row.marker : "";
    marker.erase(0, marker.find_first_not_of(' '));
    marker.erase(marker.find_last_not_of(' ') + 1);
    return marker;
}

std::string jsonSummary(const DirectorySummary& summary) {
    const SkippedEntries& skipped = summary.notCompared;
    return "{" + jsonText("directory", summary.path) + ", \"files\": " + number(summary.files) +
           ", \"bytes\": " + number(summary.bytes) +
           ", \"not_compared\": {\"subdirectories\": " + number(skipped.directories) +
           ", \"hidden\": " + number(skipped.hidden) + ", \"other\": " + number(skipped.others) +
           "}}";
}

// What decided the pairs: with --contents the contents did, wherever sizes were equal.
const char* comparedBy(const ConsoleRequest& request) {
    if (request.compareContents) return "contents";
    return request.compareBySize ? "size" : "time";
}

const char* showName(USHORT mode) {
    switch (mode) {
        case MODE_ALL_MISMATCHES: return "mismatches";
        case MODE_COMMON_MISMATCHES: return "common";
        default: return "all";
    }
}

void writeJson(const ConsoleRequest& request, const ConsoleComparison& comparison) {
    ConsoleOutput out;
    // The version counts changes that a reader of an older document would misread.
    out << "{\n  \"format_version\": 2,\n  \"rows\": [";
    const MINIRECORDCORE* first = queryRecord(comparison.container, nullptr);
    const std::string& left = comparison.left.path;
    const std::string& right = comparison.right.path;
    writeRows(comparison, out, [first, &left, &right](const CompareRow& row, std::string* piece) {
        bool exact = true;
        *piece += &row.header == first ? "\n" : ",\n";
        *piece += "    {\"left\": " +
                  jsonSide(row.leftName, row.leftSize, row.leftDate, row.leftTime, row.leftIsLink,
                           left) +
                  ", \"marker\": " + jsonString(trimmedMarker(row), &exact) + ", \"right\": " +
                  jsonSide(row.rightName, row.rightSize, row.rightDate, row.rightTime,
                           row.rightIsLink, right) +
                  "}";
    });
    out << (!first ? "]" : "\n  ]") << ",\n  \"left\": " << jsonSummary(comparison.left)
        << ",\n  \"right\": " << jsonSummary(comparison.right) << ",\n  "
        << jsonText("mask", request.fileMask) << ",\n  \"show\": \""
        << showName(request.screeningMode) << "\",\n  \"compared_by\": \"" << comparedBy(request)
        << "\",\n  \"exact_times\": " << (request.exactTimes ? "true" : "false")
        << ",\n  \"notes\": [";
    const char* comma = "";
    for (const std::string& note : summaryNotes()) {
        bool exact = true;
        out << comma << jsonString(note, &exact);
        comma = ", ";
    }
    out << "],\n  \"differences\": " << number(comparison.differences) << "\n}\n";
}

}  // namespace

// ---- csv --------------------------------------------------------------------------

std::string csvField(const std::string& bytes) {
    const bool plain = bytes.find_first_of(",\"\n\r") == std::string::npos &&
                       (bytes.empty() || (bytes.front() != ' ' && bytes.back() != ' '));
    if (plain) return bytes;
    std::string quoted = "\"";
    for (char c : bytes) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

std::string csvSide(const char* name, ULONGLONG size, const CDATE& date, const CTIME& time) {
    if (!name) return ",,";
    return csvField(name) + "," + number(size) + "," + isoDateTimeText(date, time);
}

// One table on standard output, so that any csv reader takes it whole; the summaries
// go to standard error as the text form words them.
void writeCsv(const ConsoleRequest& request, const ConsoleComparison& comparison) {
    {
        ConsoleOutput out;
        out << "left_name,left_size,left_modified,marker,right_name,right_size,right_modified\n";
        writeRows(comparison, out, [](const CompareRow& row, std::string* piece) {
            *piece += csvSide(row.leftName, row.leftSize, row.leftDate, row.leftTime) + "," +
                      trimmedMarker(row) + "," +
                      csvSide(row.rightName, row.rightSize, row.rightDate, row.rightTime) + "\n";
        });
    }
    writeConsole(ConsoleStream::error, summaryText(request, comparison));
}

}  // namespace

std::string terminalText(const std::string& bytes) {
    return visibleText(bytes);
}

void writeComparison(const ConsoleRequest& request, const ConsoleComparison& comparison) {
    switch (request.format) {
        case OutputFormat::text: writeText(request, comparison); break;
        case OutputFormat::json: writeJson(request, comparison); break;
        case OutputFormat::csv: writeCsv(request, comparison); break;
    }
}
