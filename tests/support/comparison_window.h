// A main window in small for tests: a frame with a client that holds the nine
// controls of the top band and the details view with its nine columns and the
// selection tracking, laid out as the program's main window lays them out. The
// client answers the details view's notifications as the main window does
// (selection update, blank cells of a missing side) and records the commands it
// receives.
#pragma once

#include <functional>
#include <vector>

#include "platform/container.h"
#include "platform/types.h"

struct ComparisonWindow {
    HWND frame = nullptr;
    HWND client = nullptr;
    HWND container = nullptr;
};

// Creates the window, stores its handles in the AppState and lays it out at the
// given client size.
ComparisonWindow createComparisonWindow(LONG cx = 960, LONG cy = 600);
void destroyComparisonWindow(ComparisonWindow* window);

// The children of the client, in their order of creation, and the columns.
void createComparisonChildren(HWND client);
FIELDINFO* addComparisonColumn(HWND container, PCSZ title, ULONG titleAttributes,
                               ULONG dataAttributes, ULONG offset);
void layoutComparisonChildren(HWND client, LONG cx, LONG cy);

// Command ids the client received, in order (posted commands included once served).
std::vector<USHORT>& receivedCommands();
// Called on the main thread for every command the client receives (null: none).
void setCommandHandler(std::function<void(USHORT command)> handler);
