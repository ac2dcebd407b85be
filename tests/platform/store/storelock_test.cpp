// The lock of a store's folder between runs of one game: turns, refusals
// that say what happened, kills, and damage handled under the lock.

#include "storechange.h"
#include "storefile.h"
#include "storewriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A pipe whose byte lets a run go on.
struct Gate
{
    Gate() { EXPECT_EQ(pipe(fds), 0); }
    ~Gate()
    {
        close(fds[0]);
        close(fds[1]);
    }
    void open() { EXPECT_EQ(write(fds[1], "g", 1), 1); }
    bool wait()
    {
        char c = 0;
        return read(fds[0], &c, 1) == 1;
    }
    int fds[2] = {-1, -1};
};

class StoreLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/storelock.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/userdefaults.json";
    }
    void TearDown() override
    {
        for (pid_t child : children)
            kill(child, SIGKILL);
        for (pid_t child : children)
            waitpid(child, nullptr, 0);
        storefile_setLockWait(20s);
        std::filesystem::remove_all(folder);
    }

    StoreFile file() const { return StoreFile(path, nlohmann::json::value_t::object); }

    // Another run of the game, forked: body's result is its exit code.
    pid_t run(const std::function<int()>& body)
    {
        fflush(stderr);
        const pid_t child = fork();
        if (child == 0)
            _exit(body());
        children.push_back(child);
        return child;
    }

    // Another run that takes the lock and keeps it until it is killed,
    // opening holding once it has it.
    pid_t runHoldingForGood(Gate* holding = nullptr);

    // This run's write of key, asked on a thread of its own, once it has
    // taken the ticket given.
    std::future<StoreResult> askWrite(const char* key, uint64_t ticket)
    {
        auto write = std::async(std::launch::async, [this, key] {
            return file().change([key](nlohmann::json& values) {
                values[key] = true;
                return true;
            });
        });
        EXPECT_TRUE(waitFor([&] { return ticketsTaken() == ticket; }));
        return write;
    }

    // The child's exit code once it has ended; -1 when it did not within
    // the bound (it is killed then).
    static int exitOf(pid_t child)
    {
        const auto end = std::chrono::steady_clock::now() + 60s;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The tickets the runs have taken (the turns file's first word).
    uint64_t ticketsTaken() const
    {
        uint64_t next = 0;
        std::ifstream(folder + "/" + kStoreCopiesFolder + "/.turns", std::ios::binary)
            .read(reinterpret_cast<char*>(&next), sizeof next);
        return next;
    }

    static bool waitFor(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    nlohmann::json stored() const
    {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return nlohmann::json::parse(text.str(), nullptr, false);
    }

    std::string folder;
    std::string path;
    std::vector<pid_t> children;
};

pid_t StoreLockTest::runHoldingForGood(Gate* holding)
{
    return run([&] {
        file().change([&](nlohmann::json&) {
            if (holding)
                holding->open();
            pause();
            return false;
        });
        return 0;
    });
}

} // namespace

// Two runs that always have their next write queued, each write slow (the
// lock held 300 ms, as a slow disk's syncs hold it), and a third that asks
// for one write meanwhile: the third has it in its turn, and no write of
// the busy runs is refused, though each takes the lock again at once.
TEST_F(StoreLockTest, EveryRunGetsItsTurn)
{
    storefile_setLockWait(3s);
    const std::string stop = folder + "/stop";
    Gate started;
    for (const char* name : {"first", "second"}) {
        run([&, name] {
            int refused = 0;
            bool told = false;
            for (int i = 0; !std::filesystem::exists(stop); ++i) {
                refused += !file().change([&](nlohmann::json& values) {
                    values[name] = i;
                    if (!told)
                        started.open();
                    told = true;
                    std::this_thread::sleep_for(300ms);
                    return true;
                });
            }
            return refused;
        });
    }
    ASSERT_TRUE(started.wait());
    ASSERT_TRUE(started.wait());

    const StoreResult mine = file().change([](nlohmann::json& values) {
        values["third"] = true;
        return true;
    });
    EXPECT_TRUE(mine) << mine.reason;
    std::ofstream(stop) << "";
    for (pid_t busy : children)
        EXPECT_EQ(exitOf(busy), 0) << "writes refused";
    EXPECT_EQ(stored().value("third", false), true) << stored().dump();
    EXPECT_TRUE(stored().contains("first") && stored().contains("second")) << stored().dump();
}

// A write that cannot have the lock within its bound says what kept it:
// one run holding the lock all along (stopped in a debugger, say), or the
// other runs' turns, as many as they wrote, before its own came.
TEST_F(StoreLockTest, ARefusalSaysWhatHappened)
{
    storefile_setLockWait(1500ms);
    const struct
    {
        const char* name;
        bool firstLetsGo; // the run holding the lock writes and ends
        std::string reason;
    } cases[] = {
        {"held all along", false, "another run of the game kept the store locked past 1.5 s (" + folder + ")"},
        {"others wrote", true,
         "other runs of the game wrote the store once in the 1.5 s this run waited for its turn (" + folder + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder + "/" + kStoreCopiesFolder);
        Gate holding, go;
        // The first holds the lock until it is let go; the second waits
        // behind it, and holds it for good once it has it.
        run([&] {
            return file().change([&](nlohmann::json& values) {
                values["first"] = true;
                holding.open();
                return go.wait();
            })
                       ? 0
                       : 1;
        });
        ASSERT_TRUE(holding.wait());
        runHoldingForGood();
        ASSERT_TRUE(waitFor([&] { return ticketsTaken() == 2; }));
        auto mine = askWrite("mine", 3);
        if (c.firstLetsGo) {
            go.open();
            EXPECT_EQ(exitOf(children.front()), 0);
        }
        const StoreResult result = mine.get();
        EXPECT_FALSE(result);
        EXPECT_EQ(result.reason, c.reason);
        for (pid_t child : children)
            kill(child, SIGKILL);
        for (pid_t child : children)
            waitpid(child, nullptr, 0);
        children.clear();
    }
}

// A run killed while it holds the lock, or while it waits for its turn,
// hands the turn on: the runs behind it write. The folder's lock is the
// flock earlier builds take, so they wait for it too.
TEST_F(StoreLockTest, AKilledRunHandsItsTurnOn)
{
    Gate holding;
    const pid_t holder = runHoldingForGood(&holding);
    ASSERT_TRUE(holding.wait());
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "an earlier build would take it";
    close(fd);

    const pid_t waiting = run([&] {
        return file().change([](nlohmann::json& values) {
            values["waiting"] = true;
            return true;
        })
                   ? 0
                   : 1;
    });
    ASSERT_TRUE(waitFor([&] { return ticketsTaken() == 2; }));
    auto mine = askWrite("mine", 3);
    kill(waiting, SIGKILL);
    EXPECT_EQ(exitOf(waiting), -1);
    kill(holder, SIGKILL);
    EXPECT_EQ(exitOf(holder), -1);
    const StoreResult result = mine.get();
    EXPECT_TRUE(result) << result.reason;
    EXPECT_EQ(stored(), nlohmann::json({{"mine", true}}));
}

// Readers in other runs find the file damaged while this run's first write
// after the damage replaces it: only the writer, under the lock, sets a
// damaged file aside, and only the one it found, so the change answered as
// written is the file's afterwards, and the damaged text is kept aside.
TEST_F(StoreLockTest, DamageIsSetAsideUnderTheLock)
{
    // Large enough that a read takes a while.
    const std::string damage = "{\"qssn\": \"" + std::string(2 << 20, 'x');
    std::mt19937 random(12345);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        ASSERT_TRUE(bool(std::ofstream(path) << damage));
        Gate reading;
        for (int reader = 0; reader < 3; ++reader) {
            const auto delay = std::chrono::microseconds(random() % 20000);
            run([&, delay] {
                reading.open();
                std::this_thread::sleep_for(delay);
                for (int i = 0; i < 4; ++i)
                    file().read();
                storewriter::drain(); // what they found, looked at under the lock
                return 0;
            });
        }
        for (int reader = 0; reader < 3; ++reader)
            ASSERT_TRUE(reading.wait());
        const StoreResult written = file().change([&](nlohmann::json& values) {
            values["round"] = round;
            return true;
        });
        ASSERT_TRUE(written) << written.reason;
        for (pid_t child : children)
            EXPECT_EQ(exitOf(child), 0);
        children.clear();
        storewriter::drain();
        EXPECT_EQ(stored(), nlohmann::json({{"round", round}}));
        std::stringstream aside;
        aside << std::ifstream(path + ".damaged").rdbuf();
        EXPECT_EQ(aside.str(), damage);
        EXPECT_FALSE(std::filesystem::exists(path + ".damaged-2"));
    }
}

// A thread that holds a lock the writer's jobs take never waits for the
// writer: such a wait ends the process at once, naming the fault, rather
// than hanging the day a job needs that lock.
TEST(StoreWriterDeathTest, AWaitHoldingAStoreLockIsAFault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    storewriter::Mutex mutex;
    EXPECT_DEATH(
        {
            std::lock_guard<storewriter::Mutex> lock(mutex);
            storewriter::drain();
        },
        "waits for the stores' writer while it holds a lock the writer's jobs take");
}
