/*
 * Makes bytes fit to show by escaping control characters and whatever is not well-formed UTF-8.
 * Plain ASCII is returned at once; other text is cut into sequences by the decoder, and each is
 * copied whole or escaped byte by byte.
 */
#include "platform/visible_text.h"

namespace {

bool isPlainAscii(std::string_view bytes) {
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

void appendEscaped(std::string* text, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    *text += "\\x";
    *text += kDigits[byte >> 4];
    *text += kDigits[byte & 0x0F];
}

}  // namespace

// Needs at to be below bytes.size(), since the lead byte is read unchecked.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned int value = 0;
    // C0 and C1 are left out: they could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // E0 80 80 gives 0, which is overlong; ED A0 80 gives D800, a surrogate; F4 90 80 80 gives
    // 110000, beyond the range.
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

std::string visibleText(std::string_view bytes) {
    // Nearly every name is printable ASCII: it goes through untouched.
    if (isPlainAscii(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = utf8SequenceLength(bytes, i);
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
        // After a malformed start only one byte is consumed, so the next is judged afresh: C3 41
        // becomes \xC3 followed by A.
        if (length == 0 || c < 0x20 || c == 0x7F) {
            appendEscaped(&text, c);
            ++i;
        } else if (c1) {
            appendEscaped(&text, c);
            appendEscaped(&text, static_cast<unsigned char>(bytes[i + 1]));
            i += 2;
        } else {
            text.append(bytes, i, length);
            i += length;
        }
    }
    return text;
}
