#pragma once

#include "gevent.h"
#include "pasteboard.h"
#include "qsconfig.h"
#include "qvudid.h"
#include "storewriter.h"
#include "userdefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

// Writes of this process fail with EFBIG while it lives, as on a full
// disk: root writes anywhere, a file-size limit holds it too.
class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit tiny = saved_;
        tiny.rlim_cur = 1;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// Another run of the game holding the store's lock (the advisory lock of its
// folder) while this lives: this run's writes wait for it.
class StoreLockedByAnotherRun
{
public:
    explicit StoreLockedByAnotherRun(const std::string& folder)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        EXPECT_GE(fd_, 0) << folder;
        EXPECT_EQ(flock(fd_, LOCK_EX), 0);
    }
    ~StoreLockedByAnotherRun()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    StoreLockedByAnotherRun(const StoreLockedByAnotherRun&) = delete;
    StoreLockedByAnotherRun& operator=(const StoreLockedByAnotherRun&) = delete;

private:
    int fd_ = -1;
};

// The stores' writer kept at a job of the test's while this lives: the
// writes asked meanwhile wait behind it, in their order.
class StoreWriterHeld
{
public:
    StoreWriterHeld()
    {
        storewriter::post([gate = gate_.get_future().share()] { gate.wait(); });
    }
    ~StoreWriterHeld() { gate_.set_value(); }
    StoreWriterHeld(const StoreWriterHeld&) = delete;
    StoreWriterHeld& operator=(const StoreWriterHeld&) = delete;

private:
    std::promise<void> gate_;
};

// Every kit test gets its own defaults, keychain and slot folders and the
// default settings, as a fresh install would.
class KitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kittest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        UserDefaults::setStorageFolder(folder + "/config");
        Pasteboard::setStorageFolder(folder + "/pasteboards");
        QSConfig::set(QSConfigValues());
        QVUDID::forgetCachedValue();
    }

    void TearDown() override
    {
        settleStore(); // the writes this test asked, made in its folder
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Drains the engine's event queue until the condition holds; false when
    // it did not within the limit (a hung exchange, not a slow one).
    static bool pumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            gevent_tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        gevent_tick();
        return true;
    }

    // The store's writes asked so far made, and what they answer on the
    // main thread (a change of the session, and what it goes on to) run, as
    // many rounds as they chain.
    static void settleStore()
    {
        for (int round = 0; round < 8; ++round) {
            storewriter::drain();
            gevent_tick();
        }
    }

    std::string folder;
};
