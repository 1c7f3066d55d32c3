#include "ui/select_dialog.h"

#include <string>

#include "core/app_state.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/translation.h"
#include "platform/visible_text.h"
#include "platform/window.h"

namespace {

// Which committed path fills a "%s" of a rule's text.
enum class Path { Left, Right, None };
struct RuleText {
    USHORT id;
    const char* format;
    Path first;
    Path second;
};

// In the order the texts are set.
constexpr RuleText kRuleTexts[] = {
    {SEL_ALL_LEFT, TEXT_NOOP("All %s"), Path::Left, Path::None},
    {SEL_ALL_RIGHT, TEXT_NOOP("All %s"), Path::Right, Path::None},
    {SEL_LEFT_ONLY, TEXT_NOOP("All %s not in %s"), Path::Left, Path::Right},
    {SEL_RIGHT_ONLY, TEXT_NOOP("All %s not in %s"), Path::Right, Path::Left},
    {SEL_LEFT_NEWER, TEXT_NOOP("All %s newer than %s"), Path::Left, Path::Right},
    {SEL_RIGHT_NEWER, TEXT_NOOP("All %s newer than %s"), Path::Right, Path::Left},
    {SEL_EQUAL, TEXT_NOOP("All %s equal to %s"), Path::Right, Path::Left},
};

// The order in which OK asks the buttons; none checked means SEL_EQUAL.
constexpr USHORT kQueryOrder[] = {SEL_LEFT_NEWER, SEL_RIGHT_NEWER, SEL_DESELECT_ALL, SEL_ALL_LEFT,
                                  SEL_ALL_RIGHT,  SEL_LEFT_ONLY,   SEL_RIGHT_ONLY};

const std::string& pathOf(Path which) {
    static const std::string none;
    const AppState& s = appState();
    return which == Path::Left ? s.leftPath : which == Path::Right ? s.rightPath : none;
}

// Fills the "%s" of a format in turn. Built as a string: paths may be as long as the
// platform allows, and no text is cut.
std::string ruleText(const RuleText& rule) {
    std::string text;
    const Path fills[] = {rule.first, rule.second};
    std::size_t next = 0;
    const std::string format = translateFormat(rule.format);
    for (const char* p = format.c_str(); *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && next < 2) {
            text += visibleText(pathOf(fills[next++]));
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

MRESULT initDialog(HWND dlg) {
    WinSendDlgItemMsg(dlg, appState().selectionRule, BM_SETCHECK, MPFROMSHORT(TRUE), 0);
    for (const RuleText& rule : kRuleTexts) WinSetDlgItemText(dlg, rule.id, ruleText(rule).c_str());
    return MRFROMLONG(FALSE);
}

USHORT checkedRule(HWND dlg) {
    for (USHORT id : kQueryOrder)
        if (SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0)) == 1) return id;
    return SEL_EQUAL;
}

MRESULT command(HWND dlg, MPARAM mp1) {
    switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            appState().selectionRule = checkedRule(dlg);
            WinDismissDlg(dlg, 1);
            break;
        case DID_CANCEL: WinDismissDlg(dlg, 0); break;
        default: break;
    }
    return 0;
}

}  // namespace

MRESULT selectDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: return initDialog(hwnd);
        case WM_COMMAND: return command(hwnd, mp1);
        default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
