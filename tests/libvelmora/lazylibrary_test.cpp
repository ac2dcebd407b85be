#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lazylibrary.h"

TEST(LazyLibrary, OpensOnFirstUseAndNamesWhatIsMissing)
{
    LazyLibrary zlib("libz.so.1");
    std::string error;
    EXPECT_NE(zlib.symbol("zlibVersion", &error), nullptr) << error;
    EXPECT_EQ(zlib.symbol("noSuchFunction", &error), nullptr);
    EXPECT_EQ(error, "libz.so.1 has no noSuchFunction: another version of the library is installed");

    LazyLibrary missing("libvelmora-missing.so.7");
    error.clear();
    EXPECT_FALSE(missing.open(&error));
    EXPECT_EQ(error.rfind("libvelmora-missing.so.7 cannot be loaded (", 0), 0u) << error;
    EXPECT_NE(error.find("install it"), std::string::npos) << error;
    std::string again;
    EXPECT_EQ(missing.symbol("anything", &again), nullptr);
    EXPECT_EQ(again, error) << "tried once, the same answer after";
}

namespace {

// Holds every descriptor the process may open, under a low limit, until
// released; the limit is put back then.
class DescriptorsHeld
{
public:
    DescriptorsHeld()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(fd);
    }
    ~DescriptorsHeld() { release(); }
    void release()
    {
        for (int fd : held_)
            close(fd);
        held_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
};

struct LzmaApi
{
    const char* (*version)() = nullptr;
};

// Fills the table from one library, counting its calls.
struct LzmaFill
{
    LazyLibrary& library;
    int calls = 0;
    bool operator()(LzmaApi& table, std::string* why)
    {
        ++calls;
        return library.resolve(table.version, "lzma_version_string", why);
    }
};

} // namespace

// A library that could not be opened for a passing reason (no descriptor
// left) is opened at the next use; a missing one stays a remembered failure.
TEST(LazyLibrary, PassingFailuresAreTriedAgain)
{
    LazyLibrary lzma("liblzma.so.5");
    LazyApi<LzmaApi> api;
    LzmaFill fill{lzma};
    std::string error;
    {
        DescriptorsHeld held;
        EXPECT_FALSE(api.load(std::ref(fill), &error));
        held.release();
    }
    EXPECT_NE(error.find(std::strerror(EMFILE)), std::string::npos) << error;
    EXPECT_EQ(error.find("install it"), std::string::npos) << error;
    EXPECT_TRUE(api.load(std::ref(fill), &error)) << error;
    EXPECT_NE(api.api().version(), nullptr);
    EXPECT_EQ(fill.calls, 2);

    LazyLibrary absent("libvelmora-missing.so.7");
    LazyApi<LzmaApi> missingApi;
    LzmaFill missing{absent};
    EXPECT_FALSE(missingApi.load(std::ref(missing), &error));
    EXPECT_FALSE(missingApi.load(std::ref(missing), &error));
    EXPECT_EQ(missing.calls, 1);
    EXPECT_EQ(missingApi.failure(), error);
}
