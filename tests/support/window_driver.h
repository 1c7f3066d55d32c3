// Driving windows as a user does in tests: real clicks and keys on the widgets behind
// windows, waits that keep serving messages, and scripts that run inside a modal loop.
#pragma once

#include <QtTest/QTest>
#include <functional>
#include <string>

#include "platform/types.h"

class QWidget;

// The widget that shows hwnd (null for windows without one).
QWidget* widgetOfWindow(HWND hwnd);

// A left click in the middle of the control's widget.
void clickControl(HWND parent, ULONG id);
// A key press and release sent to the window's widget (Enter, Escape, Alt+C ...).
void pressKey(HWND hwnd, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Serves messages until done() holds or timeoutMs passed; returns done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);
// Serves messages for a while.
void serveFor(int milliseconds);

// Runs script once the next event loop (a modal dialog's) is running.
void whenLoopRuns(std::function<void()> script);
// Runs script once ready() holds (looked at every few milliseconds); gives up after
// timeoutMs.
void whenReady(std::function<bool()> ready, std::function<void()> script, int timeoutMs = 20000);
// Runs script once a modal dialog is up (looked for every few milliseconds), with the
// dialog's widget; gives up after timeoutMs.
void whenDialogShows(std::function<void(QWidget* dialog)> script, int timeoutMs = 20000);

// The text of a dialog's control.
std::string itemText(HWND dialog, ULONG id);
