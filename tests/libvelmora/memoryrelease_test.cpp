#include "memoryrelease.h"

#include "gclock.h"

#include <gtest/gtest.h>

// A release costs the frames after it: collections ask for one only when
// they freed much, and not again within the spacing (the request waits for
// it); the memory warning's request starts one at the next frame regardless.
TEST(MemoryRelease, CollectionsAskRarelyTheWarningAtOnce)
{
    clockSetManualTime(100);
    memoryrelease_request();
    ASSERT_TRUE(memoryrelease_take()); // whatever came before: a release began at 100
    EXPECT_FALSE(memoryrelease_take());

    memoryrelease_collected(kMemoryWorthReleasing - 1);
    clockSetManualTime(200);
    EXPECT_FALSE(memoryrelease_take()) << "freed little";

    memoryrelease_collected(kMemoryWorthReleasing);
    EXPECT_TRUE(memoryrelease_take()) << "freed much, long after the last release";
    memoryrelease_collected(kMemoryWorthReleasing * 2);
    clockSetManualTime(200 + kMemoryReleaseSpacing - 0.01);
    EXPECT_FALSE(memoryrelease_take()) << "within the spacing";
    clockSetManualTime(200 + kMemoryReleaseSpacing);
    EXPECT_TRUE(memoryrelease_take()) << "once the spacing passed";
    EXPECT_FALSE(memoryrelease_take());

    clockSetManualTime(206);
    memoryrelease_collected(kMemoryWorthReleasing);
    memoryrelease_request();
    EXPECT_TRUE(memoryrelease_take()) << "the warning's at once";
    clockSetManualTime(300);
    EXPECT_FALSE(memoryrelease_take()) << "the waiting one went with it";

    clockSetManualTime(10); // set back: no waiting for a start ahead of the clock
    memoryrelease_collected(kMemoryWorthReleasing);
    EXPECT_TRUE(memoryrelease_take());
    clockClearManualTime();
}
