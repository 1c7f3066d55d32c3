// A temporary XDG_CONFIG_HOME for the life of a test, so that the user profile the
// test reads and writes is its own.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/temp_tree.h"

class ScopedConfigHome {
  public:
    ScopedConfigHome() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
        setenv("XDG_CONFIG_HOME", tree_.root().c_str(), 1);
    }
    ~ScopedConfigHome() {
        if (old_)
            setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

    const std::string& root() const { return tree_.root(); }
    std::string folvexDirectory() const { return tree_.root() + "/Folvex"; }
    std::string profileFile() const { return folvexDirectory() + "/profile.ini"; }
    TempTree& tree() { return tree_; }

  private:
    TempTree tree_;
    std::optional<std::string> old_;
};
