#include "userdefaults.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// Made before every other static of the program, so destroyed after them
// all: what it runs then sees the process as a way out leaves it to the
// exit handlers.
struct AfterTheExitHandlers
{
    std::function<void()> run;
    ~AfterTheExitHandlers()
    {
        if (run)
            run();
    }
};
__attribute__((init_priority(101))) AfterTheExitHandlers s_afterExit;

} // namespace

// The standard defaults outlive the exit handlers, as the kit's statics do:
// a run's end (os.exit, a signal's way out) may still read and write them
// then, and finds the store it had, with what this run changed in it.
TEST(StandardDefaults, OutliveTheExitHandlers)
{
    char pattern[] = "/tmp/standarddefaults.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        UserDefaults::setStorageFolder(folder + "/a-game-folder-named-at-length");
        UserDefaults::standardUserDefaults().setObject("country", 82);
        s_afterExit.run = [fd = fds[1]] {
            UserDefaults& defaults = UserDefaults::standardUserDefaults();
            const std::string seen = defaults.path() + " " + defaults.objectForKey("country").dump();
            if (write(fd, seen.data(), seen.size()) != static_cast<ssize_t>(seen.size()))
                _exit(3);
        };
        std::exit(0);
    }
    ASSERT_GT(child, 0);
    close(fds[1]);
    // What the child said until it ended, within a bound: a child stuck in
    // its exit is stopped.
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        pollfd ready{fds[0], POLLIN, 0};
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "the child did not end";
            kill(child, SIGKILL);
            break;
        }
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(seen, folder + "/a-game-folder-named-at-length/userdefaults.json 82");
    std::filesystem::remove_all(folder);
}
