#pragma once

#include "storechange.h"

#include <chrono>
#include <optional>
#include <string>

// The lock of a store's folder, which every write of a file of the store
// holds (storechange.h). It is the advisory flock of the folder, as earlier
// builds of the player take it, so that they and this one still exclude
// each other, and the system lets it go with the process however it ends.
//
// Runs that always have their next write queued would take the flock again
// the moment they let it go, and a run waiting beside them might never get
// it (the kernel serves its waiters in no order). So the runs of this build
// take turns first: a ticket from ".store-copies/.turns", whose counter is
// read and raised under a lock of its first byte, and a lock of the byte of
// that ticket, held until the run has let the folder go. A run waits for the
// byte of the ticket before its own, then for the folder: each is served in
// the order it asked, and one killed while waiting or holding loses its
// locks with the process, which hands the turn on. Where the turns cannot be
// kept (a folder that cannot be written, a file system without those locks)
// a run waits for the folder alone.
//
// Every wait is the kernel's (flock, F_OFD_SETLKW), cut at its bound by a
// timer signal to the waiting thread; the counter's second word counts the
// writes, so that a refusal says whether one run kept the lock all along or
// others wrote while this one waited.
class StoreLock
{
public:
    // The lock of folder, waited for until wait has passed (or the deadline
    // of the run's end, storefile_setLockDeadline, or the end of the
    // thread's StoreLockBound comes first); nothing,
    // with the failure in *result, when it cannot be had. A wait of 0 takes
    // it only when it is free at once, without a turn.
    static std::optional<StoreLock> take(const std::string& folder, std::chrono::milliseconds wait,
                                         StoreResult* result);

    StoreLock(StoreLock&& other) noexcept;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    StoreLock& operator=(StoreLock&&) = delete;
    // Lets the folder go, then the turn.
    ~StoreLock();

    const std::string& folder() const { return folder_; }

    // A file of the store was written under this lock: counted, for the
    // reasons of the runs that wait meanwhile.
    void noteWritten() const;

private:
    StoreLock(std::string folder, int folderFd, int turnsFd);

    std::string folder_;
    int folderFd_ = -1;
    int turnsFd_ = -1; // the turn's, -1 when none was taken
};

