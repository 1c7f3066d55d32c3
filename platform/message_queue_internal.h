// Inside the platform layer: the main thread's message machinery.
#pragma once

#include <functional>

void initMainThread();
bool isMainThreadSet();
void serveCrossThreadCalls();
// As waitOnMainThread, but gives up after timeoutMs.
void waitOnMainThreadFor(const std::function<bool()>& done, int timeoutMs);
