#pragma once

// The exit rule: every worker thread of the engine is told to stop and is
// joined, or stops taking work, before the process's exit handlers run, so
// that no worker uses what they free (a library's global state, settings,
// statics). The URL openers alone (libvlm/src/gdevice.h) are left to end
// with the process: they touch nothing of it but the child they wait for. A family of workers plugs in with one call to gworkers_onStop;
// every way out of the process (the end of the run, the host's exit:
// os.exit, a script error that ends it) calls gworkers_stopAll before the
// exit handlers. A thread object kept in a global lives in storage never
// destroyed (`*new std::thread`), or in an object whose destructor joins it
// (the network layer's): a joinable one destroyed by the exit handlers, on a
// way out no one foresaw, would end the process with "terminate called".

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// Adds a family's stop function: it tells the family's threads to stop,
// joins them and drops the work still queued, reporting none of it. Adding
// the same function again changes nothing. Any thread.
void gworkers_onStop(void (*stop)());

// Runs the stop functions, the latest added first. A family may start
// workers again afterwards (a test, or the next project of the development
// player). Not from a worker thread.
void gworkers_stopAll();

// A family's threads, each kept joinable: those that ended are joined when
// the next one starts, and joinAll waits for the rest.
class GThreadSet
{
public:
    GThreadSet() = default;
    GThreadSet(const GThreadSet&) = delete;
    GThreadSet& operator=(const GThreadSet&) = delete;
    ~GThreadSet() { joinAll(); }

    // Starts body on a new thread; throws std::system_error when no thread
    // can be made (std::bad_alloc without memory), as std::thread does.
    void start(std::function<void()> body);
    void joinAll();
    size_t running();

private:
    struct Entry
    {
        std::thread thread;
        bool done = false;
    };
    void reapLocked(std::list<std::unique_ptr<Entry>>* ended);

    std::mutex mutex_;
    std::list<std::unique_ptr<Entry>> threads_;
};
