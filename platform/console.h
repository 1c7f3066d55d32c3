// The window system without a screen, for the command line: the program's own
// windows and services where no display exists (no X server, no Wayland, no
// DISPLAY), and the terminal it writes to instead.
//
// WinInitialize(WI_NOSCREEN) starts the window system on Qt's core application
// alone: no platform plugin is loaded and nothing connects to a display. Object
// windows (parent HWND_OBJECT), the container among them, work as ever; a window
// that would need a widget is refused. Message boxes become prompts on standard
// error: a question is answered at once as setConsoleAnswer says (Yes unless told
// otherwise), and the answer is printed behind it.
#pragma once

#include <string>

#include "platform/container.h"
#include "platform/types.h"

// The option of WinInitialize that starts the window system without a screen.
constexpr ULONG WI_NOSCREEN = 0x0001;

// TRUE once the window system runs without a screen.
BOOL WinIsWithoutScreen();

// How prompts without a screen answer a question: MBID_YES (the start value) or
// MBID_NO.
void setConsoleAnswer(ULONG answer);

enum class ConsoleStream { output, error };

// Whether the stream goes to a terminal (not a pipe or a file).
bool isTerminal(ConsoleStream stream);
// Writes text as it stands; a status line shown on the terminal is taken away first
// and shown again after, so that it never mixes with other lines. Any thread.
void writeConsole(ConsoleStream stream, const std::string& text);
// The system's message for the first write to standard output that failed, after
// flushing what is still buffered; "" when everything reached it.
std::string consoleOutputFailure();
// Whether the window can reach a display: the platform that QT_QPA_PLATFORM names (one
// that needs no display server, or X or Wayland with its display set), or else an X
// or Wayland display named in DISPLAY or WAYLAND_DISPLAY.
bool isDisplayAvailable();
// The one line at the bottom of a terminal's standard error that shows how far a run
// is; "" takes it away. Does nothing when standard error is not a terminal. The text
// is cut to the terminal's width.
void setConsoleStatus(const std::string& text);

// A local date and time in ISO 8601 with seconds and the offset from UTC in force
// then ("2026-12-24T10:00:56+01:00"); "" for a date that does not exist.
std::string isoDateTimeText(const CDATE& date, const CTIME& time);
