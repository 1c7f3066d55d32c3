/*
 * Runs visibleText over a table of byte strings and compares the result with the expected display
 * form. Control characters and bytes that do not form valid UTF-8 must come back as \xNN with
 * uppercase hex digits, while well-formed characters pass unchanged. Each row becomes a test of
 * its own, named after its situation.
 */
#include "platform/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct VisibleCase {
    const char* situation;
    // The rows fill this from plain literals, which end at the first NUL, so that case has its own
    // test.
    std::string bytes;
    std::string shown;
};

const VisibleCase kVisibleCases[] = {
    {"plain ASCII", "report.txt", "report.txt"},
    {"newline", "first\nsecond", "first\\x0Asecond"},
    {"tab, carriage return and escape", "a\tb\rc\x1B[31m", "a\\x09b\\x0Dc\\x1B[31m"},
    {"DEL", std::string("x\x7Fy"), "x\\x7Fy"},
    {"C1 next-line control", "a\xC2\x85z", "a\\xC2\\x85z"},
    {"no-break space just past C1 stays", "a\xC2\xA0z", "a\xC2\xA0z"},
    {"composed and decomposed accents stay", "Caf\xC3\xA9 re\xCC\x81sume\xCC\x81",
     "Caf\xC3\xA9 re\xCC\x81sume\xCC\x81"},
    {"four-byte character stays", "\xF0\x9F\x93\x81 box", "\xF0\x9F\x93\x81 box"},
    {"Latin-1 byte", "caf\xE9.txt", "caf\\xE9.txt"},
    {"cut sequence at the end", "ab\xE2\x82", "ab\\xE2\\x82"},
    {"overlong slash", "a\xC0\xAF", "a\\xC0\\xAF"},
    {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
    {"a backslash is not an escape", "a\\x0A", "a\\x0A"},
    {"empty", "", ""},
};

class VisibleTextTest : public testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTextTest, ShowsControlsAndStrayBytesAsEscapes) {
    EXPECT_EQ(visibleText(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Names, VisibleTextTest, testing::ValuesIn(kVisibleCases),
                         [](const auto& info) {
                             std::string name;
                             // gtest takes only letters, digits and underscores in these names:
                             // "C1 next-line control" becomes C1_next_line_control.
                             for (char c : std::string(info.param.situation))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(VisibleText, KeepsANulInsideTheText) {
    // Without the length 3 the string would hold just "a".
    EXPECT_EQ(visibleText(std::string("a\0b", 3)), "a\\x00b");
}

}  // namespace
