#include "addressspace.h"

#include <gtest/gtest.h>

// The rasterizer threads are read as Mesa's software driver reads them:
// its setting when it is a number, else one per processor on a machine of
// several, at most 32; the bound grows with them.
TEST(AddressSpace, BoundFollowsTheDriversThreads)
{
    struct Case
    {
        const char* setting;
        long processors;
        int threads;
    };
    const Case cases[] = {
        {nullptr, 8, 8}, {nullptr, 1, 0},   {nullptr, 64, 32}, {"4", 8, 4},  {"0", 8, 0},
        {"64", 8, 32},   {"-3", 8, 0},      {"many", 8, 8},    {"", 16, 16}, {"0x10", 2, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addressspace_rasterThreads(c.setting, c.processors), c.threads)
            << (c.setting ? c.setting : "(unset)") << " " << c.processors;
    // At rest under a limit, with 8 threads, the player was seen to map up
    // to 483 MiB.
    EXPECT_GE(addressspace_atRestMiB(8, 320, 480), 483u);
    EXPECT_LT(addressspace_neededMiB(8, 320, 480), 1300u); // the out-of-memory scenarios' limit
    EXPECT_LT(addressspace_neededMiB(0, 320, 480), addressspace_neededMiB(1, 320, 480));
}

// A screen larger than the default maps its frames' memory beside: 18 bytes
// for each further pixel, rounded up to a MiB; a smaller one no less.
TEST(AddressSpace, BoundFollowsTheScreensPixels)
{
    const uint64_t plain = addressspace_atRestMiB(1, 320, 480);
    struct Case
    {
        int width, height;
        uint64_t more; // MiB
    };
    const Case cases[] = {{40, 60, 0}, {480, 320, 0}, {321, 480, 1}, {2800, 1800, 84}, {131072, 131072, 294910}};
    for (const Case& c : cases) {
        EXPECT_EQ(addressspace_atRestMiB(1, c.width, c.height), plain + c.more) << c.width << "x" << c.height;
        EXPECT_EQ(addressspace_neededMiB(1, c.width, c.height), addressspace_neededMiB(1, 320, 480) + c.more);
    }
}
