// The contents pass: after a refresh has shown its rows, every pair of equal size is
// compared byte for byte in the background, smallest first, and the rows change as
// the results come in: equal contents give the equal marker whatever the times, other
// contents under equal times give "<>". The screening mode and the difference count
// follow, and the centre summary shows the progress.
//
// The pass reads files only; it changes rows, the count and the summary on the main
// thread, in batches, and never the selection. It holds still while a refresh lists
// and while a file function runs, so that it never stands in the way of either, and
// stops once a refresh replaces its rows and at the end of the program.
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
// The refresh job, before it lists: the pass holds still, reading nothing and leaving
// the rows as they are, until it is released or stopped.
void holdContentPass();
// The refresh job, at its end: a held pass goes on (with the rows kept, when the
// listing was stopped).
void releaseContentPass();
// Nonzero while a pass's threads run, stopped or not.
ULONG isContentPassRunning();
// Waits until no pass thread runs; on the main thread the wait serves messages.
void waitForContentPass();
// At the end of the program: stops the pass and waits (serving messages) only for
// its thread that reaches the windows. The readers are left to end on their own: one
// may be stuck in a read from a mount that no longer answers, and what they touch
// stays.
void leaveContentPass();
