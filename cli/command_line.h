// The command-line forms beside the window's: --help, --version, and the comparison
// and the sync that run without a screen (--compare, --sync). They use the program's
// own scan, merge, selection rules, operation list and operation worker.
#pragma once

// True when the first argument is one of those four options. Every other command line
// keeps the meaning start-up gives it (two directories, the removal keyword, none).
bool isConsoleCommandLine(int argc, const char* const* argv);

// Carries out such a command line and returns the exit status.
int runConsoleCommandLine(int argc, const char* const* argv);
