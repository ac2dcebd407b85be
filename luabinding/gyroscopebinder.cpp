/*
 * Registers the Lua class Gyroscope through the shared motion-sensor binder, with getRotationRate
 * as its reading method.
 */
#include "gyroscopebinder.h"

#include "ginput.h"
#include "motionsensorbinder.h"

namespace {

constexpr MotionSensor kGyroscope = {
    "Gyroscope", ginput_isGyroscopeAvailable, ginput_startGyroscope, ginput_stopGyroscope,
    ginput_getGyroscopeRotationRate,
};

} // namespace

GyroscopeBinder::GyroscopeBinder(lua_State* L)
{
    MotionSensorBinder<kGyroscope>::createClass(L, "getRotationRate");
}
