// Sessions (external programs started detached) and shell objects (files opened with
// the desktop's default application).
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/failure_reason.h"
#include "platform/files.h"
#include "platform/window.h"

extern char** environ;

namespace {

APIRET startError(int error) {
    setFailureReasonFromErrno(error);
    switch (error) {
        case ENOENT:
        case ENOTDIR: return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM:
        case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_GEN_FAILURE;
    }
}

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program's file: a name with a '/' is a path; a bare name is looked up along
// PATH. Empty entries of PATH are skipped rather than taken as the current directory,
// so that a file dropped in whatever directory the program runs in is not started.
bool findProgram(const std::string& name, std::string* path) {
    if (name.find('/') != std::string::npos) {
        *path = name;
        return true;
    }
    const char* searchPath = std::getenv("PATH");
    const std::string list = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t end = list.find(':', begin);
        if (end == std::string::npos) end = list.size();
        if (end > begin) {
            const std::string candidate = joinPath(list.substr(begin, end - begin), name);
            if (isExecutableFile(candidate)) {
                *path = candidate;
                return true;
            }
        }
        begin = end + 1;
    }
    return false;
}

// What the intermediate child and the program's child tell the caller through the
// pipe; each report is one write below PIPE_BUF, so reports never interleave.
struct StartReport {
    int kind;  // kReportPid, kReportError or kReportExit
    int value;
};
constexpr int kReportPid = 1;
constexpr int kReportError = 2;
constexpr int kReportExit = 3;

void report(int fd, int kind, int value) {
    const StartReport r{kind, value};
    while (::write(fd, &r, sizeof r) < 0 && errno == EINTR) {
    }
}

// The intermediate child watches the program for a moment: a program that ends
// within it reports its exit status. Only async-signal-safe calls.
void watchProgram(int reportFd, pid_t program, int watchMilliseconds) {
    const struct timespec step { 0, 20 * 1000 * 1000 };
    for (int waited = 0; waited < watchMilliseconds; waited += 20) {
        int status = 0;
        const pid_t done = ::waitpid(program, &status, WNOHANG);
        if (done == program) {
            report(reportFd, kReportExit, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
            return;
        }
        if (done < 0 && errno != EINTR) return;
        ::nanosleep(&step, nullptr);
    }
}

// Runs in the forked children of a threaded process: only async-signal-safe calls
// until the exec.
[[noreturn]] void runSessionChild(int reportFd, const char* path, char* const* argv,
                                  int watchMilliseconds) {
    ::setsid();
    const pid_t program = ::fork();
    if (program < 0) {
        report(reportFd, kReportError, errno);
        ::_exit(1);
    }
    if (program > 0) {
        // The intermediate child ends at once (or after the watch), so the program is
        // nobody's child here and is never left as a zombie.
        report(reportFd, kReportPid, int(program));
        if (watchMilliseconds > 0) watchProgram(reportFd, program, watchMilliseconds);
        ::_exit(0);
    }
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0 && devNull != STDIN_FILENO) {
        ::dup2(devNull, STDIN_FILENO);
        ::close(devNull);
    }
    // Descriptors of this process that lack the flag are not the program's business.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path, argv, environ);
    report(reportFd, kReportError, errno);
    ::_exit(127);
}

std::atomic<ULONG> gSessionCount{0};

// Shell objects: a handle names a path; the same path gives the same handle.
std::mutex gObjectsMutex;
std::vector<std::string> gObjects;

std::function<bool(const std::string&)> gOpenObjectHandler;

bool setupOpensDefault(const char* setup) {
    // The setup string is a list of KEY=VALUE pairs separated by ';'.
    std::string text = setup;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(';', begin);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(begin, end - begin);
        const auto first = pair.find_first_not_of(' ');
        const auto last = pair.find_last_not_of(' ');
        if (first != std::string::npos) pair = pair.substr(first, last - first + 1);
        if (strcasecmp(pair.c_str(), "OPEN=DEFAULT") == 0) return true;
        begin = end + 1;
    }
    return false;
}

// Starts the program detached; with a watch, a program that ends within it gives its
// exit status in *exitStatus (-1 when it was still running).
APIRET startProgram(const std::string& name, const std::vector<std::string>& programArguments,
                    int watchMilliseconds, PID* pid, int* exitStatus) {
    if (name.size() > kMaxPathLength) return startError(ENAMETOOLONG);
    std::string path;
    if (!findProgram(name, &path)) {
        setFailureReason("the program was not found");
        return ERROR_FILE_NOT_FOUND;
    }

    // Everything the children need is built before the fork.
    std::vector<std::string> arguments;
    arguments.reserve(programArguments.size() + 1);
    arguments.push_back(name);
    for (const auto& a : programArguments) arguments.push_back(a);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return startError(errno);

    // Signals stay blocked across the fork so that no handler of this process runs in
    // the children; the program's child unblocks them before the exec.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        runSessionChild(pipeFds[1], path.c_str(), argv.data(), watchMilliseconds);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(pipeFds[1]);
    if (child < 0) {
        ::close(pipeFds[0]);
        return startError(forkError);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    // The pipe reaches its end when the program has been executed (the descriptor
    // closes on exec) and the intermediate child has ended, or when a child has given
    // up and reported why.
    pid_t program = 0;
    int execError = 0;
    *exitStatus = -1;
    StartReport r;
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], &r, sizeof r);
        if (n < 0 && errno == EINTR) continue;
        if (n != ssize_t(sizeof r)) break;
        if (r.kind == kReportPid) program = pid_t(r.value);
        if (r.kind == kReportError) execError = r.value;
        if (r.kind == kReportExit) *exitStatus = r.value;
    }
    ::close(pipeFds[0]);
    if (execError != 0) return startError(execError);
    if (program <= 0) return startError(ECHILD);
    if (pid) *pid = PID(program);
    return NO_ERROR;
}

// xdg-open's exit codes: 2 the file is missing, 3 and 4 no application could open it.
// Where it starts the application itself and waits for it, the watch ends first and
// the file counts as opened; the watch is long enough for a busy machine to fail.
bool openedByDesktop(const std::string& path) {
    int exitStatus = -1;
    constexpr int kOpenWatchMilliseconds = 2500;
    if (startProgram("xdg-open", {path}, kOpenWatchMilliseconds, nullptr, &exitStatus) !=
        NO_ERROR) {
        setFailureReason("xdg-open, which opens files with their application, is not installed");
        return false;
    }
    if (exitStatus <= 0) return true;
    if (exitStatus == 2)
        setFailureReasonFromErrno(ENOENT);
    else
        setFailureReason("no application is set up to open this kind of file");
    return false;
}

}  // namespace

APIRET DosStartSession(const STARTDATA* startData, ULONG* sessionId, PID* pid) {
    if (!startData || !startData->PgmName || !*startData->PgmName) {
        setFailureReason("no program is set");
        return ERROR_INVALID_PARAMETER;
    }
    int exitStatus = -1;
    const APIRET rc =
        startProgram(startData->PgmName, startData->PgmArguments, 0, pid, &exitStatus);
    if (rc == NO_ERROR && sessionId) *sessionId = ++gSessionCount;
    return rc;
}

std::string programPath(const std::string& name) {
    std::string path;
    if (!findProgram(name, &path) || !isExecutableFile(path)) return {};
    return path;
}

std::string firstProgramOnPath(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names)
        if (findProgram(name, &path)) return name;
    return {};
}

namespace {

// A desktop (as XDG_CURRENT_DESKTOP names it) and the programs that come with it.
struct DesktopPrograms {
    const char* desktop;
    std::vector<std::string> programs;
};

// The desktop's own programs first, then every other in the list's order. A
// desktop list such as "ubuntu:GNOME" names several; each counts.
std::vector<std::string> orderForDesktop(const std::vector<DesktopPrograms>& table) {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string desktops = current ? current : "";
    std::vector<std::string> order;
    const auto add = [&](const std::string& name) {
        for (const auto& known : order)
            if (known == name) return;
        order.push_back(name);
    };
    std::size_t begin = 0;
    while (begin < desktops.size()) {
        std::size_t end = desktops.find(':', begin);
        if (end == std::string::npos) end = desktops.size();
        const std::string desktop = desktops.substr(begin, end - begin);
        for (const auto& entry : table)
            if (strcasecmp(entry.desktop, desktop.c_str()) == 0)
                for (const auto& program : entry.programs) add(program);
        begin = end + 1;
    }
    for (const auto& entry : table)
        for (const auto& program : entry.programs) add(program);
    return order;
}

// The first line a program writes on standard output; "" when it cannot be run or says
// nothing within the time. Its input and error output are /dev/null.
std::string firstOutputLine(const std::string& path, const std::vector<std::string>& arguments,
                            int timeoutMs) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return {};
    }
    std::string output;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    bool timedOut = false;
    while (output.find('\n') == std::string::npos) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsed =
            (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= timeoutMs) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(timeoutMs - elapsed));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) return {};
    return output.substr(0, output.find('\n'));
}

// The words of a desktop entry's Exec line: blanks separate them, double quotes hold
// blanks, and a backslash in quotes takes the next character as it is.
std::vector<std::string> execWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size())
                word += line[++i];
            else if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word), word.clear(), inWord = false;
        } else {
            inWord = true;
            if (c == '"')
                quoted = true;
            else
                word += c;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::string execLineOf(const std::string& desktopFile) {
    std::ifstream in(desktopFile);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.rfind("Exec=", 0) == 0)
            return line.substr(5);
    }
    return {};
}

std::vector<std::string> dataDirectories() {
    std::vector<std::string> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    const char* userHome = std::getenv("HOME");
    if (home && *home)
        dirs.push_back(home);
    else if (userHome && *userHome)
        dirs.push_back(std::string(userHome) + "/.local/share");
    const char* system = std::getenv("XDG_DATA_DIRS");
    const std::string list = system && *system ? system : "/usr/local/share:/usr/share";
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t end = list.find(':', begin);
        if (end == std::string::npos) end = list.size();
        if (end > begin) dirs.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return dirs;
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program a desktop entry's Exec line runs. Options and field codes are dropped,
// since the program gets the two paths alone; env and its settings are passed over. A
// launcher that needs arguments of its own (flatpak, snap ...) gives "".
std::string programOfExecLine(const std::string& line) {
    std::vector<std::string> words = execWords(line);
    std::size_t at = 0;
    if (at < words.size() && baseNameOf(words[at]) == "env") {
        ++at;
        while (at < words.size() &&
               (words[at].find('=') != std::string::npos || words[at].rfind("-", 0) == 0))
            ++at;
    }
    if (at >= words.size()) return {};
    const std::string program = words[at];
    static const char* const kLaunchers[] = {"flatpak",   "snap",       "gtk-launch",
                                             "kioclient", "kioclient5", "kde-open",
                                             "sh",        "bash",       "xdg-open"};
    for (const char* launcher : kLaunchers)
        if (baseNameOf(program) == launcher) return {};
    return program;
}

// The desktop's choice for text files, through xdg-mime and the desktop entry it names;
// "" when there is none, or its program is not installed.
std::string desktopChoiceForText() {
    const std::string xdgMime = programPath("xdg-mime");
    if (xdgMime.empty()) return {};
    const std::string entry = firstOutputLine(xdgMime, {"query", "default", "text/plain"}, 5000);
    if (entry.empty() || entry.find('/') != std::string::npos) return {};
    for (const std::string& dir : dataDirectories()) {
        const std::string line = execLineOf(dir + "/applications/" + entry);
        if (line.empty()) continue;
        const std::string program = programOfExecLine(line);
        return !program.empty() && !programPath(program).empty() ? program : std::string();
    }
    return {};
}

}  // namespace

std::string desktopTextEditor() {
    if (std::string chosen = desktopChoiceForText(); !chosen.empty()) return chosen;
    static const std::vector<DesktopPrograms> kEditors = {
        {"GNOME", {"gnome-text-editor", "gedit"}},
        {"KDE", {"kate", "kwrite"}},
        {"XFCE", {"mousepad"}},
        {"MATE", {"pluma"}},
        {"X-Cinnamon", {"xed"}},
        {"LXQt", {"featherpad"}},
        {"", {"geany", "leafpad", "l3afpad", "gvim"}},
    };
    const std::string editor = firstProgramOnPath(orderForDesktop(kEditors));
    return editor.empty() ? "xdg-open" : editor;
}

std::string desktopCompareProgram() {
    static const std::vector<DesktopPrograms> kComparePrograms = {
        {"GNOME", {"meld"}},
        {"KDE", {"kdiff3", "kompare"}},
        {"", {"diffuse", "tkdiff", "xxdiff"}},
    };
    return firstProgramOnPath(orderForDesktop(kComparePrograms));
}

HOBJECT WinQueryObject(PCSZ path) {
    if (!path || !*path || std::strlen(path) > kMaxPathLength) {
        setFailureReasonFromErrno(path && *path ? ENAMETOOLONG : ENOENT);
        return 0;
    }
    struct stat st;
    if (::stat(path, &st) != 0) {
        setFailureReasonFromErrno(errno);
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        setFailureReason("it is not a regular file");
        return 0;
    }
    std::lock_guard lock(gObjectsMutex);
    for (std::size_t i = 0; i < gObjects.size(); ++i)
        if (gObjects[i] == path) return HOBJECT(i + 1);
    gObjects.emplace_back(path);
    return HOBJECT(gObjects.size());
}

BOOL WinSetObjectData(HOBJECT object, PCSZ setup) {
    if (!setup || !setupOpensDefault(setup)) return FALSE;
    std::string path;
    {
        std::lock_guard lock(gObjectsMutex);
        if (object == 0 || object > gObjects.size()) return FALSE;
        path = gObjects[object - 1];
    }
    bool opened = false;
    bool handled = false;
    // The test seam is set and called on the main thread.
    runOnMainThread([&] {
        if (gOpenObjectHandler) {
            opened = gOpenObjectHandler(path);
            handled = true;
        }
    });
    // The desktop's application is found by xdg-open, watched here on the caller's
    // thread, so that a file type without an application fails with its reason.
    if (!handled) opened = openedByDesktop(path);
    return opened ? TRUE : FALSE;
}

void setOpenObjectHandler(std::function<bool(const std::string& path)> handler) {
    runOnMainThread([&] { gOpenObjectHandler = std::move(handler); });
}
