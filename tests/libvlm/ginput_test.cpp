/*
 * Tests the input layer by registering one listener that turns each delivered event into a text
 * line and keeps its record address, then flushing the queue with gevent_tick and comparing the
 * lines. Every test starts from a fresh gevent and ginput pair made in SetUp and torn down in
 * TearDown. Platform touches go in through the began, moved, ended and cancelled calls, each with
 * the changed touches, the full touch list and a pixels-per-unit scale. The cases check the small
 * ids handed out, unit conversion, the order of emulated mouse events, record pooling, key events
 * and the start and stop counting of the motion sensors.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gevent.h"
#include "ginput.h"
#include "motion/motionsensors.h"

namespace {

// What a listener saw: "14 id0 (10,20) [0:(10,20)]" or "11 (10,20) b1".
struct Seen
{
    // One description per delivered event, in delivery order.
    std::vector<std::string> lines;
    // Raw event addresses, compared only by identity to tell whether a record was reused.
    std::vector<const void*> records;
};

// Chooses the event struct by type: the touch range prints the changed touch and the whole list,
// the two key types print both codes, and any other type is read as a mouse event.
std::string describe(int type, void* event)
{
    std::string s = std::to_string(type);
    // Depends on the touch event constants forming one contiguous range from begin to cancel.
    if (type >= GINPUT_TOUCH_BEGIN_EVENT && type <= GINPUT_TOUCH_CANCEL_EVENT) {
        auto* e = static_cast<ginput_TouchEvent*>(event);
        s += " id" + std::to_string(e->touch.id) + " (" + std::to_string(e->touch.x) + "," + std::to_string(e->touch.y) + ") [";
        for (unsigned i = 0; i < e->allTouchesCount; ++i) {
            const ginput_Touch& t = e->allTouches[i];
            s += (i ? " " : "") + std::to_string(t.id) + ":(" + std::to_string(t.x) + "," + std::to_string(t.y) + ")";
        }
        s += "]";
    } else if (type == GINPUT_KEY_DOWN_EVENT || type == GINPUT_KEY_UP_EVENT) {
        auto* e = static_cast<ginput_KeyEvent*>(event);
        s += " key" + std::to_string(static_cast<int>(e->keyCode)) + " real" + std::to_string(e->realCode);
    } else {
        auto* e = static_cast<ginput_MouseEvent*>(event);
        s += " (" + std::to_string(e->x) + "," + std::to_string(e->y) + ") b" + std::to_string(e->button);
    }
    return s;
}

// The listener itself; udata must be the fixture's Seen.
void record(int type, void* event, void* udata)
{
    auto* seen = static_cast<Seen*>(udata);
    seen->lines.push_back(describe(type, event));
    seen->records.push_back(event);
}

class GInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gevent_init();
        ginput_init();
        // Added after both inits so the listener belongs to this test's fresh ginput state.
        ginput_addCallback(record, &seen);
    }
    void TearDown() override
    {
        // Cleanup runs in the reverse order of init.
        ginput_cleanup();
        gevent_cleanup();
    }

    // Clears the earlier results so the returned lines are only what this one tick delivered;
    // events posted before it are not seen until here.
    std::vector<std::string> deliver()
    {
        seen.lines.clear();
        seen.records.clear();
        gevent_tick();
        return seen.lines;
    }

    Seen seen;
};

using Lines = std::vector<std::string>;

TEST_F(GInputTest, TouchTableGivesLowestFreeIdsAndFullLists)
{
    // Platform ids 100, 200 and 300 are only keys; the layer hands out its own ids starting from
    // 0.
    const ginput_PlatformTouch a{100, 10, 20}, b{200, 30, 40}, c{300, 50, 60};

    ginput_touchesBegan(&a, 1, &a, 1, 1);
    EXPECT_EQ(deliver(), (Lines{"14 id0 (10,20) [0:(10,20)]"}));

    const ginput_PlatformTouch ab[] = {a, b};
    // Arguments are the changed touches and their count, then the full list and its count, then
    // the scale.
    ginput_touchesBegan(&b, 1, ab, 2, 1);
    EXPECT_EQ(deliver(), (Lines{"14 id1 (30,40) [0:(10,20) 1:(30,40)]"}));

    // The ended touch is still listed in its own event; its slot frees after.
    ginput_touchesEnded(&a, 1, ab, 2, 1);
    EXPECT_EQ(deliver(), (Lines{"16 id0 (10,20) [0:(10,20) 1:(30,40)]"}));

    const ginput_PlatformTouch bc[] = {b, c};
    ginput_touchesBegan(&c, 1, bc, 2, 1);
    // c takes id 0, freed when a ended; the list keeps the platform order of bc, not id order.
    EXPECT_EQ(deliver(), (Lines{"14 id0 (50,60) [1:(30,40) 0:(50,60)]"}));

    // Two fingers ending in one call: two events, each listing both.
    ginput_touchesEnded(bc, 2, bc, 2, 1);
    // With both ended, ids 0 and 1 are free again, so the next begin gets 0.
    EXPECT_EQ(deliver(), (Lines{"16 id1 (30,40) [1:(30,40) 0:(50,60)]", "16 id0 (50,60) [1:(30,40) 0:(50,60)]"}));
    ginput_touchesBegan(&c, 1, &c, 1, 1);
    EXPECT_EQ(deliver(), (Lines{"14 id0 (50,60) [0:(50,60)]"}));
    ginput_touchesCancelled(&c, 1, &c, 1, 1);
    EXPECT_EQ(deliver(), (Lines{"17 id0 (50,60) [0:(50,60)]"}));
    // A cancel frees its slot just as an end does.
    ginput_touchesBegan(&b, 1, &b, 1, 1);
    EXPECT_EQ(deliver(), (Lines{"14 id0 (30,40) [0:(30,40)]"}));
}

// Window pixels become game units: a unit of 3 pixels (points on a screen of
// scale 3) divides, a unit of one pixel passes them as they are.
TEST_F(GInputTest, PixelsBecomeUnitsTruncated)
{
    const ginput_PlatformTouch t{7, 7.0f, 23.9f};
    ginput_touchesBegan(&t, 1, &t, 1, 3);
    // Traced: 7 / 3 = 2.33 gives 2 and 23.9 / 3 = 7.97 gives 7, so conversion truncates rather
    // than rounds.
    EXPECT_EQ(deliver(), (Lines{"14 id0 (2,7) [0:(2,7)]"}));
    ginput_touchesMoved(&t, 1, &t, 1, 1);
    // At scale 1, 23.9 still truncates to 23.
    EXPECT_EQ(deliver(), (Lines{"15 id0 (7,23) [0:(7,23)]"}));
    const ginput_PlatformTouch n{7, -1.7f, 1e30f}; // toward zero; out of range clamps
    ginput_touchesMoved(&n, 1, &n, 1, 0); // no unit: 1
    EXPECT_EQ(deliver(), (Lines{"15 id0 (-1,2147483647) [0:(-1,2147483647)]"}));
}

// Mouse events come only from the touch holding id 0.
TEST_F(GInputTest, MouseEventsFromTheFirstFingerInEitherOrder)
{
    const ginput_PlatformTouch a{1, 5, 6}, b{2, 7, 8};
    const ginput_PlatformTouch ab[] = {a, b};

    ginput_touchesBegan(&a, 1, &a, 1, 1); // emulation off: touches only
    EXPECT_EQ(deliver(), (Lines{"14 id0 (5,6) [0:(5,6)]"}));

    ginput_setTouchMouseEmulation(1);
    ginput_touchesBegan(&b, 1, ab, 2, 1); // id 1: no mouse event
    ginput_touchesMoved(ab, 2, ab, 2, 1);
    // By default each emulated mouse event comes before its touch event; b begins with id 1, so
    // its begin has no mouse event.
    EXPECT_EQ(deliver(), (Lines{"14 id1 (7,8) [0:(5,6) 1:(7,8)]", "12 (5,6) b0", "15 id0 (5,6) [0:(5,6) 1:(7,8)]",
                                "15 id1 (7,8) [0:(5,6) 1:(7,8)]"}));

    ginput_setTouchBeforeMouse(1);
    ginput_touchesMoved(&a, 1, ab, 2, 1);
    ginput_touchesCancelled(&a, 1, ab, 2, 1);
    // With touch-before-mouse set, the mouse event follows its touch; the cancel of id 0 yields a
    // mouse event with button 1.
    EXPECT_EQ(deliver(), (Lines{"15 id0 (5,6) [0:(5,6) 1:(7,8)]", "12 (5,6) b0", "17 id0 (5,6) [0:(5,6) 1:(7,8)]",
                                "13 (5,6) b1"}));

    ginput_setTouchBeforeMouse(0);
    ginput_touchesBegan(&a, 1, ab, 2, 1);
    ginput_touchesEnded(&a, 1, ab, 2, 1);
    // a begins again and gets id 0, freed by the cancel, while b keeps 1, so a drives the mouse
    // once more.
    EXPECT_EQ(deliver(), (Lines{"11 (5,6) b1", "14 id0 (5,6) [0:(5,6) 1:(7,8)]", "13 (5,6) b1",
                                "16 id0 (5,6) [0:(5,6) 1:(7,8)]"}));
}

TEST_F(GInputTest, RecordsAreReusedOnlyAfterDeliveryAndASteadyStreamMakesNoNewOnes)
{
    ginput_setTouchMouseEmulation(1);
    const ginput_PlatformTouch a{1, 5, 6};
    ginput_touchesBegan(&a, 1, &a, 1, 1);
    ginput_touchesMoved(&a, 1, &a, 1, 1);
    deliver();
    // Both were queued before any delivery: the first records were still in use.
    ASSERT_EQ(seen.records.size(), 4u); // mouse, touch, mouse, touch
    EXPECT_NE(seen.records[0], seen.records[2]);
    EXPECT_NE(seen.records[1], seen.records[3]);

    std::set<const void*> used(seen.records.begin(), seen.records.end());
    // Each frame queues two moves and delivers both; once warm, the pool supplies the same
    // addresses.
    for (int frame = 0; frame < 50; ++frame) {
        ginput_touchesMoved(&a, 1, &a, 1, 1);
        ginput_touchesMoved(&a, 1, &a, 1, 1);
        deliver();
        ASSERT_EQ(seen.records.size(), 4u);
        used.insert(seen.records.begin(), seen.records.end());
    }
    EXPECT_EQ(used.size(), 4u); // the same two touch and two mouse records, frame after frame

    // Another touch count has a pool of its own.
    const ginput_PlatformTouch b{2, 1, 1};
    const ginput_PlatformTouch ab[] = {a, b};
    // A two-touch event draws from a separate pool, so none of its records match the one-touch
    // ones.
    ginput_touchesBegan(&b, 1, ab, 2, 1);
    deliver();
    ASSERT_EQ(seen.records.size(), 1u);
    EXPECT_EQ(used.count(seen.records[0]), 0u);
}

TEST_F(GInputTest, KeysAreQueuedInOrderInPooledRecords)
{
    // Real codes pass through unchanged; keyCode is printed as its integer value.
    ginput_keyDown(KeyCode::Left, 1073741904);
    ginput_keyDown(KeyCode::None, 1073741882);
    ginput_keyUp(KeyCode::Left, 1073741904);
    EXPECT_EQ(deliver(), (Lines{"18 key37 real1073741904", "18 key0 real1073741882", "19 key37 real1073741904"}));
    std::set<const void*> used(seen.records.begin(), seen.records.end());
    // Three distinct records because all three events were queued before one delivery.
    EXPECT_EQ(used.size(), 3u); // all queued before the first delivery
    for (int frame = 0; frame < 20; ++frame) {
        ginput_keyDown(KeyCode::A, 97);
        ginput_keyUp(KeyCode::A, 97);
        EXPECT_EQ(deliver(), (Lines{"18 key65 real97", "19 key65 real97"}));
        used.insert(seen.records.begin(), seen.records.end());
    }
    // Two events per frame fit in the three records already made.
    EXPECT_EQ(used.size(), 3u); // no new record once warm
}

TEST_F(GInputTest, AccelerometerReadsZeroUntilStartedAndStopsWithItsCount)
{
    // The sensor is a shared singleton that outlives the fixture, so the test restores it:
    // availability false and a final stop.
    MotionAccelerometer& sensor = MotionAccelerometer::shared();
    double x = -1, y = -1, z = -1;
    // Before any start, each component reads zero and overwrites the -1 placed there.
    ginput_getAcceleration(&x, &y, &z);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
    // Nothing feeds it until the host finds a sensor.
    EXPECT_EQ(ginput_isAccelerometerAvailable(), 0);
    sensor.setAvailable(true);
    EXPECT_EQ(ginput_isAccelerometerAvailable(), 1);
    sensor.setAvailable(false);

    ginput_stopAccelerometer(); // no start yet: the count stays 0
    ginput_startAccelerometer();
    EXPECT_TRUE(sensor.hasDelegate());
    EXPECT_DOUBLE_EQ(sensor.updateInterval(), 1.0 / 60);
    sensor.report(0.5, -1, 0.25);
    // A null pointer skips that component.
    ginput_getAcceleration(&x, nullptr, &z);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(z, 0.25);

    ginput_startAccelerometer();
    ginput_stopAccelerometer(); // start, start, stop: still running
    sensor.report(1, 2, 3);
    ginput_getAcceleration(&x, &y, &z);
    EXPECT_EQ(y, 2);

    ginput_stopAccelerometer();
    EXPECT_FALSE(sensor.hasDelegate());
    // While running the sensor was set to 1/60 s; the last stop puts it back to 0.1.
    EXPECT_DOUBLE_EQ(sensor.updateInterval(), 0.1);
    ginput_getAcceleration(&x, &y, &z);
    // Once stopped, readings go back to zero.
    EXPECT_EQ(y, 0);
    ginput_stopAccelerometer();
    ginput_startAccelerometer(); // one start is enough again
    EXPECT_TRUE(sensor.hasDelegate());
    ginput_stopAccelerometer();
}

TEST_F(GInputTest, GyroscopeNeedsTheSensorAndStopsWithItsCount)
{
    MotionManager& motion = MotionManager::shared();
    // The manager is shared too; gyro availability is set false at the end to restore it.
    motion.setGyroAvailable(false);
    EXPECT_EQ(ginput_isGyroscopeAvailable(), 0);
    // While the gyro is unavailable, a start leaves it inactive.
    ginput_startGyroscope();
    EXPECT_FALSE(motion.gyroActive());

    motion.setGyroAvailable(true);
    EXPECT_EQ(ginput_isGyroscopeAvailable(), 1);
    ginput_stopGyroscope(); // count 0 stays 0
    ginput_startGyroscope();
    EXPECT_TRUE(motion.gyroActive());
    double x = -1, y = -1, z = -1;
    ginput_getGyroscopeRotationRate(&x, &y, &z); // no reading yet
    EXPECT_EQ(x, 0);
    motion.reportRotationRate(0.1, 0.2, 0.3);
    ginput_getGyroscopeRotationRate(&x, &y, &z);
    EXPECT_EQ(x, 0.1);
    EXPECT_EQ(z, 0.3);

    ginput_startGyroscope();
    ginput_stopGyroscope();
    // Start, start, stop leaves one start unmatched, so the gyro stays active.
    EXPECT_TRUE(motion.gyroActive());
    ginput_stopGyroscope();
    EXPECT_FALSE(motion.gyroActive());
    ginput_getGyroscopeRotationRate(&x, &y, &z);
    EXPECT_EQ(x, 0);
    motion.setGyroAvailable(false);
}

} // namespace
