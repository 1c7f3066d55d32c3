// Runs a long series of requests to windows of the main thread in batches on the
// main thread itself.
//
// A request sent from another thread costs a hand-over to the main thread and back;
// a refresh makes hundreds of thousands of them. Carried out in batches, each
// request is still one message to its window, but the hand-over is paid once per
// batch. A batch lasts at most about a millisecond, so that the main thread still
// serves input and painting between batches.
#pragma once

#include <functional>

// Calls step() until it returns false; from any thread with a message queue.
void runInMainThreadBatches(const std::function<bool()>& step);
