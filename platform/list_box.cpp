// List boxes: a list of texts with single or multiple selection. The texts are kept
// as the program gave them, byte for byte (file names need not be valid UTF-8); the
// Qt list only shows them.
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <algorithm>
#include <cstring>

#include "platform/control_texts.h"
#include "platform/controls.h"
#include "platform/window_internal.h"

namespace {

// Answers list box messages from two parallel lists: the program's bytes in the peer's items and
// the Qt rows shown for them, where the same index means the same entry. The window procedure
// hands each LM_ message it knows to one function, which finds the peer and works on both lists or
// reads one. Selection is kept in the Qt list alone. User actions go the other way, as WM_CONTROL
// messages to the owner. Results pass through a signed integer of pointer width, so negative codes
// keep their sign.
MRESULT signedResult(long value) {
    return static_cast<MRESULT>(static_cast<std::intptr_t>(value));
}

// A list box without an owner reports to its parent. The low half of mp1 carries the window id,
// cut to 16 bits, and the high half the notification code.
void notifyOwner(HWND hwnd, USHORT code) {
    HWND owner = hwnd->owner ? hwnd->owner : hwnd->parent;
    WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(USHORT(hwnd->id), code), MPFROMP(hwnd));
}

class ListWidget : public QListWidget {
  public:
    ListWidget(HWND hwnd, QWidget* parent) : QListWidget(parent), hwnd_(hwnd) {}

  protected:
    // The owner may refill the list while it handles LN_ENTER, so the notification
    // comes last and Qt's own handling of the event (which would use the old items)
    // is not run.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
            event->accept();
            notifyOwner(hwnd_, LN_ENTER);
            return;
        }
        QListWidget::mouseDoubleClickEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Return and the keypad's Enter both count. LN_ENTER is sent even when nothing is
        // selected, so the owner has to query the selection itself.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
            event->accept();
            notifyOwner(hwnd_, LN_ENTER);
            return;
        }
        QListWidget::keyPressEvent(event);
    }

  private:
    HWND hwnd_;
};

class ListBoxPeer : public SimplePeer {
  public:
    ListBoxPeer(HWND hwnd, QWidget* parent) : SimplePeer(new ListWidget(hwnd, parent)) {
        QListWidget* list = listWidget();
        list->setSelectionMode((hwnd->style & LS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                              : QAbstractItemView::SingleSelection);
        list->setFocusPolicy((hwnd->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        list->setUniformItemSizes(true);
        // Only a list box that asks for it scrolls sideways; the others cut long texts.
        if (!(hwnd->style & LS_HORZSCROLL))
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Fires for selection changes made by selectItem as well as by the user, since that
        // function does not block signals. The owner can therefore get LN_SELECT before its own
        // LM_SELECTITEM returns.
        QObject::connect(list, &QListWidget::itemSelectionChanged,
                         [hwnd] { notifyOwner(hwnd, LN_SELECT); });
    }

    QListWidget* listWidget() const { return static_cast<QListWidget*>(widget_.data()); }

    // Entry i belongs to row i of the Qt list. Code that adds or removes one must do the same to
    // the other, or queries return the wrong text.
    std::vector<std::string> items;
};

ListBoxPeer* peerOf(HWND hwnd) {
    return dynamic_cast<ListBoxPeer*>(hwnd->peer.get());
}

bool validIndex(const ListBoxPeer* p, long index) {
    return index >= 0 && index < long(p->items.size());
}

MRESULT insertItem(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    ListBoxPeer* p = peerOf(hwnd);
    const char* text = PVOIDFROMMP<const char>(mp2);
    if (!p || !text) return signedResult(LIT_ERROR);
    // The 16-bit value is read as signed, so 0xFFFF becomes -1 and the negative LIT_ codes can be
    // told from positions.
    const SHORT where = SHORT(SHORT1FROMMP(mp1));
    const std::string item(text);
    // Sorted insertion is a binary search, so it needs a list already in that order. Adding "b" to
    // "a", "c" ascending gives index 1; a duplicate lands after its equals. An explicit position
    // equal to the item count appends, and a larger one is an error.
    std::size_t at;
    // std::string compares as unsigned bytes, which is the sort order of the list.
    if (where == LIT_END)
        at = p->items.size();
    else if (where == LIT_SORTASCENDING)
        at = std::size_t(std::upper_bound(p->items.begin(), p->items.end(), item) -
                         p->items.begin());
    else if (where == LIT_SORTDESCENDING)
        at =
            std::size_t(std::upper_bound(p->items.begin(), p->items.end(), item, std::greater<>()) -
                        p->items.begin());
    else if (where >= 0 && std::size_t(where) <= p->items.size())
        at = std::size_t(where);
    else
        return signedResult(LIT_ERROR);
    p->items.insert(p->items.begin() + long(at), item);
    const QSignalBlocker blocker(p->listWidget());
    p->listWidget()->insertItem(int(at), plainText(item));
    return signedResult(long(at));
}

MRESULT deleteItem(HWND hwnd, MPARAM mp1) {
    ListBoxPeer* p = peerOf(hwnd);
    const long index = SHORT(SHORT1FROMMP(mp1));
    if (!p || !validIndex(p, index)) return signedResult(LIT_ERROR);
    p->items.erase(p->items.begin() + index);
    // Removing a selected row changes the selection; blocking the signal keeps that from reaching
    // the owner as LN_SELECT.
    const QSignalBlocker blocker(p->listWidget());
    // takeItem hands ownership of the row to the caller, so it must be deleted here.
    delete p->listWidget()->takeItem(int(index));
    return signedResult(long(p->items.size()));
}

MRESULT deleteAll(HWND hwnd) {
    ListBoxPeer* p = peerOf(hwnd);
    if (!p) return FALSE;
    p->items.clear();
    const QSignalBlocker blocker(p->listWidget());
    p->listWidget()->clear();
    return TRUE;
}

MRESULT selectItem(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    ListBoxPeer* p = peerOf(hwnd);
    if (!p) return FALSE;
    QListWidget* list = p->listWidget();
    const long index = SHORT(SHORT1FROMMP(mp1));
    const bool select = SHORT1FROMMP(mp2) != 0;
    // Clears the whole selection whatever mp2 says.
    if (index == LIT_NONE) {
        list->clearSelection();
        return TRUE;
    }
    if (!validIndex(p, index)) return FALSE;
    // In single selection the new row replaces the old one and becomes current. Otherwise just
    // this row changes, so a multiple selection keeps its other rows.
    if (select && list->selectionMode() == QAbstractItemView::SingleSelection)
        list->setCurrentRow(int(index), QItemSelectionModel::ClearAndSelect);
    else
        list->item(int(index))->setSelected(select);
    return TRUE;
}

// Finds the next selected row after the given one, so a caller can walk a multiple selection. With
// rows 1 and 3 selected, LIT_FIRST gives 1, then 1 gives 3, then 3 gives LIT_NONE.
MRESULT querySelection(HWND hwnd, MPARAM mp1) {
    ListBoxPeer* p = peerOf(hwnd);
    if (!p) return signedResult(LIT_NONE);
    const long after = SHORT(SHORT1FROMMP(mp1));
    QListWidget* list = p->listWidget();
    for (long i = after == LIT_FIRST ? 0 : after + 1; i < long(p->items.size()); ++i)
        if (list->item(int(i))->isSelected()) return signedResult(i);
    return signedResult(LIT_NONE);
}

MRESULT queryItemText(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    ListBoxPeer* p = peerOf(hwnd);
    char* buffer = PVOIDFROMMP<char>(mp2);
    const long index = SHORT(SHORT1FROMMP(mp1));
    const std::size_t size = SHORT2FROMMP(mp1);
    if (!buffer || size == 0) return 0;
    // Done before the index check, so a bad index leaves the caller an empty string.
    buffer[0] = '\0';
    if (!p || !validIndex(p, index)) return 0;
    const std::string& text = p->items[std::size_t(index)];
    // The size in mp1 includes the terminating null: a 10-byte text with size 8 copies 7 bytes and
    // returns 7. The cut is by bytes and can split a multibyte character.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return MRESULT(n);
}

// Counts bytes without the terminating null, so a buffer for queryItemText needs one more. A bad
// index gives LIT_ERROR, which keeps it apart from an empty text.
MRESULT queryItemTextLength(HWND hwnd, MPARAM mp1) {
    ListBoxPeer* p = peerOf(hwnd);
    const long index = SHORT(SHORT1FROMMP(mp1));
    if (!p || !validIndex(p, index)) return signedResult(LIT_ERROR);
    return MRESULT(p->items[std::size_t(index)].size());
}

MRESULT queryItemCount(HWND hwnd) {
    ListBoxPeer* p = peerOf(hwnd);
    return p ? MRESULT(p->items.size()) : 0;
}

MRESULT listBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case LM_INSERTITEM: return insertItem(hwnd, mp1, mp2);
        case LM_DELETEITEM: return deleteItem(hwnd, mp1);
        case LM_DELETEALL: return deleteAll(hwnd);
        case LM_SELECTITEM: return selectItem(hwnd, mp1, mp2);
        case LM_QUERYSELECTION: return querySelection(hwnd, mp1);
        case LM_QUERYITEMTEXT: return queryItemText(hwnd, mp1, mp2);
        case LM_QUERYITEMTEXTLENGTH: return queryItemTextLength(hwnd, mp1);
        case LM_QUERYITEMCOUNT: return queryItemCount(hwnd);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

void registerListBoxClass() {
    // Naming the base class in the return makes the lambda yield a WindowPeer pointer; peerOf
    // casts it back to ListBoxPeer.
    registerBuiltinClass(WC_LISTBOX, listBoxProc, [](HWND hwnd, QWidget* parent) {
        return std::unique_ptr<WindowPeer>(new ListBoxPeer(hwnd, parent));
    });
}
