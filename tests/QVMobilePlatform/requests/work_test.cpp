#include "QVMobilePlatform/kittest.h"

#include "gevent.h"
#include "gworkers.h"
#include "qscodes.h"
#include "qsexchange.h"
#include "qsmainthread.h"
#include "qsrequest.h"
#include "qsrequestlogin.h"
#include "qswork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what the jobs did; the test decides when each job finishes.
struct Journal
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<std::function<void()>> continuations;

    void add(const std::string& event, std::function<void()> continuation = nullptr)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
            if (continuation)
                continuations.push_back(std::move(continuation));
        }
        changed.notify_all();
    }

    // Waits (bounded, against a hang) until n events were recorded.
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= n; });
    }

    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    std::function<void()> continuation(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return continuations.at(i);
    }
};

class HeldJob : public QSJob
{
public:
    HeldJob(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
    void exec(std::function<void()> continuation) override { journal_.add(name_, std::move(continuation)); }

private:
    Journal& journal_;
    std::string name_;
};

// The threads something happened on.
struct ThreadLog
{
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::atomic<int> alive{0};

    void add()
    {
        std::lock_guard<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size();
    }
    size_t elsewhere(std::thread::id mainThread)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::count_if(threads.begin(), threads.end(), [&](std::thread::id id) { return id != mainThread; });
    }
};

// A job that finishes at once, on the worker.
class QuickJob : public QSJob
{
public:
    explicit QuickJob(ThreadLog& log) : log_(log) {}
    ~QuickJob() override { log_.add(); }
    void exec(std::function<void()> continuation) override { continuation(); }

private:
    ThreadLog& log_;
};

// What a completion may hold: records the thread of every copy and every
// release, where an engine object's holder would ref and unref (its count
// is not atomic).
struct CompletionHolder
{
    explicit CompletionHolder(ThreadLog& l) : log(&l) { ++log->alive; }
    CompletionHolder(const CompletionHolder& other) : log(other.log)
    {
        ++log->alive;
        log->add();
    }
    ~CompletionHolder()
    {
        --log->alive;
        log->add();
    }
    ThreadLog* log;
};

class RefusingRequest : public QSRequest
{
public:
    RefusingRequest() : QSRequest(99) {}
    bool onPreExec() override { return false; }
};

// The queue's job of a request, from an exchange without a service or
// policies.
std::shared_ptr<QSJob> jobOf(std::shared_ptr<QSRequest> request)
{
    return std::make_shared<QSExchange>(nullptr, std::vector<std::shared_ptr<QSExchangePolicy>>())->job(request);
}

} // namespace

TEST(QSWork, RunsJobsStrictlyInOrder)
{
    Journal journal;
    QSWork work;
    EXPECT_FALSE(work.isWorking());
    work.run(std::make_shared<HeldJob>(journal, "a"));
    work.run(std::make_shared<HeldJob>(journal, "b"));
    work.run(std::make_shared<HeldJob>(journal, "c"));
    EXPECT_TRUE(work.isWorking());

    ASSERT_TRUE(journal.waitFor(1));
    // "b" waits for "a" to finish, however long that takes.
    EXPECT_EQ(journal.snapshot(), std::vector<std::string>{"a"});

    // Finishing twice releases the queue once: "c" must still wait for "b".
    journal.continuation(0)();
    journal.continuation(0)();
    ASSERT_TRUE(journal.waitFor(2));
    journal.add("marker");
    journal.continuation(0)();
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"a", "b", "marker"}));

    // A continuation may come from another thread.
    std::thread([&] { journal.continuation(1)(); }).join();
    ASSERT_TRUE(journal.waitFor(4));
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"a", "b", "marker", "c"}));
    journal.continuation(2)();

    // A job added after the queue ran dry starts at once.
    work.run(std::make_shared<HeldJob>(journal, "d"));
    ASSERT_TRUE(journal.waitFor(5));
    EXPECT_EQ(journal.snapshot().back(), "d");
    journal.continuation(3)();
}

TEST(QSWork, RefusedRequestFinishesOnceAndTheQueueMovesOn)
{
    auto refused = std::make_shared<RefusingRequest>();
    int finishes = 0;
    jobOf(refused)->exec([&] { ++finishes; });
    EXPECT_EQ(finishes, 1);
    refused->execFinish(); // nothing left to release
    EXPECT_EQ(finishes, 1);

    Journal journal;
    QSWork work;
    work.run(jobOf(std::make_shared<RefusingRequest>()));
    work.run(jobOf(std::make_shared<RefusingRequest>()));
    work.run(std::make_shared<HeldJob>(journal, "after"));
    ASSERT_TRUE(journal.waitFor(1));
    EXPECT_EQ(journal.snapshot(), std::vector<std::string>{"after"});
    journal.continuation(0)();
}

// The exit rule: the engine's stop joins the worker and drops what waits;
// the queue starts afresh afterwards, and a job of before the stop that
// finishes late releases nothing.
TEST(QSWork, StopsWithTheEngineAndDropsWhatWaits)
{
    Journal journal;
    QSWork work;
    work.run(std::make_shared<HeldJob>(journal, "a"));
    work.run(std::make_shared<HeldJob>(journal, "b"));
    ASSERT_TRUE(journal.waitFor(1));
    gworkers_stopAll();
    EXPECT_FALSE(work.isWorking());
    EXPECT_EQ(work.poll(), nullptr);

    work.run(std::make_shared<HeldJob>(journal, "c"));
    work.run(std::make_shared<HeldJob>(journal, "d"));
    ASSERT_TRUE(journal.waitFor(2));
    journal.continuation(0)(); // "a", late
    journal.add("marker");
    journal.continuation(1)(); // "c"
    ASSERT_TRUE(journal.waitFor(4));
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"a", "c", "marker", "d"}));
    journal.continuation(2)();
}

using QSWorkEnds = KitTest;

// Whatever a job holds is released on the main thread, even when the job
// finished on the worker before the main thread looked.
TEST_F(QSWorkEnds, JobsDieOnTheMainThread)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    ThreadLog log;
    {
        QSWork work;
        constexpr size_t kJobs = 200;
        for (size_t i = 0; i < kJobs; ++i)
            work.run(std::make_shared<QuickJob>(log));
        ASSERT_TRUE(pumpUntil([&] { return log.count() == kJobs; }));
    }
    EXPECT_EQ(log.elsewhere(mainThread), 0u);
}

// A sign-in refused before sending hands its completion to the main
// thread: it is neither copied nor released on the worker.
TEST_F(QSWorkEnds, RefusedRequestsReleaseTheirCompletionsOnTheMainThread)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    ThreadLog log;
    int completions = 0;
    {
        QSWork work;
        constexpr int kRequests = 100;
        for (int i = 0; i < kRequests; ++i) {
            CompletionHolder holder(log);
            work.run(jobOf(std::make_shared<QSLoginRequest>(
                std::nullopt, std::nullopt, 9999, 9999, [holder, &completions](std::shared_ptr<QSResult> result) {
                    if (result && result->errorCode == QSCode::ArgumentError)
                        ++completions;
                })));
        }
        ASSERT_TRUE(pumpUntil([&] { return completions == kRequests && log.alive == 0; }));
        EXPECT_EQ(log.elsewhere(mainThread), 0u);
    }
    EXPECT_EQ(completions, 100);
}

// Hand-offs still waiting when the engine's queue shuts down are destroyed
// there without running (what they would call is gone); with no queue, at
// once. A leak shows under the sanitizers.
TEST(QSMainThread, HandOffsWaitingAtShutdownAreDestroyedUnrun)
{
    auto held = std::make_shared<int>(0);
    bool ran = false;
    qs_runOnMainThread([held, &ran] { ran = true; });
    std::thread([held, &ran] { qs_runOnMainThread([held, &ran] { ran = true; }); }).join();
    EXPECT_EQ(held.use_count(), 3);
    gevent_cleanup();
    EXPECT_EQ(held.use_count(), 1);
    qs_runOnMainThread([held, &ran] { ran = true; });
    EXPECT_EQ(held.use_count(), 1);
    gevent_init();
    EXPECT_FALSE(ran);
}
