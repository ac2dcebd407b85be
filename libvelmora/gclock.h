#pragma once

// The engine's one time source: seconds since the first call. It follows the
// monotonic clock, so a change of the system time moves neither timers nor
// the enter-frame clock. Any thread may call it.
double clockSeconds();

// Tests drive the engine clock by hand: while a manual time is set,
// clockSeconds answers it (seconds on the same scale) and reads no clock.
void clockSetManualTime(double seconds);
void clockClearManualTime();
