// Runs a program as a child process with an environment of the test's choosing and
// collects what it wrote and how it ended.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ChildResult {
    int exitStatus = -1;  // -1 when it did not exit by itself (a signal, a time-out)
    std::string output;   // standard output
    std::string errors;   // standard error
};

// Where the child's standard output goes.
enum class ChildOutput {
    captured,    // into ChildResult::output
    full,        // /dev/full: every write fails with ENOSPC
    closedPipe,  // a pipe nobody reads, with SIGPIPE ignored: writes fail with EPIPE
};

struct ChildEnvironment {
    std::vector<std::string> unset;                        // names taken away
    std::vector<std::pair<std::string, std::string>> set;  // names given a value
    ChildOutput output = ChildOutput::captured;
};

// The environment is this process's, less `unset`, with `set` on top. The child is
// killed after timeoutSeconds.
ChildResult runChild(const std::vector<std::string>& arguments, const ChildEnvironment& environment,
                     int timeoutSeconds = 60);
