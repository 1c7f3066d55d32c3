// Folvex's own compare window: two files side by side, changed lines marked and
// aligned, read-only. The comparison runs on a thread; the window shows "Comparing..."
// until it is done. Binary files, and files over 512 MB, show their sizes and the first
// byte at which they differ. Escape or Close closes it.
#pragma once

#include <string>

#include "platform/types.h"

// Opens the window for a pair (main thread only) and returns its frame.
HWND openCompareWindow(const std::string& leftPath, const std::string& rightPath);

// The view and the status line of a compare window, for tests.
HWND compareWindowView(HWND frame);
HWND compareWindowStatus(HWND frame);

// The compare window opened last, while it is open (for tests).
HWND newestCompareWindow();

// Comparisons still running on their threads, for tests that must not end before them.
ULONG compareThreadsRunning();

// Files larger than this are compared by bytes only.
inline constexpr unsigned long long kLargestComparedText = 512ull << 20;
