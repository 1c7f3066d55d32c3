// The help instance: an object window that shows the help document in a help window.
#include "platform/help.h"

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QUrl>
#include <cctype>
#include <climits>
#include <mutex>

#include "platform/accessibility_internal.h"
#include "platform/control_texts.h"
#include "platform/window_internal.h"

namespace {

// Serves help requests from an object window that holds the document's text and shows it in a text
// browser. WinCreateHelpInstance locates and reads the file, then attaches a HelpInstance to the
// window. HM_DISPLAY_HELP looks for the panel's anchor in that text, opens the browser window on
// first need and jumps to the anchor. The associated frame serves to place the help window. Window
// and record are reused for later requests and freed with the instance.
const char* const kHelpClass = "#HelpInstance";
constexpr int kHelpWidth = 720;
constexpr int kHelpHeight = 640;

// Guards gDocumentDirectory, because helpDocumentPath runs on the caller's thread and not through
// runOnMainThread.
std::mutex gDirectoryMutex;
std::string gDocumentDirectory;

struct HelpInstance {
    std::string path;
    QString title;
    // Kept for hasPanel to search; the browser loads the document from path by itself.
    QString text;
    HWND frame = nullptr;
    // Turns null by itself when the browser is deleted, so openBrowser knows to build a new one.
    QPointer<QTextBrowser> browser;
};

HelpInstance* instanceOf(HWND hwnd) {
    if (!WinIsWindow(0, hwnd) || hwnd->className != kHelpClass) return nullptr;
    return static_cast<HelpInstance*>(hwnd->classData);
}

std::string programDirectory() {
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length. Failure
    // and an empty result both fall back to the current directory.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    const std::string path(buffer, std::size_t(n));
    const std::size_t slash = path.rfind('/');
    // "/opt/app/bin/tool" gives "/opt/app/bin", and "/tool" gives "/" instead of an empty string.
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

QString anchorOf(ULONG panel) {
    return QStringLiteral("panel-%1").arg(panel);
}

bool hasPanel(const HelpInstance& help, ULONG panel) {
    // A plain text search, so the document must write its anchors in double quotes. The closing
    // quote keeps panel 25 from matching "panel-256".
    const QString anchor = anchorOf(panel);
    return help.text.contains(QStringLiteral("id=\"%1\"").arg(anchor)) ||
           help.text.contains(QStringLiteral("name=\"%1\"").arg(anchor));
}

QTextBrowser* openBrowser(HelpInstance& help) {
    if (help.browser) return help.browser;
    // The document sits in a window of its own, so that a screen reader meets a window
    // named by its title and then the text, as it does for the program's other windows.
    auto* window = new QWidget;
    // Closing just hides the window, so the next request can show the same one again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(help.title);
    markAsHelpWindow(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(window);
    layout->addWidget(browser);
    browser->setWindowTitle(help.title);
    browser->setOpenExternalLinks(true);
    // Drops the file name from the path, so that relative images and links are found beside the
    // document.
    browser->setSearchPaths({QString::fromStdString(help.path).section('/', 0, -2)});
    QRect area = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                               : QRect(0, 0, 1024, 768);
    // Centres over the program's window when it is visible, otherwise on the screen. Over a frame
    // of 900 by 600 at (100, 100), x is 100 + 90 = 190 and y is 100 - 20 = 80.
    if (QWidget* fw = widgetOf(help.frame); fw && fw->window()->isVisible())
        area = fw->window()->frameGeometry();
    const int cx = kHelpWidth, cy = kHelpHeight;
    window->setGeometry(area.x() + (area.width() - cx) / 2, area.y() + (area.height() - cy) / 2,
                         cx, cy);
    help.browser = browser;
    return browser;
}

MRESULT displayHelp(HWND hwnd, MPARAM mp1) {
    HelpInstance* help = instanceOf(hwnd);
    const ULONG panel = SHORT1FROMMP(mp1);
    // Checked before the browser is opened, so an unknown panel brings up no window.
    if (!help || !hasPanel(*help, panel)) return HMERR_NO_PANEL;
    QTextBrowser* browser = openBrowser(*help);
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(help->path));
    url.setFragment(anchorOf(panel));
    browser->setSource(url);
    QWidget* window = browser->window();
    // An open help window may lie behind others and is raised; show() brings back one that was
    // closed.
    if (window->isVisible()) window->raise();
    window->show();
    window->activateWindow();
    return 0;
}

MRESULT helpInstanceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case HM_DISPLAY_HELP: return displayHelp(hwnd, mp1);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void freeHelpInstance(HWND hwnd) {
    auto* help = static_cast<HelpInstance*>(hwnd->classData);
    // Deletes the top-level window, which takes the browser inside it along.
    if (help && help->browser) delete help->browser->window();
    delete help;
    hwnd->classData = nullptr;
}

}  // namespace

void registerHelpClass() {
    // No peer factory is given, since the browser window is built separately by openBrowser.
    registerBuiltinClass(kHelpClass, helpInstanceProc, nullptr);
}

void setHelpDocumentDirectory(const std::string& directory) {
    std::lock_guard lock(gDirectoryMutex);
    gDocumentDirectory = directory;
}

std::string helpDocumentPath(PCSZ libraryName) {
    std::string name = libraryName ? libraryName : "";
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    // Cuts at the last dot, so "My.Doc.hlp" becomes "My.Doc" and in the end "my.doc-help.html". A
    // dot in first place is kept, or nothing would be left of the name.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    // tolower is undefined for negative values, hence the cast to unsigned char.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string directory;
    {
        // Copied under the lock, so that the file checks below run without holding it.
        std::lock_guard lock(gDirectoryMutex);
        directory = gDocumentDirectory;
    }
    if (directory.empty()) directory = programDirectory();
    // Beside the program in the build tree; under share/ of the prefix once installed
    // (bin/folvex finds share/doc/folvex/), wherever the prefix is.
    const std::string file = name + "-help.html";
    const std::string beside = directory + "/" + file;
    const std::string installed = directory + "/../share/doc/folvex/" + file;
    // The installed copy is chosen just when the one beside the program cannot be read. If neither
    // can, the path beside it is returned and the caller's open fails.
    if (::access(beside.c_str(), R_OK) != 0 && ::access(installed.c_str(), R_OK) == 0)
        return installed;
    return beside;
}

HWND WinCreateHelpInstance(HAB, HELPINIT* init) {
    if (!init) return nullptr;
    init->ulReturnCode = 0;
    const std::string path = helpDocumentPath(init->pszHelpLibraryName);
    QFile file(QString::fromStdString(path));
    // helpDocumentPath accepts a null name as an empty one, so the null has to be rejected here.
    if (!init->pszHelpLibraryName || !file.open(QIODevice::ReadOnly)) {
        init->ulReturnCode = HMERR_LOAD_LIBRARY;
        return nullptr;
    }
    const QString text = QString::fromUtf8(file.readAll());
    HWND hwnd = WinCreateWindow(HWND_OBJECT, kHelpClass, "", 0, 0, 0, 0, 0, nullptr, HWND_TOP, 0,
                                nullptr, nullptr);
    if (!hwnd) {
        init->ulReturnCode = HMERR_LOAD_LIBRARY;
        return nullptr;
    }
    runOnMainThread([&] {
        auto* help = new HelpInstance;
        help->path = path;
        help->title = titleText(init->pszHelpWindowTitle ? init->pszHelpWindowTitle : "Help");
        help->text = text;
        hwnd->classData = help;
        // From here on the window owns the record, and freeHelpInstance deletes it.
        hwnd->freeClassData = freeHelpInstance;
    });
    return hwnd;
}

BOOL WinAssociateHelpInstance(HWND help, HWND frame) {
    BOOL ok = FALSE;
    runOnMainThread([&] {
        if (HelpInstance* instance = instanceOf(help)) {
            instance->frame = frame;
            ok = TRUE;
        }
    });
    return ok;
}

BOOL WinDestroyHelpInstance(HWND help) {
    bool isHelp = false;
    // Confirms the class first, so that a handle of some other window gives FALSE and is not
    // destroyed.
    runOnMainThread([&] { isHelp = instanceOf(help) != nullptr; });
    return isHelp ? WinDestroyWindow(help) : FALSE;
}
