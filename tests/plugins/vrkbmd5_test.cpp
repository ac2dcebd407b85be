#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gworkers.h"
#include "plugintestutil.h"
#include "vrkb.h"
#include "vrkbmd5.h"

namespace {

std::string hexDigest(const std::string& text)
{
    std::string hex;
    char pair[3];
    for (unsigned char byte : md5Digest(text)) {
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        hex += pair;
    }
    return hex;
}

class Md5Test : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        vrkb_setMd5IdleTime(std::chrono::milliseconds(20));
        ASSERT_TRUE(framesUntil([] { return vrkb_md5Workers() == 0; }));
        ASSERT_EQ(run(R"(
            vrkb = require 'vrkb'
            function hex(s)
                if s == nil then return 'nil' end
                return (s:gsub('.', function(c) return string.format('%02x', c:byte()) end)) .. ' ' .. #s
            end
            function report(...)
                local n = select('#', ...)
                local data, digest = ...
                if n == 1 then data, digest = '-', data end
                print(n, data, hex(digest))
            end
        )"), "");
    }

    void TearDown() override
    {
        vrkb_setMd5IdleTime(std::chrono::milliseconds(1000));
        PluginTest::TearDown();
    }

    // Lines printed so far.
    size_t lines() const { return static_cast<size_t>(std::count(out_.begin(), out_.end(), '\n')); }
};

// Holds the workers before they read their jobs' files until the test
// opens it, so that jobs can be held in flight.
struct Gate
{
    Gate() { vrkb_setMd5BeforeHash(wait); }
    ~Gate()
    {
        open();
        vrkb_setMd5BeforeHash(nullptr);
    }
    static void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [] { return opened; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        changed.notify_all();
    }
    // Until n workers wait at the gate.
    void until(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [n] { return waiting >= n; });
    }
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline int waiting = 0;
    static inline bool opened = false;
};

} // namespace

TEST_F(Md5Test, DigestsAndCallbackArguments)
{
    documents_.write("abc.txt", "abc");
    documents_.write("empty.txt", "");
    std::string big;
    for (int i = 0; i < 10000; ++i)
        big += static_cast<char>(i * 31);
    documents_.write("big.bin", big);
    out_.clear();
    ASSERT_EQ(run(R"(
        local h = vrkb.md5.hash('|D|abc.txt', report, 'with data')
        assert(type(h) == 'userdata')
        vrkb.md5.hash('|D|empty.txt', report)
        vrkb.md5.hash('|D|big.bin', report, 7)
        assert(vrkb.md5.hash('|D|missing.txt', function() print('never') end) == nil)
        assert(type(vrkb.md5.hash('|D|abc.txt')) == 'userdata') -- no callback: dropped
    )"), "");
    EXPECT_EQ(out_, "");
    ASSERT_TRUE(framesUntil([&] { return lines() >= 3; }));
    for (int i = 0; i < 3; ++i)
        frameAt(clock_ += 0.016);
    // Workers finish in any order.
    std::vector<std::string> got;
    for (size_t at = 0, end; (end = out_.find('\n', at)) != std::string::npos; at = end + 1)
        got.push_back(out_.substr(at, end - at));
    std::sort(got.begin(), got.end());
    const std::vector<std::string> want = {
        "1\t-\td41d8cd98f00b204e9800998ecf8427e 16",
        "2\t7\t" + hexDigest(big) + " 16",
        "2\twith data\t900150983cd24fb0d6963f7d28e17f72 16",
    };
    EXPECT_EQ(got, want);
}

TEST_F(Md5Test, ArgumentErrorsAndUnreadableFiles)
{
    EXPECT_EQ(run("vrkb.md5.hash()"), "test:1: bad argument #1 to 'hash' (string expected, got no value)");
    documents_.write("abc.txt", "abc");
    EXPECT_EQ(run("vrkb.md5.hash('|D|abc.txt', 5)"), "test:1: bad argument #2 to 'hash' (function expected, got number)");
}


// Ten jobs at once: eight workers take eight, the other two wait in line
// and run when workers come free; idle workers then end.
TEST_F(Md5Test, PoolOfEightWorkers)
{
    Gate::waiting = 0;
    Gate::opened = false;
    Gate gate;
    for (int i = 0; i < 10; ++i) {
        documents_.write("file" + std::to_string(i), "content " + std::to_string(i));
        ASSERT_EQ(run("assert(vrkb.md5.hash('|D|file" + std::to_string(i) + "', report, " + std::to_string(i) + "))"),
                  "");
    }
    gate.until(8);
    EXPECT_EQ(vrkb_md5Workers(), 8);
    gate.open();
    ASSERT_TRUE(framesUntil([&] { return lines() >= 10; }));
    for (int i = 0; i < 10; ++i) {
        const std::string line = "2\t" + std::to_string(i) + "\t" + hexDigest("content " + std::to_string(i)) + " 16\n";
        EXPECT_NE(out_.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(framesUntil([] { return vrkb_md5Workers() == 0; }));
}

// The exit rule: stopping joins every worker at once, drops the jobs still
// queued without a callback, and the pool takes work again afterwards.
TEST_F(Md5Test, StopJoinsTheWorkersAndDropsQueuedJobs)
{
    documents_.write("big.bin", std::string(1 << 20, 'x'));
    for (int round = 0; round < 20; ++round) {
        Gate::waiting = 0;
        Gate::opened = false;
        {
            Gate gate;
            ASSERT_EQ(run("for i = 1, 400 do assert(vrkb.md5.hash('|D|big.bin', report)) end"), "");
            gate.until(8);
            gate.open();
            gworkers_stopAll();
        }
        EXPECT_EQ(vrkb_md5Workers(), 0);
        out_.clear();
        frameAt(clock_ += 0.016);
        const size_t delivered = lines();
        EXPECT_LT(delivered, 400u) << "queued jobs are dropped";
        frameAt(clock_ += 0.016);
        EXPECT_EQ(lines(), delivered) << "nothing more comes once the workers are joined";
    }
    out_.clear();
    documents_.write("abc.txt", "abc");
    ASSERT_EQ(run("assert(vrkb.md5.hash('|D|abc.txt', report))"), "");
    ASSERT_TRUE(framesUntil([&] { return lines() >= 1; }));
    EXPECT_EQ(out_, "1\t-\t" + hexDigest("abc") + " 16\n");
}

// Names that are not regular files are refused at once, answered once by
// the nil result: a FIFO would hold a worker for ever, a device would keep
// it hashing for the rest of the run.
TEST_F(Md5Test, OnlyRegularFilesAreHashed)
{
    ASSERT_EQ(mkfifo(documents_.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", documents_.file("zero").c_str()), 0);
    std::filesystem::create_directory(documents_.file("folder"));
    for (const char* name : {"fifo", "zero", "folder"})
        EXPECT_EQ(output(std::string("print(vrkb.md5.hash('|D|") + name + "', report))"), "nil\n") << name;
    out_.clear();
    for (int i = 0; i < 3; ++i)
        frameAt(clock_ += 0.016);
    EXPECT_EQ(out_, "") << "no callback";
    EXPECT_EQ(vrkb_md5Workers(), 0);
}

// After the module is unloaded a digest still being computed is dropped.
TEST_F(Md5Test, NoCallbackAfterUnload)
{
    Gate::waiting = 0;
    Gate::opened = false;
    Gate gate;
    documents_.write("late.txt", "late");
    ASSERT_EQ(run("assert(vrkb.md5.hash('|D|late.txt', report))"), "");
    gate.until(1);
    vrkb_pluginMain(L, 1);
    gate.open();
    ASSERT_TRUE(framesUntil([] { return vrkb_md5Workers() == 0; }));
    frameAt(clock_ += 0.016);
    EXPECT_EQ(out_, "");
}
