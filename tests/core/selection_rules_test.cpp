// Each selection rule against one table of rows of every kind.
#include <gtest/gtest.h>

#include <set>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/selection_rules.h"
#include "core/selection_tracking.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/comparison_window.h"

namespace {

// Row index: 0 equal pair, 1 left newer, 2 right newer, 3 left only, 4 right only,
// 5 another equal pair, 6 same times but other contents, 7 right newer with a case twin.
struct RuleCase {
    const char* name;
    USHORT rule;
    // Indexes of the rows selected before the rule runs.
    std::set<int> handSelected;
    // The whole selection expected afterwards, hand-selected rows included, not just what the rule
    // adds.
    std::set<int> selected;
};

class SelectionRuleTest : public ::testing::TestWithParam<RuleCase> {
  protected:
    void SetUp() override {
        resetAppState();
        window_ = createComparisonWindow();
        // The order of these calls gives the rows their indexes, so a row put in the middle would
        // shift the expected sets of every case. The last marker carries a cue after "<<", so
        // RightNewer, which expects 2 and 7, fails if the rule compares the whole marker text.
        rows_ = {addRow(cnr(), "a", "  ", "a"),     addRow(cnr(), "b", ">>", "b"),
                 addRow(cnr(), "c", "<<", "c"),     addRow(cnr(), "d", "  ", nullptr),
                 addRow(cnr(), nullptr, "  ", "e"), addRow(cnr(), "f", "  ", "f"),
                 addRow(cnr(), "g", "<>", "g"),     addRow(cnr(), "h", "<< Aa", "h")};
    }
    void TearDown() override {
        // Rows go while the container still exists, since clearing works through its window
        // handle.
        clearRows(cnr());
        destroyComparisonWindow(&window_);
    }
    HWND cnr() const { return window_.container; }
    std::set<int> selectedIndexes() const {
        std::set<int> indexes;
        // Rows are matched by address. A selected row that is not in rows_ adds no index, so only
        // the separate count check could reveal it.
        for (CompareRow* row : selectedRowsOf(cnr()))
            for (std::size_t i = 0; i < rows_.size(); ++i)
                if (rows_[i] == row) indexes.insert(int(i));
        return indexes;
    }

    ComparisonWindow window_;
    std::vector<CompareRow*> rows_;
};

TEST_P(SelectionRuleTest, SelectsItsRowsAndKeepsTheOthers) {
    // Hand selection comes first because the rule has to work on top of it: DeselectAll starts
    // from 0, 3 and 4 and must end with none.
    for (int i : GetParam().handSelected) setRowSelected(cnr(), rows_[i], true);
    appState().selectionRule = GetParam().rule;
    applySelectionRule(cnr());
    EXPECT_EQ(selectedIndexes(), GetParam().selected);
    // The tracked count is checked apart from the rows themselves. In EqualOverAlreadySelected the
    // rule meets row 0 already selected and adds row 5 to 0 and 4, so the count must be 3;
    // counting row 0 again would give 4.
    EXPECT_EQ(querySelectedCount(cnr()), LONG(GetParam().selected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SelectionRuleTest,
    ::testing::Values(RuleCase{"DeselectAll", SEL_DESELECT_ALL, {0, 3, 4}, {}},
                      RuleCase{"DeselectAllWithNoneSelected", SEL_DESELECT_ALL, {}, {}},
                      // One-sided rows carry "  " too but are never equal pairs.
                      RuleCase{"Equal", SEL_EQUAL, {}, {0, 5}},
                      RuleCase{"LeftNewer", SEL_LEFT_NEWER, {}, {1}},
                      // "<>" is neither side newer.
                      RuleCase{"RightNewer", SEL_RIGHT_NEWER, {}, {2, 7}},
                      RuleCase{"LeftOnly", SEL_LEFT_ONLY, {}, {3}},
                      RuleCase{"RightOnly", SEL_RIGHT_ONLY, {}, {4}},
                      RuleCase{"AllLeft", SEL_ALL_LEFT, {}, {0, 1, 2, 3, 5, 6, 7}},
                      RuleCase{"AllRight", SEL_ALL_RIGHT, {}, {0, 1, 2, 4, 5, 6, 7}},
                      // Rules only add: rows selected by hand stay selected.
                      RuleCase{"LeftOnlyKeepsHandSelected", SEL_LEFT_ONLY, {0, 2}, {0, 2, 3}},
                      RuleCase{"EqualOverAlreadySelected", SEL_EQUAL, {0, 4}, {0, 4, 5}},
                      RuleCase{"AllRightOverRightNewer", SEL_ALL_RIGHT, {2}, {0, 1, 2, 4, 5, 6, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

// The walk over the rows finds nothing here, and the count must still read 0.
TEST(SelectionRuleEmptyView, DeselectAllOnNoRowsDoesNothing) {
    resetAppState();
    ComparisonWindow window = createComparisonWindow();
    appState().selectionRule = SEL_DESELECT_ALL;
    applySelectionRule(window.container);
    EXPECT_EQ(querySelectedCount(window.container), 0);
    destroyComparisonWindow(&window);
}

}  // namespace
