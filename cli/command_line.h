// The command line: the window's forms (no directory, one, two, the removal keyword),
// --help, --version, and the comparison and the sync that run without a screen
// (--compare, --sync). They use the program's own scan, merge, selection rules,
// operation list and operation worker.
#pragma once

// Reads the whole command line, carries it out and returns the exit status. A wrong
// command line is refused with the usage hint (exit status 2); so is the window where
// no display can be reached.
int runCommandLine(int argc, const char* const* argv);
