// The operation worker: carries out one file function over every file of the
// operation list, in a thread of its own, asking on every failure whether to go on.
#pragma once

#include "platform/types.h"

// The thread procedure; the argument is not used. It ends its own thread.
void operationWorkerMain(ULONG);

// Starts the worker for appState().currentCommand over appState().operationList, on
// a thread with kThreadStackSize bytes of stack. The command, both directories, both
// programs, moveByCopy and progressDialog are taken now, on the caller's thread, so
// that later changes to them (a new command, a new directory) cannot reach a run
// under way. The caller has built the list and set progressDialog first; a progress
// dialog has also raised continueFlag and reset workerEndedEvent.
//
// Gives ERROR_BUSY, starting nothing, while an earlier run is under way. When the
// thread cannot be created, the end of a run that did nothing is signalled instead
// (WMU_OPERATION_DONE to a progress dialog, continueFlag 0, workerEndedEvent posted)
// and the creation error is returned.
APIRET startOperationWorker();

// True from a start until the worker has posted workerEndedEvent. While it holds the
// operation list is being read and must be neither rebuilt nor freed: the main window
// refuses every new file function then.
bool isOperationWorkerRunning();
