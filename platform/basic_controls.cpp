// Push buttons and static texts, and the font presentation parameter.
#include <QLabel>
#include <QPushButton>
#include <cstring>

#include "platform/controls.h"
#include "platform/window_internal.h"

namespace {

// Qt marks mnemonics with '&'; the program's texts mark them with '~'.
QString mnemonicText(const std::string& text, bool mnemonics) {
    QString s = QString::fromUtf8(text.c_str());
    if (!mnemonics) return s;
    s.replace("&", "&&");
    s.replace('~', '&');
    return s;
}

class ButtonPeer : public SimplePeer {
public:
    ButtonPeer(HWND hwnd, QWidget* parent) : SimplePeer(new QPushButton(parent)) {
        auto* button = static_cast<QPushButton*>(widget_.data());
        button->setAutoDefault(false);
        button->setDefault((hwnd->style & BS_DEFAULT) != 0);
        QObject::connect(button, &QPushButton::clicked, [hwnd] {
            // Push buttons tell their owner by a posted command.
            HWND owner = hwnd->owner ? hwnd->owner : hwnd->parent;
            WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(USHORT(hwnd->id)),
                       MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
        });
    }
    void textChanged(HWND hwnd) override {
        static_cast<QPushButton*>(widget_.data())->setText(mnemonicText(hwnd->text, true));
    }
};

class StaticPeer : public SimplePeer {
public:
    StaticPeer(HWND hwnd, QWidget* parent) : SimplePeer(new QLabel(parent)) {
        auto* label = static_cast<QLabel*>(widget_.data());
        Qt::Alignment align;
        if (hwnd->style & DT_CENTER)
            align |= Qt::AlignHCenter;
        else if (hwnd->style & DT_RIGHT)
            align |= Qt::AlignRight;
        else
            align |= Qt::AlignLeft;
        if (hwnd->style & DT_VCENTER)
            align |= Qt::AlignVCenter;
        else if (hwnd->style & DT_BOTTOM)
            align |= Qt::AlignBottom;
        else
            align |= Qt::AlignTop;
        label->setAlignment(align);
        label->setWordWrap((hwnd->style & DT_WORDBREAK) != 0);
        label->setTextFormat(Qt::PlainText);
    }
    void textChanged(HWND hwnd) override {
        static_cast<QLabel*>(widget_.data())->setText(QString::fromUtf8(hwnd->text.c_str()));
    }
};

MRESULT buttonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case BM_CLICK:
            if (auto* b = qobject_cast<QPushButton*>(widgetOf(hwnd))) b->click();
            return 0;
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT staticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

void registerBasicControls() {
    registerBuiltinClass(WC_BUTTON, buttonProc, [](HWND hwnd, QWidget* parent) {
        return std::unique_ptr<WindowPeer>(new ButtonPeer(hwnd, parent));
    });
    registerBuiltinClass(WC_STATIC, staticProc, [](HWND hwnd, QWidget* parent) {
        return std::unique_ptr<WindowPeer>(new StaticPeer(hwnd, parent));
    });
}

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
            hwnd->fontPresParam = text;
            if (hwnd->peer) hwnd->peer->fontChanged(hwnd, font);
            WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), 0);
            ok = TRUE;
        } else if (id == PP_FOREGROUNDCOLOR || id == PP_BACKGROUNDCOLOR) {
            if (cbValue < 4 || !widgetOf(hwnd)) return;
            ULONG rgb = 0;
            std::memcpy(&rgb, value, 4);
            QWidget* w = widgetOf(hwnd);
            QPalette palette = w->palette();
            const QColor colour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
            palette.setColor(id == PP_FOREGROUNDCOLOR ? QPalette::WindowText : QPalette::Window,
                             colour);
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
    runOnMainThread([&] { text = hwnd->fontPresParam; });
    return text;
}
