/*
 * Tests the Lua Accelerometer and Gyroscope bindings, which sit over process-wide sensor
 * singletons. Each Lua object contributes at most one start. Readings are the latest reported and
 * are shared by every object. Availability is a class-level query, and a started object that is
 * garbage-collected releases its start. The fixture marks both sensors available around the Lua
 * host's lifetime, and the sensors table lets each test run the same steps on both classes.
 */
#include "bindertestutil.h"

#include "motion/motionsensors.h"

namespace {

// Accelerometer and Gyroscope over the input module's stand-in sensors.
class MotionSensorBinderTest : public BinderTest
{
protected:
    // Availability is set before the base SetUp and cleared only after the base TearDown, so it
    // holds for the host's whole life.
    void SetUp() override
    {
        MotionAccelerometer::shared().setAvailable(true);
        MotionManager::shared().setGyroAvailable(true);
        BinderTest::SetUp();
    }
    void TearDown() override
    {
        BinderTest::TearDown();
        MotionAccelerometer::shared().setAvailable(false);
        MotionManager::shared().setGyroAvailable(false);
    }

    // Holds, for one sensor: its Lua global name and the name of its reading getter. It also holds
    // a probe that tells whether the native sensor is active (a delegate for the accelerometer,
    // gyroActive for the gyroscope) and a hook that pushes a reading in as the platform would.
    struct Sensor
    {
        const char* name;
        const char* read;
        bool (*running)();
        void (*report)(double x, double y, double z);
    };

    static const Sensor sensors[2];
};

const MotionSensorBinderTest::Sensor MotionSensorBinderTest::sensors[2] = {
    {"Accelerometer", "getAcceleration", [] { return MotionAccelerometer::shared().hasDelegate(); },
     [](double x, double y, double z) { MotionAccelerometer::shared().report(x, y, z); }},
    {"Gyroscope", "getRotationRate", [] { return MotionManager::shared().gyroActive(); },
     [](double x, double y, double z) { MotionManager::shared().reportRotationRate(x, y, z); }},
};

// Trace: a starts twice and stops once, and the sensor is off, so starts do not stack per object.
// Stopping an already stopped a does nothing. With a and b both started, stopping a leaves the
// sensor running for b. Stopping b twice turns it off and does not underflow.
TEST_F(MotionSensorBinderTest, EachObjectStartsItsSensorOnce)
{
    for (const Sensor& s : sensors) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(run(std::string("C = ") + s.name + " a, b = C.new(), C.new()"), "");
        EXPECT_FALSE(s.running());
        // A second start of one object adds nothing: one stop gives it back.
        ASSERT_EQ(run("a:start() a:start()"), "");
        EXPECT_TRUE(s.running());
        ASSERT_EQ(run("a:stop()"), "");
        EXPECT_FALSE(s.running());
        ASSERT_EQ(run("a:stop() a:start() b:start() a:stop()"), "");
        EXPECT_TRUE(s.running());
        ASSERT_EQ(run("b:stop() b:stop()"), "");
        EXPECT_FALSE(s.running());
    }
}

// Before any report, the getter returns zeros. After two reports, only the second is visible, to
// this object and also to a fresh unstarted one.
TEST_F(MotionSensorBinderTest, PolledValuesAreTheLatestReading)
{
    for (const Sensor& s : sensors) {
        SCOPED_TRACE(s.name);
        const std::string read = std::string("print(o:") + s.read + "())";
        ASSERT_EQ(run(std::string("o = ") + s.name + ".new()"), "");
        EXPECT_EQ(output(read), "0\t0\t0\n");
        ASSERT_EQ(run("o:start()"), "");
        s.report(0.25, -0.5, 0.75);
        s.report(0.5, -1, 1.5);
        EXPECT_EQ(output(read), "0.5\t-1\t1.5\n");
        // Another object reads the same sensor without starting it.
        EXPECT_EQ(output(std::string("print(") + s.name + ".new():" + s.read + "())"), "0.5\t-1\t1.5\n");
        ASSERT_EQ(run("o:stop()"), "");
    }
}

// isAvailable works on the class and on an instance and follows the native flags at call time.
// Passing an object of the other sensor class, or nothing, is rejected with the function named
// '?'.
TEST_F(MotionSensorBinderTest, AvailabilityOnTheClassAndArgumentChecks)
{
    EXPECT_EQ(output("print(Accelerometer.isAvailable(), Gyroscope.isAvailable(), Gyroscope.new():isAvailable())"),
              "true\ttrue\ttrue\n");
    MotionAccelerometer::shared().setAvailable(false);
    MotionManager::shared().setGyroAvailable(false);
    EXPECT_EQ(output("print(Accelerometer.isAvailable(), Gyroscope.isAvailable())"), "false\tfalse\n");

    EXPECT_EQ(output(R"(
        print(pcall(Accelerometer.getAcceleration, Gyroscope.new()))
        print(pcall(Gyroscope.start, Accelerometer.new()))
        print(pcall(Accelerometer.stop))
    )"),
              "false\ttest:2: bad argument #1 to '?' (Accelerometer expected, got table)\n"
              "false\ttest:3: bad argument #1 to '?' (Gyroscope expected, got table)\n"
              "false\ttest:4: bad argument #1 to '?' (Accelerometer expected, got no value)\n");
}

// The weak-valued table lets the test see that o was collected. The sensor keeps running while
// kept's start is live, and it turns off only once kept is also collected.
TEST_F(MotionSensorBinderTest, DroppedStartedObjectGivesItsStartBack)
{
    for (const Sensor& s : sensors) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(run(std::string("watch = setmetatable({}, {__mode = 'v'}) watch.o = ") + s.name +
                      ".new() watch.o:start() kept = " + s.name + ".new() kept:start()"),
                  "");
        collect();
        EXPECT_EQ(output("print(watch.o)"), "nil\n");
        EXPECT_TRUE(s.running());
        ASSERT_EQ(run("kept = nil"), "");
        collect();
        EXPECT_FALSE(s.running());
    }
}

} // namespace
