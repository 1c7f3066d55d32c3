// The command line's locale texts are made without Qt where they can be: they must be
// Qt's texts byte for byte, in every locale, for every value.
#include <gtest/gtest.h>

#include <QLocale>
#include <random>
#include <string>

#include "platform/container_internal.h"
#include "platform/locale_cells.h"

namespace {

// Locales with other separators (none, a narrow no-break space, an apostrophe), other
// groupings (Indian, none below five digits), 12-hour clocks, day periods in other
// scripts, other digits and month names.
const char* const kLocales[] = {"C",     "en_US", "en_GB", "de_DE", "de_CH", "fr_FR", "es_ES",
                                "pl_PL", "sv_SE", "hi_IN", "bn_BD", "ar_EG", "fa_IR", "ja_JP",
                                "ko_KR", "zh_CN", "zh_TW", "th_TH", "he_IL", "en_IN", "pt_BR",
                                "ru_RU", "tr_TR", "nl_NL", "cs_CZ", "el_GR", "ta_IN", "my_MM"};

std::string qtText(const QString& text) {
    return text.toStdString();
}

class LocaleCellsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LocaleCellsTest, GiveQtsOwnTexts) {
    const QLocale locale(QString::fromLatin1(GetParam()));
    const CellFormats formats = cellFormatsFor(locale);
    const LocaleCells cells(locale);
    std::mt19937_64 random(7);

    for (int digits = 1; digits <= 20; ++digits) {
        for (int i = 0; i < 30; ++i) {
            ULONGLONG value = 0;
            for (int d = 0; d < digits; ++d) value = value * 10 + random() % 10;
            ASSERT_EQ(cells.size(value), qtText(formats.locale.toString(qulonglong(value))))
                << value;
        }
    }
    for (ULONGLONG value : {0ULL, 1000ULL, 100000ULL, 18446744073709551615ULL})
        ASSERT_EQ(cells.size(value), qtText(formats.locale.toString(qulonglong(value)))) << value;

    // Every day of some years, with leap days, and days that do not exist.
    for (USHORT year : {USHORT(1900), USHORT(1970), USHORT(2000), USHORT(2024), USHORT(2100),
                        USHORT(999), USHORT(10000)})
        for (UCHAR month = 0; month <= 13; ++month)
            for (UCHAR day = 0; day <= 32; ++day) {
                const CDATE date{day, month, year};
                ASSERT_EQ(cells.date(date), qtText(cellDateText(formats, date)))
                    << int(day) << "." << int(month) << "." << year;
            }
    for (UCHAR hours = 0; hours <= 24; ++hours)
        for (UCHAR minutes = 0; minutes <= 60; minutes += 3)
            for (UCHAR seconds : {UCHAR(0), UCHAR(8), UCHAR(58), UCHAR(60)}) {
                const CTIME time{hours, minutes, seconds, 0};
                ASSERT_EQ(cells.time(time), qtText(cellTimeText(formats, time)))
                    << int(hours) << ":" << int(minutes) << ":" << int(seconds);
            }
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleCellsTest, ::testing::ValuesIn(kLocales),
                         [](const auto& info) { return std::string(info.param); });

// The common locales must not fall back to Qt, or a listing is slow again.
TEST(LocaleCells, CommonLocalesAreMadeWithoutQt) {
    for (const char* name : {"C", "en_US", "de_DE", "fr_FR", "hi_IN"}) {
        const LocaleCells cells{QLocale(QString::fromLatin1(name))};
        EXPECT_TRUE(cells.makesSizes()) << name;
        EXPECT_TRUE(cells.makesDates()) << name;
        EXPECT_TRUE(cells.makesTimes()) << name;
    }
}

}  // namespace
