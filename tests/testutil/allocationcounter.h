#pragma once

// Replaces the process's operator new and delete, in the test and benchmark
// executables that compile allocationcounter.cpp in, so that they can count
// the allocations of a stretch of work and tests can make them fail. Not in
// sanitizer builds, whose runtime brings its own operator new (and the GL
// driver's libraries would mix the two): there nothing is counted.

// Whether allocations are counted in this build.
bool allocationsCounted();

// Every operator new of the process so far.
long allocationCount();

// Counts this thread's allocations while it lives. With failAt > 0 the
// failAt-th of them and every later one throws std::bad_alloc, as on a
// machine out of memory.
class ThreadAllocations
{
public:
    explicit ThreadAllocations(long failAt = 0);
    ~ThreadAllocations();
    ThreadAllocations(const ThreadAllocations&) = delete;
    ThreadAllocations& operator=(const ThreadAllocations&) = delete;

    long count() const;
    // Whether an allocation was made to fail.
    bool failed() const;
};
