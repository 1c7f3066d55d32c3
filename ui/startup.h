// Start-up, the message loop and shutdown of the program, in their fixed orders.
// The steps are separate procedures so that tests can run them one by one; the
// program itself runs folvexMain.
#pragma once

#include <string>

#include "platform/types.h"

// Steps before any window: the process-wide state with its defaults, the two event
// semaphores, the system pointers and the layout metrics.
void prepareAppState();

// Registers the class "Folvex" and creates the main frame (invisible until shown);
// settings, a first start's About box and the child windows come during that.
HWND createMainWindow(HAB hab);

// The help instance; on failure a note alarm and a warning, and the program goes on.
void createHelp(HAB hab);

enum class StartRequest {
    compare,            // two directories: the refresh job has been started
    emptyWindow,        // the removal declined
    chooseDirectories,  // IDC_CHANGE_DIR has been posted (one directory: it stands on
                        // the left and its parent on the right)
    endProgram,         // the settings have been removed: the process ends at once
};

// First thing at start-up: two directories on the command line (argc counts the
// program name) that the profile's choices compare as trees start to be walked, before
// the window is made; the refresh that interpretCommandLine starts takes that walk over.
void walkAheadOfTheWindow(int argc, const char* const* argv);

// Reads the command line (argc counts the program name) and does what it asks,
// except ending the process.
StartRequest interpretCommandLine(int argc, const char* const* argv);

// A command-line directory made absolute against the current directory. Returns ""
// (and shows why) when the result does not fit the platform's path limit.
std::string commandLineDirectory(const std::string& argument);

// Runs the loop until the quit message.
void runMessageLoop(HAB hab);

// Waits for a running refresh job or operation worker (messages still served), then
// releases everything start-up created, in its order.
void shutDown(HAB hab, HMQ hmq);

// The entry point: start-up, the loop and shutdown. Returns the exit code.
int folvexMain(int argc, const char* const* argv);
