// Presentation spaces, font metrics, device capabilities and the font dialog.
#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDialog>
#include <QTimer>
#include <cstring>
#include <string>

#include "platform/controls.h"
#include "platform/window.h"

namespace {

// Checks the metrics a presentation space reports for its window's font, the font resolution of
// its device, and how WinFontDlg fills a FONTDLG or leaves it alone. windowWithFont makes a window
// from a string of size, dot and family, and metricsOf borrows a space for it and releases it
// before returning. The dialog tests either install a handler that answers in the dialog's place
// or steer the real QFontDialog from a timer. The handler outlives a test unless cleared, so
// TearDown removes it and destroys the windows that windowWithFont collected.
class FontsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        setFontDialogHandler(nullptr);
        for (HWND w : windows_) WinDestroyWindow(w);
    }
    // With null no font is set, and the window keeps the default that the screen's space is
    // compared with.
    HWND windowWithFont(const char* presParam) {
        HWND w = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", SS_TEXT, 0, 0, 100, 20, nullptr,
                                 HWND_TOP, 1, nullptr, nullptr);
        windows_.push_back(w);
        if (presParam) {
            // The length counts the closing zero byte: 15 for "10.DejaVu Sans".
            EXPECT_TRUE(WinSetPresParam(w, PP_FONTNAMESIZE, ULONG(std::strlen(presParam) + 1),
                                        const_cast<char*>(presParam)));
        }
        return w;
    }
    static FONTMETRICS metricsOf(HWND w) {
        FONTMETRICS m{};
        const HPS hps = WinGetPS(w);
        EXPECT_TRUE(GpiQueryFontMetrics(hps, sizeof m, &m));
        EXPECT_TRUE(WinReleasePS(hps));
        return m;
    }
    std::vector<HWND> windows_;
};

TEST_F(FontsTest, MetricsDescribeTheWindowsFont) {
    struct Case {
        const char* presParam;
        const char* family;  // null: whatever the database substitutes
        // In tenths of a point, so 100 stands for the 10 in "10.Helv".
        SHORT nominal;
        bool fixed;
    };
    const Case cases[] = {
        {"10.DejaVu Sans", "DejaVu Sans", 100, false},
        {"12.DejaVu Sans Mono", "DejaVu Sans Mono", 120, true},
        // A face that is not installed: a real family stands in, at the size asked for
        // (not the 9.75 points that 13 whole pixels come to).
        {"10.Helv", nullptr, 100, false},
    };
    for (const Case& c : cases) {
        const FONTMETRICS m = metricsOf(windowWithFont(c.presParam));
        if (c.family) {
            EXPECT_STREQ(m.szFamilyname, c.family) << c.presParam;
        }
        // Matters for the row without a family: the metrics must name the substitute really used,
        // not the face that was asked for.
        EXPECT_STRNE(m.szFamilyname, "Helv") << c.presParam;
        EXPECT_STREQ(m.szFacename, m.szFamilyname) << c.presParam;
        EXPECT_EQ(m.sNominalPointSize, c.nominal) << c.presParam;
        EXPECT_EQ((m.fsType & FM_TYPE_FIXED) != 0, c.fixed) << c.presParam;
        EXPECT_EQ(m.fsDefn & FM_DEFN_OUTLINE, FM_DEFN_OUTLINE) << c.presParam;
        EXPECT_EQ(m.usWeightClass, 5) << c.presParam;
        EXPECT_EQ(m.usWidthClass, 5) << c.presParam;
        EXPECT_GT(m.lAveCharWidth, 0) << c.presParam;
        EXPECT_GE(m.lMaxBaselineExt, m.lEmHeight) << c.presParam;
        EXPECT_NE(m.lMatch, 0) << c.presParam;
    }
    // Twice the size gives roughly twice the extent: the metrics follow the font.
    const FONTMETRICS small = metricsOf(windowWithFont("10.DejaVu Sans"));
    const FONTMETRICS large = metricsOf(windowWithFont("20.DejaVu Sans"));
    // Both extents are whole numbers, and doubling the small one doubles its rounding as well,
    // hence the margin of 2.
    EXPECT_NEAR(large.lMaxBaselineExt, 2 * small.lMaxBaselineExt, 2);
    // lMatch has to tell sizes of one family apart, not only families.
    EXPECT_NE(large.lMatch, small.lMatch);
}

TEST_F(FontsTest, ScreenSpaceCarriesTheApplicationFontAndReleasedSpacesAreGone) {
    const HPS screen = WinGetScreenPS(HWND_DESKTOP);
    FONTMETRICS fromScreen{}, fromWindow{};
    ASSERT_TRUE(GpiQueryFontMetrics(screen, sizeof fromScreen, &fromScreen));
    fromWindow = metricsOf(windowWithFont(nullptr));
    EXPECT_STREQ(fromScreen.szFacename, fromWindow.szFacename);
    EXPECT_EQ(fromScreen.sNominalPointSize, fromWindow.sNominalPointSize);

    // Only as many bytes as asked for are written.
    FONTMETRICS partial;
    // The pattern shows which bytes the call wrote. The 32 bytes asked for hold the family name
    // and end before szFacename, whose first byte must therefore still be 0x5A.
    std::memset(&partial, 0x5A, sizeof partial);
    ASSERT_TRUE(GpiQueryFontMetrics(screen, 32, &partial));
    EXPECT_STREQ(partial.szFamilyname, fromScreen.szFamilyname);
    EXPECT_EQ(static_cast<unsigned char>(partial.szFacename[0]), 0x5A);

    ASSERT_TRUE(WinReleasePS(screen));
    // Once released, the handle is dead: a second release, a metrics query and a device query must
    // each be refused.
    EXPECT_FALSE(WinReleasePS(screen));
    EXPECT_FALSE(GpiQueryFontMetrics(screen, sizeof partial, &partial));
    EXPECT_EQ(GpiQueryDevice(screen), NULLHANDLE);
}

TEST_F(FontsTest, DeviceReportsTheScreensFontResolution) {
    const HPS hps = WinGetPS(windowWithFont(nullptr));
    const HDC hdc = GpiQueryDevice(hps);
    ASSERT_NE(hdc, NULLHANDLE);
    LONG caps[4] = {-1, -1, -1, -1};
    // Reads four neighbouring capabilities in one call, starting one before the horizontal font
    // resolution. The two resolutions thus land in caps[1] and caps[2], and the entries around
    // them must be overwritten with 0 and not keep their -1.
    ASSERT_TRUE(DevQueryCaps(hdc, CAPS_HORIZONTAL_FONT_RES - 1, 4, caps));
    // The offscreen screen has 96 logical dots per inch both ways.
    EXPECT_EQ(caps[0], 0);
    EXPECT_EQ(caps[1], 96);
    EXPECT_EQ(caps[2], 96);
    EXPECT_EQ(caps[3], 0);
    EXPECT_FALSE(DevQueryCaps(NULLHANDLE, CAPS_HORIZONTAL_FONT_RES, 1, caps));
    WinReleasePS(hps);
}

// Prepares a record for DejaVu Sans at ten points. It keeps the pointer to family, so that buffer
// must outlive the record and really have the 260 bytes declared here.
FONTDLG filledRecord(char* family) {
    FONTDLG d{};
    // Not sizeof(FONTDLG): a record carrying that size is turned away with 0, as the end of the
    // next test shows.
    d.cbSize = kFontDlgRecordSize;
    d.pszTitle = "Set Font";
    d.pszFamilyname = family;
    d.usFamilyBufLen = 260;
    // Fixed point with 16 fraction bits: 10 << 16 is ten points, the size that sNominalPointSize
    // below gives as 100 tenths.
    d.fxPointSize = 10 << 16;
    d.fl = FNTS_CENTER | FNTS_INITFROMFATTRS;
    d.fAttrs.usRecordLength = sizeof(FATTRS);
    std::strcpy(d.fAttrs.szFacename, "DejaVu Sans");
    d.sNominalPointSize = 100;
    return d;
}

TEST_F(FontsTest, DialogChoiceFillsTheRecordAndAnythingElseLeavesIt) {
    char family[260] = "DejaVu Sans";
    FONTDLG d = filledRecord(family);
    // Takes the place of the dialog on screen. What it returns comes back both as the result of
    // WinFontDlg and in lReturn.
    setFontDialogHandler([](FONTDLG* r) {
        EXPECT_STREQ(r->pszTitle, "Set Font");
        fillFontDlgChoice(r, "DejaVu Sans Mono", 14 << 16, FATTR_SEL_BOLD | FATTR_SEL_ITALIC);
        return DID_OK;
    });
    ASSERT_EQ(WinFontDlg(HWND_DESKTOP, HWND_DESKTOP, &d), DID_OK);
    EXPECT_EQ(d.lReturn, DID_OK);
    EXPECT_STREQ(d.fAttrs.szFacename, "DejaVu Sans Mono");
    EXPECT_STREQ(family, "DejaVu Sans Mono");
    // The chosen name is written into the caller's buffer; the pointer in the record must not be
    // exchanged for another.
    EXPECT_EQ(d.pszFamilyname, family);
    EXPECT_EQ(d.fAttrs.usRecordLength, 56);
    EXPECT_EQ(d.fAttrs.fsSelection, FATTR_SEL_BOLD | FATTR_SEL_ITALIC);
    EXPECT_EQ(d.fAttrs.fsFontUse, FATTR_FONTUSE_OUTLINE);
    EXPECT_EQ(d.fAttrs.fsType, FM_TYPE_FIXED);
    EXPECT_EQ(d.flType, FM_TYPE_FIXED);
    EXPECT_NE(d.fAttrs.lMatch, 0);
    // At 96 dots per inch 14 points are 14 * 96 / 72, about 18.7 pixels, so a value of 14 or less
    // would mean that points had been stored as pixels.
    EXPECT_GT(d.fAttrs.lMaxBaselineExt, 14);
    EXPECT_EQ(d.fxPointSize, 14 << 16);
    EXPECT_EQ(d.sNominalPointSize, 140);
    EXPECT_EQ(d.usWeight, 7);

    // Cancel, even after the handler changed the record, and a record not filled for
    // this platform, leave everything as it was.
    const FONTDLG before = d;
    setFontDialogHandler([](FONTDLG* r) {
        fillFontDlgChoice(r, "DejaVu Serif", 30 << 16, 0);
        return DID_CANCEL;
    });
    EXPECT_EQ(WinFontDlg(HWND_DESKTOP, HWND_DESKTOP, &d), DID_CANCEL);
    EXPECT_EQ(d.lReturn, DID_CANCEL);
    // lReturn is the one field a cancel changes, so it is put back before the records are compared
    // byte by byte. That comparison sees only the pointer to the family buffer, which is why the
    // text gets a check of its own.
    d.lReturn = before.lReturn;
    EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
    EXPECT_STREQ(family, "DejaVu Sans Mono");
    d.cbSize = sizeof(FONTDLG);
    EXPECT_EQ(WinFontDlg(HWND_DESKTOP, HWND_DESKTOP, &d), 0u);
}

TEST_F(FontsTest, QtDialogOpensOnTheRecordsFontAndReturnsTheConfirmedOne) {
    char family[260] = "";
    FONTDLG d = filledRecord(family);
    d.fxPointSize = 11 << 16;
    d.fAttrs.fsSelection = FATTR_SEL_ITALIC;
    QFont shown;
    QString title;
    // WinFontDlg does not return until the dialog closes, so the timer is set beforehand and fires
    // inside the dialog's own loop. It notes what the dialog opened with before choosing another
    // font and accepting.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->currentFont();
        title = dialog->windowTitle();
        dialog->setCurrentFont(QFont("DejaVu Serif", 16));
        dialog->accept();
    });
    ASSERT_EQ(WinFontDlg(HWND_DESKTOP, HWND_DESKTOP, &d), DID_OK);
    EXPECT_EQ(shown.family(), "DejaVu Sans");
    EXPECT_EQ(shown.pointSize(), 11);
    EXPECT_TRUE(shown.italic());
    EXPECT_EQ(title, "Set Font");
    EXPECT_STREQ(d.fAttrs.szFacename, "DejaVu Serif");
    EXPECT_EQ(d.fxPointSize, 16 << 16);

    // The record now holds DejaVu Serif at 16 points from the first round, and rejecting the
    // second dialog must leave that choice standing.
    const FONTDLG before = d;
    QTimer::singleShot(0, [] {
        if (QWidget* dialog = QApplication::activeModalWidget())
            static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_EQ(WinFontDlg(HWND_DESKTOP, HWND_DESKTOP, &d), DID_CANCEL);
    EXPECT_STREQ(d.fAttrs.szFacename, before.fAttrs.szFacename);
    EXPECT_EQ(d.fxPointSize, before.fxPointSize);
}

}  // namespace
