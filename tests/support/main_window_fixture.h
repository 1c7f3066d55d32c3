// The program's real main window for tests: a profile of its own, the window created
// as start-up creates it, two real directories compared, and a way to click rows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/types.h"
#include "tests/support/temp_tree.h"

class MainWindowFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Scans left_ and right_ into the rows and waits until that is done.
    void compareDirectories();
    void waitForIdle();
    // Makes the main window the active one, with the focus in the details view.
    void activateMainWindow();

    HWND frame() const;
    HWND client() const;
    HWND container() const;
    std::string title() const;
    bool enabled(USHORT id) const;
    // The row (in view order) whose left or right name is name; -1 when none.
    int rowOf(const std::string& name) const;
    int selectedCount() const;
    // A real click on the row, as a user selects or deselects it.
    void clickRow(int row);
    // For the run a command starts next: every prompt is answered Yes and its text kept
    // in prompts_, and Enter is pressed in the progress dialog as soon as it shows.
    void confirmNextRun();

    TempTree profile_;
    TempTree left_;
    TempTree right_;
    std::vector<ULONG> alarms_;
    std::vector<std::string> prompts_;
};
