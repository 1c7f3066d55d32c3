// The settings in the user profile: loading with defaults for missing entries,
// storing, and removing them.
//
// Application "Folvex" holds four entries: "Editor" and "Compare" (texts), "FAttrs"
// (the font attributes of the details view, 56 bytes) and "PSize" (its point size, two
// bytes, low byte first); a fifth, "DeleteToTrash" ("1" or "0", "1" when missing),
// came later and does not make a first run when it is missing. The records are stored field by
// field in little-endian order, so the stored form does not depend on how the compiler lays the
// record out.
#pragma once

#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/types.h"

inline constexpr const char* kProfileApplication = "Folvex";
constexpr ULONG kStoredFontAttrsSize = 56;
constexpr ULONG kStoredPointSizeSize = 2;

// Loads the entries into appState().settings; a missing entry (or one of the wrong
// size) gets its default, which is written back at once. The font defaults come from
// the font of window. Returns 1 when all four were present, 0 on a first run.
ULONG loadSettings(HWND window);

// "ExactTimes" and "Contents" ("1" or "0") keep the Select Directories dialog's two
// comparison choices between runs. They are no part of the four: a profile without
// them is no first run, and they start off.
void loadComparisonChoices();
void storeComparisonChoices();
// The settings a run without a window uses ("DeleteToTrash"), read without writing
// anything: a script must not make the window's first start look like a later one.
void loadCommandLineSettings();

// Writes all the entries from appState().settings; write failures are ignored, so the
// result is always 1.
ULONG storeSettings();

// The last pairs of directories compared (through the dialog's OK or a drop), the most
// recent first, at most kRecentPairsKept, in the profile's "RecentPairs" entry. A
// profile without it simply has none: it is no first start.
struct RecentPair {
    std::string left, right;
    bool operator==(const RecentPair&) const = default;
};
inline constexpr std::size_t kRecentPairsKept = 10;
std::vector<RecentPair> loadRecentPairs();
// Puts the pair first, dropping an earlier entry of the same pair and the oldest past
// the limit.
void rememberRecentPair(const std::string& left, const std::string& right);

// Deletes the application with all its keys; 1 when nothing of it is left.
ULONG removeSettings();

// The stored form of FATTRS and back. Decoding terminates the face name whatever the
// bytes held.
void encodeFontAttrs(const FATTRS& attrs, BYTE out[kStoredFontAttrsSize]);
FATTRS decodeFontAttrs(const BYTE in[kStoredFontAttrsSize]);
