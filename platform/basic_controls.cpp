// Buttons (push buttons, radio buttons, check boxes), static texts, group boxes and
// icons, and the presentation parameters.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/accessibility_internal.h"
#include "platform/control_texts.h"
#include "platform/controls.h"
#include "platform/frame_internal.h"

namespace {

// The letter is drawn underlined, but the key is the dialog's business (it gives the
// window's accelerator keys precedence), so Qt's own shortcut is dropped.
void setButtonText(QAbstractButton* button, HWND hwnd) {
    showButtonText(button, hwnd->text, hwnd->textMarksMnemonic);
    // This must come after the text: setting a button's text makes Qt derive a shortcut from the
    // marked letter, and clearing it earlier would let it come back.
    button->setShortcut(QKeySequence());
}

// Notifications go to the owner; a control without one reports to its parent.
HWND notifyTarget(HWND hwnd) {
    return hwnd->owner ? hwnd->owner : hwnd->parent;
}

Qt::FocusPolicy focusPolicyFor(HWND hwnd) {
    // Without WS_TABSTOP the Tab key passes the control by, but a click still gives it the focus.
    // The style is read once, when the peer is made.
    return (hwnd->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
}

// A control whose text is fitted to its room: shown anew whenever its size or font
// changes.
class FittedTextPeer : public SimplePeer {
  public:
    using SimplePeer::SimplePeer;
    void geometryChanged(HWND hwnd) override {
        // The base goes first, so that the widget already has its new size when the text is fitted
        // to it. fontChanged keeps the same order for the font.
        SimplePeer::geometryChanged(hwnd);
        textChanged(hwnd);
    }
    void fontChanged(HWND hwnd, const QFont& font) override {
        SimplePeer::fontChanged(hwnd, font);
        textChanged(hwnd);
    }
};

class ButtonPeer : public FittedTextPeer {
  public:
    ButtonPeer(HWND hwnd, QWidget* parent) : FittedTextPeer(new QPushButton(parent)) {
        auto* button = static_cast<QPushButton*>(widget_.data());
        // Qt would otherwise let a button in a dialog become the default merely by getting the
        // focus; here BS_DEFAULT and BM_SETDEFAULT decide.
        button->setAutoDefault(false);
        button->setDefault((hwnd->style & BS_DEFAULT) != 0);
        button->setFocusPolicy(focusPolicyFor(hwnd));
        QObject::connect(button, &QPushButton::clicked, [hwnd] {
            // Push buttons tell their owner by a posted command.
            WinPostMsg(notifyTarget(hwnd), WM_COMMAND, MPFROMSHORT(USHORT(hwnd->id)),
                       MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
        });
    }
    void textChanged(HWND hwnd) override {
        setButtonText(static_cast<QPushButton*>(widget_.data()), hwnd);
    }
};

// A radio button that a click never unchecks, as an automatic radio button behaves.
class RadioButton : public QRadioButton {
  public:
    RadioButton(bool automatic, QWidget* parent) : QRadioButton(parent), automatic_(automatic) {
        // Qt's exclusivity covers all radio buttons of one parent, while the groups here are
        // bounded by WS_GROUP. It would also refuse to uncheck the checked button, which
        // uncheckRestOfGroup and BM_SETCHECK rely on.
        setAutoExclusive(false);
    }

  protected:
    void nextCheckState() override {
        // Qt calls this during a click, before it emits clicked. A button that is not automatic
        // keeps its mark as it was; its owner hears of the click through WM_CONTROL and can set
        // the mark with BM_SETCHECK.
        if (automatic_) setChecked(true);
    }
    // The whole rectangle takes the click, not only the mark and the text.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
    bool automatic_;
};

class CheckBox : public QCheckBox {
  public:
    CheckBox(bool automatic, QWidget* parent) : QCheckBox(parent), automatic_(automatic) {}

  protected:
    void nextCheckState() override {
        // An automatic box toggles as Qt does it; the other kind waits for its owner, like the
        // radio button above.
        if (automatic_) QCheckBox::nextCheckState();
    }
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
    bool automatic_;
};

bool isAutoRadio(HWND hwnd) {
    // The class is compared as well because autoRadioGroup asks this of any sibling, and the same
    // style bits mean something else in another class.
    return hwnd->className == WC_BUTTON && (hwnd->style & BS_PRIMARYSTYLES) == BS_AUTORADIOBUTTON;
}

// Null when the window has no widget or its widget is not a button; callers test for it.
QAbstractButton* buttonOf(HWND hwnd) {
    return qobject_cast<QAbstractButton*>(widgetOf(hwnd));
}

// An automatic radio button's group: the run of automatic radio buttons around it among
// its siblings, from the one with WS_GROUP up to the next one with WS_GROUP.
std::vector<HWND> autoRadioGroup(HWND hwnd) {
    // A window without a living parent, or one missing from its parent's children, forms a group
    // of its own, so the result always contains hwnd.
    if (!hwnd->parent || !WinIsWindow(0, hwnd->parent)) return {hwnd};
    const std::vector<HWND>& siblings = hwnd->parent->children;
    const auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    if (it == siblings.end()) return {hwnd};
    std::size_t first = std::size_t(it - siblings.begin()), last = first;
    // Take the siblings A (WS_GROUP), B, C, D (WS_GROUP), E, all automatic radio buttons. From C
    // the first index walks back to A and stops at its WS_GROUP; the last index stays at C,
    // because D opens the next group. The result is A, B, C. A sibling of any other kind ends the
    // run in both directions.
    while (first > 0 && !(siblings[first]->style & WS_GROUP) && isAutoRadio(siblings[first - 1]))
        --first;
    while (last + 1 < siblings.size() && isAutoRadio(siblings[last + 1]) &&
           !(siblings[last + 1]->style & WS_GROUP))
        ++last;
    return std::vector<HWND>(siblings.begin() + long(first), siblings.begin() + long(last) + 1);
}

// setChecked does not emit clicked, so the buttons unchecked here send no WM_CONTROL; the owner
// hears only of the button that was clicked.
void uncheckRestOfGroup(HWND hwnd) {
    for (HWND member : autoRadioGroup(hwnd))
        if (member != hwnd)
            if (QAbstractButton* other = buttonOf(member)) other->setChecked(false);
}

// The arrow keys move through an automatic radio group in the order the user sees it
// (top to bottom, then left to right), checking the button they reach, as users
// expect; the template order may differ from what is on the screen.
class RadioArrowKeys : public QObject {
  public:
    RadioArrowKeys(HWND hwnd, QObject* parent) : QObject(parent), hwnd_(hwnd) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        int step = 0;
        if (key == Qt::Key_Down || key == Qt::Key_Right) step = 1;
        if (key == Qt::Key_Up || key == Qt::Key_Left) step = -1;
        if (step == 0) return QObject::eventFilter(watched, event);
        std::vector<HWND> group = autoRadioGroup(hwnd_);
        // Disabled buttons and those without a widget are left out, so the arrows step over them
        // and the sort below can use each widget without a null check.
        std::erase_if(group, [](HWND member) { return !buttonOf(member) || !member->enabled; });
        // Rows are told apart by their exact y: buttons at (10,20), (120,20) and (10,40) are
        // visited in that order, but one placed a pixel higher than its neighbour comes before it,
        // whatever its x.
        std::stable_sort(group.begin(), group.end(), [](HWND a, HWND b) {
            const QWidget* x = widgetOf(a);
            const QWidget* y = widgetOf(b);
            return x->y() != y->y() ? x->y() < y->y() : x->x() < y->x();
        });
        const auto it = std::find(group.begin(), group.end(), hwnd_);
        // With nowhere to go the key is still taken, so that Qt's own arrow handling does not
        // carry the focus out of the group.
        if (it == group.end() || group.size() < 2) return true;
        const long n = long(group.size());
        // Adding n before the remainder keeps the index from going negative. With three buttons,
        // up from the first gives (0 - 1 + 3) % 3 = 2, the last, and down from the last gives (2 +
        // 1 + 3) % 3 = 0, the first.
        QAbstractButton* next = buttonOf(group[std::size_t(((it - group.begin()) + step + n) % n)]);
        next->setFocus(Qt::TabFocusReason);
        // click() rather than setChecked, so that the rest of the group is unchecked and the owner
        // is told, as after a mouse click.
        next->click();
        return true;
    }

  private:
    HWND hwnd_;
};

class CheckablePeer : public FittedTextPeer {
  public:
    CheckablePeer(HWND hwnd, QWidget* parent) : FittedTextPeer(makeWidget(hwnd, parent)) {
        auto* button = static_cast<QAbstractButton*>(widget_.data());
        button->setFocusPolicy(focusPolicyFor(hwnd));
        // Each automatic radio button gets its own filter and, as its parent, deletes it with
        // itself.
        if (isAutoRadio(hwnd)) button->installEventFilter(new RadioArrowKeys(hwnd, button));
        QObject::connect(button, &QAbstractButton::clicked, [hwnd] {
            // The group is settled before the owner is told. The message is sent, not posted as
            // for push buttons, so an owner that queries the buttons while handling it finds one
            // checked.
            if (isAutoRadio(hwnd)) uncheckRestOfGroup(hwnd);
            WinSendMsg(notifyTarget(hwnd), WM_CONTROL, MPFROM2SHORT(USHORT(hwnd->id), BN_CLICKED),
                       MPFROMP(hwnd));
        });
    }
    void textChanged(HWND hwnd) override {
        setButtonText(static_cast<QAbstractButton*>(widget_.data()), hwnd);
    }

  private:
    // Static because it runs while the base class is still being constructed, when no member of
    // this peer may be used yet.
    static QWidget* makeWidget(HWND hwnd, QWidget* parent) {
        switch (hwnd->style & BS_PRIMARYSTYLES) {
            case BS_RADIOBUTTON: return new RadioButton(false, parent);
            case BS_AUTORADIOBUTTON: return new RadioButton(true, parent);
            case BS_CHECKBOX: return new CheckBox(false, parent);
            // Every primary style not named above becomes an automatic check box. Push buttons do
            // not get here: makeButtonPeer sends them to ButtonPeer.
            default: return new CheckBox(true, parent);
        }
    }
};

// Centring wins when both it and right or bottom are set; with none of these bits the text stands
// at the top left.
Qt::Alignment textAlignment(ULONG style) {
    Qt::Alignment align;
    if (style & DT_CENTER)
        align |= Qt::AlignHCenter;
    else if (style & DT_RIGHT)
        align |= Qt::AlignRight;
    else
        align |= Qt::AlignLeft;
    if (style & DT_VCENTER)
        align |= Qt::AlignVCenter;
    else if (style & DT_BOTTOM)
        align |= Qt::AlignBottom;
    else
        align |= Qt::AlignTop;
    return align;
}

class StaticPeer : public FittedTextPeer {
  public:
    StaticPeer(HWND hwnd, QWidget* parent) : FittedTextPeer(new QLabel(parent)) {
        auto* label = static_cast<QLabel*>(widget_.data());
        label->setAlignment(textAlignment(hwnd->style));
        label->setWordWrap((hwnd->style & DT_WORDBREAK) != 0);
        // Without this, Qt would guess the format, and a text that looks like markup would be
        // rendered instead of shown as written.
        label->setTextFormat(Qt::PlainText);
    }
    void textChanged(HWND hwnd) override {
        showLabelText(static_cast<QLabel*>(widget_.data()), hwnd->text, hwnd->textMarksMnemonic);
    }
};

// A group box lies behind the controls it frames and takes no input itself.
class GroupBoxPeer : public SimplePeer {
  public:
    GroupBoxPeer(HWND, QWidget* parent) : SimplePeer(new QGroupBox(parent)) {
        widget_->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget_->setFocusPolicy(Qt::NoFocus);
    }
    void textChanged(HWND hwnd) override {
        // Without an underline: Qt would give the group box a key of its own.
        auto* box = static_cast<QGroupBox*>(widget_.data());
        box->setTitle(ampersandText(hwnd->text, hwnd->textMarksMnemonic, false));
        setReadableText(box, labelText(hwnd->text, hwnd->textMarksMnemonic));
    }
};

// The text of an icon static names the icon resource: "#256".
class IconPeer : public SimplePeer {
  public:
    IconPeer(HWND, QWidget* parent) : SimplePeer(new QLabel(parent)) {
        static_cast<QLabel*>(widget_.data())->setAlignment(Qt::AlignCenter);
    }
    void textChanged(HWND hwnd) override { update(hwnd); }
    void geometryChanged(HWND hwnd) override {
        SimplePeer::geometryChanged(hwnd);
        update(hwnd);
    }

  private:
    void update(HWND hwnd) {
        auto* label = static_cast<QLabel*>(widget_.data());
        const std::string& text = hwnd->text;
        // "#256" gives 256. A text without the "#", a lone "#", or one with no number after it
        // gives 0.
        const ULONG id = text.size() > 1 && text[0] == '#'
                             ? ULONG(std::strtoul(text.c_str() + 1, nullptr, 10))
                             : 0;
        const QPixmap icon = iconPixmap(NULLHANDLE, id);
        if (icon.isNull()) {
            label->clear();
            return;
        }
        // Shown at the system's icon size, smaller when the rectangle is smaller.
        const int side = std::max(1, std::min({32, int(hwnd->cx), int(hwnd->cy)}));
        // The side is the smallest of 32, the width and the height, so a 40 by 20 rectangle gives
        // 20. It is at least 1, because a pixmap cannot be scaled to an empty size. As the side
        // depends on the rectangle, geometryChanged has to come through here too.
        label->setPixmap(icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
};

MRESULT buttonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case BM_CLICK:
            // This acts as a user's click does, including the message to the owner; Qt ignores it
            // on a disabled button.
            if (QAbstractButton* b = buttonOf(hwnd)) b->click();
            return 0;
        case BM_QUERYCHECK: {
            QAbstractButton* b = buttonOf(hwnd);
            // A push button is not checkable and reports 0.
            return b && b->isCheckable() && b->isChecked() ? 1 : 0;
        }
        case BM_SETCHECK: {
            QAbstractButton* b = buttonOf(hwnd);
            if (!b || !b->isCheckable()) return 0;
            const MRESULT previous = b->isChecked() ? 1 : 0;
            // This neither notifies the owner nor touches the rest of a radio group, since both
            // hang on clicked. Code that checks one automatic radio button this way must uncheck
            // the others itself.
            b->setChecked(SHORT1FROMMP(mp1) != 0);
            return previous;
        }
        case BM_SETDEFAULT:
            if (auto* b = qobject_cast<QPushButton*>(widgetOf(hwnd))) {
                b->setDefault(SHORT1FROMMP(mp1) != 0);
                // The style bit follows the widget, so that the window's style keeps telling which
                // button is the default.
                if (SHORT1FROMMP(mp1))
                    hwnd->style |= BS_DEFAULT;
                else
                    hwnd->style &= ~BS_DEFAULT;
            }
            return TRUE;
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT staticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::unique_ptr<WindowPeer> makeButtonPeer(HWND hwnd, QWidget* parent) {
    if ((hwnd->style & BS_PRIMARYSTYLES) == BS_PUSHBUTTON)
        return std::make_unique<ButtonPeer>(hwnd, parent);
    return std::make_unique<CheckablePeer>(hwnd, parent);
}

std::unique_ptr<WindowPeer> makeStaticPeer(HWND hwnd, QWidget* parent) {
    std::unique_ptr<WindowPeer> peer;
    switch (hwnd->style & 0x00FF) {
        case SS_GROUPBOX: peer = std::make_unique<GroupBoxPeer>(hwnd, parent); break;
        case SS_ICON: peer = std::make_unique<IconPeer>(hwnd, parent); break;
        default: peer = std::make_unique<StaticPeer>(hwnd, parent); break;
    }
    // No static takes the focus, whatever its style says about WS_TABSTOP.
    peer->widget()->setFocusPolicy(Qt::NoFocus);
    return peer;
}

}  // namespace

void registerBasicControls() {
    registerBuiltinClass(WC_BUTTON, buttonProc, makeButtonPeer);
    registerBuiltinClass(WC_STATIC, staticProc, makeStaticPeer);
}

// TRUE only when the value was applied. A dead window, a null value, an unknown id, a value that
// is too short and a font text that cannot be parsed all give FALSE and leave the window as it
// was.
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbValue, PVOID value) {
    if (!WinIsWindow(0, hwnd) || !value) return FALSE;
    BOOL ok = FALSE;
    runOnMainThread([&] {
        if (id == PP_FONTNAMESIZE) {
            const char* text = static_cast<const char*>(value);
            // The length counts the terminator; a text without one is refused.
            if (cbValue == 0 || text[cbValue - 1] != '\0') return;
            QFont font;
            if (!parseFontNameSize(text, &font)) return;
            // The text is stored as given, for queryFontPresParam, and only after it has been
            // parsed. A window without a peer still keeps it.
            hwnd->fontPresParam = text;
            if (hwnd->peer) hwnd->peer->fontChanged(hwnd, font);
            WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), 0);
            ok = TRUE;
        } else if (id == PP_FOREGROUNDCOLOR || id == PP_BACKGROUNDCOLOR) {
            if (cbValue < 4 || !widgetOf(hwnd)) return;
            ULONG rgb = 0;
            // Copied byte by byte because the caller's buffer need not be aligned for a ULONG.
            std::memcpy(&rgb, value, 4);
            QWidget* w = widgetOf(hwnd);
            QPalette palette = w->palette();
            // The colour is packed as 0x00RRGGBB: 0x00FF8000 gives red 255, green 128, blue 0.
            const QColor colour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
            palette.setColor(id == PP_FOREGROUNDCOLOR ? QPalette::WindowText : QPalette::Window,
                             colour);
            // Widgets that hold editable or listed text draw it with the Text role rather than
            // WindowText, so the foreground sets both.
            if (id == PP_FOREGROUNDCOLOR) palette.setColor(QPalette::Text, colour);
            w->setPalette(palette);
            ok = TRUE;
        }
    });
    return ok;
}

std::string queryFontPresParam(HWND hwnd) {
    std::string text;
    if (!WinIsWindow(0, hwnd)) return text;
    // Copied on the main thread, where WinSetPresParam writes it. The result is empty for a dead
    // window or one whose font was never set.
    runOnMainThread([&] { text = hwnd->fontPresParam; });
    return text;
}
