// SDL's sensor events reach the scripts' Accelerometer and Gyroscope.

#include "sdlsensors.h"

#include <SDL2/SDL.h>

#include "luabinding/bindertestutil.h"
#include "motion/motionsensors.h"

namespace {

SDL_Event controllerSensor(SDL_SensorType type, float x, float y, float z)
{
    SDL_Event e{};
    e.type = SDL_CONTROLLERSENSORUPDATE;
    e.csensor.sensor = type;
    e.csensor.data[0] = x;
    e.csensor.data[1] = y;
    e.csensor.data[2] = z;
    return e;
}

using SdlSensorsTest = BinderTest;

} // namespace

// A controller's readings, as SDL delivers them: acceleration in m/s² with
// gravity pointing up becomes g the device's way; rotation rates pass.
TEST_F(SdlSensorsTest, ControllerReadingsReachTheScripts)
{
    MotionManager::shared().setGyroAvailable(true);
    SdlSensors sensors;
    ASSERT_EQ(run("acc = Accelerometer.new() gyro = Gyroscope.new() acc:start() gyro:start()"), "");
    EXPECT_TRUE(sensors.handle(controllerSensor(SDL_SENSOR_ACCEL, 0, SDL_STANDARD_GRAVITY, -SDL_STANDARD_GRAVITY / 2)));
    EXPECT_TRUE(sensors.handle(controllerSensor(SDL_SENSOR_GYRO, 0.5f, -1.25f, 2)));
    EXPECT_EQ(output("print(acc:getAcceleration()) print(gyro:getRotationRate())"), "0\t-1\t0.5\n0.5\t-1.25\t2\n");

    // Not a sensor's event: left to the window's mapper.
    SDL_Event other{};
    other.type = SDL_MOUSEMOTION;
    EXPECT_FALSE(sensors.handle(other));
    ASSERT_EQ(run("acc:stop() gyro:stop()"), "");
    MotionManager::shared().setGyroAvailable(false);
}
