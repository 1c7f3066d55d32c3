// Names and paths as a person sees them. No Qt here: the core, the command line and
// the windows all show names through this one function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text with every control character (C0, DEL, the C1 range) and every byte that
// is not part of well-formed UTF-8 written as \xHH, one escape per byte, so that no
// name can break a line, a row or a terminal, and two names that differ only there
// still look different. The file functions keep using the real bytes.
std::string visibleText(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at `at` (1 to 4), or 0 where the
// bytes there are not one (stray, cut, overlong, a surrogate, beyond U+10FFFF).
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at);
