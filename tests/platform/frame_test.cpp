// The standard frame: creation, client sizing, accelerator keys, the help key,
// closing, and the background the frame fills for its client.
#include <gtest/gtest.h>

#include <QEvent>
#include <QTest>
#include <string>

#include "core/app_state.h"
#include "platform/window.h"
#include "resources/program_resources.h"
#include "window_test_support.h"

namespace {

// Drives a standard frame window from outside and checks what reaches its client. The fixture
// builds a new frame for each test, with a client whose window procedure records messages in the
// log shared through messageLog(). Tests act on the frame's Qt widget with resizes, keys or a
// close, then read the log or query the windows. Most of them show the frame first and clear the
// log afterwards, so that the messages of creating and showing it are not counted.
constexpr ULONG kMainFrameFlags = 0xDC3B;

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Assigning a fresh value drops the hook as well as the messages, so a test starts without
        // its predecessor's hook.
        messageLog() = {};
        WinRegisterClass(0, "FrameTestClient", recordingWindowProc, CS_SIZEREDRAW, 4);
        // A variable of its own, because the flags are passed by address and the constant cannot
        // be.
        ULONG flags = kMainFrameFlags;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "FrameTestClient", "Folvex", 0, 0,
                                    ID_FOLVEX, &client_);
        // A fatal failure here keeps the test body from running on a missing window.
        ASSERT_NE(frame_, nullptr);
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override {
        // The window goes before the log is reset, so messages recorded during its destruction do
        // not carry over into the next test.
        WinDestroyWindow(frame_);
        messageLog() = {};
    }
    QWidget* frameWidget() const { return widgetOf(frame_); }

    HWND frame_ = nullptr;
    HWND client_ = nullptr;
};

TEST_F(FrameTest, ClientIsCreatedThenSizedToTheShellPosition) {
    EXPECT_EQ(WinWindowFromID(frame_, FID_CLIENT), client_);
    EXPECT_EQ(WinQueryWindowUShort(frame_, QWS_ID), ID_FOLVEX);
    EXPECT_EQ(WinQueryWindowText(frame_), "Folvex");
    EXPECT_FALSE(WinIsWindowVisible(frame_));  // shown by the program once it is built
    // WM_CREATE comes first, while the client is still empty; WM_SIZE then brings the
    // frame's default size.
    EXPECT_EQ(messageLog().sequence({WM_CREATE, WM_CALCVALIDRECTS, WM_SIZE}),
              (std::vector<ULONG>{WM_CREATE, WM_CALCVALIDRECTS, WM_SIZE}));
    RECTL frameRect, clientRect;
    WinQueryWindowRect(frame_, &frameRect);
    WinQueryWindowRect(client_, &clientRect);
    // The default width is 900 pixels or the screen's width if that is smaller, which keeps the
    // test valid on a small virtual display.
    EXPECT_EQ(frameRect.xRight, std::min(900L, long(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN))));
    EXPECT_GT(frameRect.yTop, 0);
    EXPECT_EQ(clientRect.xRight, frameRect.xRight);
    EXPECT_EQ(clientRect.yTop, frameRect.yTop);
    EXPECT_FALSE(frameWidget()->windowIcon().isNull());
}

TEST_F(FrameTest, UserResizeSendsSizeToTheClient) {
    WinShowWindow(frame_, TRUE);
    messageLog().messages.clear();
    frameWidget()->resize(640, 480);
    // The count below is taken only after the pending events have run, and it must be exactly one:
    // a second WM_SIZE for the same resize would fail.
    drainEvents();
    ASSERT_EQ(messageLog().count(WM_SIZE), 1u);
    const LoggedMessage size = messageLog().last(WM_SIZE);
    EXPECT_EQ(size.hwnd, client_);
    // Both sizes travel in one parameter, width in the low 16 bits and height in the next 16: 480
    // * 65536 + 640 = 31457920.
    EXPECT_EQ(SHORT1FROMMP(size.mp2), 640);
    EXPECT_EQ(SHORT2FROMMP(size.mp2), 480);
    LONG cx = 0, cy = 0;
    // Asks the client itself, since the message alone would not prove that the window has the size
    // it was told.
    WinQueryWindowPos(client_, nullptr, nullptr, &cx, &cy);
    EXPECT_EQ(cx, 640);
    EXPECT_EQ(cy, 480);
}

struct AcceleratorCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    USHORT command;
};

// Takes the frame from FrameTest and only the parameter from WithParamInterface; TestWithParam
// would bring in a second ::testing::Test base.
class FrameAcceleratorTest : public FrameTest,
                             public ::testing::WithParamInterface<AcceleratorCase> {};

TEST_P(FrameAcceleratorTest, KeySendsItsCommandToTheClient) {
    WinShowWindow(frame_, TRUE);
    // Key handling depends on the active window, so the test stops here if the frame cannot be
    // activated.
    ASSERT_TRUE(activate(frameWidget()));
    messageLog().messages.clear();
    QTest::keyClick(frameWidget(), GetParam().key, GetParam().modifiers);
    // Comparing the whole list catches a command sent twice as well as a missing or wrong one.
    ASSERT_EQ(messageLog().ids(WM_COMMAND), std::vector<ULONG>{GetParam().command});
    const LoggedMessage command = messageLog().last(WM_COMMAND);
    EXPECT_EQ(command.hwnd, client_);
    EXPECT_EQ(SHORT1FROMMP(command.mp2), CMDSRC_ACCELERATOR);
}

// The side belonging to a modifier is not the same for both letters: Ctrl+C copies to the left and
// Alt+C to the right, while Ctrl+F opens the right functions and Alt+F the left ones.
INSTANTIATE_TEST_SUITE_P(
    Table256, FrameAcceleratorTest,
    ::testing::Values(AcceleratorCase{"CtrlD", Qt::Key_D, Qt::ControlModifier, IDC_CHANGE_DIR},
                      AcceleratorCase{"CtrlS", Qt::Key_S, Qt::ControlModifier, IDC_SELECT},
                      AcceleratorCase{"CtrlM", Qt::Key_M, Qt::ControlModifier, IDC_FUNCTIONS},
                      AcceleratorCase{"CtrlC", Qt::Key_C, Qt::ControlModifier, IDC_COPY_TO_LEFT},
                      AcceleratorCase{"AltC", Qt::Key_C, Qt::AltModifier, IDC_COPY_TO_RIGHT},
                      AcceleratorCase{"CtrlF", Qt::Key_F, Qt::ControlModifier, IDC_RIGHT_FUNCTIONS},
                      AcceleratorCase{"AltF", Qt::Key_F, Qt::AltModifier, IDC_LEFT_FUNCTIONS}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, OtherKeysGiveNoCommand) {
    WinShowWindow(frame_, TRUE);
    ASSERT_TRUE(activate(frameWidget()));
    messageLog().messages.clear();
    QTest::keyClick(frameWidget(), Qt::Key_D);
    // D is an accelerator with Ctrl only, so this shows that the modifier has to match and not
    // just the letter.
    QTest::keyClick(frameWidget(), Qt::Key_D, Qt::AltModifier);
    QTest::keyClick(frameWidget(), Qt::Key_Return);
    EXPECT_TRUE(messageLog().ids(WM_COMMAND).empty());
}

TEST_F(FrameTest, HelpKeySendsHelpToTheClient) {
    WinShowWindow(frame_, TRUE);
    ASSERT_TRUE(activate(frameWidget()));
    messageLog().messages.clear();
    QTest::keyClick(frameWidget(), Qt::Key_F1);
    ASSERT_EQ(messageLog().count(WM_HELP), 1u);
    EXPECT_EQ(messageLog().last(WM_HELP).hwnd, client_);
}

TEST_F(FrameTest, ClosingTheFrameAsksTheClientWhichEndsTheLoop) {
    WinShowWindow(frame_, TRUE);
    messageLog().messages.clear();
    frameWidget()->close();
    EXPECT_EQ(messageLog().count(WM_CLOSE), 1u);
    EXPECT_TRUE(WinIsWindow(0, frame_));  // closing is a request, not the end
    // The default handling of WM_CLOSE posts WM_QUIT.
    QMSG qmsg;
    const HAB hab = WinInitialize(0);
    // Bounds the loop below. WinGetMsg returns zero for WM_QUIT before the counter is raised, so a
    // quit after 99 messages leaves 99 and passes, while a hundredth message stops the loop at 100
    // and fails.
    int rounds = 0;
    while (WinGetMsg(hab, &qmsg, nullptr, 0, 0) && ++rounds < 100) WinDispatchMsg(hab, &qmsg);
    EXPECT_LT(rounds, 100);
}

// Each title the window system gets costs a round trip to the display; selecting a
// million rows changes the title a million times before the loop runs again.
TEST_F(FrameTest, ManyTitlesInOneTurnReachTheWindowSystemOnceAndTheLastWins) {
    WinShowWindow(frame_, TRUE);
    // Lets title events left from creating and showing the frame go by before the filter starts
    // counting.
    drainEvents();
    struct TitleChanges : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::WindowTitleChange) ++count;
            // False passes the event on, so the widget behaves as it would without the filter.
            return false;
        }
    } changes;
    frameWidget()->installEventFilter(&changes);
    for (int i = 1; i <= 1000; ++i)
        WinSetWindowText(frame_, ("Folvex - " + std::to_string(i) + " selected").c_str());
    // What the program reads back is the newest text at once.
    EXPECT_EQ(WinQueryWindowText(frame_), "Folvex - 1000 selected");
    drainEvents();
    // A thousand calls give one event: the newest text is kept for reading at once, and the
    // widget's title follows when the events run.
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(frameWidget()->windowTitle(), "Folvex - 1000 selected");
    frameWidget()->removeEventFilter(&changes);
}

TEST_F(FrameTest, ClientThatAsksForItFindsItsBackgroundErased) {
    WinShowWindow(frame_, TRUE);
    // The hook answers WM_ERASEBACKGROUND itself, and false leaves other messages to their usual
    // handling.
    messageLog().hook = [](HWND, ULONG msg, MPARAM, MPARAM, MRESULT* result) {
        if (msg != WM_ERASEBACKGROUND) return false;
        *result = TRUE;
        // True marks the message as answered, so the TRUE stored in the result goes back to the
        // sender and asks for the background to be filled.
        return true;
    };
    messageLog().messages.clear();
    // grab() paints the widget at once into a pixmap, so no events need to be drained before the
    // pixel is read.
    const QImage image = widgetOf(client_)->grab().toImage();
    // At least one, since a single grab may lead to more than one paint.
    EXPECT_GE(messageLog().count(WM_ERASEBACKGROUND), 1u);
    EXPECT_EQ(image.pixelColor(5, 5), widgetOf(client_)->palette().color(QPalette::Window));
}

}  // namespace
