/*
 * Runs the real main window inside a test. SetUp points the profile to a temporary directory,
 * stores settings there and creates and activates the window. A test then fills left_ and right_,
 * calls compareDirectories and works with rows by index. Handlers collect alarms and, after
 * confirmNextRun, prompts in the fixture's vectors. TearDown waits for the background work before
 * it frees what the AppState holds.
 */
#include "tests/support/main_window_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/content_pass.h"
#include "core/operation_list.h"
#include "core/refresh_job.h"
#include "core/selection_tracking.h"
#include "ops/operation_worker.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "settings/profile_settings.h"
#include "tests/support/window_driver.h"
#include "ui/startup.h"

void MainWindowFixture::SetUp() {
    // Set before any settings are touched, so that storeSettings below writes into the test's
    // directory.
    setenv("XDG_CONFIG_HOME", profile_.root().c_str(), 1);
    prepareAppState();
    // A complete profile: no About box of a first start.
    AppState& s = appState();
    s.settings.pointSize = 10;
    std::strcpy(s.settings.fontAttrs.szFacename, "DejaVu Sans");
    storeSettings();
    setAlarmHandler([this](ULONG style) { alarms_.push_back(style); });

    createMainWindow(0);
    ASSERT_NE(s.hwndFrame, nullptr);
    WinSetWindowPos(s.hwndFrame, HWND_TOP, 50, 50, 960, 640, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    activateMainWindow();
}

// Keys reach the frame's accelerators only while it is the active window, as they would
// for a user working in it.
void MainWindowFixture::activateMainWindow() {
    QWidget* window = widgetOfWindow(frame())->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    WinSetFocus(HWND_DESKTOP, container());
}

void MainWindowFixture::TearDown() {
    // Comes first, because a job still running could use the rows, the operation list or the
    // semaphores released below.
    waitForIdle();
    // The handlers capture this fixture and must not outlive it.
    setAlarmHandler(nullptr);
    setMessageBoxHandler(nullptr);
    AppState& s = appState();
    // Needs the live container, so it comes before the window is destroyed.
    if (s.hwndContainer) clearRows(s.hwndContainer);
    WinDestroyWindow(s.hwndFrame);
    s.hwndFrame = s.hwndClient = s.hwndContainer = nullptr;
    freeOperationList(&s.operationList);
    DosCloseEventSem(s.proceedEvent);
    DosCloseEventSem(s.workerEndedEvent);
    s.proceedEvent = s.workerEndedEvent = 0;
    unsetenv("XDG_CONFIG_HOME");
}

// A timeout fails the test but leaves only this function; the caller carries on after it.
void MainWindowFixture::waitForIdle() {
    ASSERT_TRUE(waitFor([] {
        return !isRefreshJobRunning() && !isOperationWorkerRunning() && !isContentPassRunning();
    }));
    // What the threads posted last comes in now.
    serveFor(20);
}

// Call it before the command that starts the run. The prompts of earlier runs are dropped, and the
// Yes handler stays in place until it is replaced or TearDown removes it.
void MainWindowFixture::confirmNextRun() {
    prompts_.clear();
    setMessageBoxHandler([this](const MessageBoxRequest& request) {
        prompts_.push_back(request.text);
        return ULONG(MBID_YES);
    });
    // Armed before the dialog exists, so its handle is read from the AppState only when the dialog
    // shows.
    whenDialogShows([](QWidget*) { pressKey(appState().progressDialog, Qt::Key_Return); });
}

void MainWindowFixture::compareDirectories() {
    AppState& s = appState();
    s.leftPath = left_.root();
    s.rightPath = right_.root();
    startRefreshJob();
    waitForIdle();
}

HWND MainWindowFixture::frame() const {
    return appState().hwndFrame;
}
HWND MainWindowFixture::client() const {
    return appState().hwndClient;
}
HWND MainWindowFixture::container() const {
    return appState().hwndContainer;
}
std::string MainWindowFixture::title() const {
    return WinQueryWindowText(frame());
}
bool MainWindowFixture::enabled(USHORT id) const {
    return WinIsWindowEnabled(WinWindowFromID(client(), id)) != 0;
}

// Counts records from the first one on, so the result can go straight to clickRow. Either side may
// match, and a side without a file has a null name, which is tested before the comparison. A name
// on the third row gives 2.
int MainWindowFixture::rowOf(const std::string& name) const {
    int index = 0;
    for (MINIRECORDCORE* r = queryRecord(container(), nullptr); r;
         r = queryRecord(container(), r), ++index) {
        const auto* row = reinterpret_cast<const CompareRow*>(r);
        if ((row->leftName && name == row->leftName) || (row->rightName && name == row->rightName))
            return index;
    }
    return -1;
}

int MainWindowFixture::selectedCount() const {
    return querySelectedCount(container());
}

void MainWindowFixture::clickRow(int row) {
    auto* view = qobject_cast<QAbstractItemView*>(widgetOfWindow(container()));
    ASSERT_NE(view, nullptr);
    // visualRect answers in coordinates of the viewport, which is why the click goes to the
    // viewport and not to the view.
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    ASSERT_TRUE(cell.isValid()) << "row " << row << " is not shown";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}
