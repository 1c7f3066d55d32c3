// The two status texts of the main window: the title with the number of selected
// rows, and the centre summary with the mask, the screening mode and the differences.
#pragma once

#include <string>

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
