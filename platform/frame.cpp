// Frame windows and the standard frame: a top-level window holding its client, with
// title, icon, accelerator keys, the help key and the close request.
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QUrl>

#include "platform/control_texts.h"
#include "platform/controls.h"
#include "platform/frame_internal.h"

namespace {

// Runs frame windows on Qt and carries changes both ways between the HWND record and its widget.
// WinCreateStdWindow builds the window, stores the flags, and then adds shortcuts and the client.
// After that the peer pushes title, geometry and visibility from the record into the widget, while
// FrameWidget turns Qt events into messages or writes a new position back. The record's y grows
// upwards and Qt's downwards, so both directions convert with screenHeight(). The FrameData in
// classData is shared state: it must exist before anything asks frameDataOf about the window.
constexpr int kShellWidth = 900;
constexpr int kShellHeight = 600;

// Carries changes of the HWND record over to the widget. Each override fetches the widget first
// and gives up when it is gone.
class FramePeer : public SimplePeer {
  public:
    FramePeer(HWND hwnd, QWidget* parent) : SimplePeer(new FrameWidget(hwnd, parent)) {}

    // A title reaches the display server with a round trip of its own, and selecting a
    // million rows changes it a million times before the loop runs again: hand on only
    // the newest title of each turn. WinQueryWindowText reads hwnd->text at once.
    void textChanged(HWND hwnd) override {
        QWidget* w = widget_.data();
        if (!w) return;
        pendingTitle_ = titleText(hwnd->text);
        // pendingTitle_ is replaced before this test, so a call already queued picks up the newest
        // text: titles A, B and C in one turn queue one call, which sets C.
        if (titlePending_) return;
        titlePending_ = true;
        QMetaObject::invokeMethod(
            w,
            [this, w] {
                // Cleared before the title is set, so a change that arrives during setWindowTitle
                // queues a new call instead of being lost.
                titlePending_ = false;
                w->setWindowTitle(pendingTitle_);
            },
            Qt::QueuedConnection);
    }

    void geometryChanged(HWND hwnd) override {
        QWidget* w = widget_.data();
        if (!w) return;
        // A panel is placed inside its parent widget; the flip against the screen height below
        // applies to top-level windows.
        if (!w->isWindow()) {
            w->setGeometry(qtRectOf(hwnd));
            return;
        }
        // The record holds the lower edge and Qt wants the upper one, so the height is subtracted
        // as well: on a screen 1080 high, y 100 and cy 600 give a top of 380.
        const int cx = std::max(0, int(hwnd->cx)), cy = std::max(0, int(hwnd->cy));
        const FrameData* fd = frameDataOf(hwnd);
        const bool sizable =
            fd && ((fd->frameFlags & FCF_SIZEBORDER) || (hwnd->style & FS_SIZEBORDER));
        // WinCreateStdWindow creates the frame at 0 by 0, before its flags are stored, so every
        // frame looks unsizable at that moment. Without the size test it would be fixed at zero,
        // and nothing here lifts a fixed size again.
        if (!sizable && cx > 0 && cy > 0) w->setFixedSize(cx, cy);
        // The platform counts y upwards from the bottom of the screen.
        w->setGeometry(int(hwnd->x), screenHeight() - int(hwnd->y) - cy, cx, cy);
    }

    void visibilityChanged(HWND hwnd) override {
        QWidget* w = widget_.data();
        if (!w) return;
        w->setVisible(hwnd->visible);
        if (!hwnd->visible) return;
        // A focus given while the frame was hidden is only recorded by Qt; make it real.
        QWidget* focus = w->focusWidget();
        // Activating a window lets Qt focus the widget it recorded. A panel cannot be activated,
        // so its recorded widget gets the focus by hand, unless the focus is already inside the
        // panel.
        if (w->isWindow()) {
            w->activateWindow();
        } else if (focus && !w->isAncestorOf(QApplication::focusWidget())) {
            focus->setFocus(Qt::OtherFocusReason);
        }
    }

  private:
    // Dropped with the widget, which the peer deletes with itself.
    QString pendingTitle_;
    bool titlePending_ = false;
};

// Installed as freeClassData by makeFramePeer, which also allocates the record freed here.
void freeFrameData(HWND hwnd) {
    auto* fd = static_cast<FrameData*>(hwnd->classData);
    if (!fd) return;
    // A dialog destroyed inside its modal run ends that run.
    if (fd->run) fd->run->loop.quit();
    // The owner may have been destroyed during the modal run, so it is checked before it is
    // written to.
    if (fd->disabledOwner && WinIsWindow(0, fd->disabledOwner)) fd->disabledOwner->enabled = true;
    delete fd;
    // With classData null, isFrameWindow rejects the window and frameDataOf cannot hand out the
    // deleted record.
    hwnd->classData = nullptr;
}

// The FrameData is attached before the peer exists, because isFrameWindow demands it and the
// peer's geometryChanged reads it. Its flags are still zero here; WinCreateStdWindow fills them in
// afterwards.
std::unique_ptr<WindowPeer> makeFramePeer(HWND hwnd, QWidget* parent) {
    hwnd->classData = new FrameData;
    hwnd->freeClassData = freeFrameData;
    return std::make_unique<FramePeer>(hwnd, parent);
}

// Sizes the client to fill the frame; the frame has no controls of its own inside the
// Qt window (title bar and borders belong to the window manager).
void formatFrame(HWND frame) {
    HWND client = WinWindowFromID(frame, FID_CLIENT);
    if (!client) return;
    // The client's present rectangle comes first and the one it is about to get second, both from
    // the origin. The message must go out before WinSetWindowPos, while client->cx and client->cy
    // still hold the old size. The array lives on this stack frame, so it is valid just during the
    // send.
    RECTL rects[2] = {{0, 0, client->cx, client->cy}, {0, 0, frame->cx, frame->cy}};
    WinSendMsg(client, WM_CALCVALIDRECTS, MPFROMP(rects), 0);
    WinSetWindowPos(client, nullptr, 0, 0, frame->cx, frame->cy, SWP_MOVE | SWP_SIZE);
}

// Both cases of a letter give the same Qt key: 'c' and 'C' are each Key_A + 2, which is Key_C.
// Shift has to come from AF_SHIFT, not from a capital letter.
Qt::Key letterKey(USHORT ch) {
    if (ch >= 'a' && ch <= 'z') return Qt::Key(Qt::Key_A + (ch - 'a'));
    if (ch >= 'A' && ch <= 'Z') return Qt::Key(Qt::Key_A + (ch - 'A'));
    if (ch >= '0' && ch <= '9') return Qt::Key(Qt::Key_0 + (ch - '0'));
    return Qt::Key_unknown;
}

// A virtual key without a case here makes acceleratorSequence return an empty sequence, and
// installAccelerators then leaves the entry out.
Qt::Key virtualKey(USHORT vk) {
    switch (vk) {
        case VK_F1: return Qt::Key_F1;
        case VK_NEWLINE: return Qt::Key_Return;
        case VK_ENTER: return Qt::Key_Enter;
        case VK_ESC: return Qt::Key_Escape;
        case VK_DELETE: return Qt::Key_Delete;
        case VK_TAB: return Qt::Key_Tab;
        case VK_SPACE: return Qt::Key_Space;
        default: return Qt::Key_unknown;
    }
}

// An entry with AF_CONTROL and 'o' becomes Ctrl+O. An empty result means that the key has no
// translation.
QKeySequence acceleratorSequence(const ACCEL& accel) {
    const Qt::Key key = (accel.fs & AF_VIRTUALKEY) ? virtualKey(accel.key) : letterKey(accel.key);
    if (key == Qt::Key_unknown) return {};
    Qt::KeyboardModifiers modifiers;
    if (accel.fs & AF_CONTROL) modifiers |= Qt::ControlModifier;
    if (accel.fs & AF_ALT) modifiers |= Qt::AltModifier;
    if (accel.fs & AF_SHIFT) modifiers |= Qt::ShiftModifier;
    return QKeySequence(QKeyCombination(modifiers, key));
}

// Looked up afresh for each command, because the shortcuts are installed before the client exists.
// Without a client the frame itself gets the message.
HWND commandTarget(HWND frame) {
    HWND client = WinWindowFromID(frame, FID_CLIENT);
    return client ? client : frame;
}

void installAccelerators(HWND frame, const AcceleratorTable& table) {
    FrameData* fd = frameDataOf(frame);
    QWidget* w = widgetOf(frame);
    if (!fd || !w) return;
    for (const ACCEL& accel : table.entries) {
        const QKeySequence sequence = acceleratorSequence(accel);
        if (sequence.isEmpty()) continue;
        // Records just the entries that became shortcuts, so this list can be shorter than the
        // table.
        fd->accelerators.push_back(accel);
        // The shortcut is a child of the frame's widget and is deleted with it, which ends the use
        // of the captured frame handle. The command is captured by value, so the handler does not
        // depend on the table entry.
        auto* shortcut = new QShortcut(sequence, w);
        shortcut->setContext(Qt::WindowShortcut);
        const USHORT cmd = accel.cmd;
        QObject::connect(shortcut, &QShortcut::activated, [frame, cmd] {
            WinSendMsg(commandTarget(frame), WM_COMMAND, MPFROMSHORT(cmd),
                       MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        });
    }
}

// Called for each standard frame, with or without FCF_ACCELTABLE, so F1 reaches the client as
// WM_HELP even when no table is loaded.
void installHelpKey(HWND frame) {
    QWidget* w = widgetOf(frame);
    if (!w) return;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), w);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [frame] {
        WinSendMsg(commandTarget(frame), WM_HELP, 0, MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    });
}

// The shell's default place: a sensible size, centred on the screen's free area.
void shellPosition(HWND frame) {
    QScreen* screen = QApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int cx = std::min(kShellWidth, area.width());
    const int cy = std::min(kShellHeight, area.height());
    // Centres in Qt coordinates first and converts y afterwards. With a free area of 1920 by 1040
    // starting at y 40 on a screen 1080 high, left is 510 and top is 40 + 220 = 260, so the
    // platform's y is 1080 - 260 - 600 = 220.
    const int qtLeft = area.x() + (area.width() - cx) / 2;
    const int qtTop = area.y() + (area.height() - cy) / 2;
    WinSetWindowPos(frame, nullptr, qtLeft, screenHeight() - qtTop - cy, cx, cy,
                    SWP_MOVE | SWP_SIZE);
}

}  // namespace

// ---- helpers for the rest of the layer ---------------------------------------------

FrameData* frameDataOf(HWND hwnd) {
    // The class test has to come before the cast, since other classes keep records of their own
    // type in classData, as the help instance does.
    if (!isFrameWindow(hwnd)) return nullptr;
    return static_cast<FrameData*>(hwnd->classData);
}

bool isFrameWindow(HWND hwnd) {
    // WinIsWindow stands first so that a dead handle is not dereferenced by the tests after it.
    return WinIsWindow(0, hwnd) && hwnd->className == WC_FRAME && hwnd->classData;
}

HWND topLevelFrameOf(HWND hwnd) {
    HWND found = nullptr;
    // Goes on past the first match, so the outermost frame wins: for a control in a panel inside a
    // standard window, this is the standard window.
    for (HWND w = hwnd; WinIsWindow(0, w); w = w->parent)
        if (isFrameWindow(w)) found = w;
    return found;
}

// The full height of the primary screen, not its free area. geometryChanged and moveEvent must use
// the same value, or a window's y would shift on each trip between record and widget.
int screenHeight() {
    QScreen* screen = QApplication::primaryScreen();
    return screen ? screen->geometry().height() : 768;
}

QPixmap iconPixmap(HMODULE module, ULONG id) {
    QPixmap pixmap;
    // A missing icon and PNG data that cannot be read both leave the pixmap null, so callers need
    // one isNull test.
    if (const IconResource* icon = findIcon(module, id))
        pixmap.loadFromData(icon->png, uint(icon->size), "PNG");
    return pixmap;
}

void applyTopLevelFrameFlags(HWND frame, QWidget* qtParent) {
    FrameData* fd = frameDataOf(frame);
    QWidget* w = widgetOf(frame);
    if (!fd || !w) return;
    const ULONG flags = fd->frameFlags;
    // fd->dialog and fd->frameFlags must be set before the call. CustomizeWindowHint turns off
    // Qt's default decorations, so the window asks just for those added below.
    Qt::WindowFlags qtFlags = (fd->dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    if (flags & FCF_TITLEBAR) qtFlags |= Qt::WindowTitleHint;
    if (flags & FCF_SYSMENU) qtFlags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (flags & FCF_MINBUTTON) qtFlags |= Qt::WindowMinimizeButtonHint;
    if (flags & FCF_MAXBUTTON) qtFlags |= Qt::WindowMaximizeButtonHint;
    if (!(flags & FCF_TITLEBAR)) qtFlags |= Qt::FramelessWindowHint;
    // setParent with new flags hides the widget and resets its position, so title and geometry are
    // handed over again. The flags are known by now, so geometryChanged can tell whether the frame
    // is sizable.
    w->setParent(qtParent, qtFlags);
    w->setWindowTitle(titleText(frame->text));
    frame->peer->geometryChanged(frame);
}

// ---- the frame widget -----------------------------------------------------------------

FrameWidget::FrameWidget(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
    // Panels inside a window paint their own background; top-level windows get theirs.
    setAutoFillBackground(parent != nullptr);
}

void FrameWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A top-level window can be resized by the user or the window manager, so its size is reported
    // back. A panel takes its size from the record.
    if (isWindow()) widgetResized(hwnd_, width(), height());
}

void FrameWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!isWindow() || !WinIsWindow(0, hwnd_)) return;
    // The reverse of geometryChanged: a top of 380 and a height of 600 on a screen 1080 high give
    // y 100. geometry() leaves out the window manager's borders, as setGeometry does, so the two
    // agree.
    hwnd_->x = geometry().x();
    hwnd_->y = screenHeight() - geometry().y() - height();
}

void FrameWidget::closeEvent(QCloseEvent* event) {
    // The window stays until the program destroys it; closing is a request.
    event->ignore();
    // frameWindowProc turns this into WM_CLOSE for the client. The program may destroy the window
    // while handling it, so the event is ignored beforehand and nothing is touched after the send.
    WinSendMsg(hwnd_, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

void FrameWidget::keyPressEvent(QKeyEvent* event) {
    MPARAM mp1 = 0, mp2 = 0;
    // A nonzero answer means that the procedure took the key. Otherwise QWidget's handler leaves
    // the event ignored, and Qt offers it to the parent widget.
    if (keyEventToChar(event, &mp1, &mp2) && WinSendMsg(hwnd_, WM_CHAR, mp1, mp2)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FrameWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (isWindow() || !WinIsWindow(0, hwnd_) || !(hwnd_->style & (FS_BORDER | FS_DLGBORDER)))
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so a panel of
    // 100 by 50 draws 99 by 49 to keep its right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The tab order of a panel inside a window goes round the panel's own controls, as it
// does in a dialog window.
bool FrameWidget::focusNextPrevChild(bool next) {
    if (isWindow()) return QWidget::focusNextPrevChild(next);
    QList<QWidget*> chain;
    // Qt's focus chain is a ring through the whole window. The walk starts behind this panel and
    // stops on coming back to it, keeping descendants that can take the focus by Tab.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    if (chain.isEmpty()) return false;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype count = chain.size();
    // Going back adds count - 1 instead of subtracting 1, so the index cannot turn negative: of
    // three controls, from 0 it gives (0 + 2) % 3 = 2. When the focus is outside the chain, either
    // direction starts at the first control.
    const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Judges by the presence of URLs alone; the client's own answer comes at the drop, as the result
// of WM_DROPPATHS.
void FrameWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FrameWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FrameWidget::dropEvent(QDropEvent* event) {
    const HWND client = WinWindowFromID(hwnd_, FID_CLIENT);
    QWidget* clientWidget = widgetOf(client);
    if (!clientWidget || !event->mimeData()->hasUrls()) return event->ignore();
    // Lives on the stack during the send, so the client must copy whatever it wants to keep.
    DROPPATHS drop;
    const QPoint at = clientWidget->mapFrom(this, event->position().toPoint());
    drop.x = at.x();
    // Counts upwards from the client's bottom row: in a client 400 high, Qt's row 0 becomes 399
    // and row 399 becomes 0.
    drop.y = clientWidget->height() - 1 - at.y();
    // A URL that is not a local file leaves an empty string, so the paths keep the number and
    // order of the dropped items.
    for (const QUrl& url : event->mimeData()->urls())
        drop.paths.push_back(url.isLocalFile() ? url.toLocalFile().toStdString() : std::string());
    if (WinSendMsg(client, WM_DROPPATHS, MPFROMP(&drop), 0))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool keyEventToChar(const QKeyEvent* event, MPARAM* mp1, MPARAM* mp2) {
    USHORT fs = 0, ch = 0, vk = 0;
    switch (event->key()) {
        case Qt::Key_Return: vk = VK_NEWLINE; break;
        case Qt::Key_Enter: vk = VK_ENTER; break;
        case Qt::Key_Escape: vk = VK_ESC; break;
        // Qt reports Shift+Tab as a key of its own. Both become VK_TAB, and KC_SHIFT tells them
        // apart.
        case Qt::Key_Tab:
        case Qt::Key_Backtab: vk = VK_TAB; break;
        case Qt::Key_Backspace: vk = VK_BACKSPACE; break;
        case Qt::Key_Space: vk = VK_SPACE; break;
        case Qt::Key_Left: vk = VK_LEFT; break;
        case Qt::Key_Right: vk = VK_RIGHT; break;
        case Qt::Key_Up: vk = VK_UP; break;
        case Qt::Key_Down: vk = VK_DOWN; break;
        case Qt::Key_Delete: vk = VK_DELETE; break;
        case Qt::Key_F1: vk = VK_F1; break;
        default: break;
    }
    if (vk) fs |= KC_VIRTUALKEY;
    const QString text = event->text();
    // One key can fill both parts: Space gives VK_SPACE and the character ' '. Ctrl+A may bring a
    // control character as its text, which is not printable, so the key code supplies 'a'. Text
    // from 0x80 upwards is not passed on.
    if (!text.isEmpty() && text.at(0).isPrint() && text.at(0).unicode() < 0x80) {
        ch = text.at(0).unicode();
    } else if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        // With Ctrl or Alt the key may come without its text.
        ch = USHORT('a' + (event->key() - Qt::Key_A));
    } else if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) {
        ch = USHORT('0' + (event->key() - Qt::Key_0));
    }
    if (ch) fs |= KC_CHAR;
    // Tested before the modifier bits are added, so that pressing Shift alone does not count as a
    // key. On false, mp1 and mp2 are left untouched.
    if (!fs) return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers & Qt::ShiftModifier) fs |= KC_SHIFT;
    if (modifiers & Qt::ControlModifier) fs |= KC_CTRL;
    if (modifiers & Qt::AltModifier) fs |= KC_ALT;
    *mp1 = MPFROM2SHORT(fs, USHORT(event->isAutoRepeat() ? 2 : 1));
    *mp2 = MPFROM2SHORT(ch, vk);
    return true;
}

// ---- the frame class --------------------------------------------------------------------

MRESULT frameWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_SIZE: formatFrame(hwnd); return 0;
        case WM_SYSCOMMAND:
            // The client decides about closing. System commands other than SC_CLOSE are answered
            // with 0 and have no effect here.
            if (SHORT1FROMMP(mp1) == SC_CLOSE) WinSendMsg(commandTarget(hwnd), WM_CLOSE, 0, 0);
            return 0;
        // FALSE tells FrameWidget::keyPressEvent that the key was not taken.
        case WM_CHAR: return FALSE;
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void registerFrameClass() {
    registerBuiltinClass(WC_FRAME, frameWindowProc, makeFramePeer);
}

HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags, PCSZ clientClass,
                        PCSZ title, ULONG clientStyle, HMODULE module, ULONG resourceId,
                        HWND* client) {
    HWND frame = nullptr;
    HWND clientWindow = nullptr;
    const ULONG flags = createFlags ? *createFlags : 0;
    // The lambda fills frame and clientWindow by reference and they are read right after, so this
    // relies on runOnMainThread returning after the work is done. A return inside leaves just the
    // lambda.
    runOnMainThread([&] {
        // WS_VISIBLE is held back until flags, client and position are settled; the frame is shown
        // at the end.
        frame = WinCreateWindow(parent ? parent : HWND_DESKTOP, WC_FRAME, title,
                                frameStyle & ~WS_VISIBLE, 0, 0, 0, 0, nullptr, HWND_TOP, resourceId,
                                nullptr, nullptr);
        if (!frame) return;
        FrameData* fd = frameDataOf(frame);
        // Must precede applyTopLevelFrameFlags, which reads the flags from here.
        fd->frameFlags = flags;
        if (QWidget* w = widgetOf(frame); w && w->isWindow()) {
            applyTopLevelFrameFlags(frame, nullptr);
            w->setAcceptDrops(true);
            if (flags & FCF_ICON) {
                const QPixmap icon = iconPixmap(module, resourceId);
                if (!icon.isNull()) {
                    w->setWindowIcon(QIcon(icon));
                    // Dialogs and the help window show the program's icon as well.
                    QApplication::setWindowIcon(QIcon(icon));
                }
            }
        }
        // The same resourceId names the icon, the accelerator table and the frame window.
        if (flags & FCF_ACCELTABLE)
            if (const AcceleratorTable* table = findAcceleratorTable(module, resourceId))
                installAccelerators(frame, *table);
        installHelpKey(frame);
        if (clientClass) {
            // FID_CLIENT is the id by which formatFrame, commandTarget and dropEvent find this
            // window again.
            clientWindow = WinCreateWindow(frame, clientClass, nullptr, clientStyle, 0, 0, 0, 0,
                                           frame, HWND_TOP, FID_CLIENT, nullptr, nullptr);
            // A frame without its requested client is of no use to the caller, so it is destroyed,
            // and both handles come back null.
            if (!clientWindow) {
                WinDestroyWindow(frame);
                frame = nullptr;
                return;
            }
            if (!(clientStyle & WS_VISIBLE)) WinShowWindow(clientWindow, TRUE);
        }
        // Done after the client exists, so that formatFrame finds a client to fit when the new
        // size is announced.
        if (flags & FCF_SHELLPOSITION) shellPosition(frame);
        if (frameStyle & WS_VISIBLE) WinShowWindow(frame, TRUE);
    });
    if (client) *client = clientWindow;
    return frame;
}
