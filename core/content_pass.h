// The contents pass: after a refresh has shown its rows, every pair of equal size is
// compared byte for byte in the background, smallest first, and the rows change as
// the results come in: equal contents give the equal marker whatever the times, other
// contents under equal times give "<>". The screening mode and the difference count
// follow, and the centre summary shows the progress.
//
// The pass reads files only; it changes rows, the count and the summary on the main
// thread, in batches, and never the selection. It stops at once for a new refresh,
// a change of directories and the end of the program, and holds still while a file
// function runs, so that it never stands in the way of one.
#pragma once

#include <string>

#include "core/compare_merge.h"

// The refresh job, once the rows and the summary are shown: starts the pass over the
// candidates of the merge it just ran.
void startContentPass(ContentCandidates&& candidates, const std::string& leftPath,
                      const std::string& rightPath, const std::string& fileMask,
                      USHORT screeningMode);
// Any thread: stops the running pass (its results no longer reach the rows) and
// returns at once. Its threads end within one read step.
void stopContentPass();
// Nonzero while a pass's threads run, stopped or not.
ULONG isContentPassRunning();
// Waits until no pass thread runs; on the main thread the wait serves messages.
void waitForContentPass();
