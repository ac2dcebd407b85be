#include "qsrequest.h"
#include "gworkers.h"
#include "qswork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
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

class RefusingRequest : public QSRequest
{
public:
    RefusingRequest() : QSRequest(99) {}
    bool onPreExec() override { return false; }
};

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
    refused->exec([&] { ++finishes; });
    EXPECT_EQ(finishes, 1);
    refused->execFinish(); // nothing left to release
    EXPECT_EQ(finishes, 1);

    Journal journal;
    QSWork work;
    work.run(std::make_shared<RefusingRequest>());
    work.run(std::make_shared<RefusingRequest>());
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
