// How file names are told apart, paired and ordered. No Qt here.
//
// A name's key is what the program orders and matches it by. A name in ASCII is its
// own key, its letters compared in small case. Another name in UTF-8 gets a key made
// by Unicode's rules: decomposed, case-folded in full (so "Straße" meets "STRASSE" and
// the three sigmas meet), and composed again, so that a name a Mac wrote decomposed
// meets the same name written composed. A name that is not UTF-8 keeps its bytes, with
// only 'A'-'Z' folded, as before.
#pragma once

#include <string>
#include <string_view>

// 'A'-'Z' to 'a'-'z', every other byte as it is.
inline unsigned char foldAsciiLetter(unsigned char c) {
    return static_cast<unsigned char>(static_cast<unsigned>(c - 'A') < 26u ? c + ('a' - 'A') : c);
}

// Two keys (or ASCII names) in the program's name order: the code points of the folded
// keys, which for UTF-8 is the order of their bytes.
inline int compareNameKeys(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && foldAsciiLetter(*x) == foldAsciiLetter(*y)) {
        ++x;
        ++y;
    }
    return int(foldAsciiLetter(*x)) - int(foldAsciiLetter(*y));
}

// Whether the name needs a key of its own: it holds a byte beyond ASCII and is UTF-8.
bool needsUnicodeKey(std::string_view name);

// The name's key, for compareNameKeys. A name that needs no Unicode key is returned as
// it is (compareNameKeys folds its ASCII letters).
std::string nameKey(std::string_view name);

// The name composed (NFC), without folding case: two spellings of one name in other
// normalizations give the same text. A name that needs no Unicode key is returned as is.
std::string composedName(std::string_view name);

// Whether a name matches a file mask: '*' takes any run of characters, '?' exactly one,
// and every other character matches what folds as it does. A name or mask that is not
// UTF-8 is matched by bytes, with only ASCII letters folded.
bool matchesNameMask(std::string_view name, std::string_view mask);
