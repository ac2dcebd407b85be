#pragma once

#include "storewriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

// What a store meets besides its own run, for the store's tests: a full
// disk, another run holding its lock, a writer kept busy.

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

// Standard error into a pipe while this lives (a file-size limit holds
// back no pipe); text() then has what was written.
class StderrPipe
{
public:
    StderrPipe()
    {
        EXPECT_EQ(pipe(fds_), 0);
        fflush(stderr);
        saved_ = dup(2);
        dup2(fds_[1], 2);
    }
    ~StderrPipe()
    {
        restore();
        close(fds_[0]);
    }
    StderrPipe(const StderrPipe&) = delete;
    StderrPipe& operator=(const StderrPipe&) = delete;

    // Standard error back, and what the pipe took.
    std::string text()
    {
        restore();
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<size_t>(n));
        return said;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        close(fds_[1]);
        saved_ = -1;
    }

    int fds_[2] = {-1, -1};
    int saved_ = -1;
};
