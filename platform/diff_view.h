// The side-by-side view of two texts (class WC_DIFFVIEW): both files' lines with their
// numbers, changed rows in the palette's colours, one scroll for both sides, read-only.
// It paints only the rows in sight, so a million rows cost no more than a hundred.
//
// Keys: the arrows, Page Up/Down, Home and End scroll; F7 and Alt+Down go to the next
// difference, Shift+F7 and Alt+Up to the previous one. Other keys go on to the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

inline constexpr const char* WC_DIFFVIEW = "FolvexDiffView";

struct DiffViewRow {
    static constexpr std::int32_t kNoLine = -1;
    std::int32_t left = kNoLine;
    std::int32_t right = kNoLine;
    bool changed = false;
};

// What the view shows. The lines point into leftText and rightText, so the record is
// built in place and handed over whole, never copied.
struct DiffViewContent {
    std::string leftTitle, rightTitle;
    std::string leftText, rightText;
    std::vector<std::string_view> leftLines, rightLines;
    std::vector<DiffViewRow> rows;
    std::vector<std::size_t> differenceStarts;  // first row of each difference
};

// DVM_SETCONTENT: mp1 = const std::shared_ptr<const DiffViewContent>* (null empties the
// view); the view keeps its own reference and goes to the first difference.
constexpr ULONG DVM_SETCONTENT = WM_USER + 0x300;
// DVM_MOVETODIFFERENCE: mp1 = +1 next, -1 previous; returns TRUE when it moved.
constexpr ULONG DVM_MOVETODIFFERENCE = WM_USER + 0x301;
// DVM_QUERYDIFFERENCE: the index of the current difference, -1 for none.
constexpr ULONG DVM_QUERYDIFFERENCE = WM_USER + 0x302;
// DVM_QUERYTOPROW: the first row in sight.
constexpr ULONG DVM_QUERYTOPROW = WM_USER + 0x303;

// WM_CONTROL notification to the owner: the current difference changed (mp2: its index).
constexpr USHORT DVN_DIFFERENCE = 1;
