// The font dialog of the Configuration dialog, and the font of the details view.
#include "settings/font_dialog.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/controls.h"
#include "platform/translation.h"

namespace {

constexpr USHORT kFamilyBufferSize = 260;

USHORT wholePoints(FIXED size) {
    return USHORT(ULONG(size) >> 16);
}

}  // namespace

ULONG chooseFont(HWND owner, HPS screenPs, HPS printerPs, FIXED* fixedSize, FATTRS* fontAttrs) {
    // Zero-filled: every field the table below does not name stays zero.
    auto record = std::make_unique<FONTDLG>();
    auto family = std::make_unique<char[]>(kFamilyBufferSize);

    FONTMETRICS metrics{};
    GpiQueryFontMetrics(screenPs, sizeof metrics, &metrics);
    std::memcpy(family.get(), metrics.szFamilyname, sizeof metrics.szFamilyname);
    family[sizeof metrics.szFamilyname - 1] = '\0';

    record->cbSize = kFontDlgRecordSize;
    record->hpsScreen = screenPs;
    record->hpsPrinter = printerPs;
    record->pszTitle = TEXT_NOOP("Set Font");
    record->pszPreview = TEXT_NOOP("Font Sample");
    record->pszFamilyname = family.get();
    record->usFamilyBufLen = kFamilyBufferSize;
    record->fxPointSize = *fixedSize;
    record->fl = FNTS_CENTER | FNTS_INITFROMFATTRS;
    record->flType = metrics.fsType;
    record->clrFore = CLR_BLACK;
    record->clrBack = CLR_WHITE;
    record->fAttrs = *fontAttrs;
    record->sNominalPointSize = metrics.sNominalPointSize;
    record->usWeight = metrics.usWeightClass;
    record->usWidth = metrics.usWidthClass;

    if (WinFontDlg(HWND_DESKTOP, owner, record.get()) != DID_OK) return 0;

    *fixedSize = record->fxPointSize;
    *fontAttrs = record->fAttrs;
    if (fontAttrs->fsFontUse & FATTR_FONTUSE_OUTLINE) {
        outlineFontSize(record->hpsScreen, record->fxPointSize, fontAttrs);
    } else {
        // A bitmap font comes in its own size only, whatever size was typed.
        *fixedSize = FIXED(record->sNominalPointSize / 10) * 65536;
    }
    fontAttrs->lMatch = 0;
    return 1;
}

void outlineFontSize(HPS ps, FIXED fixedSize, FATTRS* fontAttrs) {
    const bool ownSpace = ps == NULLHANDLE;
    if (ownSpace) ps = WinGetScreenPS(HWND_DESKTOP);
    const HDC device = GpiQueryDevice(ps);
    LONG horizontal = 0, vertical = 0;
    DevQueryCaps(device, CAPS_HORIZONTAL_FONT_RES, 1, &horizontal);
    DevQueryCaps(device, CAPS_VERTICAL_FONT_RES, 1, &vertical);

    // The division comes first and drops its fraction, so 12 points at 96 pels per inch
    // give 15 pels, not 16. The products are taken modulo 2^32, and the low 16 bits of
    // the whole part are kept.
    const ULONG perPoint = ULONG(fixedSize / 72);
    fontAttrs->lMaxBaselineExt = LONG(((perPoint * ULONG(vertical)) >> 16) & 0xFFFF);
    fontAttrs->lAveCharWidth = LONG(((perPoint * ULONG(horizontal)) >> 16) & 0xFFFF);

    if (ownSpace) WinReleasePS(ps);
}

ULONG formatFontNameSize(FIXED fixedSize, const FATTRS& fontAttrs,
                         char text[kFontNameSizeBufferSize]) {
    // The face name of a damaged record may lack its terminator: it is read no further
    // than its field.
    const int length = std::snprintf(
        text, kFontNameSizeBufferSize, "%d.%.*s", int(wholePoints(fixedSize)),
        int(strnlen(fontAttrs.szFacename, sizeof fontAttrs.szFacename)), fontAttrs.szFacename);
    return ULONG(length) + 1;
}

BOOL applyContainerFont(HWND window, FIXED fixedSize, const FATTRS* fontAttrs) {
    char text[kFontNameSizeBufferSize];
    const ULONG length = formatFontNameSize(fixedSize, *fontAttrs, text);
    return WinSetPresParam(window, PP_FONTNAMESIZE, length, text);
}
