/*
 * Replaces PATH and the desktop name for the life of the object. The old values are saved before
 * the new ones are set, and the destructor puts them back.
 */
#include "tests/support/scoped_programs.h"

#include <cstdlib>

namespace {

// An unset variable gives nullopt and an empty one gives "", so restore can tell them apart.
std::optional<std::string> environmentValue(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

}  // namespace

ScopedPrograms::ScopedPrograms(const std::vector<std::string>& programs, const std::string& desktop,
                               const std::string& body)
    : oldPath_(environmentValue("PATH")), oldDesktop_(environmentValue("XDG_CURRENT_DESKTOP")) {
    for (const std::string& program : programs) add(program, body);
    setenv("PATH", tree_.root().c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", desktop.c_str(), 1);
}

ScopedPrograms::~ScopedPrograms() {
    restore("PATH", oldPath_);
    restore("XDG_CURRENT_DESKTOP", oldDesktop_);
}

void ScopedPrograms::add(const std::string& program, const std::string& body) {
    TreeFile script;
    script.path = program;
    script.mode = 0755;
    // The shell is named by its full path. With PATH reduced to this directory, a body can use
    // shell builtins, scripts added here or full paths.
    script.content = "#!/bin/sh\n" + body + "\n";
    tree_.addFile(script);
}
