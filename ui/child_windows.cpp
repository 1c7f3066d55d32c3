/*
 * Fills the client window with a band of buttons and texts above a container that shows CompareRow
 * records as a table, and places them. Creation makes the windows with no size, keeps the
 * container's handle in the application state and gives the container its columns, font and
 * selection tracking. The layout then finds the same windows by id and computes their places from
 * the row heights in that state, so it needs the windows and those heights first. The columns read
 * the records by byte offset, which ties the column table to the fields of CompareRow.
 */
#include "ui/child_windows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/selection_tracking.h"
#include "core/status_texts.h"
#include "platform/accessibility.h"
#include "platform/controls.h"
#include "platform/translation.h"
#include "platform/window.h"

namespace {

constexpr ULONG kSummaryStyle = WS_VISIBLE | SS_TEXT | DT_CENTER | DT_TOP | DT_WORDBREAK;

// Has no position, because windows are created 0 by 0 and placed by id. A new entry in the table
// also needs a place() call in layoutChildWindows, or it stays without size.
struct ChildWindow {
    USHORT id;
    PCSZ className;
    ULONG style;
    PCSZ text;
};

// In the order of creation; the layout walks the same windows by id.
constexpr ChildWindow kBand[] = {
    {IDC_CHANGE_DIR, WC_BUTTON, WS_VISIBLE | BS_PUSHBUTTON, TEXT_NOOP("Change Directory")},
    {IDC_FUNCTIONS, WC_BUTTON, WS_VISIBLE | BS_PUSHBUTTON, TEXT_NOOP("Functions")},
    {IDC_SUMMARY, WC_STATIC, kSummaryStyle, " "},
    {IDC_COPY_TO_RIGHT, WC_BUTTON, WS_VISIBLE | BS_PUSHBUTTON, TEXT_NOOP("Copy --->")},
    {IDC_LEFT_FUNCTIONS, WC_BUTTON, WS_VISIBLE | BS_PUSHBUTTON, TEXT_NOOP("Functions")},
    {IDC_LEFT_INFO, WC_STATIC, kSummaryStyle, " "},
    {IDC_COPY_TO_LEFT, WC_BUTTON, WS_VISIBLE | BS_PUSHBUTTON, TEXT_NOOP("<--- Copy")},
    {IDC_RIGHT_FUNCTIONS, WC_BUTTON, WS_VISIBLE | BS_PUSHBUTTON, TEXT_NOOP("Functions")},
    {IDC_RIGHT_INFO, WC_STATIC, kSummaryStyle, " "},
};

// The type flag tells the container how to read the memory at a column's offset, so it has to
// match the type of the CompareRow field: a string pointer, a ULONG, a date or a time.
constexpr ULONG kTextData = CFA_STRING | CFA_LEFT | CFA_TOP | CFA_HORZSEPARATOR | CFA_FIREADONLY;
constexpr ULONG kSizeData = CFA_ULONG | CFA_RIGHT | CFA_TOP | CFA_HORZSEPARATOR;
constexpr ULONG kDateData = CFA_DATE | CFA_RIGHT | CFA_TOP | CFA_HORZSEPARATOR;
constexpr ULONG kTimeData = CFA_TIME | CFA_RIGHT | CFA_TOP | CFA_HORZSEPARATOR;
// Pins the combined flags. The last three share 0x40A for alignment and separator and differ in
// the type bit: 0x20000, 0x2000 and 0x4000.
static_assert(kTextData == 0x8C09 && kSizeData == 0x2040A && kDateData == 0x240A &&
              kTimeData == 0x440A);

// field is a byte offset into CompareRow. A null readAs gives the column no separate spoken name.
struct Column {
    PCSZ title;
    ULONG data;
    ULONG field;
    PCSZ readAs;  // what a screen reader calls it when it reads a row
};

// The order here is the order on screen, since each column is added at the end. Both sides use the
// same titles, and readAs tells them apart.
const Column kColumns[] = {
    {TEXT_NOOP("File"), kTextData, offsetof(CompareRow, leftName), TEXT_NOOP("Left file")},
    {TEXT_NOOP("Size"), kSizeData, offsetof(CompareRow, leftSize), TEXT_NOOP("Left size")},
    {TEXT_NOOP("Date"), kDateData, offsetof(CompareRow, leftDate), TEXT_NOOP("Left date")},
    {TEXT_NOOP("Time"), kTimeData, offsetof(CompareRow, leftTime), TEXT_NOOP("Left time")},
    {TEXT_NOOP(">>"), kTextData, offsetof(CompareRow, marker), nullptr},
    {TEXT_NOOP("File"), kTextData, offsetof(CompareRow, rightName), TEXT_NOOP("Right file")},
    {TEXT_NOOP("Size"), kSizeData, offsetof(CompareRow, rightSize), TEXT_NOOP("Right size")},
    {TEXT_NOOP("Date"), kDateData, offsetof(CompareRow, rightDate), TEXT_NOOP("Right date")},
    {TEXT_NOOP("Time"), kTimeData, offsetof(CompareRow, rightTime), TEXT_NOOP("Right time")},
};

// Needs an existing container and reads the font from the settings, which must hold their values
// by then.
void setUpDetailsView(HWND container) {
    CNRINFO info{};
    info.cb = sizeof(info);
    info.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES;
    // CMA_FLWINDOWATTR names the one field to take over, so the zeros in the rest of info change
    // nothing.
    WinSendMsg(container, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR));

    const Settings& settings = appState().settings;
    const FATTRS& attrs = settings.fontAttrs;
    // strnlen stops at the end of the array, so a face name that fills it without a terminator is
    // not read past.
    const std::string face(attrs.szFacename, strnlen(attrs.szFacename, sizeof attrs.szFacename));
    // The form is size, dot, face: size 10 and face Helv give "10.Helv", passed below with a
    // length of 8 to count the terminator.
    std::string font = std::to_string(int(SHORT(settings.pointSize))) + "." + face;
    WinSetPresParam(container, PP_FONTNAMESIZE, ULONG(font.size() + 1), font.data());

    // Static because the columns keep pointers to these cues after this function has returned.
    static const FIELDCUE leftLink{offsetof(CompareRow, leftIsLink), kLinkCue};
    static const FIELDCUE rightLink{offsetof(CompareRow, rightIsLink), kLinkCue};
    for (const Column& column : kColumns) {
        // A column that could not be allocated is left out, and the loop goes on with the next.
        FIELDINFO* field =
            addDetailColumn(container, column.title, CFA_CENTER, column.data, column.field);
        if (field && column.readAs) setAccessibleFieldName(container, field, column.readAs);
        // The offset picks out the name column of each side. The cast only fits the pointer to
        // pUserData; the cue is const and must not be written through it.
        if (field && column.field == offsetof(CompareRow, leftName))
            field->pUserData = const_cast<FIELDCUE*>(&leftLink);
        if (field && column.field == offsetof(CompareRow, rightName))
            field->pUserData = const_cast<FIELDCUE*>(&rightLink);
    }

    installSelectionTracking(container, 0, 0);
}

}  // namespace

// Gets one column descriptor from the container, fills it and appends it. Returns null if none
// could be allocated. The container owns the descriptor, and the title is kept as a pointer, so
// its text must live as long as the column.
FIELDINFO* addDetailColumn(HWND container, PCSZ title, ULONG titleAttributes, ULONG dataAttributes,
                           ULONG offStruct) {
    auto* field =
        PVOIDFROMMR<FIELDINFO>(WinSendMsg(container, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(1), 0));
    if (!field) return nullptr;
    field->cb = 32;
    field->flData = dataAttributes;
    field->flTitle = titleAttributes;
    field->pTitleData = const_cast<char*>(title);
    field->offStruct = offStruct;

    FIELDINFOINSERT insert{};
    insert.cb = 16;
    insert.pFieldInfoOrder = fieldOrder(CMA_END);
    // Insertion does not redraw the view, so a caller that adds a column to a container already on
    // screen has to invalidate it itself.
    insert.fInvalidateFieldInfo = FALSE;
    insert.cFieldInfoInsert = 1;
    WinSendMsg(container, CM_INSERTDETAILFIELDINFO, MPFROMP(field), MPFROMP(&insert));
    return field;
}

void createChildWindows(HWND client) {
    for (const ChildWindow& w : kBand)
        WinCreateWindow(client, w.className, w.text, w.style, 0, 0, 0, 0, client, HWND_TOP, w.id,
                        nullptr, nullptr);
    // The three buttons all show "Functions": a screen reader tells the sides apart.
    setAccessibleName(WinWindowFromID(client, IDC_LEFT_FUNCTIONS), TEXT_NOOP("Left functions"));
    setAccessibleName(WinWindowFromID(client, IDC_RIGHT_FUNCTIONS), TEXT_NOOP("Right functions"));

    // The view stays hidden until the first layout has given it its place.
    const HWND container =
        WinCreateWindow(client, WC_CONTAINER, nullptr, CCS_MULTIPLESEL | CCS_MINIRECORDCORE, 0, 0,
                        0, 0, client, HWND_TOP, IDC_CONTAINER, nullptr, nullptr);
    // Stored even if the creation failed; the handle is then null and the steps below are skipped.
    appState().hwndContainer = container;
    if (container) setAccessibleName(container, TEXT_NOOP("Files"));
    if (container) setUpDetailsView(container);
}

// The origin is the bottom left corner, so the rows are counted down from cy. With cx 900, cy 600,
// cyRow 30, cyMenu 20 and 3 summary lines, the columns are 300 wide, the button rows start at 570
// and 540, and the texts at 480 with height 60.
void layoutChildWindows(HWND client, LONG cx, LONG cy) {
    AppState& s = appState();
    // SWP_SHOW is what first makes the container visible. Without SWP_ZORDER the HWND_TOP passed
    // below leaves the stacking order as it is.
    constexpr ULONG kPlace = SWP_MOVE | SWP_SIZE | SWP_SHOW;
    const auto place = [&](USHORT id, LONG x, LONG y, LONG width, LONG height) {
        WinSetWindowPos(WinWindowFromID(client, id), HWND_TOP, x, y, width, height, kPlace);
    };

    // A client lower than the band leaves the view no room rather than a negative height.
    place(IDC_CONTAINER, 0, 0, cx, std::max<LONG>(0, cy - s.cyTopBand));

    // The division drops the remainder: a width of 1000 gives columns of 333 and leaves one pixel
    // free at the right edge.
    const LONG w = cx / 3;
    s.cxColumn = w;
    const LONG buttonRow = cy - s.cyRow;
    const LONG functionsRow = cy - 2 * s.cyRow;
    const LONG summaryRow = cy - 2 * s.cyRow - s.summaryLines * s.cyMenu;
    const LONG summaryHeight = s.summaryLines * s.cyMenu;

    place(IDC_CHANGE_DIR, w, buttonRow, w, s.cyRow);
    place(IDC_FUNCTIONS, w, functionsRow, w, s.cyRow);
    place(IDC_SUMMARY, w, summaryRow, w, summaryHeight);
    place(IDC_COPY_TO_RIGHT, 0, buttonRow, w, s.cyRow);
    place(IDC_LEFT_FUNCTIONS, 0, functionsRow, w, s.cyRow);
    place(IDC_LEFT_INFO, 0, summaryRow, w, summaryHeight);
    place(IDC_COPY_TO_LEFT, 2 * w, buttonRow, w, s.cyRow);
    place(IDC_RIGHT_FUNCTIONS, 2 * w, functionsRow, w, s.cyRow);
    place(IDC_RIGHT_INFO, 2 * w, summaryRow, w, summaryHeight);
}
