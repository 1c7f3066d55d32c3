/*
 * Runs a program to its end and collects its exit status and what it wrote to standard output and
 * standard error. The environment and arguments are first built as strings, then as the
 * null-terminated pointer lists that posix_spawn takes. Both pipes are read in one poll loop,
 * since a child that fills one while the parent waits on the other would block. A deadline bounds
 * that loop, and the child is killed when it passes.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

extern char** environ;

namespace {

// Copies the parent's environment without the names to be unset or set, then adds the set ones, so
// a replaced name doesn't appear twice.
std::vector<std::string> environmentFor(const ChildEnvironment& environment) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool dropped = std::find(environment.unset.begin(), environment.unset.end(), name) !=
                                 environment.unset.end() ||
                             std::any_of(environment.set.begin(), environment.set.end(),
                                         [&](const auto& pair) { return pair.first == name; });
        if (!dropped) entries.push_back(text);
    }
    for (const auto& [name, value] : environment.set) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into the strings themselves, so texts must outlive the result and stay
// unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// The first argument is the path of the program; it must be there, and PATH is not searched for
// it.
ChildResult runChild(const std::vector<std::string>& arguments, const ChildEnvironment& environment,
                     int timeoutSeconds) {
    ChildResult result;
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environmentTexts = environmentFor(environment);
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (environment.output == ChildOutput::full)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // An ignored signal stays ignored across exec: the child inherits it at the spawn.
    struct sigaction ignore {}, saved {};
    const bool closedPipe = environment.output == ChildOutput::closedPipe;
    // With the reading end closed before the spawn and SIGPIPE ignored, a write by the child fails
    // with EPIPE instead of ending it.
    if (closedPipe) {
        close(out[0]);
        out[0] = -1;
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &saved);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    if (closedPipe) sigaction(SIGPIPE, &saved, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's writing ends must be closed, or the reads below would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    if (environment.output != ChildOutput::captured && out[0] >= 0) {
        close(out[0]);
        out[0] = -1;
    }
    if (rc != 0) {
        if (out[0] >= 0) close(out[0]);
        close(err[0]);
        result.errors = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    // Counts the pipes still to be read; poll passes over an entry whose descriptor is -1.
    int open = out[0] >= 0 ? 2 : 1;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, int(left.count())) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A hangup can arrive without POLLIN, and must still lead to the read that returns 0
            // and closes the pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, std::size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    // Also reaps a child that was killed, so it doesn't remain as a zombie.
    waitpid(pid, &status, 0);
    // A child ended by a signal or the deadline leaves exitStatus at its initial value.
    if (!killed && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    return result;
}
