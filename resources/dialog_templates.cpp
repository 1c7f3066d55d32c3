// The program's dialog templates. Positions and sizes are in dialog units: x and y of
// the lower left corner counted from the dialog's lower left corner, then width and
// height. The order of the items is the tab order.
#include "core/app_state.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/resources.h"
#include "platform/translation.h"
#include "resources/program_resources.h"
#include "resources/resource_parts.h"

namespace {

constexpr ULONG kNoId = 0xFFFF;
constexpr ULONG kGroupBox = WS_VISIBLE | SS_GROUPBOX;
constexpr ULONG kText = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP;
constexpr ULONG kPushButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr ULONG kDefaultButton = kPushButton | BS_DEFAULT;
constexpr ULONG kRadioButton = WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;
constexpr ULONG kCheckBox = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr ULONG kListBox = WS_VISIBLE | WS_TABSTOP;
constexpr ULONG kEntryField = WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_MARGIN | ES_AUTOSCROLL;
constexpr ULONG kPathField = kEntryField | ES_COMPLETEDIRECTORIES;

// ---- 1000: Select Directories ---------------------------------------------------------

const DialogItemTemplate kSelectDirectoriesItems[] = {
    {WC_STATIC, kNoId, TEXT_NOOP("File Mask"), kGroupBox, 6, 153, 108, 28},
    {WC_ENTRYFIELD, IDC_FILE_MASK, "", kEntryField, 14, 161, 92, 8},
    {WC_STATIC, kNoId, TEXT_NOOP("File Match Screening"), kGroupBox, 120, 141, 162, 40},
    {WC_BUTTON, IDC_SHOW_ALL, TEXT_NOOP("Show ~all"), kRadioButton, 126, 162, 111, 10},
    {WC_BUTTON, IDC_SHOW_MISMATCHES, TEXT_NOOP("Show all ~mismatches"), kRadioButton, 126, 153, 111,
     10},
    {WC_BUTTON, IDC_SHOW_COMMON_MISMATCHES, TEXT_NOOP("Show all ~common mismatches"), kRadioButton,
     126, 144, 144, 10},
    {WC_BUTTON, IDC_COMPARE_BY_SIZE, TEXT_NOOP("Compare by si~ze"),
     WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 6, 141, 90, 10},
    {WC_STATIC, kNoId, TEXT_NOOP("Compare Directories"), kGroupBox, 6, 21, 276, 117},
    {WC_LISTBOX, IDC_LEFT_DRIVES, nullptr, kListBox, 12, 27, 27, 93, nullptr, -1, nullptr,
     TEXT_NOOP("Left drives")},
    {WC_LISTBOX, IDC_LEFT_DIRS, nullptr, kListBox, 45, 27, 93, 90, nullptr, -1, nullptr,
     TEXT_NOOP("Left directories")},
    {WC_LISTBOX, IDC_RIGHT_DRIVES, nullptr, kListBox, 147, 27, 27, 90, nullptr, -1, nullptr,
     TEXT_NOOP("Right drives")},
    {WC_LISTBOX, IDC_RIGHT_DIRS, nullptr, kListBox, 180, 27, 93, 90, nullptr, -1, nullptr,
     TEXT_NOOP("Right directories")},
    {WC_BUTTON, DID_OK, TEXT_NOOP("OK"), kDefaultButton, 3, 3, 40, 14},
    {WC_BUTTON, DID_CANCEL, TEXT_NOOP("Cancel"), kPushButton, 48, 3, 40, 14},
    // Beside OK and Cancel, where the band below the directory lists has room; last in
    // the tab order, so that the keys to the lists stay as they were. Its letter is O:
    // C belongs to "Show all ~common mismatches".
    {WC_BUTTON, IDC_COMPARE_CONTENTS, TEXT_NOOP("Compare c~ontents"), kCheckBox, 100, 5, 90, 10},
    {WC_BUTTON, IDC_EXACT_TIMES, TEXT_NOOP("Exact ~times"), kCheckBox, 196, 5, 80, 10},
    // The paths are entry fields, so that a path may be typed or pasted as well as
    // browsed; they come after the rest in the tab order too.
    {WC_ENTRYFIELD, IDC_LEFT_PATH, "", kPathField, 12, 120, 126, 8, nullptr, -1, nullptr,
     TEXT_NOOP("Left path")},
    {WC_ENTRYFIELD, IDC_RIGHT_PATH, "", kPathField, 147, 120, 126, 8, nullptr, -1, nullptr,
     TEXT_NOOP("Right path")},
    // The pairs compared last, in a band above the rest that made the dialog 44 units
    // taller; last in the tab order for the same reason as the check boxes.
    {WC_STATIC, kNoId, TEXT_NOOP("~Recent pairs"), kText, 6, 219, 100, 8},
    {WC_LISTBOX, IDC_RECENT_PAIRS, nullptr, kListBox, 6, 185, 276, 33, nullptr, -1, nullptr,
     TEXT_NOOP("Recent pairs")},
    // Whole trees, hidden names and exclusions, in a band above the recent pairs that
    // made the dialog 24 units taller; last in the tab order for the same reason.
    {WC_BUTTON, IDC_INCLUDE_SUBDIRECTORIES, TEXT_NOOP("Include ~subdirectories"), kCheckBox, 6, 241,
     114, 10},
    {WC_BUTTON, IDC_SHOW_HIDDEN, TEXT_NOOP("Show ~hidden files"), kCheckBox, 126, 241, 114, 10},
    {WC_STATIC, kNoId, TEXT_NOOP("E~xclude"), kText, 6, 230, 40, 8},
    {WC_ENTRYFIELD, IDC_EXCLUDE, "", kEntryField, 48, 230, 234, 8, nullptr, -1, nullptr,
     TEXT_NOOP("Exclude")},
};

const DialogTemplate kSelectDirectories{IDD_SELECT_DIRECTORIES,
                                        TEXT_NOOP("Select Directories"),
                                        FS_DLGBORDER,
                                        FCF_TITLEBAR | FCF_SYSMENU,
                                        12,
                                        -48,
                                        288,
                                        254,
                                        kSelectDirectoriesItems};

// ---- 1100: Select -------------------------------------------------------------------------
// The rule texts are replaced with the two directories when the dialog opens.

const DialogItemTemplate kSelectItems[] = {
    {WC_BUTTON, DID_OK, TEXT_NOOP("OK"), kDefaultButton, 73, 2, 52, 13},
    {WC_BUTTON, DID_CANCEL, TEXT_NOOP("Cancel"), kPushButton, 163, 2, 38, 13},
    {WC_BUTTON, SEL_DESELECT_ALL, TEXT_NOOP("Deselect all"), kRadioButton | WS_GROUP, 3, 18, 212,
     10},
    {WC_BUTTON, SEL_RIGHT_NEWER, TEXT_NOOP("All TARGET newer than SOURCE"), kRadioButton, 3, 39,
     260, 10},
    {WC_BUTTON, SEL_LEFT_NEWER, TEXT_NOOP("All SOURCE newer than TARGET"), kRadioButton, 3, 48, 260,
     10},
    {WC_BUTTON, SEL_RIGHT_ONLY, TEXT_NOOP("All TARGET not in SOURCE"), kRadioButton, 3, 60, 260,
     10},
    {WC_BUTTON, SEL_LEFT_ONLY, TEXT_NOOP("All SOURCE not in TARGET"), kRadioButton, 3, 69, 260, 10},
    {WC_BUTTON, SEL_ALL_LEFT, TEXT_NOOP("All SOURCE"), kRadioButton, 3, 90, 260, 10},
    {WC_BUTTON, SEL_ALL_RIGHT, TEXT_NOOP("All TARGET"), kRadioButton, 3, 81, 260, 10},
    {WC_BUTTON, SEL_EQUAL, TEXT_NOOP("All SOURCE equal to TARGET"), kRadioButton, 3, 27, 212, 10},
};

const DialogTemplate kSelect{
    IDD_SELECT, TEXT_NOOP("Select"), WS_VISIBLE | FS_DLGBORDER, FCF_TITLEBAR, 57, 39, 266,
    105,        kSelectItems};

// ---- 1200: progress dialog ----------------------------------------------------------------
// Its title, label lines and button text are set at run time.

const SLDCDATA kProgressScale{sizeof(SLDCDATA), 100, 0, 0, 0};

const DialogItemTemplate kProgressItems[] = {
    {WC_BUTTON, DID_OK, TEXT_NOOP("OK"), kDefaultButton, 6, 6, 38, 13},
    {WC_BUTTON, DID_CANCEL, TEXT_NOOP("Cancel"), kPushButton, 54, 6, 38, 13},
    {WC_LISTBOX, IDC_PROGRESS_FILES, nullptr, kListBox, 3, 54, 165, 61, nullptr, -1, nullptr,
     TEXT_NOOP("Files")},
    {WC_STATIC, IDC_PROGRESS_FILE_NAME, ".", WS_VISIBLE | SS_TEXT | DT_CENTER | DT_TOP, 3, 24, 168,
     8},
    {WC_SLIDER, IDC_PROGRESS_SLIDER, nullptr,
     WS_VISIBLE | SLS_HORIZONTAL | SLS_BOTTOM | SLS_READONLY | SLS_RIBBONSTRIP | SLS_HOMELEFT, 9,
     39, 159, 9, nullptr, -1, &kProgressScale, TEXT_NOOP("Progress")},
    {WC_STATIC, IDC_PROGRESS_LINE4, "Text", kText, 3, 114, 168, 8},
    {WC_STATIC, IDC_PROGRESS_LINE3, "Text", kText, 3, 123, 168, 8},
    {WC_STATIC, IDC_PROGRESS_LINE2, "Text", kText, 3, 132, 168, 8},
    {WC_STATIC, IDC_PROGRESS_LINE1, "Text", kText, 3, 141, 168, 8},
};

const DialogTemplate kProgress{
    IDD_PROGRESS,
    TEXT_NOOP("Copy"),
    WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER | FS_NOBYTEALIGN,
    FCF_TITLEBAR,
    69,
    -3,
    174,
    153,
    kProgressItems};

// ---- 1300 and 1390: function pop-ups ----------------------------------------------------
// Their procedures place the pop-up and every button in pixels when they open.

constexpr ULONG kPopupStyle = WS_CLIPSIBLINGS | WS_SAVEBITS | FS_NOBYTEALIGN | FS_MOUSEALIGN;

const DialogItemTemplate kSideFunctionsItems[] = {
    {WC_BUTTON, IDC_POP_OPEN, TEXT_NOOP("~Open"), kDefaultButton, 0, 0, 0, 0},
    {WC_BUTTON, IDC_POP_EDIT, TEXT_NOOP("~Edit"), kPushButton, 0, 0, 0, 0},
    {WC_BUTTON, IDC_POP_MOVE, TEXT_NOOP("~Move"), kPushButton, 0, 0, 0, 0},
    {WC_BUTTON, IDC_POP_DELETE, TEXT_NOOP("~Delete"), kPushButton, 0, 0, 0, 0},
    {WC_BUTTON, IDC_POP_PROTECT, TEXT_NOOP("~Protect"), kPushButton, 0, 0, 0, 0},
    {WC_BUTTON, IDC_POP_UNPROTECT, TEXT_NOOP("~Unprotect"), kPushButton, 0, 0, 0, 0},
    {WC_BUTTON, DID_CANCEL, TEXT_NOOP("Cancel"), kPushButton, 0, 0, 0, 0},
};

const DialogTemplate kSideFunctions{
    IDD_SIDE_FUNCTIONS, TEXT_NOOP("Functions"), kPopupStyle, 0, 0, 0, 0, 0, kSideFunctionsItems};

// The main window takes Alt+C and Alt+F before a pop-up sees them, so Compare and
// Configure have letters of their own.
const DialogItemTemplate kCentreFunctionsItems[] = {
    {WC_BUTTON, IDC_SELECT, TEXT_NOOP("~Select"), kDefaultButton, 0, 0, 0, 0},
    {WC_BUTTON, IDC_COMPARE, TEXT_NOOP("C~ompare"), kPushButton, 0, 0, 0, 0},
    {WC_BUTTON, IDC_CONFIGURE, TEXT_NOOP("Co~nfigure"), kPushButton, 0, 0, 0, 0},
    {WC_BUTTON, IDC_HELP, TEXT_NOOP("~Help"), kPushButton, 0, 0, 0, 0},
    {WC_BUTTON, IDC_ABOUT, TEXT_NOOP("~About"), kPushButton, 0, 0, 0, 0},
    {WC_BUTTON, DID_CANCEL, TEXT_NOOP("Cancel"), kPushButton, 0, 0, 0, 0},
};

const DialogTemplate kCentreFunctions{
    IDD_CENTRE_FUNCTIONS, TEXT_NOOP("Functions"), kPopupStyle, 0, 0, 0, 0, 0,
    kCentreFunctionsItems};

// ---- 1400: About ----------------------------------------------------------------------------

constexpr LONG kGrey = 0x9D9D9D;
// Zero is a real colour here, so it cannot stand for "no colour given"; the slider in
// kProgressItems passes -1 instead.
constexpr LONG kBlack = 0x000000;
// The colours are written 0xRRGGBB, with blue in the lowest byte.
constexpr LONG kBlue = 0x0000FF;
// DT_VCENTER centres a line within the item's height, so changing a height also moves the text by
// half the difference.
constexpr ULONG kCentredText = WS_VISIBLE | WS_GROUP | SS_TEXT | DT_CENTER | DT_VCENTER;

const DialogItemTemplate kAboutItems[] = {
    {WC_STATIC, IDC_ABOUT_ICON, "#256", WS_VISIBLE | WS_GROUP | SS_ICON, 12, 132, 22, 16},
    {WC_STATIC, IDC_ABOUT_NAME, "Folvex", kCentredText, 42, 132, 219, 18, "24.Helv", kGrey},
    {WC_STATIC, IDC_ABOUT_VERSION, TEXT_NOOP("Version %s - free to use, with no warranty"),
     WS_VISIBLE | WS_GROUP | SS_TEXT | DT_RIGHT | DT_VCENTER, 45, 108, 204, 12, "8.Tms Rmn",
     kBlack},
    {WC_STATIC, IDC_ABOUT_TEXT, "", WS_VISIBLE | WS_GROUP | SS_GROUPBOX, 42, 39, 207, 69},
    {WC_STATIC, IDC_ABOUT_TEXT, TEXT_NOOP("The Folvex Project"), kCentredText, 45, 87, 201, 15,
     "18.Tms Rmn", kBlue},
    {WC_STATIC, IDC_ABOUT_TEXT, TEXT_NOOP("Two directories side by side:"), kCentredText, 45, 72,
     201, 12, "10.Tms Rmn", kBlack},
    {WC_STATIC, IDC_ABOUT_TEXT, TEXT_NOOP("compare them, pick files by rule,"), kCentredText, 45,
     63, 201, 12, "10.Tms Rmn", kBlack},
    {WC_STATIC, IDC_ABOUT_TEXT, TEXT_NOOP("copy, move, delete and protect."), kCentredText, 45, 54,
     201, 12, "10.Tms Rmn", kBlack},
    {WC_STATIC, IDC_ABOUT_TEXT, TEXT_NOOP("Press F1 in the main window for help."), kCentredText,
     45, 42, 201, 12, "10.Tms Rmn", kBlack},
    {WC_BUTTON, DID_OK, TEXT_NOOP("OK"), kDefaultButton, 127, 12, 40, 15},
};

const DialogTemplate kAbout{IDD_ABOUT,
                            TEXT_NOOP("Product Information"),
                            WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER,
                            FCF_TITLEBAR | FCF_SYSMENU,
                            9,
                            -27,
                            297,
                            159,
                            kAboutItems};

// ---- 1500: Configuration --------------------------------------------------------------------

// The trash check box came later: the band it sits in lifts the rest by 12 units. The
// line that says what Compare uses makes the Compare group 10 units taller.
const DialogItemTemplate kConfigurationItems[] = {
    {WC_STATIC, IDC_CONFIG_GROUP, TEXT_NOOP("Editor"), kGroupBox, 3, 79, 150, 28},
    {WC_ENTRYFIELD, IDC_EDITOR_PROGRAM, "", kEntryField, 8, 87, 140, 8},
    {WC_STATIC, IDC_CONFIG_GROUP, TEXT_NOOP("Compare"), kGroupBox, 3, 36, 150, 38},
    {WC_ENTRYFIELD, IDC_COMPARE_PROGRAM, "", kEntryField, 8, 54, 140, 8},
    {WC_STATIC, IDC_COMPARE_USES, "", kText, 8, 40, 140, 8},
    {WC_BUTTON, IDC_DELETE_TO_TRASH, TEXT_NOOP("Delete to ~trash"),
     WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 6, 21, 144, 10},
    {WC_BUTTON, DID_OK, TEXT_NOOP("OK"), kDefaultButton, 3, 3, 40, 14},
    {WC_BUTTON, DID_CANCEL, TEXT_NOOP("Cancel"), kPushButton, 48, 3, 40, 14},
    {WC_BUTTON, IDC_FONT_BUTTON, TEXT_NOOP("Font..."), kPushButton, 90, 3, 63, 14},
};

const DialogTemplate kConfiguration{IDD_CONFIGURATION,
                                    TEXT_NOOP("Configuration"),
                                    WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER,
                                    FCF_TITLEBAR | FCF_SYSMENU,
                                    48,
                                    -3,
                                    156,
                                    115,
                                    kConfigurationItems};

}  // namespace

// Has no guard against a second call; registerProgramResources, which calls it, keeps that to one.
void registerDialogTemplates() {
    // A new template must be added to this list, or its id stays unknown to the window system. The
    // list holds pointers so that the loop does not copy the templates.
    for (const DialogTemplate* t : {&kSelectDirectories, &kSelect, &kProgress, &kSideFunctions,
                                    &kCentreFunctions, &kAbout, &kConfiguration})
        registerDialogTemplate(*t);
}
