#include "platform/translation.h"

#include <gtest/gtest.h>

namespace {

// A translated format is used only where it reads the same arguments in the same
// order: a slip in a catalogue must not make printf read a number as a string.
TEST(TranslatedFormats, ConversionsMustReadTheSameArguments) {
    const struct {
        const char* name;
        const char* english;
        const char* translated;
        bool same;
    } cases[] = {
        {"words only change", "%s - %d selected", "%s - %d ausgewählt", true},
        {"percent signs read nothing", "100%% of %s", "%s zu 100%%", true},
        {"flags and widths read nothing", "%-8s %5lu", "%s %lu", true},
        {"conversions swapped", "%s - %d selected", "%d ausgewählt - %s", false},
        {"length modifier lost", "%llu bytes", "%lu Bytes", false},
        {"conversion dropped", "Couldn't copy %s to %s.", "%s nicht kopiert.", false},
        {"conversion added", "%s", "%s %s", false},
        {"width from the arguments", "%.*s", "%.60s", false},
        {"cut after the percent sign", "%s", "%s %", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sameConversions(c.english, c.translated), c.same) << c.name;
}

TEST(TranslatedTexts, GermanCatalogueTranslatesAndEnglishComesBackWhenUnloaded) {
    ASSERT_TRUE(loadTranslationFile(FOLVEX_GERMAN_CATALOGUE));
    EXPECT_EQ(translateText("Cancel"), "Abbruch");
    EXPECT_EQ(translateFormat("%s - %d selected"), "%s - %d ausgewählt");
    // A text the catalogue does not hold (a name, a path) stays as it is.
    EXPECT_EQ(translateText("/home/ann/Cancel"), "/home/ann/Cancel");
    unloadTranslations();
    EXPECT_EQ(translateText("Cancel"), "Cancel");
    EXPECT_EQ(translateFormat("%s - %d selected"), "%s - %d selected");
}

}  // namespace
