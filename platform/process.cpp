// Sessions (external programs started detached) and shell objects (files opened with
// the desktop's default application).
#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QFile>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/window.h"

extern char** environ;

namespace {

APIRET startError(int error) {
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
    int kind;  // kReportPid or kReportError
    int value;
};
constexpr int kReportPid = 1;
constexpr int kReportError = 2;

void report(int fd, int kind, int value) {
    const StartReport r{kind, value};
    while (::write(fd, &r, sizeof r) < 0 && errno == EINTR) {
    }
}

// Runs in the forked children of a threaded process: only async-signal-safe calls
// until the exec.
[[noreturn]] void runSessionChild(int reportFd, const char* path, char* const* argv) {
    ::setsid();
    const pid_t program = ::fork();
    if (program < 0) {
        report(reportFd, kReportError, errno);
        ::_exit(1);
    }
    if (program > 0) {
        // The intermediate child ends at once, so the program is nobody's child here
        // and is never left as a zombie.
        report(reportFd, kReportPid, int(program));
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

}  // namespace

APIRET DosStartSession(const STARTDATA* startData, ULONG* sessionId, PID* pid) {
    if (!startData || !startData->PgmName || !*startData->PgmName) return ERROR_INVALID_PARAMETER;
    if (std::strlen(startData->PgmName) > kMaxPathLength) return ERROR_FILENAME_EXCED_RANGE;
    std::string path;
    if (!findProgram(startData->PgmName, &path)) return ERROR_FILE_NOT_FOUND;

    // Everything the children need is built before the fork.
    std::vector<std::string> arguments;
    arguments.reserve(startData->PgmArguments.size() + 1);
    arguments.push_back(startData->PgmName);
    for (const auto& a : startData->PgmArguments) arguments.push_back(a);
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
        runSessionChild(pipeFds[1], path.c_str(), argv.data());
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
    // closes on exec) or when a child has given up and reported why.
    pid_t program = 0;
    int execError = 0;
    StartReport r;
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], &r, sizeof r);
        if (n < 0 && errno == EINTR) continue;
        if (n != ssize_t(sizeof r)) break;
        if (r.kind == kReportPid) program = pid_t(r.value);
        if (r.kind == kReportError) execError = r.value;
    }
    ::close(pipeFds[0]);
    if (execError != 0) return startError(execError);
    if (program <= 0) return ERROR_GEN_FAILURE;
    if (sessionId) *sessionId = ++gSessionCount;
    if (pid) *pid = PID(program);
    return NO_ERROR;
}

HOBJECT WinQueryObject(PCSZ path) {
    if (!path || !*path || std::strlen(path) > kMaxPathLength) return 0;
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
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
    // The desktop services are Qt's and live on the main thread.
    runOnMainThread([&] {
        if (gOpenObjectHandler) {
            opened = gOpenObjectHandler(path);
            return;
        }
        const QString local = QFile::decodeName(QByteArray::fromStdString(path));
        opened = QDesktopServices::openUrl(QUrl::fromLocalFile(local));
    });
    return opened ? TRUE : FALSE;
}

void setOpenObjectHandler(std::function<bool(const std::string& path)> handler) {
    runOnMainThread([&] { gOpenObjectHandler = std::move(handler); });
}
