/*
 * Repeats the caller's step on the main thread in timed batches until it returns false.
 */
#include "core/request_batches.h"

#include <chrono>

#include "platform/window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBatchBudget = std::chrono::microseconds(1000);
// The clock is read once per this many steps.
constexpr int kStepsPerClockRead = 32;

}  // namespace

void runInMainThreadBatches(const std::function<bool()>& step) {
    bool more = true;
    while (more) {
        runOnMainThread([&] {
            const auto deadline = Clock::now() + kBatchBudget;
            // The result is stored in more before the clock is looked at, so false ends both
            // loops.
            for (int n = 1; (more = step()); ++n)
                if (n % kStepsPerClockRead == 0 && Clock::now() >= deadline) return;
        });
    }
}
