// Presentation spaces, font metrics and the font dialog over Qt's fonts.
#include "platform/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/control_texts.h"
#include "platform/window_internal.h"

namespace {

// The one device: the screen.
constexpr HDC kScreenDevice = 1;

// Handles are numbers, never addresses, so a released handle finds nothing. The map is
// never destroyed: a space still held at exit must not destroy its font after Qt is gone.
std::mutex gSpacesMutex;
std::unordered_map<HPS, QFont>& gSpaces = *new std::unordered_map<HPS, QFont>;
HPS gNextSpace = 0x100;

std::mutex gHandlerMutex;
FontDialogHandler gFontDialogHandler;

HPS newSpace(const QFont& font) {
    std::lock_guard lock(gSpacesMutex);
    const HPS hps = gNextSpace++;
    gSpaces.emplace(hps, font);
    return hps;
}

bool spaceFont(HPS hps, QFont* font) {
    std::lock_guard lock(gSpacesMutex);
    auto it = gSpaces.find(hps);
    if (it == gSpaces.end()) return false;
    *font = it->second;
    return true;
}

LONG screenDpi(bool vertical) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 96;
    return LONG(
        std::lround(vertical ? screen->logicalDotsPerInchY() : screen->logicalDotsPerInchX()));
}

// Copies UTF-8 text into a fixed field, cut on a character boundary, with terminator.
void copyName(const QString& name, char* field, std::size_t size) {
    const QByteArray utf8 = name.toUtf8();
    std::size_t length = std::min<std::size_t>(std::size_t(utf8.size()), size - 1);
    while (length > 0 && length < std::size_t(utf8.size()) &&
           (static_cast<unsigned char>(utf8[qsizetype(length)]) & 0xC0) == 0x80)
        --length;
    std::memcpy(field, utf8.constData(), length);
    std::memset(field + length, 0, size - length);
}

bool isOutline(const QFontInfo& info) {
    return QFontDatabase::isSmoothlyScalable(info.family(), info.styleName());
}

// An outline font has the size it was asked for; a bitmap font the size it has.
SHORT nominalTenths(const QFont& font, const QFontInfo& info) {
    double points = font.pointSizeF();
    if (!isOutline(info) || points <= 0) points = info.pointSizeF();
    return SHORT(std::clamp(std::lround(points * 10), 1L, 32767L));
}

// Weight classes 1 to 9 with 5 as normal, and the Qt weight each stands for.
constexpr int kClassWeights[] = {100, 200, 300, 350, 400, 600, 700, 800, 900};

USHORT weightClass(int weight) {
    // Medium (500) is still the normal class: the next class up is semibold.
    static const int upperBounds[] = {150, 250, 325, 375, 550, 650, 750, 850};
    USHORT cls = 1;
    for (int bound : upperBounds)
        if (weight > bound) ++cls;
    return cls;
}

USHORT widthClass(int stretch) {
    // Qt's stretch factors of the nine standard widths, narrowest first.
    static const int widths[] = {50, 62, 75, 87, 100, 112, 125, 150, 200};
    if (stretch <= 0) return 5;
    int best = 0;
    for (int i = 1; i < 9; ++i)
        if (std::abs(widths[i] - stretch) < std::abs(widths[best] - stretch)) best = i;
    return USHORT(best + 1);
}

USHORT selectionOf(const QFont& font, const QFontInfo& info) {
    USHORT selection = 0;
    if (info.italic()) selection |= FATTR_SEL_ITALIC;
    if (font.underline()) selection |= FATTR_SEL_UNDERSCORE;
    if (font.strikeOut()) selection |= FATTR_SEL_STRIKEOUT;
    if (info.weight() >= QFont::DemiBold) selection |= FATTR_SEL_BOLD;
    return selection;
}

// A stable number for family, size and style: the same font gives the same number in
// every run, so a stored record does not change just because the program started again.
LONG matchNumber(const QString& family, SHORT tenths, USHORT selection) {
    ULONG hash = 2166136261u;
    auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 16777619u; };
    for (char c : family.toUtf8()) mix(static_cast<unsigned char>(c));
    mix(static_cast<unsigned char>(tenths & 0xFF));
    mix(static_cast<unsigned char>((tenths >> 8) & 0xFF));
    mix(static_cast<unsigned char>(selection & 0xFF));
    return LONG((hash & 0x7FFFFFFF) | 1);
}

void fillMetrics(const QFont& font, FONTMETRICS* m) {
    *m = {};
    const QFontInfo info(font);
    const QFontMetrics fm(font);
    copyName(info.family(), m->szFamilyname, sizeof m->szFamilyname);
    copyName(info.family(), m->szFacename, sizeof m->szFacename);
    const LONG em = std::max(1, info.pixelSize());
    m->lEmHeight = em;
    m->lXHeight = fm.xHeight();
    m->lMaxAscender = fm.ascent();
    m->lMaxDescender = fm.descent();
    m->lLowerCaseAscent = fm.ascent();
    m->lLowerCaseDescent = fm.descent();
    m->lInternalLeading = std::max(0, fm.height() - em);
    m->lExternalLeading = std::max(0, fm.leading());
    m->lAveCharWidth = fm.averageCharWidth();
    m->lMaxCharInc = fm.maxWidth();
    m->lEmInc = em;
    m->lMaxBaselineExt = fm.height();
    m->usWeightClass = weightClass(info.weight());
    m->usWidthClass = widthClass(font.stretch());
    m->sXDeviceRes = SHORT(screenDpi(false));
    m->sYDeviceRes = SHORT(screenDpi(true));
    m->sFirstChar = 32;
    m->sLastChar = 255;
    m->sDefaultChar = '?' - 32;
    m->sBreakChar = 0;
    m->sNominalPointSize = nominalTenths(font, info);
    const bool outline = isOutline(info);
    m->sMinimumPointSize = outline ? 10 : m->sNominalPointSize;
    m->sMaximumPointSize = outline ? 7200 : m->sNominalPointSize;
    m->fsType = info.fixedPitch() ? FM_TYPE_FIXED : 0;
    m->fsDefn = outline ? FM_DEFN_OUTLINE : 0;
    m->fsSelection = selectionOf(font, info);
    m->lUnderscoreSize = fm.lineWidth();
    m->lUnderscorePosition = fm.underlinePos();
    m->lStrikeoutSize = fm.lineWidth();
    m->lStrikeoutPosition = fm.strikeOutPos();
    m->lMatch = matchNumber(info.family(), m->sNominalPointSize, m->fsSelection);
}

// The family's own name for the style that the selection bits describe, "" when it has
// none. Families name their styles as they like (DejaVu's upright one is "Book"), and
// a font dialog told only the weight looks for "Normal" or "Regular", finds neither,
// and takes whatever the family lists first. Of the styles that fit, the one nearest
// the plain weight with the plainest name wins: "Book" over "Condensed" and
// "ExtraLight".
QString styleOfChoice(const QString& family, USHORT selection) {
    const bool italic = selection & FATTR_SEL_ITALIC;
    const bool bold = selection & FATTR_SEL_BOLD;
    const int plainWeight = bold ? QFont::Bold : QFont::Normal;
    QString best;
    long bestScore = LONG_MAX;
    for (const QString& style : QFontDatabase::styles(family)) {
        const int weight = QFontDatabase::weight(family, style);
        if (QFontDatabase::italic(family, style) != italic || (weight >= QFont::DemiBold) != bold)
            continue;
        const long score = long(std::abs(weight - plainWeight)) * 1000 + long(style.size());
        if (score < bestScore) {
            bestScore = score;
            best = style;
        }
    }
    return best;
}

QFont fontOfChoice(PCSZ family, double points, USHORT selection) {
    QFont font(QString::fromUtf8(family ? family : ""));
    if (points > 0) font.setPointSizeF(points);
    font.setItalic(selection & FATTR_SEL_ITALIC);
    font.setUnderline(selection & FATTR_SEL_UNDERSCORE);
    font.setStrikeOut(selection & FATTR_SEL_STRIKEOUT);
    font.setWeight((selection & FATTR_SEL_BOLD) ? QFont::Bold : QFont::Normal);
    const QString style = styleOfChoice(font.family(), selection);
    if (!style.isEmpty()) font.setStyleName(style);
    return font;
}

// The record after the user confirmed font.
void fillChoice(FONTDLG* d, const QFont& font) {
    FONTMETRICS m;
    fillMetrics(font, &m);
    const QFontInfo info(font);
    const bool outline = isOutline(info);
    d->fAttrs = {};
    d->fAttrs.usRecordLength = sizeof(FATTRS);
    d->fAttrs.fsSelection = m.fsSelection;
    d->fAttrs.lMatch = m.lMatch;
    std::memcpy(d->fAttrs.szFacename, m.szFacename, sizeof d->fAttrs.szFacename);
    d->fAttrs.idRegistry = m.idRegistry;
    d->fAttrs.usCodePage = m.usCodePage;
    d->fAttrs.lMaxBaselineExt = m.lMaxBaselineExt;
    d->fAttrs.lAveCharWidth = m.lAveCharWidth;
    d->fAttrs.fsType = m.fsType;
    d->fAttrs.fsFontUse = outline ? FATTR_FONTUSE_OUTLINE : 0;
    d->sNominalPointSize = m.sNominalPointSize;
    const double points =
        outline && font.pointSizeF() > 0 ? font.pointSizeF() : m.sNominalPointSize / 10.0;
    d->fxPointSize = FIXED(std::lround(points * 65536.0));
    d->usWeight = m.usWeightClass;
    d->usWidth = m.usWidthClass;
    d->flType = m.fsType;
    if (d->pszFamilyname && d->usFamilyBufLen > 0)
        copyName(info.family(), d->pszFamilyname, d->usFamilyBufLen);
}

// The font the dialog opens with.
QFont initialFont(const FONTDLG& d) {
    double points = d.fxPointSize > 0 ? d.fxPointSize / 65536.0 : d.sNominalPointSize / 10.0;
    if ((d.fl & FNTS_INITFROMFATTRS) && d.fAttrs.szFacename[0]) {
        char face[sizeof d.fAttrs.szFacename + 1] = {};
        std::memcpy(face, d.fAttrs.szFacename, sizeof d.fAttrs.szFacename);
        return fontOfChoice(face, points, d.fAttrs.fsSelection);
    }
    QFont font = fontOfChoice(d.pszFamilyname, points, 0);
    if (d.usWeight >= 1 && d.usWeight <= 9)
        font.setWeight(QFont::Weight(kClassWeights[d.usWeight - 1]));
    return font;
}

ULONG runQtFontDialog(HWND owner, FONTDLG* d) {
    QWidget* ownerWidget = widgetOf(owner) ? widgetOf(owner)->window() : nullptr;
    // Qt centres a dialog on its parent, which is what FNTS_CENTER asks for.
    QFontDialog dialog(initialFont(*d), ownerWidget);
    if (d->pszTitle) dialog.setWindowTitle(titleText(d->pszTitle));
    if (dialog.exec() != QDialog::Accepted) return DID_CANCEL;
    fillChoice(d, dialog.selectedFont());
    return DID_OK;
}

}  // namespace

HPS WinGetPS(HWND hwnd) {
    if (hwnd == HWND_DESKTOP) return WinGetScreenPS(hwnd);
    if (!WinIsWindow(0, hwnd)) return NULLHANDLE;
    QFont font;
    runOnMainThread([&] { font = windowFont(hwnd); });
    return newSpace(font);
}

HPS WinGetScreenPS(HWND) {
    QFont font;
    runOnMainThread([&] { font = QApplication::font(); });
    return newSpace(font);
}

BOOL WinReleasePS(HPS hps) {
    std::lock_guard lock(gSpacesMutex);
    return gSpaces.erase(hps) ? TRUE : FALSE;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG cbMetrics, FONTMETRICS* metrics) {
    QFont font;
    if (!metrics || cbMetrics <= 0 || !spaceFont(hps, &font)) return FALSE;
    FONTMETRICS full;
    runOnMainThread([&] { fillMetrics(font, &full); });
    std::memcpy(metrics, &full, std::min<std::size_t>(std::size_t(cbMetrics), sizeof full));
    return TRUE;
}

HDC GpiQueryDevice(HPS hps) {
    QFont font;
    return spaceFont(hps, &font) ? kScreenDevice : NULLHANDLE;
}

BOOL DevQueryCaps(HDC hdc, LONG start, LONG count, LONG* values) {
    if (hdc != kScreenDevice || !values || count < 0) return FALSE;
    runOnMainThread([&] {
        for (LONG i = 0; i < count; ++i) {
            switch (start + i) {
                case CAPS_HORIZONTAL_FONT_RES: values[i] = screenDpi(false); break;
                case CAPS_VERTICAL_FONT_RES: values[i] = screenDpi(true); break;
                default: values[i] = 0; break;
            }
        }
    });
    return TRUE;
}

BOOL fillFontDlgChoice(FONTDLG* dialog, PCSZ family, FIXED pointSize, USHORT fsSelection) {
    if (!dialog) return FALSE;
    runOnMainThread(
        [&] { fillChoice(dialog, fontOfChoice(family, pointSize / 65536.0, fsSelection)); });
    return TRUE;
}

ULONG WinFontDlg(HWND, HWND owner, FONTDLG* dialog) {
    if (!dialog || dialog->cbSize != kFontDlgRecordSize) return 0;
    FontDialogHandler handler;
    {
        std::lock_guard lock(gHandlerMutex);
        handler = gFontDialogHandler;
    }
    // The dialog works on a copy, family buffer included, so that anything but OK
    // leaves the caller's record as it was.
    FONTDLG working = *dialog;
    std::vector<char> family;
    if (dialog->pszFamilyname && dialog->usFamilyBufLen > 0) {
        family.assign(dialog->pszFamilyname, dialog->pszFamilyname + dialog->usFamilyBufLen);
        working.pszFamilyname = family.data();
    }
    ULONG result = DID_CANCEL;
    runOnMainThread(
        [&] { result = handler ? handler(&working) : runQtFontDialog(owner, &working); });
    if (result == DID_OK) {
        working.pszFamilyname = dialog->pszFamilyname;
        working.usFamilyBufLen = dialog->usFamilyBufLen;
        if (!family.empty()) std::memcpy(dialog->pszFamilyname, family.data(), family.size());
        *dialog = working;
    } else {
        result = DID_CANCEL;
    }
    dialog->lReturn = result;
    return result;
}

void setFontDialogHandler(FontDialogHandler handler) {
    std::lock_guard lock(gHandlerMutex);
    gFontDialogHandler = std::move(handler);
}
