// The side every command takes from the selected rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/operation_list.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/comparison_window.h"

namespace {

// Checks which files buildOperationList takes from the selected rows for a command. The fixture
// fills a container with six rows, marks some as selected and stores the command in the global app
// state, from which the builder takes it since it is passed only the container. The finished list
// stays in that state, so tests read it there after each build and the teardown frees it. itemsOf
// turns the linked list into plain values that can be compared with the expected files in row
// order.
struct Item {
    std::string name;
    ULONGLONG size;
    bool operator==(const Item&) const = default;
};
// GoogleTest finds this overload by argument type, so a failed comparison prints p1:10 rather than
// raw bytes.
void PrintTo(const Item& item, std::ostream* os) {
    *os << item.name << ":" << item.size;
}

// Copies names and sizes, so the result stays valid when a later build replaces the list.
std::vector<Item> itemsOf(const OperationList& list) {
    std::vector<Item> items;
    for (const OperationItem* i = list.first; i; i = i->next) items.push_back({i->name, i->size});
    return items;
}

class OperationListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        window_ = createComparisonWindow();
        // pair, left only, right only, pair, left only, right only.
        rows_ = {
            addRow(cnr(), "p1", ">>", "P1", 10, 11),   addRow(cnr(), "l1", "  ", nullptr, 20),
            addRow(cnr(), nullptr, "  ", "r1", 0, 31), addRow(cnr(), "p2", "<<", "P2", 40, 41),
            addRow(cnr(), "l2", "  ", nullptr, 50),    addRow(cnr(), nullptr, "  ", "r2", 0, 61)};
    }
    // The rows are cleared while their container still exists; the window goes last.
    void TearDown() override {
        freeOperationList(&appState().operationList);
        clearRows(cnr());
        destroyComparisonWindow(&window_);
    }
    HWND cnr() const { return window_.container; }
    // The command must be stored before the call. The return value is the number of items taken.
    LONG build(USHORT command) {
        appState().currentCommand = command;
        return buildOperationList(cnr());
    }

    ComparisonWindow window_;
    std::vector<CompareRow*> rows_;
};

// Rows 0, 1, 3 and 4 in container order; the two right-only rows have no left file to give.
const std::vector<Item> kLeftFiles = {{"p1", 10}, {"l1", 20}, {"p2", 40}, {"l2", 50}};
const std::vector<Item> kRightFiles = {{"P1", 11}, {"r1", 31}, {"P2", 41}, {"r2", 61}};
// A compare lists each pair once, under its left name and left size.
const std::vector<Item> kPairs = {{"p1", 10}, {"p2", 40}};

struct SideCase {
    USHORT command;
    const std::vector<Item>* items;
};

TEST_F(OperationListTest, EveryCommandTakesItsSide) {
    const SideCase cases[] = {
        {IDC_COMPARE, &kPairs},
        {IDC_COPY_TO_RIGHT, &kLeftFiles},
        {IDC_LEFT_OPEN, &kLeftFiles},
        {IDC_LEFT_EDIT, &kLeftFiles},
        {IDC_MOVE_TO_RIGHT, &kLeftFiles},
        {IDC_LEFT_DELETE, &kLeftFiles},
        {IDC_LEFT_PROTECT, &kLeftFiles},
        {IDC_LEFT_UNPROTECT, &kLeftFiles},
        {IDC_COPY_TO_LEFT, &kRightFiles},
        {IDC_RIGHT_OPEN, &kRightFiles},
        {IDC_RIGHT_EDIT, &kRightFiles},
        {IDC_MOVE_TO_LEFT, &kRightFiles},
        {IDC_RIGHT_DELETE, &kRightFiles},
        {IDC_RIGHT_PROTECT, &kRightFiles},
        {IDC_RIGHT_UNPROTECT, &kRightFiles},
    };
    // Selected once for the whole loop, so each command starts from the same six rows.
    for (CompareRow* row : rows_) setRowSelected(cnr(), row, true);
    for (const SideCase& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(build(c.command), LONG(c.items->size()));
        EXPECT_EQ(itemsOf(appState().operationList), *c.items);
        // For the left files this is 10 + 20 + 40 + 50 = 120, for the right files 144, for the
        // pairs 50.
        ULONGLONG total = 0;
        for (const Item& i : *c.items) total += i.size;
        EXPECT_EQ(appState().operationList.byteTotal, total);
    }
    // A pair's other file goes with the item in its own letter case (p1 pairs P1).
    build(IDC_COPY_TO_RIGHT);
    std::vector<std::string> partners;
    for (const OperationItem* i = appState().operationList.first; i; i = i->next)
        partners.push_back(i->partnerName);
    EXPECT_EQ(partners, (std::vector<std::string>{"P1", "", "P2", ""}));
    // Ids that are no file function take nothing.
    for (USHORT other :
         {IDC_CHANGE_DIR, IDC_SELECT, IDC_FUNCTIONS, IDC_LEFT_FUNCTIONS, IDC_ABOUT, USHORT(0)}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(build(other), 0);
        EXPECT_EQ(appState().operationList.first, nullptr);
        EXPECT_EQ(appState().operationList.byteTotal, 0u);
    }
}

TEST_F(OperationListTest, RowsGivingNoFileAtTheEndLeaveNoTrace) {
    // The last two selected rows are right-only, so the list has to end at l1 although the
    // selection goes on.
    for (int i : {0, 1, 2, 5}) setRowSelected(cnr(), rows_[i], true);
    EXPECT_EQ(build(IDC_COPY_TO_RIGHT), 2);
    const std::vector<Item> expected = {{"p1", 10}, {"l1", 20}};
    EXPECT_EQ(itemsOf(appState().operationList), expected);
    EXPECT_EQ(appState().operationList.first->next->next, nullptr);
}

TEST_F(OperationListTest, OnlyRightOnlyRowsGiveNothingToCopyRight) {
    setRowSelected(cnr(), rows_[2], true);
    setRowSelected(cnr(), rows_[5], true);
    EXPECT_EQ(build(IDC_COPY_TO_RIGHT), 0);
    EXPECT_EQ(appState().operationList.first, nullptr);
}

// Deselecting the only row makes the second build empty; the item and the bytes of the first must
// not remain.
TEST_F(OperationListTest, SecondBuildReplacesTheFirstAlsoWhenEmpty) {
    setRowSelected(cnr(), rows_[0], true);
    EXPECT_EQ(build(IDC_LEFT_DELETE), 1);
    setRowSelected(cnr(), rows_[0], false);
    EXPECT_EQ(build(IDC_LEFT_DELETE), 0);
    EXPECT_EQ(appState().operationList.first, nullptr);
    EXPECT_EQ(appState().operationList.byteTotal, 0u);
}

TEST_F(OperationListTest, ByteTotalHoldsMoreThan32Bits) {
    // 3 GiB and 5 GiB add up to 2^33, whose low 32 bits are all zero, so a total cut to 32 bits
    // would read 0.
    CompareRow* big = addRow(cnr(), "big", "  ", nullptr, 3ull << 30);
    CompareRow* bigger = addRow(cnr(), "bigger", "  ", nullptr, 5ull << 30);
    setRowSelected(cnr(), big, true);
    setRowSelected(cnr(), bigger, true);
    EXPECT_EQ(build(IDC_COPY_TO_RIGHT), 2);
    EXPECT_EQ(appState().operationList.byteTotal, 8ull << 30);
}

}  // namespace
