/*
 * Binds ginput's accelerometer calls into one MotionSensor and registers it as a Lua class whose
 * reading method is getAcceleration.
 */
#include "accelerometerbinder.h"

#include "ginput.h"
#include "motionsensorbinder.h"

namespace {

constexpr MotionSensor kAccelerometer = {
    "Accelerometer", ginput_isAccelerometerAvailable, ginput_startAccelerometer, ginput_stopAccelerometer,
    ginput_getAcceleration,
};

} // namespace

AccelerometerBinder::AccelerometerBinder(lua_State* L)
{
    MotionSensorBinder<kAccelerometer>::createClass(L, "getAcceleration");
}
