// Entry fields: one line of text the user edits. The window object holds the text,
// so that WinQueryWindowText returns what the user typed, byte for byte what the
// program set until the user changes it.
#include <QLineEdit>
#include <QSignalBlocker>

#include "platform/control_texts.h"
#include "platform/controls.h"
#include "platform/window_internal.h"

namespace {

// The window system's entry fields start with this limit.
constexpr int kDefaultTextLimit = 32;
// Room for the border that ES_MARGIN puts around the text rectangle.
constexpr int kMarginWidth = 3;

class EntryFieldPeer : public SimplePeer {
  public:
    EntryFieldPeer(HWND hwnd, QWidget* parent) : SimplePeer(new QLineEdit(parent)) {
        // What is typed here is the user's text: a '~' in it marks no key.
        hwnd->textMarksMnemonic = false;
        auto* edit = lineEdit();
        edit->setMaxLength(kDefaultTextLimit);
        edit->setFrame((hwnd->style & ES_MARGIN) != 0);
        edit->setReadOnly((hwnd->style & ES_READONLY) != 0);
        edit->setFocusPolicy((hwnd->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        if (hwnd->style & ES_CENTER)
            edit->setAlignment(Qt::AlignCenter);
        else if (hwnd->style & ES_RIGHT)
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QObject::connect(edit, &QLineEdit::textChanged, [hwnd](const QString& text) {
            hwnd->text = text.toUtf8().toStdString();
            HWND owner = hwnd->owner ? hwnd->owner : hwnd->parent;
            WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(USHORT(hwnd->id), EN_CHANGE), MPFROMP(hwnd));
        });
    }

    QLineEdit* lineEdit() const { return static_cast<QLineEdit*>(widget_.data()); }

    void textChanged(HWND hwnd) override {
        QLineEdit* edit = lineEdit();
        const QString text = plainText(hwnd->text);
        // The limit is for typing: a longer text set by the program is kept whole.
        if (text.size() > edit->maxLength()) edit->setMaxLength(int(text.size()));
        const QSignalBlocker blocker(edit);
        edit->setText(text);
    }

    void geometryChanged(HWND hwnd) override {
        QRect r = qtRectOf(hwnd);
        if (hwnd->style & ES_MARGIN) {
            // The border lies around the rectangle, which itself holds the text line.
            const int needed = lineEdit()->sizeHint().height();
            const int dy = std::max(kMarginWidth, (needed - r.height() + 1) / 2);
            r.adjust(-kMarginWidth, -dy, kMarginWidth, dy);
        }
        lineEdit()->setGeometry(r);
    }
};

QLineEdit* editOf(HWND hwnd) {
    return qobject_cast<QLineEdit*>(widgetOf(hwnd));
}

MRESULT setTextLimit(HWND hwnd, MPARAM mp1) {
    QLineEdit* edit = editOf(hwnd);
    if (!edit) return FALSE;
    // Cutting the text to a smaller limit is what the program asks for here.
    edit->setMaxLength(std::max(0, int(SHORT(SHORT1FROMMP(mp1)))));
    hwnd->text = edit->text().toUtf8().toStdString();
    return TRUE;
}

MRESULT setSelection(HWND hwnd, MPARAM mp1) {
    QLineEdit* edit = editOf(hwnd);
    if (!edit) return FALSE;
    const int length = int(edit->text().size());
    const int first = std::min(int(SHORT1FROMMP(mp1)), length);
    const int last = std::min(int(SHORT2FROMMP(mp1)), length);
    if (last > first)
        edit->setSelection(first, last - first);
    else
        edit->setCursorPosition(first);
    return TRUE;
}

MRESULT querySelection(HWND hwnd) {
    QLineEdit* edit = editOf(hwnd);
    if (!edit || !edit->hasSelectedText()) {
        const USHORT at = edit ? USHORT(edit->cursorPosition()) : 0;
        return MPFROM2SHORT(at, at);
    }
    const int first = edit->selectionStart();
    return MPFROM2SHORT(USHORT(first), USHORT(first + edit->selectedText().size()));
}

MRESULT entryFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case EM_SETTEXTLIMIT: return setTextLimit(hwnd, mp1);
        case EM_SETSEL: return setSelection(hwnd, mp1);
        case EM_QUERYSEL: return querySelection(hwnd);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

void registerEntryFieldClass() {
    registerBuiltinClass(WC_ENTRYFIELD, entryFieldProc, [](HWND hwnd, QWidget* parent) {
        return std::unique_ptr<WindowPeer>(new EntryFieldPeer(hwnd, parent));
    });
}
