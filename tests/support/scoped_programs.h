// A PATH of the test's own for the life of a test: a temporary directory holding the
// programs it names (shell scripts) and nothing else, and a desktop name of its own,
// so that what is "installed" does not depend on the machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

class ScopedPrograms {
  public:
    // Each program is a script that runs body (default: exits 0).
    explicit ScopedPrograms(const std::vector<std::string>& programs,
                            const std::string& desktop = "", const std::string& body = "exit 0");
    ~ScopedPrograms();
    ScopedPrograms(const ScopedPrograms&) = delete;
    ScopedPrograms& operator=(const ScopedPrograms&) = delete;

    void add(const std::string& program, const std::string& body = "exit 0");
    const std::string& directory() const { return tree_.root(); }

  private:
    TempTree tree_;
    std::optional<std::string> oldPath_;
    std::optional<std::string> oldDesktop_;
};
