#include "displayclock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A hand-driven clock: sleeping advances it.
struct FakeTime
{
    double now = 100.0;
    std::vector<double> sleeps;
    DisplayClock clock{[this] { return now; }, [this](double s) { sleeps.push_back(s); now += s; }};
};

} // namespace

TEST(DisplayClock, SixtyHertzAndThirty)
{
    FakeTime t;
    std::vector<int64_t> refreshes;
    for (int i = 0; i < 4; ++i)
        refreshes.push_back(t.clock.waitNextFrame());
    EXPECT_EQ(refreshes, (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_NEAR(t.now - 100.0, 3.0 / 60, 1e-9);

    // Every second refresh at 30 frames per second.
    t.clock.setFrameInterval(2);
    const double start = t.now;
    t.clock.waitNextFrame();
    t.clock.waitNextFrame();
    t.clock.waitNextFrame();
    EXPECT_NEAR(t.now - start, 4.0 / 60, 1e-9);
}

TEST(DisplayClock, IntervalBelowOneIsIgnored)
{
    FakeTime t;
    t.clock.setFrameInterval(2);
    t.clock.setFrameInterval(0);
    t.clock.setFrameInterval(-3);
    EXPECT_EQ(t.clock.frameInterval(), 2);
}

TEST(DisplayClock, LateFrameIsNotMadeUp)
{
    FakeTime t;
    t.clock.waitNextFrame();
    // The frame took five refreshes: the next one falls on the current
    // refresh at once instead of running four frames back to back.
    t.now += 5.5 / 60;
    t.sleeps.clear();
    EXPECT_EQ(t.clock.waitNextFrame(), 5);
    EXPECT_TRUE(t.sleeps.empty());
    EXPECT_EQ(t.clock.waitNextFrame(), 6);
    EXPECT_NEAR(t.sleeps.back(), 0.5 / 60, 1e-9);
}

TEST(DisplayClock, UnpacedNeverWaits)
{
    FakeTime t;
    t.clock.setPaced(false);
    for (int i = 0; i < 100; ++i)
        t.clock.waitNextFrame();
    EXPECT_TRUE(t.sleeps.empty());
    EXPECT_EQ(t.now, 100.0);
}
