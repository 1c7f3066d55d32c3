// Windows: classes, creation and destruction, procedures and subclassing, window
// words, texts, enabled state, positions and focus.
#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/accessibility_internal.h"
#include "platform/console.h"
#include "platform/message_queue_internal.h"
#include "platform/translation.h"
#include "platform/window_internal.h"

namespace {

// What a window takes from its class when it is made. The procedure and the room for window words
// are copied or sized then, so registering a name again affects later windows only.
struct WindowClass {
    PFNWP proc = nullptr;
    ULONG style = 0;
    ULONG cbWindowData = 0;
    PeerFactory factory;  // null: a ClientWidget when the window has a visible parent
    bool builtin = false;
};

std::map<std::string, WindowClass>& classes() {
    static std::map<std::string, WindowClass> map;
    return map;
}

// Live windows, so that a stale handle (a post to a destroyed window) is refused.
std::unordered_set<HWND>& liveWindows() {
    static std::unordered_set<HWND> set;
    return set;
}
// Held for every change to the live set and for reads from other threads; the main thread reads
// without it in WinIsWindow.
std::mutex gLiveMutex;
// The window the main thread found live last; a stream of sends goes to one window.
HWND gLastLive = nullptr;

QApplication* gApplication = nullptr;
// Qt keeps referring to the argument count and array for as long as the application object lives,
// so these are globals and not locals.
int gArgc = 1;
char gArgv0[] = "folvex";
char* gArgv[] = {gArgv0, nullptr};

thread_local bool tQueueCreated = false;

// The pseudo handles are the small numbers 1 to 4, not addresses, so they must be sorted out
// before a handle is dereferenced.
bool isPseudo(HWND h) {
    return h == HWND_DESKTOP || h == HWND_OBJECT || h == HWND_TOP || h == HWND_BOTTOM;
}

// Runs fn on the main thread and hands back its result; on the main thread itself it is a plain
// call. The result is default-constructed first and then assigned, so fn cannot return void. Both
// are captured by reference, so this relies on runOnMainThread coming back only after fn has run.
template <typename Fn>
auto onMain(Fn&& fn) -> decltype(fn()) {
    if (WinIsMainThread()) return fn();
    decltype(fn()) result{};
    runOnMainThread([&] { result = fn(); });
    return result;
}

void destroyWindowTree(HWND hwnd);

}  // namespace

// ---- peers ----------------------------------------------------------------------

void WindowPeer::enabledChanged(HWND hwnd) {
    if (QWidget* w = widget()) w->setEnabled(hwnd->enabled);
}

void WindowPeer::geometryChanged(HWND hwnd) {
    QWidget* w = widget();
    if (!w) return;
    // Only the size is applied to a top-level widget; the stored x and y are not passed on.
    if (w->isWindow()) {
        // Top-level: the platform counts y upwards from the bottom of the screen.
        w->resize(std::max(0, int(hwnd->cx)), std::max(0, int(hwnd->cy)));
        return;
    }
    w->setGeometry(qtRectOf(hwnd));
}

void WindowPeer::visibilityChanged(HWND hwnd) {
    if (QWidget* w = widget()) w->setVisible(hwnd->visible);
}

void WindowPeer::fontChanged(HWND, const QFont& font) {
    if (QWidget* w = widget()) w->setFont(font);
}

SimplePeer::~SimplePeer() {
    delete widget_.data();
}

ClientWidget::ClientWidget(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
    // Without tracking, Qt reports mouse moves only while a button is held.
    setMouseTracking(true);
}

void ClientWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A child's size comes from the window's own fields, so only a top-level widget, which the
    // user can resize, reports back.
    if (isWindow()) widgetResized(hwnd_, event->size().width(), event->size().height());
}

void ClientWidget::mouseMoveEvent(QMouseEvent* event) {
    // Qt counts y down from the top, the message counts it up from the bottom: in a widget 100
    // high, Qt's 0 becomes 99 and 99 becomes 0.
    const int y = height() - 1 - int(event->position().y());
    WinSendMsg(hwnd_, WM_MOUSEMOVE, MPFROM2SHORT(USHORT(event->position().x()), USHORT(y)), 0);
}

void ClientWidget::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from hiding the widget. Whether the window closes is left to its
    // procedure, which gets WM_CLOSE through the queue.
    event->ignore();
    WinPostMsg(hwnd_, WM_CLOSE, 0, 0);
}

void ClientWidget::paintEvent(QPaintEvent* event) {
    const QRect r = event->rect();
    // The right and top edges are exclusive, while QRect's right and bottom are inclusive. In a
    // widget 100 high, rows 10 to 29 become yBottom 70 and yTop 90.
    RECTL update{r.left(), height() - 1 - r.bottom(), r.right() + 1, height() - r.top()};
    // A nonzero answer asks for the background to be filled here; 0, as WinDefWindowProc gives,
    // leaves it alone.
    if (WinSendMsg(hwnd_, WM_ERASEBACKGROUND, 0, MPFROMP(&update))) {
        QPainter painter(this);
        painter.fillRect(r, palette().color(QPalette::Window));
    }
}

// ---- helpers for the rest of the layer --------------------------------------------

void registerBuiltinClass(const char* className, PFNWP proc, PeerFactory factory) {
    // The window word size stays 0, so windows of a built-in class have the QWL_USER word but no
    // indexed ones.
    WindowClass c;
    c.proc = proc;
    c.factory = std::move(factory);
    c.builtin = true;
    classes()[className] = std::move(c);
}

QWidget* widgetOf(HWND hwnd) {
    // The pseudo check must come before the peer is read, as those handles point to no object.
    if (!hwnd || isPseudo(hwnd) || !hwnd->peer) return nullptr;
    return hwnd->peer->widget();
}

QWidget* containerWidgetOf(HWND hwnd) {
    return widgetOf(hwnd);
}

// Turns the bottom-based position into Qt's top-based one. In a parent 200 high, a window at y 10
// with height 30 gets top 200 - (10 + 30) = 160. Without a real parent the height counts as 0. A
// negative size becomes 0.
QRect qtRectOf(HWND hwnd) {
    LONG parentHeight = 0;
    if (hwnd->parent && !isPseudo(hwnd->parent)) parentHeight = hwnd->parent->cy;
    const int top = int(parentHeight - (hwnd->y + hwnd->cy));
    return QRect(int(hwnd->x), top, std::max(0, int(hwnd->cx)), std::max(0, int(hwnd->cy)));
}

// A child's top in Qt depends on its parent's height, so the children must be placed again
// whenever that changes, even though their own fields did not. Direct children are enough, since
// their sizes stay the same.
void resyncChildGeometry(HWND hwnd) {
    for (HWND child : hwnd->children)
        if (child->peer) child->peer->geometryChanged(child);
}

void widgetResized(HWND hwnd, int width, int height) {
    if (!WinIsWindow(0, hwnd)) return;
    const LONG oldCx = hwnd->cx, oldCy = hwnd->cy;
    // Ends the round trip when the resize came from the window's own fields: they already hold the
    // new size, and no second WM_SIZE is sent.
    if (oldCx == width && oldCy == height) return;
    // The new size must be stored before the children are placed, because qtRectOf reads the
    // parent's height from it.
    hwnd->cx = width;
    hwnd->cy = height;
    resyncChildGeometry(hwnd);
    WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(USHORT(oldCx), USHORT(oldCy)),
               MPFROM2SHORT(USHORT(width), USHORT(height)));
}

// A window without a widget, such as an object window, answers with the application's font.
QFont windowFont(HWND hwnd) {
    if (QWidget* w = widgetOf(hwnd)) return w->font();
    return QApplication::font();
}

bool parseFontNameSize(const char* text, QFont* font) {
    // The window system's classic faces, by the families that stand in for them here.
    static const bool substituted = [] {
        QFont::insertSubstitutions("Helv",
                                   {"Helvetica", "Nimbus Sans", "Liberation Sans", "Arial"});
        QFont::insertSubstitutions("Tms Rmn",
                                   {"Times", "Nimbus Roman", "Liberation Serif", "DejaVu Serif"});
        return true;
    }();
    (void)substituted;
    if (!text) return false;
    // The text is points, a dot and a face, as in "10.Helv". The first dot divides them, so the
    // face may contain more dots.
    const char* dot = std::strchr(text, '.');
    if (!dot || dot == text) return false;
    int points = 0;
    for (const char* p = text; p < dot; ++p) {
        if (*p < '0' || *p > '9') return false;
        points = points * 10 + (*p - '0');
        // Checked after each digit, so that a long run of digits is refused before it can
        // overflow: 1000 passes, 1001 does not.
        if (points > 1000) return false;
    }
    // The caller's font is written only after this last check, so a refused text leaves it
    // unchanged.
    if (points <= 0 || dot[1] == '\0') return false;
    QFont f(QString::fromUtf8(dot + 1));
    f.setPointSize(points);
    *font = f;
    return true;
}

// ---- anchor blocks and queues --------------------------------------------------------

HAB WinInitialize(ULONG options) {
    // The set-up is done by the first caller, whose thread becomes the main thread; once that is
    // set, a call only works out its handle.
    if (!isMainThreadSet()) {
        // Without a screen Qt's core alone runs: no platform plugin, no display.
        if (options & WI_NOSCREEN) {
            markWithoutScreen();
            // An application object that the host has already made is kept, since Qt allows one
            // per process.
            if (!QCoreApplication::instance()) new QCoreApplication(gArgc, gArgv);
        } else if (!QApplication::instance()) {
            gApplication = new QApplication(gArgc, gArgv);
            // The desktop matches the windows to the installed desktop entry (and its
            // icon) by this id, on Wayland in particular.
            QGuiApplication::setDesktopFileName(QStringLiteral("io.github.folvex.Folvex"));
            installAccessibility();
        }
        initMainThread();
        loadTranslationsForLocale();
        registerBuiltinClasses();
    }
    // The lowest bit is forced on so that the handle can never be 0, which would read as
    // NULLHANDLE.
    return static_cast<HAB>(std::hash<std::thread::id>{}(std::this_thread::get_id()) | 1);
}

BOOL WinTerminate(HAB) {
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
    tQueueCreated = true;
    // A zero anchor still yields a nonzero queue handle, so the result does not look like a
    // failure.
    return hab ? hab : 1;
}

BOOL WinDestroyMsgQueue(HMQ) {
    tQueueCreated = false;
    return TRUE;
}

// ---- classes and windows ------------------------------------------------------------

BOOL WinRegisterClass(HAB, PCSZ className, PFNWP proc, ULONG classStyle, ULONG cbWindowData) {
    if (!className || !proc) return FALSE;
    WindowClass c;
    c.proc = proc;
    c.style = classStyle;
    c.cbWindowData = cbWindowData;
    // Replaces any class of the same name, built-in ones included. Windows already made keep the
    // procedure they copied.
    classes()[className] = std::move(c);
    return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
    if (!hwnd || isPseudo(hwnd)) return FALSE;
    // Windows are made and destroyed on the main thread only, so the main thread
    // reads the set without the lock; every send checks its window here.
    if (WinIsMainThread()) {
        // This shortcut holds only because destroyWindowTree clears gLastLive before it deletes
        // the window.
        if (hwnd == gLastLive) return TRUE;
        if (!liveWindows().count(hwnd)) return FALSE;
        gLastLive = hwnd;
        return TRUE;
    }
    std::lock_guard lock(gLiveMutex);
    return liveWindows().count(hwnd) ? TRUE : FALSE;
}

// Tells a window from a later one that happens to get the same address. The serial is read under
// the lock, which destruction needs before it can delete the object. 0 means no live window.
std::uint64_t windowSerial(HWND hwnd) {
    if (!hwnd || isPseudo(hwnd)) return 0;
    std::lock_guard lock(gLiveMutex);
    return liveWindows().count(hwnd) ? hwnd->serial : 0;
}

HWND WinCreateWindow(HWND parent, PCSZ className, PCSZ text, ULONG style, LONG x, LONG y, LONG cx,
                     LONG cy, HWND owner, HWND insertBehind, ULONG id, PVOID ctlData,
                     PVOID presParams) {
    return onMain([&]() -> HWND {
        auto it = classes().find(className ? className : "");
        if (it == classes().end()) return nullptr;
        // Without a screen no widget can exist: only object windows can be made.
        if (WinIsWithoutScreen() && parent != HWND_OBJECT) return nullptr;
        const WindowClass& cls = it->second;
        // Serials start at 1, which leaves 0 free for "no window". The counter needs no lock, as
        // this code runs on the main thread.
        static std::uint64_t nextSerial = 0;
        auto* w = new WindowObject;
        w->serial = ++nextSerial;
        w->className = className;
        w->proc = cls.proc;
        w->parent = parent ? parent : HWND_DESKTOP;
        w->owner = owner;
        w->id = id;
        w->style = style;
        w->text = text ? text : "";
        w->enabled = !(style & WS_DISABLED);
        w->visible = (style & WS_VISIBLE) != 0;
        w->x = x;
        w->y = y;
        w->cx = cx;
        w->cy = cy;
        // The size is given in bytes and rounded up to slots of four: 5 bytes make 2 slots, 8
        // bytes also 2. Each slot is wide enough for a pointer all the same.
        w->windowWords.assign((cls.cbWindowData + 3) / 4, 0);
        {
            std::lock_guard lock(gLiveMutex);
            // Must happen before WM_CREATE, because WinSendMsg refuses a window that is not in the
            // live set.
            liveWindows().insert(w);
        }
        HWND realParent = isPseudo(w->parent) ? nullptr : w->parent;
        // Only a real parent records the window; top-level and object windows are in no child
        // list.
        if (realParent) realParent->children.push_back(w);

        // Object windows never get a widget; every other window does.
        if (w->parent != HWND_OBJECT) {
            QWidget* parentWidget = realParent ? containerWidgetOf(realParent) : nullptr;
            // Lent to the class's factory for the time of the call and cleared right after it.
            w->createCtlData = ctlData;
            if (cls.factory) {
                w->peer = cls.factory(w, parentWidget);
            } else {
                w->peer = std::make_unique<SimplePeer>(new ClientWidget(w, parentWidget));
            }
        }
        w->createCtlData = nullptr;
        if (w->peer) {
            if (QWidget* qw = w->peer->widget()) {
                // The widget gets its first state before WM_CREATE, but visibility waits until the
                // procedure has accepted the window.
                qw->setEnabled(w->enabled);
                w->peer->textChanged(w);
                w->peer->geometryChanged(w);
            }
        }
        (void)insertBehind;
        // Lives only as long as the WM_CREATE call, so a procedure must copy what it wants to
        // keep.
        CREATESTRUCT cs{presParams, ctlData,   id,    w->owner,        cx,       cy, x,
                        y,          w->parent, style, w->text.c_str(), className};
        // Any nonzero answer refuses the creation. The window is then destroyed in the usual way,
        // so its procedure still gets WM_DESTROY and must cope with what it had not yet set up.
        if (WinSendMsg(w, WM_CREATE, MPFROMP(ctlData), MPFROMP(&cs)) != 0) {
            WinDestroyWindow(w);
            return nullptr;
        }
        if (w->peer) w->peer->visibilityChanged(w);
        return w;
    });
}

namespace {

void destroyWindowTree(HWND hwnd) {
    // Set before the message, so that a WM_DESTROY handler calling WinDestroyWindow on the same
    // window gets FALSE instead of a second destruction.
    hwnd->destroying = true;
    WinSendMsg(hwnd, WM_DESTROY, 0, 0);
    // Children go after their parent heard WM_DESTROY, before its widget goes.
    std::vector<HWND> children = hwnd->children;
    for (HWND child : children) destroyWindowTree(child);
    // A parent that is being destroyed itself keeps its list as it is; one that lives on must
    // forget this child before the memory is freed.
    if (hwnd->parent && !isPseudo(hwnd->parent) && !hwnd->parent->destroying) {
        auto& siblings = hwnd->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
    {
        std::lock_guard lock(gLiveMutex);
        liveWindows().erase(hwnd);
        // Cleared together with the set entry, or WinIsWindow would go on accepting the freed
        // handle on the main thread.
        if (gLastLive == hwnd) gLastLive = nullptr;
    }
    // Runs while the peer and all fields are still there, so the class can use them to find what
    // it must free.
    if (hwnd->freeClassData) hwnd->freeClassData(hwnd);
    hwnd->peer.reset();
    hwnd->magic = 0;
    delete hwnd;
}

}  // namespace

BOOL WinDestroyWindow(HWND hwnd) {
    if (!WinIsWindow(0, hwnd)) return FALSE;
    return onMain([&]() -> BOOL {
        // Asked again because another thread may have been waiting for its turn, and the window
        // may have gone in the meantime.
        if (!WinIsWindow(0, hwnd) || hwnd->destroying) return FALSE;
        destroyWindowTree(hwnd);
        return TRUE;
    });
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (WinIsMainThread()) {
        // A dead window answers 0, which the caller cannot tell from a procedure that returned 0.
        if (!WinIsWindow(0, hwnd) || !hwnd->proc) return 0;
        // A direct call without the queue: a procedure can be entered again while it is still
        // handling an earlier message.
        return hwnd->proc(hwnd, msg, mp1, mp2);
    }
    return sendFromOtherThread(hwnd, msg, mp1, mp2);
}

// The stored text and enabled state are changed here, not in WinSetWindowText or WinEnableWindow.
// A window procedure that keeps these messages to itself must do that work too.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    switch (msg) {
        case WM_SETWINDOWPARAMS: {
            auto* params = PVOIDFROMMP<WNDPARAMS>(mp1);
            if (params && (params->fsStatus & WPM_TEXT)) {
                hwnd->text = params->pszText ? params->pszText : "";
                // Reset before the peer is told, so that textChanged finds text and mark in step.
                hwnd->textMarksMnemonic = false;
                if (hwnd->peer) hwnd->peer->textChanged(hwnd);
            }
            return TRUE;
        }
        case WM_ENABLE:
            hwnd->enabled = SHORT1FROMMP(mp1) != 0;
            if (hwnd->peer) hwnd->peer->enabledChanged(hwnd);
            return 0;
        // By default closing a window posts WM_QUIT, so one that should merely go away must handle
        // WM_CLOSE itself.
        case WM_CLOSE: WinPostMsg(hwnd, WM_QUIT, 0, 0); return 0;
        default: return 0;
    }
}

PFNWP WinSubclassWindow(HWND hwnd, PFNWP proc) {
    if (!WinIsWindow(0, hwnd)) return nullptr;
    return onMain([&]() -> PFNWP {
        // The former procedure is returned so that the new one can pass on the messages it does
        // not handle.
        PFNWP previous = hwnd->proc;
        hwnd->proc = proc;
        return previous;
    });
}

HWND WinWindowFromID(HWND parent, ULONG id) {
    if (!parent || isPseudo(parent) || !WinIsWindow(0, parent)) return nullptr;
    return onMain([&]() -> HWND {
        // Looks at direct children only. With duplicate ids the child made first wins, since
        // children are appended as they are created.
        for (HWND child : parent->children)
            if (child->id == id) return child;
        return nullptr;
    });
}

HWND WinQueryWindow(HWND hwnd, LONG relation) {
    if (!WinIsWindow(0, hwnd)) return nullptr;
    switch (relation) {
        // This may be a pseudo handle, for instance HWND_DESKTOP for a window made without a
        // parent.
        case QW_PARENT: return hwnd->parent;
        case QW_OWNER: return hwnd->owner;
        default: return nullptr;
    }
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
    if (!WinIsWindow(0, hwnd)) return 0;
    // Ids are cut to 16 bits: 0x10005 comes back as 5.
    return index == QWS_ID ? USHORT(hwnd->id) : 0;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
    if (!WinIsWindow(0, hwnd)) return FALSE;
    // Tested before the range check, because the user word has a field of its own and is no slot.
    if (index == QWL_USER) {
        hwnd->userWord = p;
        return TRUE;
    }
    // The index is a byte offset: with 8 bytes of window words, 0 and 4 name slots 0 and 1, and 8
    // is refused.
    const auto slot = std::size_t(index) / 4;
    if (index < 0 || slot >= hwnd->windowWords.size()) return FALSE;
    hwnd->windowWords[slot] = reinterpret_cast<std::uintptr_t>(p);
    return TRUE;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
    if (!WinIsWindow(0, hwnd)) return nullptr;
    if (index == QWL_USER) return hwnd->userWord;
    const auto slot = std::size_t(index) / 4;
    // A bad index gives null, just like a slot that was never set.
    if (index < 0 || slot >= hwnd->windowWords.size()) return nullptr;
    return reinterpret_cast<PVOID>(hwnd->windowWords[slot]);
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG value) {
    // Numbers and pointers share the same slots. The value is widened here, and reading it back as
    // a ULONG keeps the low 32 bits.
    return WinSetWindowPtr(hwnd, index, reinterpret_cast<PVOID>(std::uintptr_t{value}));
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
    return ULONG(reinterpret_cast<std::uintptr_t>(WinQueryWindowPtr(hwnd, index)));
}

// ---- text, state, position --------------------------------------------------------------

BOOL WinSetWindowText(HWND hwnd, PCSZ text) {
    // The text travels as a message, so that a subclassed procedure sees the change and can act on
    // it.
    WNDPARAMS params{WPM_TEXT, text ? text : ""};
    return WinSendMsg(hwnd, WM_SETWINDOWPARAMS, MPFROMP(&params), 0) ? TRUE : FALSE;
}

std::string WinQueryWindowText(HWND hwnd) {
    if (!WinIsWindow(0, hwnd)) return {};
    // The copy is made on the main thread, where the default procedure changes the text.
    return onMain([&]() -> std::string { return hwnd->text; });
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBuffer, PCHAR buffer) {
    if (!buffer || cchBuffer <= 0) return 0;
    const std::string text = WinQueryWindowText(hwnd);
    // One byte is kept for the terminating zero: "window" in a buffer of 5 becomes "wind", and 4
    // is returned. The cut counts bytes, not characters.
    const std::size_t n = std::min<std::size_t>(text.size(), std::size_t(cchBuffer - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return LONG(n);
}

LONG WinQueryWindowTextLength(HWND hwnd) {
    // Counted in bytes without the terminating zero, so a buffer for the whole text needs one
    // more.
    return LONG(WinQueryWindowText(hwnd).size());
}

BOOL WinEnableWindow(HWND hwnd, BOOL enable) {
    if (!WinIsWindow(0, hwnd)) return FALSE;
    // The procedure makes the change; TRUE below says only that the window existed when asked.
    WinSendMsg(hwnd, WM_ENABLE, MPFROMSHORT(enable ? 1 : 0), 0);
    return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
    if (!WinIsWindow(0, hwnd)) return FALSE;
    // Tells the window's own flag; a disabled parent is not considered.
    return onMain([&]() -> BOOL { return hwnd->enabled ? TRUE : FALSE; });
}

BOOL WinShowWindow(HWND hwnd, BOOL show) {
    if (!WinIsWindow(0, hwnd)) return FALSE;
    return onMain([&]() -> BOOL {
        // The flag comes first because the peer reads it; WM_SHOW then reports a change already
        // made.
        hwnd->visible = show != 0;
        if (hwnd->peer) hwnd->peer->visibilityChanged(hwnd);
        WinSendMsg(hwnd, WM_SHOW, MPFROMSHORT(show ? 1 : 0), 0);
        return TRUE;
    });
}

BOOL WinIsWindowVisible(HWND hwnd) {
    if (!WinIsWindow(0, hwnd)) return FALSE;
    return onMain([&]() -> BOOL {
        // A window counts as visible only if all its ancestors are too; the climb ends at a pseudo
        // window.
        for (HWND w = hwnd; w && !isPseudo(w); w = w->parent)
            if (!w->visible) return FALSE;
        return TRUE;
    });
}

BOOL WinSetWindowPos(HWND hwnd, HWND insertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags) {
    if (!WinIsWindow(0, hwnd)) return FALSE;
    return onMain([&]() -> BOOL {
        // Kept for WM_SIZE, which carries the old size beside the new one.
        const LONG oldCx = hwnd->cx, oldCy = hwnd->cy;
        if (flags & SWP_MOVE) {
            hwnd->x = x;
            hwnd->y = y;
        }
        if (flags & SWP_SIZE) {
            hwnd->cx = cx;
            hwnd->cy = cy;
        }
        // Called once for move and size together. The fields are already up to date, so the resize
        // event this causes in a top-level widget finds nothing changed in widgetResized.
        if ((flags & (SWP_MOVE | SWP_SIZE)) && hwnd->peer) hwnd->peer->geometryChanged(hwnd);
        if ((flags & SWP_ZORDER) && hwnd->peer && hwnd->peer->widget()) {
            // Only the two ends of the stacking order are served; any other insertBehind leaves it
            // as it is.
            if (insertBehind == HWND_TOP) hwnd->peer->widget()->raise();
            if (insertBehind == HWND_BOTTOM) hwnd->peer->widget()->lower();
        }
        const bool sized = (flags & SWP_SIZE) && (oldCx != cx || oldCy != cy);
        // The children are placed before WM_SIZE, so that a procedure laying them out starts from
        // matching widgets.
        if (sized) {
            resyncChildGeometry(hwnd);
            WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(USHORT(oldCx), USHORT(oldCy)),
                       MPFROM2SHORT(USHORT(cx), USHORT(cy)));
        }
        // Comes last, so the window appears with its new place and size. If both flags are given,
        // showing wins.
        if (flags & (SWP_SHOW | SWP_HIDE)) WinShowWindow(hwnd, (flags & SWP_SHOW) ? TRUE : FALSE);
        return TRUE;
    });
}

// The rectangle is in the window's own coordinates, so its lower left corner is 0, 0 and its upper
// right corner is the size.
BOOL WinQueryWindowRect(HWND hwnd, RECTL* rect) {
    if (!rect || !WinIsWindow(0, hwnd)) return FALSE;
    return onMain([&]() -> BOOL {
        *rect = RECTL{0, 0, hwnd->cx, hwnd->cy};
        return TRUE;
    });
}

BOOL WinQueryWindowPos(HWND hwnd, LONG* x, LONG* y, LONG* cx, LONG* cy) {
    if (!WinIsWindow(0, hwnd)) return FALSE;
    return onMain([&]() -> BOOL {
        // A caller may pass null for the values it does not need.
        if (x) *x = hwnd->x;
        if (y) *y = hwnd->y;
        if (cx) *cx = hwnd->cx;
        if (cy) *cy = hwnd->cy;
        return TRUE;
    });
}

BOOL WinSetFocus(HWND, HWND hwnd) {
    if (!WinIsWindow(0, hwnd)) return FALSE;
    return onMain([&]() -> BOOL {
        // A window without a widget takes no focus, yet the call still answers TRUE.
        if (QWidget* w = widgetOf(hwnd)) w->setFocus(Qt::OtherFocusReason);
        return TRUE;
    });
}

HWND WinQueryFocus(HWND) {
    return onMain([&]() -> HWND {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) return nullptr;
        std::lock_guard lock(gLiveMutex);
        // Finds the window whose peer's own widget has the focus. A widget nested inside a peer
        // matches none, and the answer is then null.
        for (HWND w : liveWindows())
            if (w->peer && w->peer->widget() == focus) return w;
        return nullptr;
    });
}
