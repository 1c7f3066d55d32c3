// --sync over whole trees: the rule selects the tree's rows, the operation list is
// built from them, and the run goes on as on one level.
#include "cli/console_run.h"
#include "core/app_state.h"
#include "core/tree_comparison.h"
#include "core/tree_operation.h"

int runTreeSync(const ConsoleRequest& request, const TreeComparison& comparison,
                const std::string paths[2]) {
    AppState& s = appState();
    s.leftPath = paths[0];
    s.rightPath = paths[1];
    // The worker acts only in the tops the walk listed, checked again before the run.
    s.leftList.listed = comparison.top->identities[TREE_LEFT];
    s.rightList.listed = comparison.top->identities[TREE_RIGHT];
    s.selectionRule = request.selectionRule;
    s.currentCommand = request.command;
    const LONG count = buildTreeOperationList(
        comparison, treeRowsOfRule(comparison, request.selectionRule), request.command);
    return runOperationListSync(request, count);
}
