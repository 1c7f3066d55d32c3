// The font of the details view: choosing it in the font dialog, the sizes of an outline
// font on a device, and applying it to a window as its font presentation parameter.
#pragma once

#include "platform/fonts.h"
#include "platform/types.h"

// Runs the font dialog over the fonts of screenPs (printerPs may be none), starting from
// *fixedSize (16.16 points) and *fontAttrs. Returns 1 when the user confirmed a font:
// both then hold the choice, with lMatch 0; for a bitmap font the size is its nominal
// size in whole points. Returns 0 otherwise and changes neither.
ULONG chooseFont(HWND owner, HPS screenPs, HPS printerPs, FIXED* fixedSize, FATTRS* fontAttrs);

// Sets lMaxBaselineExt and lAveCharWidth of fontAttrs to the pels that fixedSize points
// come to at the font resolution of the device of ps (the screen's when ps is none).
void outlineFontSize(HPS ps, FIXED fixedSize, FATTRS* fontAttrs);

// Formats the font presentation parameter, "points.face", into text (80 bytes) and
// returns its length with the terminator, which belongs to the value.
constexpr ULONG kFontNameSizeBufferSize = 80;
ULONG formatFontNameSize(FIXED fixedSize, const FATTRS& fontAttrs,
                         char text[kFontNameSizeBufferSize]);

// Gives window the face name of fontAttrs at the whole points of fixedSize; the other
// fields of fontAttrs play no part.
BOOL applyContainerFont(HWND window, FIXED fixedSize, const FATTRS* fontAttrs);
