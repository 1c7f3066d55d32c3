// The two status texts of the main window: the title with the number of selected
// rows, and the centre summary with the mask, the screening mode and the differences.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/types.h"

// printf-style formatting into a string of whatever length the text needs.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The name the centre summary shows for a screening mode.
const char* screeningModeName(USHORT mode);

// Sets the frame's text to "Folvex - <selected count> selected". Callable from the
// refresh job's thread.
void updateTitle();
// Sets the text of IDC_SUMMARY of client to the mask, the mode name and the
// difference count on three lines.
void updateSummary(HWND client);
// The same with the mask and mode a refresh job took at its start.
void updateSummary(HWND client, const std::string& fileMask, USHORT screeningMode);
// Keeps what the listings of the two sides passed over, for the summary. Any thread.
void recordSkippedEntries(const SkippedEntries& left, const SkippedEntries& right);
// "not compared: 3 subdirectories, 12 hidden files" for both sides together; "" when
// nothing was passed over.
std::string notComparedNote(const SkippedEntries& left, const SkippedEntries& right);
// The lines the centre summary shows below the difference count: how times were
// compared where that is not exact, what the listings passed over, how many names have
// a case twin, and how far the contents pass is. Each ends
// in no line break; none when there is nothing to say.
std::vector<std::string> summaryNotes();
