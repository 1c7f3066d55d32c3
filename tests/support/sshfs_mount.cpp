#include "tests/support/sshfs_mount.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts a program in a process group of its own (so that teardown reaches whatever it
// starts), standard input from /dev/null and its output appended to log; -1 on failure.
pid_t spawnLogged(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// Waits until the child has exited, leaving it unreaped so that its process group
// cannot be taken by another process meanwhile.
bool exitedWithin(pid_t pid, int timeoutSeconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        siginfo_t info{};
        const int r = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r < 0 && errno != EINTR) return true;  // not ours any more
        if (r == 0 && info.si_pid == pid) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Ends a child and whatever else runs in its process group: politely, then for good.
void endGroup(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    if (!exitedWithin(pid, 20)) kill(-pid, SIGKILL);
    exitedWithin(pid, 60);
    kill(-pid, SIGKILL);  // what it started and left behind
    reap(pid);
}

bool runLogged(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = spawnLogged(args, log);
    if (pid < 0) return false;
    if (!exitedWithin(pid, 120)) {
        endGroup(pid);
        return false;
    }
    const int status = reap(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool isMountPoint(const std::string& path) {
    struct stat here, parent;
    if (stat(path.c_str(), &here) != 0) return false;
    if (stat((path + "/..").c_str(), &parent) != 0) return false;
    return here.st_dev != parent.st_dev;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    dirs += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// sshd re-executes itself, so it must be named by its full path.
std::string sshdProgram() {
    for (const char* candidate : {"/usr/sbin/sshd", "/usr/bin/sshd", "/usr/local/sbin/sshd"})
        if (access(candidate, X_OK) == 0) return candidate;
    return {};
}

// A port nobody listens on just now; another process may still take it first, so the
// caller tries again when sshd cannot bind it.
int freeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

bool acceptsConnections(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return connected;
}

std::string lastLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

std::string withReason(std::string what, const std::string& log) {
    const std::string why = lastLineOf(log);
    if (!why.empty()) what += ": " + why;
    return what;
}

}  // namespace

SshfsMount::SshfsMount() {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        error_ = std::string("/dev/fuse: ") + std::strerror(errno);
        return;
    }
    for (const char* program : {"sshfs", "ssh", "ssh-keygen", "fusermount3"})
        if (!onPath(program)) {
            error_ = std::string(program) + " is not installed";
            return;
        }
    if (sshdProgram().empty()) {
        error_ = "sshd is not installed";
        return;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "folvex-sshfs-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        error_ = std::strerror(errno);
        return;
    }
    workDir_ = tmpl;
    source_ = workDir_ + "/source";
    root_ = workDir_ + "/far";
    if (mkdir(source_.c_str(), 0755) != 0 || mkdir(root_.c_str(), 0755) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    if (!startSshd() || !startSshfs()) return;
    mounted_ = true;
}

bool SshfsMount::startSshd() {
    const std::string log = workDir_ + "/sshd.log";
    for (const char* key : {"/host_key", "/user_key"})
        if (!runLogged({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", workDir_ + key},
                       log)) {
            error_ = withReason("ssh-keygen failed", log);
            return false;
        }
    std::error_code failed;
    std::filesystem::copy_file(workDir_ + "/user_key.pub", workDir_ + "/authorized_keys", failed);
    if (failed) {
        error_ = failed.message();
        return false;
    }
    // As root sshd insists on its empty privilege separation directory, which the
    // package's service makes at start; no service runs here, so make it the same way.
    if (geteuid() == 0 && access("/run/sshd", F_OK) != 0 && mkdir("/run/sshd", 0755) != 0 &&
        errno != EEXIST) {
        error_ = std::string("/run/sshd: ") + std::strerror(errno);
        return false;
    }
    // Another test may take the port between the probe and sshd's bind: try a few.
    for (int attempt = 0; attempt < 8; ++attempt) {
        port_ = freeLoopbackPort();
        if (port_ == 0) {
            error_ = "no free port on the loopback address";
            return false;
        }
        const std::string config = workDir_ + "/sshd_config";
        std::ofstream(config) << "ListenAddress 127.0.0.1:" << port_ << "\n"
                              << "HostKey " << workDir_ << "/host_key\n"
                              << "PidFile " << workDir_ << "/sshd.pid\n"
                              << "AuthorizedKeysFile " << workDir_ << "/authorized_keys\n"
                              << "PubkeyAuthentication yes\n"
                              << "PasswordAuthentication no\n"
                              << "KbdInteractiveAuthentication no\n"
                              << "PermitRootLogin prohibit-password\n"
                              << "UsePAM no\n"
                              << "StrictModes no\n"
                              << "X11Forwarding no\n"
                              << "AllowTcpForwarding no\n"
                              << "PrintMotd no\n"
                              << "Subsystem sftp internal-sftp\n";
        sshd_ = spawnLogged({sshdProgram(), "-D", "-f", config, "-E", log}, log);
        if (sshd_ < 0) {
            error_ = "sshd could not be started";
            return false;
        }
        // A loaded machine may take long to start it; it exits at once when the port is taken.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
        bool exited = false;
        while (Clock::now() < deadline) {
            if (acceptsConnections(port_)) return true;
            if (exitedWithin(sshd_, 0)) {
                reap(sshd_);
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!exited) endGroup(sshd_);
        sshd_ = -1;
        if (!exited) break;
    }
    error_ = withReason("sshd did not come up", log);
    return false;
}

bool SshfsMount::startSshfs() {
    const std::string log = workDir_ + "/sshfs.log";
    const passwd* user = getpwuid(geteuid());
    if (!user) {
        error_ = "no name for this user";
        return false;
    }
    // No ssh configuration or agent of the user's counts: only the fixture's own key.
    // Caches off, so that every stat and listing is a round trip to the server.
    sshfs_ = spawnLogged({"sshfs", "-f", "-F", "/dev/null", "-p", std::to_string(port_),
                          "-o", "IdentityFile=" + workDir_ + "/user_key",
                          "-o", "IdentitiesOnly=yes",
                          "-o", "BatchMode=yes",
                          "-o", "StrictHostKeyChecking=no",
                          "-o", "UserKnownHostsFile=/dev/null",
                          "-o", "LogLevel=ERROR",
                          "-o", "dir_cache=no",
                          "-o", "entry_timeout=0",
                          "-o", "attr_timeout=0",
                          "-o", "negative_timeout=0",
                          std::string(user->pw_name) + "@127.0.0.1:" + source_, root_},
                         log);
    if (sshfs_ < 0) {
        error_ = "sshfs could not be started";
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        if (isMountPoint(root_)) return true;
        if (exitedWithin(sshfs_, 0)) {
            endGroup(sshfs_);
            sshfs_ = -1;
            error_ = withReason("sshfs did not mount", log);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "sshfs did not mount within a minute";
    return false;
}

void SshfsMount::unmount() {
    // A busy mount (a descriptor a failing test left open) goes lazily.
    const std::string log = workDir_ + "/sshfs.log";
    if (runLogged({"fusermount3", "-u", root_}, log)) return;
    if (runLogged({"fusermount3", "-u", "-z", root_}, log)) return;
    umount2(root_.c_str(), MNT_DETACH);
}

SshfsMount::~SshfsMount() {
    if (!root_.empty() && isMountPoint(root_)) unmount();
    // sshfs ends by itself once unmounted; its ssh goes with it.
    if (sshfs_ > 0) {
        exitedWithin(sshfs_, 20);
        endGroup(sshfs_);
    }
    endGroup(sshd_);
    if (workDir_.empty()) return;
    // Never walk into a mount that is still there.
    if (isMountPoint(root_)) return;
    std::error_code ignored;
    std::filesystem::remove_all(workDir_, ignored);
}
