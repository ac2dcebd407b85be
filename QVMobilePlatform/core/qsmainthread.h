#pragma once

#include <functional>

// Runs the function on the main thread at the next drain of the engine's
// event queue. Callable from any thread.
void qs_runOnMainThread(std::function<void()> function);
