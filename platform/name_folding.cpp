#include "platform/name_folding.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

#include "platform/visible_text.h"

namespace {

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

using Utf16 = std::vector<UChar>;

// One step of ICU's preflighting pattern: sized once, retried once with the size the
// call asked for.
template <typename Call>
bool intoBuffer(Utf16* out, Call call) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(out->data(), int32_t(out->size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out->resize(std::size_t(length));
        status = U_ZERO_ERROR;
        length = call(out->data(), int32_t(out->size()), &status);
    }
    if (U_FAILURE(status)) return false;
    out->resize(std::size_t(length));
    return true;
}

bool toUtf16(std::string_view text, Utf16* out) {
    out->resize(text.size() + 1);
    return intoBuffer(out, [&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        int32_t length = 0;
        u_strFromUTF8(buffer, capacity, &length, text.data(), int32_t(text.size()), status);
        return length;
    });
}

bool normalize(const UNormalizer2* form, const Utf16& text, Utf16* out) {
    out->resize(text.size() + 8);
    return intoBuffer(out, [&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        return unorm2_normalize(form, text.data(), int32_t(text.size()), buffer, capacity, status);
    });
}

bool foldCase(const Utf16& text, Utf16* out) {
    out->resize(text.size() + 8);
    return intoBuffer(out, [&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        return u_strFoldCase(buffer, capacity, text.data(), int32_t(text.size()),
                             U_FOLD_CASE_DEFAULT, status);
    });
}

bool toUtf8(const Utf16& text, std::string* out) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(nullptr, 0, &length, text.data(), int32_t(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
    out->resize(std::size_t(length));
    status = U_ZERO_ERROR;
    u_strToUTF8(out->data(), length, &length, text.data(), int32_t(text.size()), &status);
    return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}

const UNormalizer2* composing() {
    UErrorCode status = U_ZERO_ERROR;
    static const UNormalizer2* form = unorm2_getNFCInstance(&status);
    return form;
}

const UNormalizer2* decomposing() {
    UErrorCode status = U_ZERO_ERROR;
    static const UNormalizer2* form = unorm2_getNFDInstance(&status);
    return form;
}

// Decomposed, folded and composed again: equal for names that are canonically equal
// without regard to case. Empty when ICU could not do it, which leaves the caller with
// the name's bytes.
std::string unicodeKey(std::string_view name, bool foldLetters) {
    // Each scan thread keeps its buffers: a million names cost no million allocations.
    thread_local Utf16 text, decomposed, folded, composed;
    std::string key;
    if (!composing() || !decomposing() || !toUtf16(name, &text)) return key;
    const Utf16* toCompose = &text;
    if (foldLetters) {
        if (!normalize(decomposing(), text, &decomposed) || !foldCase(decomposed, &folded))
            return key;
        toCompose = &folded;
    }
    if (!normalize(composing(), *toCompose, &composed) || !toUtf8(composed, &key)) key.clear();
    return key;
}

// Greedy matching: a '*' first takes nothing, and on a mismatch the last '*' takes one
// character more. No recursion, and at most name length times mask length steps.
template <typename Char, typename Equal>
bool matchGreedily(const Char* n, const Char* nEnd, const Char* m, const Char* mEnd, Equal equal) {
    const Char* starMask = nullptr;
    const Char* starName = nullptr;
    while (n != nEnd) {
        if (m != mEnd && *m == Char('*')) {
            while (m != mEnd && *m == Char('*')) ++m;
            if (m == mEnd) return true;
            starMask = m;
            starName = n;
        } else if (m != mEnd && (*m == Char('?') || equal(*m, *n))) {
            ++m;
            ++n;
        } else if (starMask) {
            m = starMask;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m != mEnd && *m == Char('*')) ++m;
    return m == mEnd;
}

std::vector<UChar32> codePoints(const std::string& text) {
    std::vector<UChar32> points;
    points.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = int32_t(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        points.push_back(c);
    }
    return points;
}

bool matchesByBytes(std::string_view name, std::string_view mask) {
    return matchGreedily(name.data(), name.data() + name.size(), mask.data(),
                         mask.data() + mask.size(), [](char a, char b) {
                             return foldAsciiLetter(static_cast<unsigned char>(a)) ==
                                    foldAsciiLetter(static_cast<unsigned char>(b));
                         });
}

}  // namespace

bool needsUnicodeKey(std::string_view name) {
    return !isAscii(name) && isUtf8(name);
}

std::string nameKey(std::string_view name) {
    if (!needsUnicodeKey(name)) return std::string(name);
    std::string key = unicodeKey(name, true);
    return key.empty() ? std::string(name) : key;
}

std::string composedName(std::string_view name) {
    if (!needsUnicodeKey(name)) return std::string(name);
    std::string composed = unicodeKey(name, false);
    return composed.empty() ? std::string(name) : composed;
}

bool matchesNameMask(std::string_view name, std::string_view mask) {
    if ((isAscii(name) && isAscii(mask)) || !isUtf8(name) || !isUtf8(mask))
        return matchesByBytes(name, mask);
    // '*' and '?' are their own keys and nothing composes with them, so the mask's key
    // keeps them where they stood.
    const std::vector<UChar32> n = codePoints(nameKey(name));
    const std::vector<UChar32> m = codePoints(nameKey(mask));
    // An ASCII mask or name is its own key, its letters not yet folded.
    const auto folded = [](UChar32 c) { return c < 0x80 ? UChar32(foldAsciiLetter(c)) : c; };
    return matchGreedily(n.data(), n.data() + n.size(), m.data(), m.data() + m.size(),
                         [&](UChar32 a, UChar32 b) { return folded(a) == folded(b); });
}
