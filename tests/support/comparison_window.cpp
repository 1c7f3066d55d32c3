/*
 * Builds a small main window and answers its messages the way these tests need.
 * createComparisonWindow fills in missing measures, creates the frame and the client, then the
 * controls and columns, and only then sizes the client, whose WM_SIZE places the children. After
 * that clientProc passes commands to a log and an optional handler, container notifications to the
 * selection update, and draw requests to the blank-cell rule. The handles and measures live in the
 * one AppState, so a second window replaces the handles of the first there.
 */
#include "tests/support/comparison_window.h"

#include <algorithm>
#include <cstddef>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/selection_tracking.h"
#include "core/shared_boxes.h"
#include "core/status_texts.h"
#include "platform/controls.h"
#include "platform/window.h"

namespace {

constexpr const char* kFrameClass = "FolvexTestFrame";
constexpr const char* kClientClass = "FolvexTestClient";
constexpr ULONG kStaticStyle = WS_VISIBLE | SS_TEXT | DT_CENTER | DT_WORDBREAK;

// The log outlives destroyComparisonWindow; the next createComparisonWindow empties it.
std::vector<USHORT> gCommands;
std::function<void(USHORT)> gCommandHandler;

void enableCopyButtons(HWND client, BOOL enable) {
    for (USHORT id : {IDC_COPY_TO_RIGHT, IDC_LEFT_FUNCTIONS, IDC_COPY_TO_LEFT, IDC_RIGHT_FUNCTIONS})
        WinEnableWindow(WinWindowFromID(client, id), enable);
}

// copyButtonsEnabled remembers the last state sent, so the four buttons get a message only when
// the selection changes between empty and not empty. Selecting a first row enables them, a second
// row sends nothing, and deselecting the last one disables them.
void onSelectionChanged(HWND client, MPARAM mp1, MPARAM mp2) {
    AppState& s = appState();
    // A notification that onEmphasisNotify turns down ends here, before the buttons or the title
    // are touched.
    if (!onEmphasisNotify(s.hwndContainer, mp1, mp2)) return;
    const bool anySelected = querySelectedRecord(s.hwndContainer, nullptr) != nullptr;
    if (anySelected && !s.copyButtonsEnabled) {
        enableCopyButtons(client, TRUE);
        s.copyButtonsEnabled = 1;
    } else if (!anySelected && s.copyButtonsEnabled) {
        enableCopyButtons(client, FALSE);
        s.copyButtonsEnabled = 0;
    }
    if (isTitleRefreshOn(s.hwndContainer)) updateTitle();
}

void onCommand(USHORT command) {
    // The id is logged before the handler runs, so a handler that looks at receivedCommands()
    // already finds its own command at the end.
    gCommands.push_back(command);
    if (gCommandHandler) gCommandHandler(command);
}

// TRUE (the cell stays blank) for the cells of a side that has no file.
MRESULT answerCell(MPARAM mp2) {
    const auto* item = PVOIDFROMMP<OWNERITEM>(mp2);
    // For a container, hItem points to a CNRDRAWITEMINFO that names the record and the column
    // being drawn. With any of these pointers null the answer is FALSE, which leaves the drawing
    // to the container.
    const auto* info = item ? reinterpret_cast<const CNRDRAWITEMINFO*>(item->hItem) : nullptr;
    if (!info || !info->pRecord || !info->pFieldInfo) return FALSE;
    const auto* row = reinterpret_cast<const CompareRow*>(info->pRecord);
    const ULONG offset = info->pFieldInfo->offStruct;
    // The column's offset tells its side: from leftName up to marker is left, from rightName on is
    // right, and the marker between them belongs to neither. This holds only while CompareRow
    // keeps its members in that order. For example, the leftSize column of a row with a null
    // leftName gives TRUE, so no size of 0 is drawn for a missing file.
    if (offset >= offsetof(CompareRow, leftName) && offset < offsetof(CompareRow, marker))
        return row->leftName ? FALSE : TRUE;
    if (offset >= offsetof(CompareRow, rightName)) return row->rightName ? FALSE : TRUE;
    return FALSE;
}

MRESULT clientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_COMMAND: onCommand(SHORT1FROMMP(mp1)); return 0;
        case WM_CONTROL:
            // Notifications of the other controls are swallowed without effect.
            if (SHORT1FROMMP(mp1) == IDC_CONTAINER) onSelectionChanged(hwnd, mp1, mp2);
            return 0;
        case WM_DRAWITEM: return answerCell(mp2);
        case WM_SIZE:
            layoutComparisonChildren(hwnd, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
            return 0;
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND createChild(HWND client, PCSZ cls, PCSZ text, ULONG style, USHORT id) {
    // The client is both parent and owner, so the child's WM_COMMAND and WM_CONTROL messages
    // arrive in clientProc. Position and size stay zero until layoutComparisonChildren sets them.
    return WinCreateWindow(client, cls, text, style, 0, 0, 0, 0, client, HWND_TOP, id, nullptr,
                           nullptr);
}

void place(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy) {
    WinSetWindowPos(hwnd, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
}

}  // namespace

// Appends one column at the right end and returns its FIELDINFO, or null when the container cannot
// allocate one. The field is given the title's pointer and not a copy, so pass a text that lives
// as long as the column, such as a literal.
FIELDINFO* addComparisonColumn(HWND container, PCSZ title, ULONG titleAttributes,
                               ULONG dataAttributes, ULONG offset) {
    auto* field =
        PVOIDFROMMR<FIELDINFO>(WinSendMsg(container, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(1), 0));
    if (!field) return nullptr;
    field->flData = dataAttributes;
    field->flTitle = titleAttributes;
    field->pTitleData = const_cast<char*>(title);
    field->offStruct = offset;
    FIELDINFOINSERT insert{};
    insert.cb = sizeof(FIELDINFOINSERT);
    insert.pFieldInfoOrder = fieldOrder(CMA_END);
    insert.fInvalidateFieldInfo = FALSE;
    insert.cFieldInfoInsert = 1;
    WinSendMsg(container, CM_INSERTDETAILFIELDINFO, MPFROMP(field), MPFROMP(&insert));
    return field;
}

// The ids given here are what layoutComparisonChildren and enableCopyButtons use to find the
// controls again, so a new control in the band needs an entry in the layout table too.
void createComparisonChildren(HWND client) {
    AppState& s = appState();
    createChild(client, WC_BUTTON, "Change Directory", WS_VISIBLE, IDC_CHANGE_DIR);
    createChild(client, WC_BUTTON, "Functions", WS_VISIBLE, IDC_FUNCTIONS);
    createChild(client, WC_STATIC, " ", kStaticStyle, IDC_SUMMARY);
    createChild(client, WC_BUTTON, "Copy --->", WS_VISIBLE, IDC_COPY_TO_RIGHT);
    createChild(client, WC_BUTTON, "Functions", WS_VISIBLE, IDC_LEFT_FUNCTIONS);
    createChild(client, WC_STATIC, " ", kStaticStyle, IDC_LEFT_INFO);
    createChild(client, WC_BUTTON, "<--- Copy", WS_VISIBLE, IDC_COPY_TO_LEFT);
    createChild(client, WC_BUTTON, "Functions", WS_VISIBLE, IDC_RIGHT_FUNCTIONS);
    createChild(client, WC_STATIC, " ", kStaticStyle, IDC_RIGHT_INFO);
    const HWND container = createChild(client, WC_CONTAINER, nullptr,
                                       CCS_MULTIPLESEL | CCS_MINIRECORDCORE, IDC_CONTAINER);
    // Stored at once, because onSelectionChanged and createComparisonWindow take the container's
    // handle from the AppState.
    s.hwndContainer = container;

    CNRINFO info{};
    info.cb = sizeof(CNRINFO);
    info.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES;
    WinSendMsg(container, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR));

    // CFA_FIREADONLY keeps the names and the marker from being edited in place.
    constexpr ULONG kText = CFA_STRING | CFA_LEFT | CFA_TOP | CFA_HORZSEPARATOR | CFA_FIREADONLY;
    constexpr ULONG kSize = CFA_ULONG | CFA_RIGHT | CFA_TOP | CFA_HORZSEPARATOR;
    constexpr ULONG kDate = CFA_DATE | CFA_RIGHT | CFA_TOP | CFA_HORZSEPARATOR;
    constexpr ULONG kTime = CFA_TIME | CFA_RIGHT | CFA_TOP | CFA_HORZSEPARATOR;
    struct Column {
        PCSZ title;
        ULONG data;
        std::size_t offset;
    };
    // The offsets point into CompareRow, so the container reads the cells straight from the
    // records. The flag in each entry must match the member's type, and answerCell tests the same
    // offsets.
    const Column columns[] = {
        {"File", kText, offsetof(CompareRow, leftName)},
        {"Size", kSize, offsetof(CompareRow, leftSize)},
        {"Date", kDate, offsetof(CompareRow, leftDate)},
        {"Time", kTime, offsetof(CompareRow, leftTime)},
        {">>", kText, offsetof(CompareRow, marker)},
        {"File", kText, offsetof(CompareRow, rightName)},
        {"Size", kSize, offsetof(CompareRow, rightSize)},
        {"Date", kDate, offsetof(CompareRow, rightDate)},
        {"Time", kTime, offsetof(CompareRow, rightTime)},
    };
    // Each column goes in at the end, so the table's order is the order on the screen.
    for (const Column& c : columns)
        addComparisonColumn(container, c.title, CFA_CENTER, c.data, ULONG(c.offset));
    installSelectionTracking(container, 0, 0);
}

// Coordinates start at the bottom left, so the band hangs from cy downwards and the container
// fills the space from 0 up to it. With cy 600, cyRow 28, cyMenu 18 and three summary lines, the
// button rows lie at y 572 and 544, the texts at 490 with height 54, and the container is 600 -
// 110 = 490 high.
void layoutComparisonChildren(HWND client, LONG cx, LONG cy) {
    AppState& s = appState();
    const LONG row = s.cyRow, menu = s.cyMenu;
    place(WinWindowFromID(client, IDC_CONTAINER), 0, 0, cx, std::max<LONG>(0, cy - s.cyTopBand));
    // Whole pixels only: 961 gives three columns of 320 and leaves one pixel free at the right.
    const LONG w = cx / 3;
    s.cxColumn = w;
    const struct {
        USHORT id;
        LONG column;
        LONG y;
        LONG height;
    } band[] = {
        {IDC_CHANGE_DIR, 1, cy - row, row},
        {IDC_FUNCTIONS, 1, cy - 2 * row, row},
        {IDC_SUMMARY, 1, cy - 2 * row - s.summaryLines * menu, s.summaryLines * menu},
        {IDC_COPY_TO_RIGHT, 0, cy - row, row},
        {IDC_LEFT_FUNCTIONS, 0, cy - 2 * row, row},
        {IDC_LEFT_INFO, 0, cy - 2 * row - s.summaryLines * menu, s.summaryLines * menu},
        {IDC_COPY_TO_LEFT, 2, cy - row, row},
        {IDC_RIGHT_FUNCTIONS, 2, cy - 2 * row, row},
        {IDC_RIGHT_INFO, 2, cy - 2 * row - s.summaryLines * menu, s.summaryLines * menu},
    };
    for (const auto& b : band) place(WinWindowFromID(client, b.id), b.column * w, b.y, w, b.height);
}

ComparisonWindow createComparisonWindow(LONG cx, LONG cy) {
    AppState& s = appState();
    WinRegisterClass(0, kFrameClass, frameProc, 0, 0);
    WinRegisterClass(0, kClientClass, clientProc, 0, 0);
    // Measures already in the AppState are kept. The band height is worked out after them and
    // before the client is sized, because the layout subtracts it.
    if (!s.cyRow) s.cyRow = 28;
    if (!s.cyMenu) s.cyMenu = 18;
    s.cyTopBand = 2 * s.cyRow + s.summaryLines * s.cyMenu;
    if (!s.ptrArrow) s.ptrArrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
    if (!s.ptrWait) s.ptrWait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    // Each window starts with an empty log and no handler, so call setCommandHandler after this
    // function.
    gCommands.clear();
    gCommandHandler = nullptr;

    ComparisonWindow window;
    window.frame = WinCreateWindow(HWND_DESKTOP, kFrameClass, kProgramTitle, 0, 0, 0, cx, cy,
                                   nullptr, HWND_TOP, 0, nullptr, nullptr);
    window.client = WinCreateWindow(window.frame, kClientClass, "", WS_VISIBLE, 0, 0, 0, 0,
                                    window.frame, HWND_TOP, 0x8008, nullptr, nullptr);
    s.hwndFrame = window.frame;
    s.hwndClient = window.client;
    createComparisonChildren(window.client);
    window.container = s.hwndContainer;
    // Sized only now that the children exist: the layout looks them up by id, and an earlier
    // WM_SIZE would find none to place.
    WinSetWindowPos(window.client, HWND_TOP, 0, 0, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinShowWindow(window.frame, TRUE);
    return window;
}

// The rows must go while the container still exists; destroying the frame then takes the client
// and all its children with it.
void destroyComparisonWindow(ComparisonWindow* window) {
    // The rows own their texts; the container frees only the records.
    if (WinIsWindow(0, window->container)) clearRows(window->container);
    if (window->frame) WinDestroyWindow(window->frame);
    AppState& s = appState();
    s.hwndFrame = s.hwndClient = s.hwndContainer = nullptr;
    *window = ComparisonWindow{};
}

// This is the live list and not a copy, so a test can clear it between steps.
std::vector<USHORT>& receivedCommands() {
    return gCommands;
}

void setCommandHandler(std::function<void(USHORT)> handler) {
    gCommandHandler = std::move(handler);
}
