// Inside the platform layer: frame windows, the windows that standard frames and
// dialogs are made of. Only files of platform/ include this header.
#pragma once

#include <QEventLoop>
#include <QPixmap>
#include <QWidget>
#include <vector>

#include "platform/resources.h"
#include "platform/window_internal.h"

// A modal run of a dialog, on the stack of WinProcessDlg.
struct ModalRun {
    QEventLoop loop;
    ULONG result = 0xFFFF;  // DID_ERROR until the dialog is dismissed
};

struct FrameData {
    ULONG frameFlags = 0;
    bool dialog = false;
    bool dismissed = false;
    ULONG result = 0;
    ModalRun* run = nullptr;
    HWND disabledOwner = nullptr;  // the owner that this dialog's modal run disabled
    std::vector<ACCEL> accelerators;
    double pixelsPerUnitX = 0;  // dialog units of a dialog
    double pixelsPerUnitY = 0;
};

// Null when hwnd is not a frame window.
FrameData* frameDataOf(HWND hwnd);
bool isFrameWindow(HWND hwnd);
MRESULT frameWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Turns a top-level frame's creation flags into Qt window flags and its icon.
void applyTopLevelFrameFlags(HWND frame, QWidget* qtParent);
// The icon of the module, or a null pixmap.
QPixmap iconPixmap(HMODULE module, ULONG id);
// The frame that holds hwnd (itself when it is one), up to the top-level one.
HWND topLevelFrameOf(HWND hwnd);
// Screen height, for turning the platform's upward y into Qt's downward one.
int screenHeight();

// The widget of every frame window: a top-level window, or a panel inside its parent.
// Keys that no child took become WM_CHAR to the frame's procedure.
class FrameWidget : public QWidget {
  public:
    FrameWidget(HWND hwnd, QWidget* parent);
    HWND hwnd() const { return hwnd_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    // Standard windows take dropped files (setAcceptDrops) and hand them to their client.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    HWND hwnd_;
};

// Translates a Qt key press into WM_CHAR parameters; false for keys it does not know.
bool keyEventToChar(const QKeyEvent* event, MPARAM* mp1, MPARAM* mp2);
