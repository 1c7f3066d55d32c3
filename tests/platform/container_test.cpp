// The container control in details view, through its messages and through real
// mouse and key input on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/container.h"
#include "platform/container_internal.h"
#include "platform/threads.h"
#include "platform/window_internal.h"

namespace {

// Sends a container window the CM_ messages of its interface and compares the answers, the
// records' own fields and the Qt table view behind the window. The fixture makes an owner window
// with the container inside; its helpers allocate a record, fill it in and insert it, and the view
// shows the change only after invalidate(). What the control tells its owner gathers in gOwner and
// what a subclass sees in gSubclass, globals because window procedures are plain functions; SetUp
// clears both. TearDown compares the number of live records with the start, so the tests insert or
// free each record they allocate.
constexpr ULONG kContainerId = 257;

// One side of a comparison row, as the program lays it out.
struct Side {
    // Null where the row has no file on this side. Otherwise the text comes from copy() and
    // belongs to the fixture, not to the record, so freeing a record leaves it alone.
    char* name;
    ULONGLONG size;
    CDATE date;
    CTIME time;
};
// The header has to stay the first member: rows are passed as records by their address, and a
// MINIRECORDCORE pointer is cast back to a TestRow. The control knows nothing of the other members
// except through the offsets given with the columns.
struct TestRow {
    MINIRECORDCORE header;
    Side left;
    char* marker;
    Side right;
};

// One CN_EMPHASIS notice. The selection state and the thread are noted while the notice is being
// handled, because the record may change again, or be freed, before a test looks.
struct Notice {
    MINIRECORDCORE* record;
    ULONG emphasis;
    bool selectedNow;
    USHORT id;
    std::thread::id thread;
};

// Both lists only grow until a test or SetUp clears them, so a count covers all that happened
// since then. An empty drawsItself leaves the painting of every cell to the control.
struct Owner {
    std::vector<Notice> notices;
    std::vector<CNRDRAWITEMINFO> drawn;
    std::function<bool(const CNRDRAWITEMINFO&)> drawsItself;
};
Owner gOwner;

// Stands in for the program's main window. It records what the control reports and, for a cell
// about to be painted, passes on the decision of drawsItself.
MRESULT ownerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_CONTROL:
            // The first parameter carries two numbers: the control's id in the low half and the
            // kind of notice in the high half. Other kinds of notice are dropped, so they never
            // disturb the counts.
            if (SHORT2FROMMP(mp1) == CN_EMPHASIS) {
                const auto* n = PVOIDFROMMP<NOTIFYRECORDEMPHASIS>(mp2);
                gOwner.notices.push_back({n->pRecord, n->fEmphasisMask,
                                          (n->pRecord->flRecordAttr & CRA_SELECTED) != 0,
                                          SHORT1FROMMP(mp1), std::this_thread::get_id()});
            }
            return 0;
        case WM_DRAWITEM: {
            const auto* item = PVOIDFROMMP<OWNERITEM>(mp2);
            const auto* info = reinterpret_cast<const CNRDRAWITEMINFO*>(item->hItem);
            gOwner.drawn.push_back(*info);
            // TRUE says that the owner has drawn the cell. Nothing is drawn here, so such a cell
            // ends up blank, which the colour checks rely on.
            return gOwner.drawsItself && gOwner.drawsItself(*info) ? TRUE : FALSE;
        }
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The subclass the program puts in front of the control: it must see these
// requests before the control has acted on them.
struct SubclassLog {
    PFNWP previous = nullptr;
    std::vector<std::pair<ULONG, ULONG>> seen;  // message, records at that moment
};
SubclassLog gSubclass;

// Writes down the number of records before passing the request on, so the first insert is logged
// with 0. Everything is forwarded to gSubclass.previous, hence a test has to store the result of
// WinSubclassWindow there before it sends the window anything more.
MRESULT subclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == CM_INSERTRECORD || msg == CM_REMOVERECORD || msg == WM_DESTROY)
        gSubclass.seen.push_back(
            {msg, LONGFROMMR(gSubclass.previous(hwnd, CM_QUERYRECORDCOUNT, 0, 0))});
    return gSubclass.previous(hwnd, msg, mp1, mp2);
}

// CDATE holds the day first and the year last; the parameters are turned round so that dates in
// the tests read year, month, day.
CDATE date(USHORT year, UCHAR month, UCHAR day) {
    return CDATE{day, month, year};
}
CTIME timeOf(UCHAR h, UCHAR m, UCHAR s) {
    return CTIME{h, m, s, 0};
}

class ContainerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Cleared before any window exists. A drawsItself left from another test would still refer
        // to that test's local variables.
        gOwner = {};
        gSubclass = {};
        // Fixes the expected texts, such as "12:34:56 PM", whatever the machine's locale. It has
        // to come before the container is made, since the view takes its formats at that moment.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        WinRegisterClass(0, "ContainerOwner", ownerProc, 0, 0);
        owner_ = WinCreateWindow(HWND_DESKTOP, "ContainerOwner", "", 0, 0, 0, 900, 300, nullptr,
                                 HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        // The same window is parent and owner: as parent it holds the container, and as owner it
        // gets the WM_CONTROL and WM_DRAWITEM messages that ownerProc handles.
        container_ = WinCreateWindow(owner_, WC_CONTAINER, nullptr,
                                     CCS_MULTIPLESEL | CCS_MINIRECORDCORE | WS_VISIBLE, 0, 0, 900,
                                     300, owner_, HWND_TOP, kContainerId, nullptr, nullptr);
        ASSERT_NE(container_, nullptr);
        CNRINFO info{sizeof(CNRINFO), CV_DETAIL | CA_DETAILSVIEWTITLES, 0, 0};
        // The second parameter names the members of CNRINFO to take over. Only the window
        // attributes are, so the zeros in the rest change nothing.
        WinSendMsg(container_, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR));
        WinShowWindow(owner_, TRUE);
        // The count is not tied to one window, so the tests compare with this starting value and
        // not with zero.
        baselineRecords_ = liveContainerRecords();
    }
    // The order matters. The container goes first, if the test has not destroyed it already, and
    // takes its records with it; then the count is compared; the texts are freed last, when no
    // record points to them any more.
    void TearDown() override {
        if (container_) WinDestroyWindow(container_);
        WinDestroyWindow(owner_);
        EXPECT_EQ(liveContainerRecords(), baselineRecords_) << "records leaked or freed twice";
        QLocale::setDefault(QLocale::system());
        for (char* s : strings_) std::free(s);
    }

    // Puts one column at the right end. The offset counts from the start of the whole record,
    // header included, and data tells the control what kind of value to read there. The title is
    // handed over as a bare pointer, which the string literals used by the tests keep valid.
    FIELDINFO* addColumn(const char* title, ULONG data, std::size_t offset,
                         ULONG titleAttr = CFA_CENTER) {
        auto* field = PVOIDFROMMR<FIELDINFO>(
            WinSendMsg(container_, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(1), 0));
        field->flData = data;
        field->flTitle = titleAttr;
        field->pTitleData = const_cast<char*>(title);
        field->offStruct = ULONG(offset);
        // The FALSE asks for no catch-up and the 1 is the number of columns. A test calls
        // invalidate() after its columns and rows are in.
        FIELDINFOINSERT insert{sizeof(FIELDINFOINSERT), fieldOrder(CMA_END), FALSE, 1};
        WinSendMsg(container_, CM_INSERTDETAILFIELDINFO, MPFROMP(field), MPFROMP(&insert));
        return field;
    }
    // The nine columns of the program, left to right.
    void addProgramColumns() {
        const ULONG text = CFA_STRING | CFA_LEFT | CFA_TOP | CFA_HORZSEPARATOR | CFA_FIREADONLY;
        const ULONG size = CFA_ULONG | CFA_RIGHT | CFA_TOP | CFA_HORZSEPARATOR;
        const ULONG day = CFA_DATE | CFA_RIGHT | CFA_TOP | CFA_HORZSEPARATOR;
        const ULONG time = CFA_TIME | CFA_RIGHT | CFA_TOP | CFA_HORZSEPARATOR;
        // Pins the attribute words to their numbers, so a CFA_ constant with another value stops
        // here and not as a puzzling cell. Date and time share 0x040A, the alignment and separator
        // bits, and differ in the kind: 0x2000 against 0x4000.
        ASSERT_EQ(text, 0x8C09u);
        ASSERT_EQ(size, 0x2040Au);
        ASSERT_EQ(day, 0x240Au);
        ASSERT_EQ(time, 0x440Au);
        // The column numbers used in the tests follow from this loop: 0 to 3 are the left name,
        // size, date and time, 4 is the marker, and 5 to 8 are the same four for the right side.
        for (std::size_t side : {offsetof(TestRow, left), offsetof(TestRow, right)}) {
            addColumn("File", text, side + offsetof(Side, name));
            addColumn("Size", size, side + offsetof(Side, size));
            addColumn("Date", day, side + offsetof(Side, date));
            addColumn("Time", time, side + offsetof(Side, time));
            if (side == offsetof(TestRow, left)) addColumn(">>", text, offsetof(TestRow, marker));
        }
    }

    char* copy(const char* s) {
        if (!s) return nullptr;
        strings_.push_back(strdup(s));
        return strings_.back();
    }
    // The message takes the number of bytes wanted beyond the MINIRECORDCORE, not the size of the
    // whole row. The record is live but not in the container yet, so it has to be inserted or
    // freed before the test ends.
    TestRow* allocRow() {
        return PVOIDFROMMR<TestRow>(WinSendMsg(container_, CM_ALLOCRECORD,
                                               MPFROMLONG(sizeof(TestRow) - sizeof(MINIRECORDCORE)),
                                               MPFROMSHORT(1)));
    }
    // An order such as CMA_FIRST travels in a member that otherwise holds a record pointer;
    // recordOrder makes the pointer form of it. With invalidate left FALSE the record is in the
    // container while the view does not show it yet.
    MRESULT insert(TestRow* row, ULONG order = CMA_END, BOOL invalidate = FALSE) {
        return insertAfter(row, recordOrder(order), invalidate);
    }
    // Places the row behind the record given as order. The result is 0 when the control refuses,
    // and then the row still belongs to the caller.
    MRESULT insertAfter(TestRow* row, MINIRECORDCORE* order, BOOL invalidate = FALSE) {
        RECORDINSERT ri{sizeof(RECORDINSERT), order, nullptr, ULONG(invalidate), CMA_TOP, 1};
        return WinSendMsg(container_, CM_INSERTRECORD, MPFROMP(row), MPFROMP(&ri));
    }
    // Rows differ only in name and attributes; size, date and time are the same for all. The
    // attributes are set before the insert, so a row given CRA_SELECTED comes in selected without
    // a notice to the owner.
    TestRow* addRow(const char* name, ULONG attributes = 0) {
        TestRow* row = allocRow();
        row->left = Side{copy(name), 1000, date(2024, 6, 15), timeOf(12, 34, 56)};
        row->marker = copy("  ");
        row->header.flRecordAttr = attributes;
        EXPECT_NE(insert(row), 0u);
        return row;
    }
    // The catch-up: the view takes over the rows inserted and removed since the last one and sizes
    // its columns to them.
    void invalidate() { WinSendMsg(container_, CM_INVALIDATEDETAILFIELDINFO, 0, 0); }
    // The low half says whether to set or clear, the high half which attribute. This goes the
    // program's way, not the user's, but a real change is told to the owner all the same.
    void select(TestRow* row, bool on) {
        WinSendMsg(container_, CM_SETRECORDEMPHASIS, MPFROMP(row),
                   MPFROM2SHORT(on ? TRUE : FALSE, CRA_SELECTED));
    }
    MINIRECORDCORE* query(MINIRECORDCORE* after, USHORT cmd) {
        return PVOIDFROMMR<MINIRECORDCORE>(WinSendMsg(container_, CM_QUERYRECORD, MPFROMP(after),
                                                      MPFROM2SHORT(cmd, CMA_ITEMORDER)));
    }
    // Walks the container's own order, which holds from the moment of the insert, while cell() and
    // the row count of the model follow only at the catch-up.
    std::vector<MINIRECORDCORE*> itemOrder() {
        std::vector<MINIRECORDCORE*> rows;
        for (MINIRECORDCORE* r = query(nullptr, CMA_FIRST); r; r = query(r, CMA_NEXT))
            rows.push_back(r);
        return rows;
    }
    // Each answer is the next selected record after the one sent, so feeding it back walks the
    // selection in item order. The start is the CMA_FIRST pointer form and a null answer ends the
    // walk.
    std::vector<MINIRECORDCORE*> selectedRows() {
        std::vector<MINIRECORDCORE*> rows;
        MINIRECORDCORE* r = recordOrder(CMA_FIRST);
        while ((r = PVOIDFROMMR<MINIRECORDCORE>(WinSendMsg(container_, CM_QUERYRECORDEMPHASIS,
                                                           MPFROMP(r), MPFROMSHORT(CRA_SELECTED)))))
            rows.push_back(r);
        return rows;
    }
    ULONG recordCount() { return LONGFROMMR(WinSendMsg(container_, CM_QUERYRECORDCOUNT, 0, 0)); }

    // Looked up afresh at each call because a test may replace the container, and the view with
    // it, as ContainerCellTest does.
    QTableView* view() { return qobject_cast<QTableView*>(widgetOf(container_)); }
    // Reads the model, so the text is whole even where the column is too narrow and the painted
    // name is shortened.
    QString cell(int row, int column) {
        return view()->model()->index(row, column).data().toString();
    }
    QPoint rowCentre(int row) {
        return view()->visualRect(view()->model()->index(row, 0)).center();
    }
    // Mouse events go to the viewport, whose coordinates visualRect uses; keys go to the view
    // itself. The click lands in column 0, so the row has to be in sight.
    void click(int row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, mods, rowCentre(row));
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(view(), k, mods); }
    // The width the style itself asks for to show a text in a cell uncut, with the
    // padding the view keeps on both sides.
    int widthNeeded(const QString& text) {
        QStyleOptionViewItem option;
        option.initFrom(view());
        option.font = view()->font();
        option.fontMetrics = QFontMetrics(option.font);
        option.features = QStyleOptionViewItem::HasDisplay;
        option.text = text;
        return view()
                   ->style()
                   ->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view())
                   .width() +
               2 * cellPadding(option.fontMetrics);
    }
    // The distinct colours inside a cell, as the view paints it now.
    std::set<QRgb> coloursOf(int row, int column) {
        const QImage image = view()->viewport()->grab().toImage();
        // One pixel comes off every side, so that lines between cells add no colour: a cell of 100
        // by 20 is read as 98 by 18. A cell with nothing but its background then gives exactly one
        // colour, and any text gives more.
        const QRect rect =
            view()->visualRect(view()->model()->index(row, column)).adjusted(1, 1, -1, -1);
        std::set<QRgb> colours;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) colours.insert(image.pixel(x, y));
        return colours;
    }

    HWND owner_ = nullptr;
    HWND container_ = nullptr;
    std::size_t baselineRecords_ = 0;
    std::vector<char*> strings_;
};

// ---- cells ------------------------------------------------------------------------

struct LocaleCase {
    const char* locale;
    const char* size;
    const char* date;
    const char* time;
};

// Joins the window fixture with a parameter, so every locale gets windows of its own and its own
// check for leaked records.
class ContainerCellTest : public ContainerTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(ContainerCellTest, EachKindOfFieldShowsInTheUsersLocale) {
    QLocale::setDefault(QLocale(GetParam().locale));
    // The formats are taken when the view is made: make one under this locale.
    WinDestroyWindow(container_);
    // Takes the place of the fixture's container, so TearDown destroys this one. The first had no
    // records, which keeps the starting count valid.
    container_ = WinCreateWindow(owner_, WC_CONTAINER, nullptr, CCS_MULTIPLESEL | WS_VISIBLE, 0, 0,
                                 900, 300, owner_, HWND_TOP, kContainerId, nullptr, nullptr);
    addProgramColumns();
    // Begins four bytes before the end of the record while a size takes eight, so reading it would
    // run four bytes past the end. As the tenth column it has number 9.
    addColumn("Past the record", CFA_ULONG, sizeof(TestRow) - 4);
    TestRow* row = allocRow();
    // The size needs more than 32 bits: cut to 32 it would show as 705,032,704.
    row->left = Side{copy("report.txt"), 5'000'000'000ULL, date(2024, 6, 15), timeOf(12, 34, 56)};
    row->marker = copy(">>");
    row->right = Side{nullptr, 0, date(1999, 12, 31), timeOf(0, 0, 0)};
    insert(row);
    invalidate();

    EXPECT_EQ(cell(0, 0), "report.txt");
    EXPECT_EQ(cell(0, 1), GetParam().size) << "64-bit size with the locale's separators";
    EXPECT_EQ(cell(0, 2), GetParam().date) << "short date with the year in full";
    EXPECT_EQ(cell(0, 3), GetParam().time) << "time with its seconds";
    EXPECT_EQ(cell(0, 4), ">>");
    EXPECT_EQ(cell(0, 5), "") << "a null text shows nothing";
    // The three locales arrange this date differently but all end it with the year, so one check
    // serves them.
    EXPECT_TRUE(cell(0, 7).endsWith("1999"));
    EXPECT_EQ(cell(0, 9), "") << "a field that does not fit in the record is not read";
}

// The locale name doubles as the test's name. It has only letters and an underscore, which a test
// name may contain.
INSTANTIATE_TEST_SUITE_P(
    Locales, ContainerCellTest,
    ::testing::Values(LocaleCase{"en_US", "5,000,000,000", "6/15/2024", "12:34:56 PM"},
                      LocaleCase{"de_DE", "5.000.000.000", "15.06.2024", "12:34:56"},
                      LocaleCase{"C", "5000000000", "15 Jun 2024", "12:34:56"}),
    [](const auto& info) { return std::string(info.param.locale); });

TEST_F(ContainerTest, AlignmentComesFromTheAttributes) {
    addProgramColumns();
    // This becomes column 9. Its cells are centred and its title is on the right, so taking one
    // attribute word for the other would show. Its bottom alignment is one that the program's
    // columns do not use.
    addColumn("Mid", CFA_STRING | CFA_CENTER | CFA_BOTTOM, offsetof(TestRow, marker), CFA_RIGHT);
    addRow("a");
    invalidate();
    QAbstractItemModel* model = view()->model();
    auto alignment = [&](int column) {
        return model->index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    };
    auto title = [&](int column) {
        return model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole)
            .value<Qt::Alignment>();
    };
    EXPECT_EQ(alignment(0), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(alignment(1), Qt::AlignRight | Qt::AlignTop);
    EXPECT_EQ(alignment(9), Qt::AlignHCenter | Qt::AlignBottom);
    // The title attributes name only a horizontal place; without a vertical one the title sits in
    // the middle.
    EXPECT_EQ(title(0), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(title(9), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(model->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), ">>");
}

// A name with a line break would spill into the next row; the cell shows it escaped
// while the record keeps the real bytes for the file functions.
TEST_F(ContainerTest, ControlCharactersInANameShowAsEscapes) {
    addProgramColumns();
    TestRow* row = addRow("first\nsecond\x1B[7m");
    invalidate();
    // A line break is byte 0A and an escape is byte 1B; each becomes a backslash, an x and two
    // digits. The "[7m" that follows is ordinary text and stays.
    EXPECT_EQ(cell(0, 0), "first\\x0Asecond\\x1B[7m");
    EXPECT_STREQ(row->left.name, "first\nsecond\x1B[7m");
}

TEST_F(ContainerTest, TitlesShowOnlyWithTheTitlesAttribute) {
    addProgramColumns();
    EXPECT_FALSE(view()->horizontalHeader()->isHidden());
    // The attributes replace the former ones as a whole, so leaving out CA_DETAILSVIEWTITLES takes
    // the titles away while the details view stays.
    CNRINFO info{sizeof(CNRINFO), CV_DETAIL, 0, 0};
    WinSendMsg(container_, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR));
    EXPECT_TRUE(view()->horizontalHeader()->isHidden());
    CNRINFO back{};
    WinSendMsg(container_, CM_QUERYCNRINFO, MPFROMP(&back), MPFROMLONG(sizeof back));
    EXPECT_EQ(back.flWindowAttr, CV_DETAIL);
    EXPECT_EQ(back.cFields, 9u);
}

TEST_F(ContainerTest, OwnerThatDrawsACellLeavesItBlank) {
    addProgramColumns();
    TestRow* blanked = addRow("left.txt", CRA_SELECTED);
    TestRow* drawn = addRow("other.txt");
    invalidate();
    auto* firstColumn = PVOIDFROMMR<FIELDINFO>(
        WinSendMsg(container_, CM_QUERYDETAILFIELDINFO, 0, MPFROMSHORT(CMA_FIRST)));
    // The columns are linked in display order, so the one after the first is the size, number 1.
    // The cell is picked by record and column together, which lets the checks below vary one of
    // them at a time.
    FIELDINFO* sizeColumn = firstColumn->pNextFieldInfo;
    gOwner.drawsItself = [&](const CNRDRAWITEMINFO& info) {
        return info.pRecord == &blanked->header && info.pFieldInfo == sizeColumn;
    };

    // Reading the colours makes the view paint, and the painting sends the WM_DRAWITEM messages
    // that fill gOwner.drawn. The loop at the end of the test depends on this having happened.
    const std::set<QRgb> blank = coloursOf(0, 1);
    EXPECT_EQ(blank.size(), 1u) << "the blanked cell shows only its selected background";
    EXPECT_GT(coloursOf(1, 1).size(), 1u) << "the same column of another row shows its size";
    EXPECT_GT(coloursOf(0, 0).size(), 1u) << "another column of the blanked row shows its name";
    // The single colour of the blanked cell has to be the selection's: the date beside it, in the
    // same selected row, contains it, and the size in the unselected row does not.
    EXPECT_EQ(coloursOf(0, 2).count(*blank.begin()), 1u) << "the row's selection is painted";
    EXPECT_EQ(coloursOf(1, 1).count(*blank.begin()), 0u);

    bool askedForBoth = false;
    for (const CNRDRAWITEMINFO& info : gOwner.drawn)
        if (info.pRecord == &drawn->header && info.pFieldInfo == sizeColumn) askedForBoth = true;
    EXPECT_TRUE(askedForBoth) << "the owner is asked for every cell, with its record and column";
}

// ---- selection by the user -----------------------------------------------------------

TEST_F(ContainerTest, ClickTogglesOneRowAndTellsTheOwnerOnce) {
    addProgramColumns();
    TestRow* first = addRow("a", CRA_SELECTED);
    TestRow* second = addRow("b");
    TestRow* third = addRow("c");
    invalidate();

    click(1);
    EXPECT_TRUE(first->header.flRecordAttr & CRA_SELECTED) << "other rows keep their state";
    EXPECT_TRUE(second->header.flRecordAttr & CRA_SELECTED);
    EXPECT_FALSE(third->header.flRecordAttr & CRA_SELECTED);
    // Just one, although two rows are selected: the first came in with its attribute set, which is
    // not a change.
    ASSERT_EQ(gOwner.notices.size(), 1u);
    EXPECT_EQ(gOwner.notices[0].record, &second->header);
    EXPECT_EQ(gOwner.notices[0].emphasis, CRA_SELECTED);
    EXPECT_TRUE(gOwner.notices[0].selectedNow);
    EXPECT_EQ(gOwner.notices[0].id, kContainerId);

    // The same click again takes the selection back and gives a second notice. Only the row that
    // came in selected is left.
    click(1);
    EXPECT_FALSE(second->header.flRecordAttr & CRA_SELECTED);
    ASSERT_EQ(gOwner.notices.size(), 2u);
    EXPECT_FALSE(gOwner.notices[1].selectedNow);
    EXPECT_EQ(selectedRows(), std::vector<MINIRECORDCORE*>{&first->header});
}

TEST_F(ContainerTest, ShiftClickAddsTheRangeFromTheLastClickedRow) {
    addProgramColumns();
    std::vector<TestRow*> rows;
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) rows.push_back(addRow(n));
    select(rows[5], true);
    invalidate();
    click(1);
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), (std::vector<MINIRECORDCORE*>{&rows[1]->header, &rows[2]->header,
                                                            &rows[3]->header, &rows[5]->header}));
    // The first click selects b and marks where the range begins. The shift click covers b, c and
    // d but b is selected already, so it adds two notices to those for f and b. Row f lies outside
    // the range and keeps its state.
    EXPECT_EQ(gOwner.notices.size(), 4u);  // f, then b, c, d
}

TEST_F(ContainerTest, KeyboardMovesTheCursorAndSelects) {
    addProgramColumns();
    std::vector<TestRow*> rows;
    for (const char* n : {"a", "b", "c", "d", "e"}) rows.push_back(addRow(n));
    invalidate();
    view()->setFocus();
    auto cursor = [&] {
        return PVOIDFROMMR<MINIRECORDCORE>(WinSendMsg(container_, CM_QUERYRECORDEMPHASIS,
                                                      MPFROMP(recordOrder(CMA_FIRST)),
                                                      MPFROMSHORT(CRA_CURSORED)));
    };

    // No row has the cursor at first: the first Down puts it on row 0 and the second on row 1.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(cursor(), &rows[1]->header);
    EXPECT_TRUE(gOwner.notices.empty()) << "moving the cursor selects nothing";

    key(Qt::Key_Space);
    EXPECT_EQ(selectedRows(), std::vector<MINIRECORDCORE*>{&rows[1]->header});

    // The range grows from b, the row selected with the space bar: two steps take in c and d, and
    // the cursor moves along.
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(cursor(), &rows[3]->header);
    EXPECT_EQ(selectedRows(),
              (std::vector<MINIRECORDCORE*>{&rows[1]->header, &rows[2]->header, &rows[3]->header}));
    key(Qt::Key_Space);
    EXPECT_EQ(selectedRows().size(), 2u) << "space toggles the cursor row off again";

    gOwner.notices.clear();
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selectedRows().size(), 5u);
    // Rows b and c were selected before, so only a, d and e change.
    EXPECT_EQ(gOwner.notices.size(), 3u) << "one notice per row that changed";

    key(Qt::Key_Home);
    EXPECT_EQ(cursor(), &rows[0]->header);
    key(Qt::Key_End);
    EXPECT_EQ(cursor(), &rows[4]->header);
}

// ---- requests --------------------------------------------------------------------

TEST_F(ContainerTest, SetRecordEmphasisTellsTheOwnerOnlyOfChanges) {
    addProgramColumns();
    TestRow* row = addRow("a");
    struct Step {
        bool on;
        std::size_t notices;
    };
    // Setting a state that is already there adds no notice, so the totals run 1, 1, 2, 2. The
    // attribute has to be right after every step, with a notice or without.
    for (const Step& step : {Step{true, 1}, Step{true, 1}, Step{false, 2}, Step{false, 2}}) {
        select(row, step.on);
        EXPECT_EQ(gOwner.notices.size(), step.notices) << "after setting " << step.on;
        EXPECT_EQ(bool(row->header.flRecordAttr & CRA_SELECTED), step.on);
    }
    EXPECT_TRUE(gOwner.notices[0].selectedNow) << "the attribute is set before the notice";
    EXPECT_FALSE(gOwner.notices[1].selectedNow);
}

TEST_F(ContainerTest, RecordsComeInItemOrderWithTheirLinks) {
    TestRow* a = addRow("a");
    TestRow* b = addRow("b");
    TestRow* c = allocRow();
    ASSERT_NE(insert(c, CMA_FIRST), 0u);
    TestRow* d = allocRow();
    // The order grows from a to a b, then c a b with CMA_FIRST, then c a d b with a as the record
    // to follow. Both the walk and the link in each header have to agree with it.
    ASSERT_NE(insertAfter(d, &a->header), 0u);
    EXPECT_EQ(itemOrder(),
              (std::vector<MINIRECORDCORE*>{&c->header, &a->header, &d->header, &b->header}));
    EXPECT_EQ(c->header.preccNextRecord, &a->header);
    EXPECT_EQ(d->header.preccNextRecord, &b->header);
    EXPECT_EQ(b->header.preccNextRecord, nullptr);
    EXPECT_EQ(query(&a->header, CMA_PREV), &c->header);
    EXPECT_EQ(query(nullptr, CMA_LAST), &b->header);
    EXPECT_EQ(recordCount(), 4u);

    // One leaves from the front and one from the middle, so a's link has to skip d and lead to b.
    // The answer is the number of records that remain, here 2.
    MINIRECORDCORE* gone[] = {&c->header, &d->header};
    EXPECT_EQ(WinSendMsg(container_, CM_REMOVERECORD, MPFROMP(gone), MPFROM2SHORT(2, CMA_FREE)),
              2u);
    EXPECT_EQ(itemOrder(), (std::vector<MINIRECORDCORE*>{&a->header, &b->header}));
    EXPECT_EQ(a->header.preccNextRecord, &b->header);

    // The room the removal left at the front takes a record inserted first.
    TestRow* e = allocRow();
    ASSERT_NE(insert(e, CMA_FIRST), 0u);
    EXPECT_EQ(itemOrder(), (std::vector<MINIRECORDCORE*>{&e->header, &a->header, &b->header}));
    EXPECT_EQ(e->header.preccNextRecord, &a->header);
}

TEST_F(ContainerTest, RefusedRequestsChangeNothing) {
    TestRow* inserted = addRow("a");
    TestRow* loose = allocRow();
    RECORDINSERT withParent{
        sizeof(RECORDINSERT), recordOrder(CMA_END), &inserted->header, FALSE, CMA_TOP, 1};
    RECORDINSERT none{sizeof(RECORDINSERT), recordOrder(CMA_END), nullptr, FALSE, CMA_TOP, 0};
    RECORDINSERT afterLoose{sizeof(RECORDINSERT), &loose->header, nullptr, FALSE, CMA_TOP, 1};
    RECORDINSERT plain{sizeof(RECORDINSERT), recordOrder(CMA_END), nullptr, FALSE, CMA_TOP, 1};
    TestRow* other = allocRow();
    struct Case {
        const char* name;
        TestRow* row;
        RECORDINSERT* insert;
    };
    // The same loose record goes through three of the cases, because a refusal must leave it free
    // for the next. Had any case been accepted, the count would be 2.
    for (const Case& c :
         {Case{"already inserted", inserted, &plain}, Case{"with a parent", loose, &withParent},
          Case{"no records", loose, &none}, Case{"after a record not inserted", other, &afterLoose},
          Case{"no insert record", loose, nullptr}}) {
        EXPECT_EQ(WinSendMsg(container_, CM_INSERTRECORD, MPFROMP(c.row), MPFROMP(c.insert)), 0u)
            << c.name;
        EXPECT_EQ(recordCount(), 1u) << c.name;
    }
    // The first record could be removed but the second was never inserted. The answer is -1 and
    // the first stays: a removal is carried out whole or not at all.
    MINIRECORDCORE* notInserted[] = {&inserted->header, &loose->header};
    EXPECT_EQ(
        WinSendMsg(container_, CM_REMOVERECORD, MPFROMP(notInserted), MPFROM2SHORT(2, CMA_FREE)),
        MRESULT(-1));
    EXPECT_EQ(itemOrder(), std::vector<MINIRECORDCORE*>{&inserted->header});
    EXPECT_FALSE(WinSendMsg(container_, CM_SETRECORDEMPHASIS, MPFROMP(loose),
                            MPFROM2SHORT(TRUE, CRA_SELECTED)));
    EXPECT_TRUE(gOwner.notices.empty());
    // The control still does not own these two, so they are freed here, or the count in TearDown
    // would be off by two.
    MINIRECORDCORE* looseOnes[] = {&loose->header, &other->header};
    EXPECT_TRUE(WinSendMsg(container_, CM_FREERECORD, MPFROMP(looseOnes), MPFROMSHORT(2)));
}

// Many records leave in one request and many come in at many places in one request,
// as a contents pass re-marks a screened view: checked against a plain list through
// rounds of random changes (the order, the links both ways, the selection, the view).
TEST_F(ContainerTest, ManyRecordsLeaveAndComeInOneRequestEach) {
    addProgramColumns();
    // The seed is fixed and the generator's sequence is set by the standard, so a round that fails
    // fails again in the next run.
    std::mt19937 random(20240603);
    std::vector<MINIRECORDCORE*> model;
    for (int i = 0; i < 40; ++i)
        model.push_back(&addRow(std::to_string(i).c_str(), i % 7 == 0 ? CRA_SELECTED : 0)->header);
    int named = 40;
    for (int round = 0; round < 60; ++round) {
        // Some rows go, among them now and then the first, the last or a row twice.
        std::vector<MINIRECORDCORE*> leaving;
        for (MINIRECORDCORE* r : model)
            if (random() % 4 == 0) leaving.push_back(r);
        if (!model.empty() && round % 5 == 0) leaving.push_back(model.front());
        if (!model.empty() && round % 7 == 0) leaving.push_back(model.back());
        // The first one leaving is named again at the end, so every removal has at least one
        // record twice. Hence the size below is over 1 whenever any row goes at all.
        if (!leaving.empty()) leaving.push_back(leaving.front());
        if (leaving.size() > 1) {
            // The set folds the repeats, so the expected answer counts each record once. The model
            // drops the pointers first, because CMA_FREE ends the records and nothing may read
            // them after the message.
            const std::set<MINIRECORDCORE*> gone(leaving.begin(), leaving.end());
            std::erase_if(model, [&](MINIRECORDCORE* r) { return gone.count(r) != 0; });
            EXPECT_EQ(WinSendMsg(container_, CM_REMOVERECORD, MPFROMP(leaving.data()),
                                 MPFROM2SHORT(USHORT(leaving.size()), CMA_FREE)),
                      MRFROMLONG(ULONG(model.size())));
        }
        // Others come in after rows already there (several after one), first and last.
        const std::size_t coming = random() % 12;
        std::vector<MINIRECORDCORE*> records, orders;
        std::vector<std::pair<std::size_t, MINIRECORDCORE*>> places;  // before model index
        for (std::size_t i = 0; i < coming; ++i) {
            TestRow* row = allocRow();
            row->left = Side{copy(std::to_string(named++).c_str()), 1, date(2024, 6, 15),
                             timeOf(1, 2, 4)};
            row->header.flRecordAttr = random() % 3 == 0 ? CRA_SELECTED : 0;
            // With five rows this gives 0 to 6: 0 means first, 6 means at the end, and 3 means
            // after the third row, model[2]. An empty container leaves only first.
            const std::size_t at = model.empty() ? 0 : random() % (model.size() + 2);
            MINIRECORDCORE* order = at == 0                ? recordOrder(CMA_FIRST)
                                    : at > model.size()    ? recordOrder(CMA_END)
                                                           : model[at - 1];
            records.push_back(&row->header);
            orders.push_back(order);
            // For the end the place is cut to the model's size, which makes it equal to the place
            // after the last row. With five rows, 5 and 6 both become 5.
            places.push_back({at > model.size() ? model.size() : at, &row->header});
        }
        if (!records.empty()) {
            RECORDLISTINSERT list{sizeof(RECORDLISTINSERT), ULONG(records.size()), records.data(),
                                  orders.data(), FALSE};
            std::stable_sort(places.begin(), places.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // Records for one place keep the order of the list.
            std::vector<MINIRECORDCORE*> expected;
            std::size_t next = 0;
            // Merges the new rows into the old list; the last turn, with k at the size, takes
            // those for the end. With a and b there, and x and y for place 1 and z for place 2,
            // the result is a, x, y, b, z.
            for (std::size_t k = 0; k <= model.size(); ++k) {
                for (; next < places.size() && places[next].first == k; ++next)
                    expected.push_back(places[next].second);
                if (k < model.size()) expected.push_back(model[k]);
            }
            model = expected;
            EXPECT_EQ(WinSendMsg(container_, CM_INSERTRECORDLIST, MPFROMP(&list), 0),
                      MRFROMLONG(ULONG(model.size())));
        }
        ASSERT_EQ(itemOrder(), model) << "round " << round;
        std::vector<MINIRECORDCORE*> backwards;
        // The way back is walked separately, because a wrong backward link would not show in the
        // forward walk.
        for (MINIRECORDCORE* r = query(nullptr, CMA_LAST); r; r = query(r, CMA_PREV))
            backwards.push_back(r);
        ASSERT_EQ(std::vector<MINIRECORDCORE*>(backwards.rbegin(), backwards.rend()), model);
        std::vector<MINIRECORDCORE*> selected;
        for (MINIRECORDCORE* r : model)
            if (r->flRecordAttr & CRA_SELECTED) selected.push_back(r);
        ASSERT_EQ(selectedRows(), selected) << "round " << round;
        // The order and the selection were compared before this, so they have to be right without
        // a catch-up; the view is compared only after it.
        invalidate();
        ASSERT_EQ(view()->model()->rowCount(), int(model.size()));
        for (std::size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(cell(int(i), 0).toStdString(),
                      reinterpret_cast<TestRow*>(model[i])->left.name);
    }
}

TEST_F(ContainerTest, RecordListIsTakenWholeOrRefused) {
    TestRow* a = addRow("a");
    TestRow* b = allocRow();
    TestRow* c = allocRow();
    struct Case {
        const char* name;
        std::vector<MINIRECORDCORE*> records, orders;
    };
    // In each case the first record alone would be fine and the second spoils the list. That the
    // first is not in afterwards shows that the whole list is checked before any of it is
    // inserted.
    for (const Case& k : {Case{"after a record of the list", {&b->header, &c->header},
                               {recordOrder(CMA_FIRST), &b->header}},
                          Case{"a record already inserted", {&b->header, &a->header},
                               {recordOrder(CMA_END), recordOrder(CMA_END)}},
                          Case{"a record twice", {&b->header, &b->header},
                               {recordOrder(CMA_END), recordOrder(CMA_END)}}}) {
        RECORDLISTINSERT list{sizeof(RECORDLISTINSERT), ULONG(k.records.size()),
                              const_cast<MINIRECORDCORE**>(k.records.data()),
                              const_cast<MINIRECORDCORE**>(k.orders.data()), FALSE};
        EXPECT_EQ(WinSendMsg(container_, CM_INSERTRECORDLIST, MPFROMP(&list), 0), 0u) << k.name;
        EXPECT_EQ(itemOrder(), std::vector<MINIRECORDCORE*>{&a->header}) << k.name;
    }
    MINIRECORDCORE* loose[] = {&b->header, &c->header};
    EXPECT_TRUE(WinSendMsg(container_, CM_FREERECORD, MPFROMP(loose), MPFROMSHORT(2)))
        << "a refused list leaves its records free";
}

TEST_F(ContainerTest, SelectedRowsAreWalkedInOrder) {
    std::vector<TestRow*> rows;
    EXPECT_TRUE(selectedRows().empty());
    for (int i = 0; i < 10; ++i) rows.push_back(addRow("r", i == 8 ? CRA_SELECTED : 0));
    // Selected out of order on purpose to the walk: 7, 2, 5 and the 8 from the insert come back as
    // 2, 5, 7, 8.
    for (int i : {7, 2, 5}) select(rows[std::size_t(i)], true);
    auto headers = [&](std::initializer_list<int> indices) {
        std::vector<MINIRECORDCORE*> v;
        for (int i : indices) v.push_back(&rows[std::size_t(i)]->header);
        return v;
    };
    EXPECT_EQ(selectedRows(), headers({2, 5, 7, 8})) << "a record inserted selected stays so";
    select(rows[5], false);
    EXPECT_EQ(selectedRows(), headers({2, 7, 8}));
    // The search begins behind the row given, so a selected row does not find itself: after(8) is
    // null while 8 is the last one selected.
    auto after = [&](int i) {
        return PVOIDFROMMR<MINIRECORDCORE>(WinSendMsg(container_, CM_QUERYRECORDEMPHASIS,
                                                      MPFROMP(rows[std::size_t(i)]),
                                                      MPFROMSHORT(CRA_SELECTED)));
    };
    EXPECT_EQ(after(3), &rows[7]->header) << "from a row that is not selected";
    EXPECT_EQ(after(8), nullptr);
    select(rows[9], true);
    EXPECT_EQ(after(8), &rows[9]->header) << "a row selected after a walk ended";

    // Removes rows 0, 1 and 2, of which 2 was selected, so the walk has to drop it. Their pointers
    // in rows are dead from here on; the later checks use only 3 and up.
    for (int i = 0; i < 3; ++i) {
        MINIRECORDCORE* front = query(nullptr, CMA_FIRST);
        WinSendMsg(container_, CM_REMOVERECORD, MPFROMP(&front), MPFROM2SHORT(1, CMA_FREE));
    }
    EXPECT_EQ(selectedRows(), headers({7, 8, 9}));
    select(rows[3], true);
    EXPECT_EQ(selectedRows(), headers({3, 7, 8, 9}));
}

TEST_F(ContainerTest, SubclassSeesRequestsFirstAndRemovalFreesRecords) {
    int word = 0;
    WinSetWindowPtr(container_, QWL_USER, &word);
    // The user pointer is set before the subclass goes in and read back near the end, which shows
    // that subclassing leaves it alone.
    gSubclass.previous = WinSubclassWindow(container_, subclassProc);
    TestRow* a = addRow("a");
    TestRow* b = addRow("b");
    EXPECT_EQ(liveContainerRecords(), baselineRecords_ + 2);

    MINIRECORDCORE* first = &a->header;
    WinSendMsg(container_, CM_REMOVERECORD, MPFROMP(&first), MPFROM2SHORT(1, CMA_FREE));
    EXPECT_EQ(liveContainerRecords(), baselineRecords_ + 1) << "CMA_FREE frees the record";

    MINIRECORDCORE* second = &b->header;
    // Without CMA_FREE the record leaves the container but remains allocated and belongs to the
    // caller again. The count stays at one above the start, and that one is b.
    WinSendMsg(container_, CM_REMOVERECORD, MPFROMP(&second), MPFROM2SHORT(1, 0));
    EXPECT_EQ(liveContainerRecords(), baselineRecords_ + 1) << "without CMA_FREE it stays";
    ASSERT_NE(insert(b), 0u) << "and can be inserted again";
    addRow("c");

    EXPECT_EQ(WinQueryWindowPtr(container_, QWL_USER), &word);
    WinDestroyWindow(container_);
    // Tells TearDown that the window is gone, so that it is not destroyed a second time.
    container_ = nullptr;
    using Seen = std::pair<ULONG, ULONG>;
    // Each number is the count before the request took effect: a finds 0, b finds 1, the removals
    // find 2 and 1, b returns to 0, c finds 1, and the destruction still finds both records.
    EXPECT_EQ(gSubclass.seen, (std::vector<Seen>{{CM_INSERTRECORD, 0},
                                                 {CM_INSERTRECORD, 1},
                                                 {CM_REMOVERECORD, 2},
                                                 {CM_REMOVERECORD, 1},
                                                 {CM_INSERTRECORD, 0},
                                                 {CM_INSERTRECORD, 1},
                                                 {WM_DESTROY, 2}}));
    // TearDown checks that the destruction freed the two records still inserted.
}

// ---- speed: rows between two catch-ups cost the view nothing ------------------------

TEST_F(ContainerTest, RowsReachTheViewOnlyWhenInvalidated) {
    addProgramColumns();
    invalidate();
    QAbstractItemModel* model = view()->model();
    // The spies start after the first catch-up, so the columns going in are not counted. The five
    // signals together cover rows coming, going and changing, a new order and a full reset.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    auto modelSignals = [&] {
        return inserted.count() + removed.count() + reset.count() + layout.count() +
               changed.count();
    };

    std::vector<TestRow*> rows;
    for (int i = 0; i < 1000; ++i) rows.push_back(addRow("row"));
    for (int i = 0; i < 1000; i += 3) select(rows[std::size_t(i)], true);
    EXPECT_EQ(modelSignals(), 0);
    EXPECT_EQ(model->rowCount(), 0);

    // One reset covers the 1000 inserts and the selections together, so the work for the view does
    // not grow with the number of requests between two catch-ups.
    invalidate();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(modelSignals(), 1);
    EXPECT_EQ(model->rowCount(), 1000);

    for (MINIRECORDCORE* r = query(nullptr, CMA_FIRST); r;) {
        // The next record is fetched before the removal, since CMA_FREE ends r and its link with
        // it.
        MINIRECORDCORE* next = query(r, CMA_NEXT);
        WinSendMsg(container_, CM_REMOVERECORD, MPFROMP(&r), MPFROM2SHORT(1, CMA_FREE));
        r = next;
    }
    EXPECT_EQ(modelSignals(), 1);
    EXPECT_EQ(model->rowCount(), 1000) << "the view still shows what it was told";
    EXPECT_EQ(cell(10, 0), "") << "but nothing of the records that are gone";
    view()->viewport()->grab();  // painting meanwhile must not touch them either

    invalidate();
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(ContainerTest, ColumnsAreSizedToTheirContentsAtCatchUp) {
    addProgramColumns();
    invalidate();
    const int before = view()->columnWidth(0);
    const char* longName = "a-file-name-that-is-much-wider-than-its-column-title.txt";
    addRow(longName);
    // The insert alone leaves the width as it was; measuring the names waits for the catch-up, as
    // the rows do.
    EXPECT_EQ(view()->columnWidth(0), before);
    invalidate();
    EXPECT_GE(view()->columnWidth(0), widthNeeded(longName));
}

// A large font in a window narrower than the columns' contents: the name columns give
// up room and shorten their names in the middle; sizes, dates and times stay whole and
// no horizontal scroll bar hides the last column. A wide window again gives every
// column its whole width.
TEST_F(ContainerTest, NarrowWindowShortensTheNamesAndKeepsEveryColumnInView) {
    addProgramColumns();
    const char font[] = "12.DejaVu Sans";
    WinSetPresParam(container_, PP_FONTNAMESIZE, sizeof font, (PVOID)font);
    const std::string name(70, 'n');
    for (int i = 0; i < 30; ++i) addRow((name + std::to_string(i) + ".html").c_str());
    // A short text, as the marker column holds, stays whole however narrow the window.
    addRow("README")->marker = copy("<< Aa");
    WinSetWindowPos(container_, HWND_TOP, 0, 0, 3000, 300, SWP_SIZE | SWP_SHOW);
    invalidate();
    // The resize reaches the view through Qt's event queue, so the widths may be read only after
    // the events have been processed. The same holds for each resize below.
    QApplication::processEvents();
    std::vector<int> whole;
    for (int c = 0; c < view()->model()->columnCount(); ++c)
        whole.push_back(view()->columnWidth(c));

    WinSetWindowPos(container_, HWND_TOP, 0, 0, 1024, 300, SWP_SIZE);
    QApplication::processEvents();
    int total = 0;
    for (int c = 0; c < view()->model()->columnCount(); ++c) {
        total += view()->columnWidth(c);
        // Columns 0, 4 and 5 hold texts; the others are sizes, dates and times and must keep
        // exactly the width they had in the wide window.
        const bool text = c == 0 || c == 4 || c == 5;
        if (!text) {
            EXPECT_EQ(view()->columnWidth(c), whole[std::size_t(c)]) << c;
        }
    }
    EXPECT_LE(total, view()->viewport()->width());
    EXPECT_FALSE(view()->horizontalScrollBar()->isVisible());
    EXPECT_LT(view()->columnWidth(0), widthNeeded(cell(0, 0)));
    EXPECT_EQ(view()->textElideMode(), Qt::ElideMiddle);
    // At 520 only the marker is checked. The long names have to give up the room, not a text as
    // short as this.
    for (const int width : {1024, 520}) {
        WinSetWindowPos(container_, HWND_TOP, 0, 0, width, 300, SWP_SIZE);
        QApplication::processEvents();
        EXPECT_GE(view()->columnWidth(4), widthNeeded("<< Aa")) << width;
    }

    WinSetWindowPos(container_, HWND_TOP, 0, 0, 3000, 300, SWP_SIZE);
    QApplication::processEvents();
    EXPECT_GE(view()->columnWidth(0), widthNeeded(cell(0, 0)));
}

// The program puts its columns in without a catch-up, and a start without directories
// shows them with no row: they still fit the window, without a horizontal scroll bar.
TEST_F(ContainerTest, EmptyViewFitsItsColumnsToTheWindow) {
    addProgramColumns();
    for (const int width : {900, 640}) {
        WinSetWindowPos(container_, HWND_TOP, 0, 0, width, 300, SWP_SIZE | SWP_SHOW);
        QApplication::processEvents();
        int total = 0;
        for (int c = 0; c < view()->model()->columnCount(); ++c) total += view()->columnWidth(c);
        // No row was added and invalidate() was not called, so the fitting has to come from the
        // columns and the window size alone.
        EXPECT_LE(total, view()->viewport()->width()) << width;
        EXPECT_FALSE(view()->horizontalScrollBar()->isVisible()) << width;
    }
}

TEST_F(ContainerTest, FontPresentationParameterSetsTheFont) {
    addProgramColumns();
    addRow("a");
    invalidate();
    const char small[] = "8.DejaVu Sans";
    ASSERT_TRUE(WinSetPresParam(container_, PP_FONTNAMESIZE, sizeof small, (PVOID)small));
    const int smallRow = view()->rowHeight(0);
    const char large[] = "24.DejaVu Sans";
    ASSERT_TRUE(WinSetPresParam(container_, PP_FONTNAMESIZE, sizeof large, (PVOID)large));
    EXPECT_EQ(view()->font().pointSize(), 24);
    EXPECT_EQ(view()->font().family(), "DejaVu Sans");
    // The point size grows threefold, from 8 to 24. Asking only for more than double leaves room
    // for parts of a row that do not grow with the font.
    EXPECT_GT(view()->rowHeight(0), smallRow * 2) << "rows grow with the font";
    EXPECT_GE(view()->columnWidth(0), view()->fontMetrics().horizontalAdvance("File"));
}

// ---- the program's view ------------------------------------------------------------------

// The nine columns with one row of each kind, the owner blanking the side that has
// no file, as the main window does. Set FOLVEX_DETAILS_VIEW_PNG to keep a picture.
TEST_F(ContainerTest, ProgramsDetailsViewShowsEachKindOfRow) {
    addProgramColumns();
    const char sizeText[] = "10.DejaVu Sans";
    WinSetPresParam(container_, PP_FONTNAMESIZE, sizeof sizeText, (PVOID)sizeText);
    // A null name makes the whole side zero, so the owner can tell a missing file by the name
    // alone.
    auto side = [&](const char* name, ULONGLONG size, CDATE d, CTIME t) {
        return name ? Side{copy(name), size, d, t} : Side{nullptr, 0, {}, {}};
    };
    struct Kind {
        Side left;
        const char* marker;
        Side right;
    };
    const std::vector<Kind> kinds = {
        {side("only-left.txt", 1234, date(2023, 1, 2), timeOf(9, 5, 7)), "  ",
         side(nullptr, 0, {}, {})},
        {side(nullptr, 0, {}, {}), "  ",
         side("only-right.dat", 5'000'000'000ULL, date(2024, 6, 15), timeOf(12, 34, 56))},
        {side("newer-left.c", 2048, date(2024, 6, 16), timeOf(23, 59, 58)), ">>",
         side("newer-left.c", 2000, date(2024, 6, 15), timeOf(8, 0, 0))},
        {side("Newer-Right.H", 10, date(2020, 2, 29), timeOf(0, 0, 0)), "<<",
         side("newer-right.h", 12, date(2029, 3, 1), timeOf(13, 1, 2))},
        {side("same.txt", 77, date(1999, 12, 31), timeOf(12, 0, 0)), "  ",
         side("same.txt", 77, date(1999, 12, 31), timeOf(12, 0, 0))},
    };
    for (const Kind& k : kinds) {
        TestRow* row = allocRow();
        row->left = k.left;
        row->marker = copy(k.marker);
        row->right = k.right;
        insert(row);
    }
    invalidate();
    gOwner.drawsItself = [&](const CNRDRAWITEMINFO& info) {
        const auto* row = reinterpret_cast<const TestRow*>(info.pRecord);
        const ULONG at = info.pFieldInfo->offStruct;
        // The column's offset tells which side it belongs to. The marker lies between the two
        // sides and matches neither range, so it is painted in every row.
        if (at >= offsetof(TestRow, left) && at < offsetof(TestRow, marker))
            return row->left.name == nullptr;
        if (at >= offsetof(TestRow, right)) return row->right.name == nullptr;
        return false;
    };
    WinSetWindowPos(owner_, HWND_TOP, 0, 0, 1000, 200, SWP_SIZE);
    WinSetWindowPos(container_, HWND_TOP, 0, 0, 1000, 200, SWP_SIZE | SWP_MOVE);
    // Row 2 has files on both sides; selecting it leaves the colours of the two one-sided rows
    // checked below as they are.
    select(reinterpret_cast<TestRow*>(itemOrder()[2]), true);

    for (int column : {0, 1, 2, 3}) {
        EXPECT_EQ(coloursOf(1, column).size(), 1u) << "right-only row, left column " << column;
        EXPECT_GT(coloursOf(0, column).size(), 1u) << "left-only row, left column " << column;
    }
    for (int column : {5, 6, 7, 8}) {
        EXPECT_EQ(coloursOf(0, column).size(), 1u) << "left-only row, right column " << column;
        EXPECT_GT(coloursOf(1, column).size(), 1u) << "right-only row, right column " << column;
    }
    EXPECT_EQ(cell(1, 6), "5,000,000,000");
    EXPECT_EQ(cell(1, 8), "12:34:56 PM");
    EXPECT_EQ(cell(3, 2), "2/29/2020");
    EXPECT_EQ(cell(3, 7), "3/1/2029");
    // The widths are checked for every cell, including those the owner blanks, whose model text
    // still counts.
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 9; ++column) {
            EXPECT_GE(view()->columnWidth(column), widthNeeded(cell(row, column)))
                << "cell " << row << "," << column
                << " is cut: " << cell(row, column).toStdString();
        }

    if (const char* path = std::getenv("FOLVEX_DETAILS_VIEW_PNG")) {
        EXPECT_TRUE(widgetOf(container_)->grab().save(QString::fromUtf8(path), "PNG"));
    }
}

// ---- from a worker thread --------------------------------------------------------------

TEST_F(ContainerTest, ThreadWorkerFillsWalksAndEmptiesTheView) {
    addProgramColumns();
    HEV done = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &done, 0, FALSE), NO_ERROR);
    constexpr int kRows = 5000;
    // The -1 is an answer no count can give, so the 0 expected later proves that a removal was
    // answered. They are atomic because the worker writes them and the main thread reads them.
    std::atomic<int> walked{0}, selected{0}, left{-1};
    std::thread worker([&] {
        // A thread needs a message queue of its own before it can send messages to a window of
        // another thread.
        const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
        for (int i = 0; i < kRows; ++i) {
            auto* row = allocRow();
            // The name is null, so copy() is not called and the fixture's list of texts stays out
            // of the worker's hands.
            row->left = Side{nullptr, ULONGLONG(i), date(2024, 1, 1), timeOf(1, 2, 3)};
            if (insert(row) == 0) break;
            // Every tenth row of 5000 makes 500 selections, each with one notice.
            if (i % 10 == 0) select(row, true);
        }
        invalidate();
        for (MINIRECORDCORE* r = query(nullptr, CMA_FIRST); r; r = query(r, CMA_NEXT)) ++walked;
        selected = int(selectedRows().size());
        for (MINIRECORDCORE* r = query(nullptr, CMA_FIRST); r;) {
            MINIRECORDCORE* next = query(r, CMA_NEXT);
            left = int(LONGFROMMR(
                WinSendMsg(container_, CM_REMOVERECORD, MPFROMP(&r), MPFROM2SHORT(1, CMA_FREE))));
            r = next;
        }
        invalidate();
        WinDestroyMsgQueue(hmq);
        DosPostEventSem(done);
    });
    // The main thread waits here, and carries out every request meanwhile.
    EXPECT_EQ(DosWaitEventSem(done, SEM_INDEFINITE_WAIT), NO_ERROR);
    // Joined only after the event, when the worker has sent its last request. Joining at once
    // would block the thread that has to carry the requests out, and neither would go on.
    worker.join();
    DosCloseEventSem(done);

    EXPECT_EQ(walked, kRows);
    EXPECT_EQ(selected, kRows / 10);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(recordCount(), 0u);
    // Just the 500 from selecting: removing a selected row sends none. Each was handled on the
    // main thread although the worker caused it, so the owner needs no locking.
    ASSERT_EQ(gOwner.notices.size(), std::size_t(kRows / 10));
    for (const Notice& n : gOwner.notices) EXPECT_EQ(n.thread, std::this_thread::get_id());
    EXPECT_EQ(view()->model()->rowCount(), 0);
}

}  // namespace
