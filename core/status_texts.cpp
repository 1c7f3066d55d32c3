/*
 * Builds the translated texts of the title bar and of the summary above the details view, and puts
 * them into their windows. Text goes through formatText, which translates the format before
 * filling it in. The summary has three fixed lines, followed by the notes summaryNotes gathers
 * from the shared AppState; its line count then sets the height of the band. The skipped counts
 * and note strings are exchanged under the critical section.
 */
#include "core/status_texts.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/app_state.h"
#include "core/selection_tracking.h"
#include "core/shared_boxes.h"
#include "platform/threads.h"
#include "platform/translation.h"
#include "platform/visible_text.h"
#include "platform/window.h"

// The English format is the lookup key, and its translation is what gets filled in, so a
// translation must take the same arguments in the same order and types. An empty result or a
// formatting error gives an empty string.
std::string formatText(const char* english, ...) {
    const std::string translated = translateFormat(english);
    const char* format = translated.c_str();
    va_list args;
    va_start(args, english);
    // The measuring pass uses up args, so the writing pass needs a copy taken beforehand.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(std::size_t(length));
        // The extra byte is for the terminating zero, which lands on the string's own terminator.
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

// Returns the English text, only marked for translation; updateSummary translates it when it is
// shown.
const char* screeningModeName(USHORT mode) {
    switch (mode) {
        case MODE_COMMON_MISMATCHES: return TEXT_NOOP("All common mismatches");
        case MODE_ALL_MISMATCHES: return TEXT_NOOP("All mismatches");
        case MODE_ALL_FILES: return TEXT_NOOP("All files");
        default: return "";
    }
}

namespace {

// The band above the details view grows to the centre summary's lines, and shrinks
// back to the three it always holds: the client lays its windows out anew.
void fitSummaryBand(HWND client, LONG lines) {
    if (!client) return;
    runOnMainThread([&] {
        AppState& s = appState();
        const LONG wanted = std::max(kSummaryLines, lines);
        // With the line count unchanged, no new layout is forced.
        if (wanted == s.summaryLines) return;
        s.summaryLines = wanted;
        // Five lines, for example, make the band five menu heights plus two row heights.
        s.cyTopBand = wanted * s.cyMenu + 2 * s.cyRow;
        LONG cx = 0, cy = 0;
        WinQueryWindowPos(client, nullptr, nullptr, &cx, &cy);
        // The client's own size has not changed, so WM_SIZE is sent by hand with the present size
        // to make it lay out again.
        WinSendMsg(client, WM_SIZE, 0, MPFROM2SHORT(USHORT(cx), USHORT(cy)));
    });
}

}  // namespace

void updateTitle() {
    const AppState& s = appState();
    const std::string title =
        formatText("%s - %d selected", kProgramTitle, int(querySelectedCount(s.hwndContainer)));
    WinSetWindowText(s.hwndFrame, title.c_str());
}

void recordSkippedEntries(const SkippedEntries& left, const SkippedEntries& right) {
    AppState& s = appState();
    // Both sides change in one step, so summaryNotes cannot pair a new left count with an old
    // right one.
    DosEnterCritSec();
    s.leftSkipped = left;
    s.rightSkipped = right;
    DosExitCritSec();
}

// Adds up both sides by kind and leaves out kinds with none: 1 and 2 directories plus 1 hidden
// file read "not compared: 3 subdirectories, 1 hidden file". Nothing skipped gives an empty
// string.
std::string notComparedNote(const SkippedEntries& left, const SkippedEntries& right) {
    struct Kind {
        ULONG count;
        const char* one;
        const char* many;
    };
    const Kind kinds[] = {
        {left.directories + right.directories, TEXT_NOOP("%lu subdirectory"),
         TEXT_NOOP("%lu subdirectories")},
        {left.hidden + right.hidden, TEXT_NOOP("%lu hidden file"), TEXT_NOOP("%lu hidden files")},
        {left.others + right.others, TEXT_NOOP("%lu other entry"), TEXT_NOOP("%lu other entries")},
    };
    std::string counts;
    for (const Kind& kind : kinds) {
        if (!kind.count) continue;
        if (!counts.empty()) counts += ", ";
        counts += formatText(kind.count == 1 ? kind.one : kind.many,
                             static_cast<unsigned long>(kind.count));
    }
    return counts.empty() ? counts : formatText("not compared: %s", counts.c_str());
}

std::vector<std::string> summaryNotes() {
    const AppState& s = appState();
    std::vector<std::string> notes;
    DosEnterCritSec();
    const std::string tolerance = s.timeToleranceNote;
    const std::string contents = s.contentsNote;
    // A tree note takes the place of the per-side counts.
    const std::string notCompared = s.treeNote.empty()
                                        ? notComparedNote(s.leftSkipped, s.rightSkipped)
                                        : s.treeNote;
    DosExitCritSec();
    if (!tolerance.empty()) notes.push_back(tolerance);
    if (!notCompared.empty()) notes.push_back(notCompared);
    if (const ULONG twins = s.caseTwinCount.load())
        notes.push_back(
            formatText("%lu names differ only in case", static_cast<unsigned long>(twins)));
    if (!contents.empty()) notes.push_back(contents);
    return notes;
}

void updateSummary(HWND client) {
    const AppState& s = appState();
    updateSummary(client, s.fileMask, s.screeningMode);
}

void updateSummary(HWND client, const std::string& fileMask, USHORT screeningMode) {
    const AppState& s = appState();
    // The count is a full 32-bit number: 70,000 differences read as 70000.
    std::string summary = formatText("%s\n%s\n%lu differences", visibleText(fileMask).c_str(),
                                     translateText(screeningModeName(screeningMode)).c_str(),
                                     static_cast<unsigned long>(s.differenceCount.load()));
    // What the comparison could not settle by the three lines alone follows them.
    for (const std::string& note : summaryNotes()) summary += "\n" + note;
    WinSetWindowText(WinWindowFromID(client, IDC_SUMMARY), summary.c_str());
    // Lines are one more than the newlines: three fixed lines and two notes hold four newlines,
    // giving 5.
    fitSummaryBand(client, LONG(std::count(summary.begin(), summary.end(), '\n')) + 1);
}
