#pragma once

#include <functional>

// Runs the function on the main thread at the next drain of the engine's
// event queue. Callable from any thread. A function still queued when the
// queue shuts down is destroyed without running (the engine it would call
// into is gone by then); with no queue it is destroyed at once.
void qs_runOnMainThread(std::function<void()> function);
