#include "vrkbmd5.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "binderutil.h"
#include "gevent.h"
#include "gpath.h"
#include "gprint.h"
#include "gvfsread.h"
#include "gworkers.h"
#include "md5.h"
#include "vrkbcallbacks.h"

namespace {

constexpr int kMaxWorkers = 8;

struct Job
{
    FILE* file;
    g_id gid;
};

struct Pool
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    int live = 0;
    std::chrono::milliseconds idleTime{1000};
    // Set while the workers are being stopped: they leave their file and
    // take no further job.
    std::atomic<bool> stopping{false};
    GThreadSet threads;
};

// Never destroyed: the exit rule stops the workers through it on the way
// out.
Pool& pool()
{
    static Pool* instance = new Pool;
    return *instance;
}

std::atomic<void (*)()> beforeHash{nullptr};

// Main thread only.
lua_State* md5State = nullptr;
char callbacksKey;

// Main thread. The queue frees the digest afterwards.
void md5Done(int type, void* digest, void*)
{
    lua_State* L = md5State;
    if (!L)
        return;
    const int pushed = takeCallback(L, &callbacksKey, static_cast<g_id>(type));
    if (pushed == 0)
        return;
    if (digest)
        lua_pushlstring(L, static_cast<const char*>(digest), 16);
    else
        lua_pushnil(L);
    callOrDeferError(L, pushed, 0);
}

void hashFile(const Job& job, const std::atomic<bool>& stopping)
{
    MD5_CTX context;
    MD5Init(&context);
    unsigned char buffer[4096];
    bool readAll = true;
    while (!std::feof(job.file)) {
        const size_t n = std::fread(buffer, 1, sizeof(buffer), job.file);
        MD5Update(&context, buffer, n);
        // A read error does not go away by retrying; the digest of part of
        // the file would be wrong.
        if (std::ferror(job.file)) {
            readAll = false;
            break;
        }
        if (stopping) {
            std::fclose(job.file);
            return;
        }
    }
    std::fclose(job.file);
    unsigned char digest[16];
    const bool ok = MD5Final(digest, &context) && readAll;
    void* record = ok ? std::malloc(sizeof(digest)) : nullptr;
    if (record)
        std::memcpy(record, digest, sizeof(digest));
    gevent_enqueueEvent(job.gid, md5Done, job.gid, record, 1, nullptr);
}

void work()
{
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        const auto deadline = std::chrono::steady_clock::now() + p.idleTime;
        while (p.jobs.empty()) {
            if (p.stopping || (p.wake.wait_until(lock, deadline) == std::cv_status::timeout && p.jobs.empty())) {
                --p.live;
                return;
            }
        }
        const Job job = p.jobs.front();
        p.jobs.pop_front();
        lock.unlock();
        if (void (*hook)() = beforeHash.load())
            hook();
        hashFile(job, p.stopping);
        lock.lock();
    }
}

void submit(const Job& job)
{
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    p.jobs.push_back(job);
    if (p.live >= kMaxWorkers) {
        p.wake.notify_one();
        return;
    }
    try {
        p.threads.start(work);
        ++p.live;
        return;
    } catch (const std::system_error& e) {
        gprint_error("vrkb.md5: no worker thread (%s)", e.what());
    } catch (const std::bad_alloc&) {
        gprint_error("vrkb.md5: no worker thread (out of memory)");
    }
    if (p.live > 0) {
        p.wake.notify_one();
        return;
    }
    // Nobody would take it: hashed here rather than lost.
    p.jobs.pop_back();
    lock.unlock();
    hashFile(job, p.stopping);
}

// Queued files are closed unhashed; their callbacks never run.
void stopWorkers()
{
    Pool& p = pool();
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.stopping = true;
        dropped.swap(p.jobs);
    }
    p.wake.notify_all();
    for (const Job& job : dropped)
        std::fclose(job.file);
    p.threads.joinAll();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.stopping = false;
}

int hash(lua_State* L)
{
    const char* path = binderutil_checkString(L, 1);
    // Every argument error comes before the file is open.
    const g_id gid = registerCallback(L, &callbacksKey, 1);
    // Only a regular file: a FIFO would hold a worker for ever, a device
    // never ends.
    const int fd = gvfs_openForReading(gpath_getNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file && fd >= 0)
        close(fd);
    if (!file) {
        const int top = lua_gettop(L);
        takeCallback(L, &callbacksKey, gid);
        lua_settop(L, top);
        lua_pushnil(L);
        return 1;
    }
    submit({file, gid});
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<intptr_t>(gid)));
    return 1;
}

} // namespace

void vrkb_registerMd5(lua_State* L, int table)
{
    gworkers_onStop(stopWorkers);
    md5State = L;
    createCallbackTable(L, &callbacksKey);
    lua_newtable(L);
    lua_pushcfunction(L, hash);
    lua_setfield(L, -2, "hash");
    lua_setfield(L, table, "md5");
}

void vrkb_unloadMd5(lua_State* L)
{
    if (md5State != L)
        return;
    removeCallbackTable(L, &callbacksKey);
    md5State = nullptr;
}

int vrkb_md5Workers()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.live;
}

void vrkb_setMd5IdleTime(std::chrono::milliseconds time)
{
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.idleTime = time;
}

void vrkb_setMd5BeforeHash(void (*hook)())
{
    beforeHash = hook;
}
