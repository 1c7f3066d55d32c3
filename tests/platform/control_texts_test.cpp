// Texts from names, paths and settings shown as they are in every control: never read
// as markup, no key from a '~' or '&' in them, while a template's own '~' letter still
// makes its key.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <optional>
#include <string>
#include <vector>

#include "platform/control_texts.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "resources/program_resources.h"
#include "window_test_support.h"

// Failures show the text, not its bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

struct AwkwardText {
    const char* what;
    std::string bytes;
};

// As they come from file names and paths.
const std::vector<AwkwardText>& awkwardTexts() {
    static const std::vector<AwkwardText> texts = {
        {"markup", "/home/ann/<b>x.txt"},
        {"an ampersand", "a&b"},
        {"a tilde in front", "~x"},
        {"two tildes", "a~~b"},
        {"two ampersands", "&&"},
        {"a modified mark", "[*]notes"},
        {"bytes that are not UTF-8", "/data/\xff\xfe-\xe9t\xe9.txt"},
    };
    return texts;
}

QString shown(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// What a button or group box shows of a text that Qt reads for '&' mnemonics, or
// nothing when the text would make a key.
std::optional<QString> shownWithoutKey(const QString& text) {
    if (!QKeySequence::mnemonic(text).isEmpty()) return std::nullopt;
    QString out = text;
    out.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return out;
}

class ControlTextsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_ = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Texts", 0, 0, 0, 400, 300, nullptr,
                                 HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        WinDestroyWindow(frame_);
        if (WinIsWindow(0, dlg_)) WinDestroyWindow(dlg_);
        messageLog() = {};
    }
    // A control of the kind with the text the program sets at run time.
    HWND control(const char* className, ULONG style, const std::string& text) {
        HWND hwnd = WinCreateWindow(frame_, className, "", WS_VISIBLE | style, 0, 0, 200, 20,
                                    frame_, HWND_TOP, ++nextId_, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
        WinSetWindowText(hwnd, text.c_str());
        return hwnd;
    }
    HWND frame_ = nullptr;
    HWND dlg_ = nullptr;
    ULONG nextId_ = 100;
};

TEST_F(ControlTextsTest, EveryControlShowsOutsideTextsAsTheyAre) {
    for (const AwkwardText& t : awkwardTexts()) {
        SCOPED_TRACE(t.what);
        const QString expected = shown(t.bytes);

        auto* label = qobject_cast<QLabel*>(widgetOf(control(WC_STATIC, SS_TEXT, t.bytes)));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), expected);

        for (ULONG kind : {BS_PUSHBUTTON, BS_AUTORADIOBUTTON, BS_AUTOCHECKBOX}) {
            auto* button =
                qobject_cast<QAbstractButton*>(widgetOf(control(WC_BUTTON, kind, t.bytes)));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(shownWithoutKey(button->text()), expected) << "button style " << kind;
        }

        auto* group = qobject_cast<QGroupBox*>(widgetOf(control(WC_STATIC, SS_GROUPBOX, t.bytes)));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(shownWithoutKey(group->title()), expected);

        HWND entry = control(WC_ENTRYFIELD, ES_MARGIN, t.bytes);
        EXPECT_EQ(qobject_cast<QLineEdit*>(widgetOf(entry))->text(), expected);
        EXPECT_EQ(WinQueryWindowText(entry), t.bytes);

        HWND list = control(WC_LISTBOX, 0, "");
        WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(USHORT(LIT_END)), MPFROMP(t.bytes.c_str()));
        EXPECT_EQ(qobject_cast<QListWidget*>(widgetOf(list))->item(0)->text(), expected);

        // The title bar shows what the window system is handed, once the loop ran.
        WinSetWindowText(frame_, t.bytes.c_str());
        drainEvents();
        QWidget* frame = widgetOf(frame_);
        frame->winId();
        ASSERT_NE(frame->windowHandle(), nullptr);
        EXPECT_EQ(frame->windowHandle()->title(), expected);
    }
}

// The real box, as the worker's copy prompt shows it.
// Texts made from paths are shortened in the middle of each path: the first and the
// last component stay, the components nearest the start go first, the path with the
// most left to give gives first, every line fits, and a text that fits is left alone.
TEST(FittedPathTextTest, PathsGiveUpTheirMiddleComponentsFirst) {
    const QFontMetrics metrics(QApplication::font());
    const auto widthOf = [&](const char* text) { return metrics.horizontalAdvance(text); };
    struct Case {
        const char* what;
        const char* text;
        int width;
        const char* shown;
    };
    const char* const kRule =
        "All /home/ann/projects/site newer than /media/ann/BACKUP/projects/site";
    const std::vector<Case> cases = {
        {"a text that fits", "/home/ann/site", 1000, "/home/ann/site"},
        {"one path", "/home/ann/projects/customers/site", widthOf("/home/.../customers/site"),
         "/home/.../customers/site"},
        {"one path, narrower", "/home/ann/projects/customers/site",
         widthOf("/home/.../customers/sit"), "/home/.../site"},
        {"two paths in one rule", kRule,
         widthOf("All /home/.../projects/site newer than /media/.../projects/site"),
         "All /home/.../projects/site newer than /media/.../projects/site"},
        {"the longer path gives first", kRule,
         widthOf("All /home/ann/projects/site newer than /media/.../BACKUP/projects/site"),
         "All /home/ann/projects/site newer than /media/.../BACKUP/projects/site"},
        {"each line of a summary", "/home/ann/projects/customers/site\n12 files",
         widthOf("/home/.../customers/site"), "/home/.../customers/site\n12 files"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fittedPathText(QString(c.text), metrics, c.width).toStdString(), c.shown)
            << c.what;
    // Where dropping components is not enough the text is cut in its middle, which
    // the font decides; it still fits.
    struct Cut {
        const char* what;
        const char* text;
        int width;
        std::vector<const char*> kept;  // parts that must still be shown
    };
    for (const Cut& c : {Cut{"blanks in the components", "/home/ann/My Documents/old files/site",
                             widthOf("/home/ann/My Documents/.../site"), {"/home/", "/site"}},
                         Cut{"too narrow for any path", "/home/ann/projects/customers/site",
                             widthOf("/home/...s"), {}}}) {
        const QString fitted = fittedPathText(QString(c.text), metrics, c.width);
        EXPECT_LE(metrics.horizontalAdvance(fitted), c.width) << c.what << ": " << fitted.toStdString();
        for (const char* part : c.kept)
            EXPECT_TRUE(fitted.contains(part)) << c.what << ": " << fitted.toStdString();
    }
    EXPECT_EQ(fittedPathText("/a/b/c/d", metrics, 0), "/a/b/c/d") << "no width known yet";
}

// A label or button too narrow for its path shows it shortened, with the whole text
// as its tooltip; widened, it shows the whole text again.
TEST_F(ControlTextsTest, ControlsShortenTheirPathsToTheirWidthAndTellTheWhole) {
    const std::string path = "/home/ann/projects/customers/northwind/website/site";
    for (const auto& [className, style] :
         {std::pair{WC_STATIC, ULONG(SS_TEXT)}, std::pair{WC_BUTTON, ULONG(BS_AUTORADIOBUTTON)},
          std::pair{WC_BUTTON, ULONG(BS_PUSHBUTTON)}}) {
        HWND hwnd = control(className, style, path);
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 120, 20, SWP_SIZE);
        QWidget* widget = widgetOf(hwnd);
        const auto text = [&] {
            if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
            return qobject_cast<QAbstractButton*>(widget)->text();
        };
        EXPECT_TRUE(text().startsWith("/home/")) << text().toStdString();
        EXPECT_TRUE(text().endsWith("/site")) << text().toStdString();
        EXPECT_TRUE(text().contains("...")) << text().toStdString();
        EXPECT_EQ(widget->toolTip().toStdString(), path);
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 390, 20, SWP_SIZE);
        EXPECT_EQ(text().toStdString(), path);
        EXPECT_TRUE(widget->toolTip().isEmpty());
    }
}

// What a tooltip shows: Qt reads one that looks like markup as rich text.
QString shownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The whole text of a shortened path, in its tooltip, is shown as it is too.
TEST_F(ControlTextsTest, TooltipsOfShortenedTextsShowThemAsTheyAre) {
    for (const AwkwardText& t : awkwardTexts()) {
        SCOPED_TRACE(t.what);
        const std::string path = "/home/ann/projects/customers/northwind/" + t.bytes + "/site";
        for (const auto& [className, style] : {std::pair{WC_STATIC, ULONG(SS_TEXT)},
                                               std::pair{WC_BUTTON, ULONG(BS_AUTORADIOBUTTON)}}) {
            HWND hwnd = control(className, style, path);
            WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 120, 20, SWP_SIZE);
            const QString tip = widgetOf(hwnd)->toolTip();
            ASSERT_FALSE(tip.isEmpty());
            EXPECT_EQ(shownToolTip(tip), shown(path));
        }
    }
}

TEST_F(ControlTextsTest, MessageBoxShowsItsTextAsItIs) {
    for (const AwkwardText& t : awkwardTexts()) {
        SCOPED_TRACE(t.what);
        const std::string text = "Couldn't copy " + t.bytes + " to R/x.txt. Continue ?";
        Qt::TextFormat format = Qt::AutoText;
        QString boxText, boxTitle;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            format = box->textFormat();
            boxText = box->text();
            boxTitle = box->windowHandle() ? box->windowHandle()->title() : QString();
            box->done(QMessageBox::No);
        });
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), t.bytes.c_str(), 0,
                                MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE),
                  ULONG(MBID_NO));
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(boxText, shown(text));
        EXPECT_EQ(boxTitle, shown(t.bytes));
    }
}

// A path holding a '~' makes no key; the letters the template marks still do.
TEST_F(ControlTextsTest, OnlyTemplateLettersMakeKeys) {
    dlg_ = WinLoadDlg(HWND_DESKTOP, nullptr, recordingDlgProc, 0, IDD_SELECT_DIRECTORIES, nullptr);
    ASSERT_NE(dlg_, nullptr);
    const auto altKey = [&](char letter) {
        return WinSendMsg(dlg_, WM_CHAR, MPFROM2SHORT(KC_CHAR | KC_ALT, 1),
                          MPFROM2SHORT(USHORT(letter), 0));
    };
    const auto checked = [&](USHORT id) {
        return ULONG(WinSendDlgItemMsg(dlg_, id, BM_QUERYCHECK, 0, 0));
    };
    // "Compare by si~ze" now shows a path the program set.
    WinSetDlgItemText(dlg_, IDC_COMPARE_BY_SIZE, "/data/~q&w");
    auto* box = qobject_cast<QAbstractButton*>(controlWidget(dlg_, IDC_COMPARE_BY_SIZE));
    EXPECT_EQ(shownWithoutKey(box->text()), QString("/data/~q&w"));
    for (char letter : {'q', 'w', 'z'}) EXPECT_FALSE(altKey(letter)) << letter;
    EXPECT_EQ(checked(IDC_COMPARE_BY_SIZE), 0u);

    // What the user types into an entry field marks nothing either.
    HWND mask = WinWindowFromID(dlg_, IDC_FILE_MASK);
    WinSetFocus(HWND_DESKTOP, mask);
    QTest::keyClicks(widgetOf(mask), "*~q");
    ASSERT_EQ(WinQueryWindowText(mask), "*~q");
    EXPECT_FALSE(altKey('q'));

    // "Show all ~mismatches" keeps its key and its underlined letter.
    EXPECT_TRUE(altKey('m'));
    EXPECT_EQ(checked(IDC_SHOW_MISMATCHES), 1u);
    EXPECT_EQ(QKeySequence::mnemonic(
                  qobject_cast<QAbstractButton*>(controlWidget(dlg_, IDC_SHOW_MISMATCHES))->text()),
              QKeySequence(Qt::ALT | Qt::Key_M));
}

}  // namespace
