// The band of nine controls and the details view: what is created, the view's columns
// and font, and where the layout puts every window.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/selection_tracking.h"
#include "platform/container.h"
#include "platform/controls.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "ui/child_windows.h"
#include "ui/startup.h"

namespace {

constexpr PCSZ kTestClient = "FolvexChildWindowsTest";

// Leaves every message to the default procedure and does no layout of its own, so the tests decide
// when layoutChildWindows runs.
MRESULT testClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A window's position and size in one value, so that a single comparison checks all four numbers
// and PrintTo shows them together on failure.
struct Placement {
    LONG x, y, cx, cy;
    bool operator==(const Placement&) const = default;
};
void PrintTo(const Placement& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ", " << p.cx << " x " << p.cy << ")";
}

// Gives each test a fresh client window of 900 x 500 with its child windows created but not yet
// laid out.
class ChildWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareAppState();
        AppState& s = appState();
        // The font is fixed before the windows are created, because the details view is later
        // expected to report exactly "10.Helv".
        s.settings.pointSize = 10;
        std::strcpy(s.settings.fontAttrs.szFacename, "Helv");
        WinRegisterClass(0, kTestClient, testClientProc, 0, 0);
        client_ = WinCreateWindow(HWND_DESKTOP, kTestClient, "", WS_VISIBLE, 0, 0, 900, 500,
                                  nullptr, HWND_TOP, 0, nullptr, nullptr);
        s.hwndClient = client_;
        createChildWindows(client_);
    }
    void TearDown() override {
        WinDestroyWindow(client_);
        AppState& s = appState();
        // The application state outlives the window, so the handle of the destroyed container must
        // not stay in it for the next test.
        s.hwndContainer = nullptr;
        DosCloseEventSem(s.proceedEvent);
        DosCloseEventSem(s.workerEndedEvent);
    }
    // Reads the position as the window system counts it: y grows upwards from the client's bottom
    // edge, so a window at the top has the largest y.
    Placement placementOf(USHORT id) const {
        Placement p{};
        WinQueryWindowPos(WinWindowFromID(client_, id), &p.x, &p.y, &p.cx, &p.cy);
        return p;
    }

    HWND client_ = nullptr;
};

TEST_F(ChildWindowsTest, CreatesTheBandWithItsTextsAndTheHiddenDetailsView) {
    const struct {
        USHORT id;
        const char* text;
    } band[] = {
        {IDC_CHANGE_DIR, "Change Directory"},
        {IDC_FUNCTIONS, "Functions"},
        {IDC_SUMMARY, " "},
        {IDC_COPY_TO_RIGHT, "Copy --->"},
        {IDC_LEFT_FUNCTIONS, "Functions"},
        {IDC_LEFT_INFO, " "},
        {IDC_COPY_TO_LEFT, "<--- Copy"},
        {IDC_RIGHT_FUNCTIONS, "Functions"},
        {IDC_RIGHT_INFO, " "},
    };
    // A window that was not created ends the test here, since the checks after it need a valid
    // handle.
    for (const auto& w : band) {
        const HWND hwnd = WinWindowFromID(client_, w.id);
        ASSERT_NE(hwnd, nullptr) << w.id;
        EXPECT_EQ(WinQueryWindowText(hwnd), w.text) << w.id;
        EXPECT_TRUE(WinIsWindowEnabled(hwnd)) << w.id;
    }
    const HWND container = WinWindowFromID(client_, IDC_CONTAINER);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container, appState().hwndContainer);
    EXPECT_FALSE(WinIsWindowVisible(container)) << "shown by the first layout only";
    // The first layout is what makes the view visible, so the same handle is checked before and
    // after it.
    layoutChildWindows(client_, 600, 400);
    EXPECT_TRUE(WinIsWindowVisible(container));
}

TEST_F(ChildWindowsTest, DetailsViewGetsNineColumnsTheFontAndTheSelectionTracking) {
    const HWND container = appState().hwndContainer;
    const struct {
        const char* title;
        ULONG data;
        // Ties the column to the row field it displays, so that swapping two columns of the same
        // type is noticed.
        std::size_t field;
    } expected[] = {
        {"File", 0x8C09, offsetof(CompareRow, leftName)},
        {"Size", 0x2040A, offsetof(CompareRow, leftSize)},
        {"Date", 0x240A, offsetof(CompareRow, leftDate)},
        {"Time", 0x440A, offsetof(CompareRow, leftTime)},
        {">>", 0x8C09, offsetof(CompareRow, marker)},
        {"File", 0x8C09, offsetof(CompareRow, rightName)},
        {"Size", 0x2040A, offsetof(CompareRow, rightSize)},
        {"Date", 0x240A, offsetof(CompareRow, rightDate)},
        {"Time", 0x440A, offsetof(CompareRow, rightTime)},
    };
    // The columns form a chain: CMA_FIRST gives the head, and passing a column back with CMA_NEXT
    // gives its successor. After nine steps the result must be null, which proves that there is no
    // tenth.
    auto* column = PVOIDFROMMR<FIELDINFO>(
        WinSendMsg(container, CM_QUERYDETAILFIELDINFO, 0, MPFROMSHORT(CMA_FIRST)));
    for (const auto& e : expected) {
        ASSERT_NE(column, nullptr) << e.title;
        EXPECT_STREQ(static_cast<const char*>(column->pTitleData), e.title);
        EXPECT_EQ(column->flData, e.data) << e.title;
        EXPECT_EQ(column->flTitle, ULONG(CFA_CENTER)) << e.title;
        EXPECT_EQ(column->offStruct, e.field) << e.title;
        EXPECT_EQ(column->cxWidth, 0u) << "the view sizes the columns";
        column = PVOIDFROMMR<FIELDINFO>(
            WinSendMsg(container, CM_QUERYDETAILFIELDINFO, MPFROMP(column), MPFROMSHORT(CMA_NEXT)));
    }
    EXPECT_EQ(column, nullptr) << "more than nine columns";

    CNRINFO info{};
    WinSendMsg(container, CM_QUERYCNRINFO, MPFROMP(&info), MPFROMSHORT(sizeof info));
    EXPECT_EQ(info.flWindowAttr, CV_DETAIL | CA_DETAILSVIEWTITLES);
    EXPECT_EQ(queryFontPresParam(container), "10.Helv");
    EXPECT_TRUE(isTitleRefreshOn(container)) << "selection tracking attached";
}

// One client width with the column width it must give, which is a third rounded down: 601 / 3
// gives 200 with one pixel left over.
struct LayoutCase {
    const char* name;
    LONG width;
    LONG column;  // the expected cxColumn
};
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutTest : public ChildWindowsTest, public ::testing::WithParamInterface<LayoutCase> {};

// With a width of 602 the columns start at 0, 200 and 400 and the last ends at 600, so two pixels
// at the right stay outside the band. The view below still takes all 602. Both button rows are
// measured down from the top edge, at cy - row and cy - 2 * row, and the summaries hang beneath
// them.
TEST_P(LayoutTest, PlacesTheBandInThreeColumnsAndTheViewBelow) {
    const LayoutCase& c = GetParam();
    const AppState& s = appState();
    const LONG cy = 400, w = c.column, row = s.cyRow, menu = s.cyMenu;
    layoutChildWindows(client_, c.width, cy);
    EXPECT_EQ(s.cxColumn, w);

    EXPECT_EQ(placementOf(IDC_CONTAINER), (Placement{0, 0, c.width, cy - s.cyTopBand}));
    const struct {
        USHORT id;
        Placement at;
    } band[] = {
        {IDC_COPY_TO_RIGHT, {0, cy - row, w, row}},
        {IDC_CHANGE_DIR, {w, cy - row, w, row}},
        {IDC_COPY_TO_LEFT, {2 * w, cy - row, w, row}},
        {IDC_LEFT_FUNCTIONS, {0, cy - 2 * row, w, row}},
        {IDC_FUNCTIONS, {w, cy - 2 * row, w, row}},
        {IDC_RIGHT_FUNCTIONS, {2 * w, cy - 2 * row, w, row}},
        {IDC_LEFT_INFO, {0, cy - 2 * row - kSummaryLines * menu, w, kSummaryLines * menu}},
        {IDC_SUMMARY, {w, cy - 2 * row - kSummaryLines * menu, w, kSummaryLines * menu}},
        {IDC_RIGHT_INFO, {2 * w, cy - 2 * row - kSummaryLines * menu, w, kSummaryLines * menu}},
    };
    // Visibility is checked as well as position, since a window can be placed correctly and still
    // be hidden.
    for (const auto& b : band) {
        EXPECT_EQ(placementOf(b.id), b.at) << b.id;
        EXPECT_TRUE(WinIsWindowVisible(WinWindowFromID(client_, b.id))) << b.id;
    }
    // The summaries end where the view begins.
    EXPECT_EQ(placementOf(IDC_LEFT_INFO).y, placementOf(IDC_CONTAINER).cy);
}

// The case's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Widths, LayoutTest,
                         ::testing::Values(LayoutCase{"MultipleOfThree", 600, 200},
                                           LayoutCase{"OnePixelLeftOver", 601, 200},
                                           LayoutCase{"TwoPixelsLeftOver", 602, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChildWindowsTest, ClientLowerThanTheBandGivesTheViewNoHeight) {
    const AppState& s = appState();
    // Half the band's height, so that cy - cyTopBand is negative; the view's height must stop at 0
    // instead of following it.
    const LONG cy = s.cyTopBand / 2;
    layoutChildWindows(client_, 600, cy);
    EXPECT_EQ(placementOf(IDC_CONTAINER), (Placement{0, 0, 600, 0}));
    // The band stays anchored at the top edge.
    EXPECT_EQ(placementOf(IDC_CHANGE_DIR), (Placement{200, cy - s.cyRow, 200, s.cyRow}));

    // The extreme case, a client with no height at all.
    layoutChildWindows(client_, 600, 0);
    EXPECT_EQ(placementOf(IDC_CONTAINER).cy, 0);
}

}  // namespace
