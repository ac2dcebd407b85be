#pragma once

#include <functional>
#include <mutex>

// The stores' writer: one thread makes every write of the stores
// (StoreFile::change waits for the folder's lock and syncs twice), in the
// order they were asked, so that the game's thread never waits for a disk
// or for another run of the game. It follows the exit rule
// (libvelmora/gworkers.h) with one difference: its stop does not drop the
// writes queued but makes them, each waiting for the lock no later than a
// bound after the stop (storefile_setLockDeadline), then joins the thread.
// A way out of the run, its normal end or os.exit, thus loses no write asked
// before it but one another run's lock keeps past that bound, and leaves no
// file torn (a copy is renamed whole or not at all). A write waits for the
// lock one bound in all from when it was asked (StoreLockBound): the time
// the writes before it waited for the lock counts as its own wait, so that
// the call that asked it hears of it within that bound (its disk's syncs
// aside).
namespace storewriter {

// Queues job for the writer thread, started at the first post (and again
// after a stop). Any thread, the writer's too (the job runs after those
// already queued). Where no thread can be made, job runs at once on the
// caller's.
void post(std::function<void()> job);

// Waits until every job posted before the call has run; at once on the
// writer thread, which would wait for itself. For tests and for callers
// that must answer with a write's result (never the game's thread).
void drain();

// The writer never waits on the game: a job (a StoreFile::change's edit
// above all) takes no lock that a thread may hold while it waits for the
// writer. The locks the stores' jobs take are of this kind, and a thread
// that holds one never waits for the writer: drain and the waits for a
// write's outcome call checkMayWait, which ends the process with the fault
// named when the thread holds one, at the first wait that breaks the rule,
// not only once its timing lines up with a job that then hangs for good.
class Mutex
{
public:
    void lock();
    bool try_lock();
    void unlock();

private:
    std::mutex mutex_;
};
void checkMayWait();

bool isWriterThread();

// Makes the jobs queued, then joins the thread (gworkers_onStop).
void stop();

} // namespace storewriter
