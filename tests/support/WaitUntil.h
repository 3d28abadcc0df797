// Waiting in tests for something another thread does, without timing assertions.
#pragma once

#include <functional>

// How long WaitUntil waits unless told otherwise: generous, as the suite also runs under the
// sanitizers on a small machine.
constexpr int kWaitUntilDefaultMs = 10000;

// Waits until condition holds, checking every 2 ms; false when it still does not after timeoutMs.
// condition runs on the calling thread.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitUntilDefaultMs);
