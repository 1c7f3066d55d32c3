// Entry fields: one line of text the user edits. The window object holds the text,
// so that WinQueryWindowText returns what the user typed, byte for byte what the
// program set until the user changes it.
#include <dirent.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStringListModel>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/control_texts.h"
#include "platform/controls.h"
#include "platform/threads.h"
#include "platform/window_internal.h"

namespace {

// The window system's entry fields start with this limit.
constexpr int kDefaultTextLimit = 32;
// Room for the border that ES_MARGIN puts around the text rectangle.
constexpr int kMarginWidth = 3;

// The subdirectories of dir, full paths, ascending; dot-directories left out as the
// directory lists leave them out.
std::vector<std::string> subdirectoriesOf(const std::string& dir) {
    std::vector<std::string> found;
    DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return found;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = (dir == "/" ? std::string() : dir) + "/" + e->d_name;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) found.push_back(path);
    }
    ::closedir(d);
    std::sort(found.begin(), found.end());
    return found;
}

// A listing for a completion, handed to its thread and back by a ticket: the thread
// takes its directory from here and leaves what it found, then posts the ticket to the
// field. A field destroyed first never takes it; the next listing drops it.
constexpr ULONG EM_DIRECTORIESLISTED = WM_USER + 0x310;
struct CompletionListing {
    std::string directory;
    std::vector<std::string> found;
    HWND field = nullptr;
};
std::mutex gListingsMutex;
ULONG gLastListing = 0;
std::map<ULONG, CompletionListing> gListings;

void listForCompletion(ULONG ticket) {
    std::string directory;
    HWND field = nullptr;
    {
        std::lock_guard lock(gListingsMutex);
        const auto it = gListings.find(ticket);
        if (it == gListings.end()) return;
        directory = it->second.directory;
        field = it->second.field;
    }
    const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
    std::vector<std::string> found = subdirectoriesOf(directory);
    {
        std::lock_guard lock(gListingsMutex);
        const auto it = gListings.find(ticket);
        if (it != gListings.end()) it->second.found = std::move(found);
    }
    WinPostMsg(field, EM_DIRECTORIESLISTED, MPFROMLONG(ticket), 0);
    DosEnterCritSec();
    WinDestroyMsgQueue(hmq);
    DosExitCritSec();
}

// Completes directory paths. The directory above what is typed is listed on a thread
// of its own, so that a slow directory never holds the dialog; the offer comes when the
// listing has. "~" at the start stands for the home directory, and an offer keeps the
// "~" the user typed.
class DirectoryCompleter : public QCompleter {
  public:
    DirectoryCompleter(HWND field, QLineEdit* edit) : QCompleter(edit), field_(field), edit_(edit) {
        model_ = new QStringListModel(this);
        setModel(model_);
        setCompletionMode(QCompleter::PopupCompletion);
        setModelSorting(QCompleter::CaseSensitivelySortedModel);
    }

    // Called for every change of the text.
    void follow(const QString& text) {
        QString full = text;
        const bool home = text == QLatin1String("~") || text.startsWith(QLatin1String("~/"));
        if (home) full = QDir::homePath() + text.mid(1);
        const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) return;
        const QString parent = slash == 0 ? QStringLiteral("/") : full.left(slash);
        if (parent == listed_ && home == listedHome_) return;
        listed_ = parent;
        listedHome_ = home;
        model_->setStringList({});
        {
            std::lock_guard lock(gListingsMutex);
            gListings.erase(awaited_);
            awaited_ = ++gLastListing;
            gListings[awaited_] = CompletionListing{parent.toStdString(), {}, field_};
        }
        if (DosCreateThread(nullptr, listForCompletion, awaited_, CREATE_READY, kStackSize) !=
            NO_ERROR) {
            std::lock_guard lock(gListingsMutex);
            gListings.erase(awaited_);
        }
    }

    // The listing of ticket is done.
    void listed(ULONG ticket) {
        std::vector<std::string> found;
        {
            std::lock_guard lock(gListingsMutex);
            const auto it = gListings.find(ticket);
            if (it == gListings.end()) return;
            found = std::move(it->second.found);
            gListings.erase(it);
        }
        if (ticket != awaited_) return;
        const QString homePath = QDir::homePath();
        QStringList offers;
        for (const std::string& path : found) {
            const QString shown = QString::fromStdString(path);
            offers.append(listedHome_ ? QLatin1Char('~') + shown.mid(homePath.size()) : shown);
        }
        model_->setStringList(offers);
        if (edit_ && edit_->hasFocus()) {
            setCompletionPrefix(edit_->text());
            if (completionCount() > 0) complete();
        }
    }

  private:
    static constexpr ULONG kStackSize = 256 * 1024;
    HWND field_;
    QPointer<QLineEdit> edit_;
    QStringListModel* model_;
    QString listed_;
    bool listedHome_ = false;
    ULONG awaited_ = 0;
};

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
        DirectoryCompleter* completer = nullptr;
        if (hwnd->style & ES_COMPLETEDIRECTORIES) {
            completer = new DirectoryCompleter(hwnd, edit);
            edit->setCompleter(completer);
        }
        QObject::connect(edit, &QLineEdit::textChanged, [hwnd, completer](const QString& text) {
            if (completer) completer->follow(text);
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
        case EM_DIRECTORIESLISTED:
            if (QLineEdit* edit = editOf(hwnd))
                if (auto* completer = dynamic_cast<DirectoryCompleter*>(edit->completer()))
                    completer->listed(ULONG(LONGFROMMP(mp1)));
            return 0;
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

void registerEntryFieldClass() {
    registerBuiltinClass(WC_ENTRYFIELD, entryFieldProc, [](HWND hwnd, QWidget* parent) {
        return std::unique_ptr<WindowPeer>(new EntryFieldPeer(hwnd, parent));
    });
}
