// Inside the platform layer: the window object and its Qt peer. Only files of
// platform/ include this header.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"

// How a window of one class shows itself in Qt. The window object keeps the state
// the program sees (text, enabled, position in the platform's coordinates); the peer
// mirrors it onto the widget.
class WindowPeer {
  public:
    virtual ~WindowPeer() = default;
    virtual QWidget* widget() const = 0;
    virtual void textChanged(HWND) {}
    virtual void enabledChanged(HWND hwnd);
    virtual void geometryChanged(HWND hwnd);
    virtual void visibilityChanged(HWND hwnd);
    // A font presentation parameter ("10.Helv"), applied to the widget.
    virtual void fontChanged(HWND hwnd, const QFont& font);
};

struct WindowObject {
    static constexpr ULONG kMagic = 0x57494E44;
    ULONG magic = kMagic;
    // Never reused, unlike the address: a post queued for a destroyed window must not
    // reach a new window that happens to get the same address.
    std::uint64_t serial = 0;
    std::string className;
    PFNWP proc = nullptr;  // head of the subclass chain
    HWND parent = nullptr;
    HWND owner = nullptr;
    ULONG id = 0;
    ULONG style = 0;
    std::string text;
    // The text the window was created with may mark a mnemonic with '~'; a text set
    // later is shown as it is.
    bool textMarksMnemonic = true;
    bool enabled = true;
    bool visible = false;
    bool destroying = false;
    LONG x = 0, y = 0, cx = 0, cy = 0;
    std::vector<HWND> children;
    PVOID userWord = nullptr;                 // QWL_USER
    std::vector<std::uintptr_t> windowWords;  // the class's window data, 4 bytes a word
    std::unique_ptr<WindowPeer> peer;         // null for object windows
    std::string fontPresParam;                // PP_FONTNAMESIZE as last set
    PVOID createCtlData = nullptr;            // the creation data, while WinCreateWindow runs
    PVOID classData = nullptr;                // state of a built-in control class
    std::function<void(HWND)> freeClassData;
};

// Creates the Qt peer of a window of a class; may return null (no widget).
using PeerFactory = std::function<std::unique_ptr<WindowPeer>(HWND hwnd, QWidget* parentWidget)>;

// Registers a class of the platform itself (buttons, statics, the container ...).
void registerBuiltinClass(const char* className, PFNWP proc, PeerFactory factory);
// The serial of a live window, 0 for a handle that is not (or no longer) a window.
std::uint64_t windowSerial(HWND hwnd);

// Registers every class the platform brings (called once by the first WinInitialize).
void registerBuiltinClasses();
void registerBasicControls();
void registerFrameClass();
void registerEntryFieldClass();
void registerListBoxClass();
void registerSliderClass();
void registerHelpClass();
void registerDiffViewClass();

// The widget under which the children of hwnd are placed (null for object windows).
QWidget* containerWidgetOf(HWND hwnd);
QWidget* widgetOf(HWND hwnd);
// Converts the platform's lower-left based rectangle to Qt's, inside the parent.
QRect qtRectOf(HWND hwnd);
// Called by widgets whose size the user changed (top-level windows): updates the
// object and sends WM_SIZE.
void widgetResized(HWND hwnd, int width, int height);
// Lays every child of hwnd out again after its height changed (y counts upwards).
void resyncChildGeometry(HWND hwnd);
// The window's font, for font queries.
QFont windowFont(HWND hwnd);
// "10.Helv" into a font; false when the text is not of that form.
bool parseFontNameSize(const char* text, QFont* font);

// The widget that a class without a peer of its own gets: it sends WM_SIZE and
// WM_MOUSEMOVE to its window, and WM_ERASEBACKGROUND before it paints: a window that
// answers TRUE gets its background filled with the window colour.
class ClientWidget : public QWidget {
  public:
    ClientWidget(HWND hwnd, QWidget* parent);
    HWND hwnd() const { return hwnd_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    HWND hwnd_;
};

// A peer that wraps any widget with the default mirroring.
class SimplePeer : public WindowPeer {
  public:
    explicit SimplePeer(QWidget* w) : widget_(w) {}
    ~SimplePeer() override;
    QWidget* widget() const override { return widget_; }

  protected:
    QPointer<QWidget> widget_;
};

// Without a screen (platform/console.h): set by the first WinInitialize that asks for
// it; message boxes are then answered on standard error by promptOnConsole.
void markWithoutScreen();
ULONG promptOnConsole(const MessageBoxRequest& request);
