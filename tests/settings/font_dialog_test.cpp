// Choosing the details view's font: the record handed to the font dialog, OK and
// Cancel, outline and bitmap sizes, and the presentation parameter that applies it.
#include "settings/font_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/window.h"

namespace {

// Exercises the path from a font choice to a window's font: chooseFont passes a record to a
// replaceable dialog handler and takes over its answer, outlineFontSize turns points into pels,
// and formatFontNameSize and applyContainerFont turn size and face into a presentation parameter.
// Sizes are 16.16 fixed point, so points(12) is 12 * 65536 and the low 16 bits hold the fraction.
// The tests install handlers that play the user, and the fixture supplies a window and its
// presentation space.
constexpr FIXED points(int whole) {
    return FIXED(whole) * 65536;
}

// The numbers are markers: a test that finds 77, 1234 or 567 afterwards knows the field was not
// written. The face must fit szFacename together with its terminator, as strcpy does not check.
FATTRS attrsWithFace(const char* face) {
    FATTRS attrs{};
    attrs.usRecordLength = 56;
    attrs.lMatch = 77;
    attrs.lMaxBaselineExt = 1234;
    attrs.lAveCharWidth = 567;
    std::strcpy(attrs.szFacename, face);
    return attrs;
}

class FontDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", SS_TEXT, 0, 0, 100, 20, nullptr,
                                  HWND_TOP, 1, nullptr, nullptr);
        // An array rather than a pointer, so that sizeof counts the text and its terminator.
        const char font[] = "10.DejaVu Sans";
        ASSERT_TRUE(
            WinSetPresParam(window_, PP_FONTNAMESIZE, sizeof font, const_cast<char*>(font)));
        ps_ = WinGetPS(window_);
    }
    void TearDown() override {
        // Handlers in these tests capture locals by reference, so none may stay installed once its
        // test has ended.
        setFontDialogHandler(nullptr);
        WinReleasePS(ps_);
        WinDestroyWindow(window_);
    }
    HWND window_ = nullptr;
    HPS ps_ = NULLHANDLE;
};

// Dividing by 72 before multiplying by 96 loses a remainder. For 12 points, 786432 / 72 gives
// 10922, times 96 is 1048512, and dropping the low 16 bits leaves 15; multiplying first would give
// exactly 16.
TEST_F(FontDialogTest, OutlineSizesDivideByPointsFirst) {
    struct Case {
        const char* what;
        FIXED size;
        LONG pels;
    };
    // At the 96 pels per inch of the offscreen screen, both ways.
    const Case cases[] = {
        {"12 points give 15, not 16", points(12), 15},
        {"24 points give 31, not 32", points(24), 31},
        {"10 points", points(10), 13},
        {"the fraction counts", points(12) + 0x8000, 16},
        {"72 points are an inch", points(72), 96},
    };
    for (const Case& c : cases) {
        // A null presentation space must give the same sizes as the window's own.
        for (HPS ps : {ps_, HPS(NULLHANDLE)}) {
            FATTRS attrs = attrsWithFace("DejaVu Sans");
            outlineFontSize(ps, c.size, &attrs);
            EXPECT_EQ(attrs.lMaxBaselineExt, c.pels) << c.what;
            EXPECT_EQ(attrs.lAveCharWidth, c.pels) << c.what;
            EXPECT_STREQ(attrs.szFacename, "DejaVu Sans") << c.what;
            // Sizing leaves lMatch alone; it is chooseFont that resets it to 0.
            EXPECT_EQ(attrs.lMatch, 77) << c.what;
        }
    }
}

TEST_F(FontDialogTest, PresentationParameterIsPointsDotFaceWithItsTerminator) {
    struct Case {
        const char* what;
        FIXED size;
        FATTRS attrs;
        std::string text;
    };
    FATTRS unterminated{};
    // Fills all 32 bytes, leaving no terminator inside the field, so the formatter has to stop at
    // the field's end.
    std::memset(unterminated.szFacename, 'F', sizeof unterminated.szFacename);
    const std::vector<Case> cases = {
        {"a short face name", points(10), attrsWithFace("Helv"), "10.Helv"},
        {"the fraction is dropped", points(12) + 0xFFFF, attrsWithFace("DejaVu Sans"),
         "12.DejaVu Sans"},
        {"a face name without terminator stops at its field", points(8), unterminated,
         "8." + std::string(32, 'F')},
    };
    for (const Case& c : cases) {
        char text[kFontNameSizeBufferSize];
        // The returned length includes the terminator: "10.Helv" has 7 characters and gives 8.
        EXPECT_EQ(formatFontNameSize(c.size, c.attrs, text), c.text.size() + 1) << c.what;
        EXPECT_EQ(std::string(text), c.text) << c.what;
    }
    char text[kFontNameSizeBufferSize];
    EXPECT_EQ(formatFontNameSize(points(10), attrsWithFace("Helv"), text), 8u);

    // Applied to a window, it changes the window's font.
    const FATTRS mono = attrsWithFace("DejaVu Sans Mono");
    ASSERT_TRUE(applyContainerFont(window_, points(12), &mono));
    EXPECT_EQ(queryFontPresParam(window_), "12.DejaVu Sans Mono");
    FONTMETRICS m{};
    // The metrics are read through a presentation space obtained after the font was applied.
    const HPS hps = WinGetPS(window_);
    GpiQueryFontMetrics(hps, sizeof m, &m);
    WinReleasePS(hps);
    EXPECT_STREQ(m.szFacename, "DejaVu Sans Mono");
    // Nominal sizes are in tenths of a point, so 120 means 12 points.
    EXPECT_EQ(m.sNominalPointSize, 120);
}

TEST_F(FontDialogTest, CancelHandsTheDialogTheRecordAndChangesNothing) {
    FONTMETRICS metrics{};
    GpiQueryFontMetrics(ps_, sizeof metrics, &metrics);
    std::optional<FONTDLG> seen;
    std::string family;
    setFontDialogHandler([&](FONTDLG* d) {
        seen = *d;
        // The copied record holds just a pointer to the family name, so the text itself is copied
        // here, before later writes to that buffer could change what is compared.
        family = d->pszFamilyname;
        // Whatever the user did before cancelling does not come back.
        fillFontDlgChoice(d, "DejaVu Serif", points(30), FATTR_SEL_BOLD);
        return DID_CANCEL;
    });
    FIXED size = points(10);
    FATTRS attrs = attrsWithFace("DejaVu Sans");
    const FATTRS before = attrs;
    // chooseFont returns 0 for Cancel and 1 for OK.
    EXPECT_EQ(chooseFont(window_, ps_, NULLHANDLE, &size, &attrs), 0u);
    EXPECT_EQ(size, points(10));
    EXPECT_EQ(std::memcmp(&attrs, &before, sizeof attrs), 0);

    // Also proves that the handler ran; the checks below dereference the optional.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->cbSize, 168u);
    EXPECT_EQ(seen->hpsScreen, ps_);
    EXPECT_EQ(seen->hpsPrinter, NULLHANDLE);
    EXPECT_STREQ(seen->pszTitle, "Set Font");
    EXPECT_STREQ(seen->pszPreview, "Font Sample");
    EXPECT_EQ(family, metrics.szFamilyname);
    EXPECT_EQ(seen->usFamilyBufLen, 260);
    EXPECT_EQ(seen->fxPointSize, points(10));
    EXPECT_EQ(seen->fl, 0x81u);
    EXPECT_EQ(seen->flType, metrics.fsType);
    EXPECT_EQ(seen->clrFore, -1);
    EXPECT_EQ(seen->clrBack, -2);
    EXPECT_EQ(std::memcmp(&seen->fAttrs, &before, sizeof before), 0);
    EXPECT_EQ(seen->sNominalPointSize, metrics.sNominalPointSize);
    EXPECT_EQ(seen->usWeight, metrics.usWeightClass);
    EXPECT_EQ(seen->usWidth, metrics.usWidthClass);
}

TEST_F(FontDialogTest, OkWithAnOutlineFontTakesItsSizeOnTheScreen) {
    setFontDialogHandler([](FONTDLG* d) {
        fillFontDlgChoice(d, "DejaVu Sans Mono", points(12), FATTR_SEL_ITALIC);
        return DID_OK;
    });
    FIXED size = points(10);
    FATTRS attrs = attrsWithFace("DejaVu Sans");
    ASSERT_EQ(chooseFont(window_, ps_, NULLHANDLE, &size, &attrs), 1u);
    EXPECT_EQ(size, points(12));
    EXPECT_STREQ(attrs.szFacename, "DejaVu Sans Mono");
    EXPECT_EQ(attrs.fsSelection, FATTR_SEL_ITALIC);
    EXPECT_EQ(attrs.fsFontUse, FATTR_FONTUSE_OUTLINE);
    EXPECT_EQ(attrs.fsType, FM_TYPE_FIXED);
    // The marker 77 must be gone, so that the old font's match number does not stay with the new
    // face.
    EXPECT_EQ(attrs.lMatch, 0);
    // 12 points on the 96 pel screen, rounded down as in the outline size test; the markers 1234
    // and 567 are replaced.
    EXPECT_EQ(attrs.lMaxBaselineExt, 15);
    EXPECT_EQ(attrs.lAveCharWidth, 15);
}

TEST_F(FontDialogTest, OkWithABitmapFontTakesItsNominalSize) {
    // No bitmap font is installed here: the dialog's answer is set field by field, as the
    // platform fills it for such a font.
    setFontDialogHandler([](FONTDLG* d) {
        // Fills in an ordinary outline answer first; the lines below then overwrite the fields in
        // which a bitmap font differs.
        fillFontDlgChoice(d, "DejaVu Sans", points(11), 0);
        // Without the outline flag chooseFont must keep the sizes given here. Treated as an
        // outline font, 11 points would come out as 14 pels instead of 13 and 6.
        d->fAttrs.fsFontUse = 0;
        d->fAttrs.lMatch = 42;
        d->fAttrs.lMaxBaselineExt = 13;
        d->fAttrs.lAveCharWidth = 6;
        // In tenths of a point: 85 / 10 drops to 8, and this replaces the 11 points in
        // fxPointSize.
        d->sNominalPointSize = 85;
        return DID_OK;
    });
    FIXED size = points(10);
    FATTRS attrs = attrsWithFace("DejaVu Sans");
    ASSERT_EQ(chooseFont(window_, ps_, NULLHANDLE, &size, &attrs), 1u);
    EXPECT_EQ(size, points(8)) << "85 tenths make 8 whole points, whatever was typed";
    EXPECT_EQ(attrs.lMatch, 0);
    EXPECT_EQ(attrs.lMaxBaselineExt, 13) << "a bitmap font keeps its own sizes";
    EXPECT_EQ(attrs.lAveCharWidth, 6);
}

}  // namespace
