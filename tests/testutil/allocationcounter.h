#pragma once

// Counts every operator new of the process, so a benchmark can report the
// allocations of its warm frames. Not in sanitizer builds, whose runtime
// brings its own operator new (and the GL driver's libraries would mix them).
long allocationCount();
bool allocationsCounted();
