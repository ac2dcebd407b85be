/*
 * Opens SDL's sensor and game-controller parts, keeps the accelerometers and gyroscopes it could
 * open in two maps keyed by SDL instance id, and passes their readings to the shared motion
 * objects. Controllers only join after open(), since added events are ignored until then. Every
 * change to either map goes through updateAvailable, which recomputes availability from all
 * devices held. close() releases everything and marks both kinds unavailable.
 */
#include "sdlsensors.h"

#include "sdlapi.h"

#include "motion/motionsensors.h"

namespace {

void report(SDL_SensorType type, const float* data)
{
    // 0 - v rather than -v: no negative zero for a level axis.
    const auto g = [](float v) { return 0.0 - static_cast<double>(v) / SDL_STANDARD_GRAVITY; };
    if (type == SDL_SENSOR_ACCEL)
        MotionAccelerometer::shared().report(g(data[0]), g(data[1]), g(data[2]));
    else if (type == SDL_SENSOR_GYRO)
        MotionManager::shared().reportRotationRate(data[0], data[1], data[2]);
}

} // namespace

void SdlSensors::open()
{
    // A second open, a library that fails to load or a failed init all return with open_ still
    // false, so handle ignores controllers and close skips QuitSubSystem.
    if (open_ || !sdlapi_load(nullptr) || sdlapi().InitSubSystem(SDL_INIT_SENSOR | SDL_INIT_GAMECONTROLLER) != 0)
        return;
    open_ = true;
    for (int i = 0; i < sdlapi().NumSensors(); ++i) {
        const SDL_SensorType type = sdlapi().SensorGetDeviceType(i);
        // Sensors of any other type are never opened.
        if (type != SDL_SENSOR_ACCEL && type != SDL_SENSOR_GYRO)
            continue;
        // A sensor that fails to open is skipped without error.
        if (SDL_Sensor* sensor = sdlapi().SensorOpen(i))
            sensors_[sdlapi().SensorGetInstanceID(sensor)] = sensor;
    }
    // Controllers present at the start come as "added" events too.
    updateAvailable();
}

void SdlSensors::close()
{
    for (auto& [id, sensor] : sensors_)
        sdlapi().SensorClose(sensor);
    sensors_.clear();
    for (auto& [id, controller] : controllers_)
        sdlapi().GameControllerClose(controller);
    controllers_.clear();
    if (open_) {
        sdlapi().QuitSubSystem(SDL_INIT_SENSOR | SDL_INIT_GAMECONTROLLER);
        open_ = false;
        MotionAccelerometer::shared().setAvailable(false);
        MotionManager::shared().setGyroAvailable(false);
    }
}

void SdlSensors::addController(int deviceIndex)
{
    const int id = sdlapi().JoystickGetDeviceInstanceID(deviceIndex);
    // A negative id means the index is not valid. The count check keeps a controller from being
    // opened twice when it is both found at start and announced.
    if (id < 0 || controllers_.count(id))
        return;
    SDL_GameController* controller = sdlapi().GameControllerOpen(deviceIndex);
    if (!controller)
        return;
    bool motion = false;
    for (SDL_SensorType type : {SDL_SENSOR_ACCEL, SDL_SENSOR_GYRO}) {
        if (sdlapi().GameControllerHasSensor(controller, type) &&
            sdlapi().GameControllerSetSensorEnabled(controller, type, SDL_TRUE) == 0)
            motion = true;
    }
    // Controllers with no sensor that could be enabled are closed at once, so controllers_ holds
    // only motion sources.
    if (!motion) {
        sdlapi().GameControllerClose(controller);
        return;
    }
    controllers_[id] = controller;
    updateAvailable();
}

void SdlSensors::updateAvailable()
{
    bool accel = false;
    bool gyro = false;
    for (auto& [id, sensor] : sensors_) {
        // Each kind is available if any one device provides it.
        accel = accel || sdlapi().SensorGetType(sensor) == SDL_SENSOR_ACCEL;
        gyro = gyro || sdlapi().SensorGetType(sensor) == SDL_SENSOR_GYRO;
    }
    for (auto& [id, controller] : controllers_) {
        accel = accel || sdlapi().GameControllerIsSensorEnabled(controller, SDL_SENSOR_ACCEL);
        gyro = gyro || sdlapi().GameControllerIsSensorEnabled(controller, SDL_SENSOR_GYRO);
    }
    MotionAccelerometer::shared().setAvailable(accel);
    MotionManager::shared().setGyroAvailable(gyro);
}

bool SdlSensors::handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_SENSORUPDATE: {
        const auto it = sensors_.find(event.sensor.which);
        if (it != sensors_.end())
            report(sdlapi().SensorGetType(it->second), event.sensor.data);
        // Updates from sensors not in the map are still consumed.
        return true;
    }
    case SDL_CONTROLLERSENSORUPDATE:
        report(static_cast<SDL_SensorType>(event.csensor.sensor), event.csensor.data);
        return true;
    case SDL_CONTROLLERDEVICEADDED:
        // Before open() the event is consumed but nothing is opened.
        if (open_)
            addController(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
        // For a removal SDL gives the instance id, which is the key addController stored.
        const auto it = controllers_.find(event.cdevice.which);
        if (it != controllers_.end()) {
            sdlapi().GameControllerClose(it->second);
            controllers_.erase(it);
            updateAvailable();
        }
        return true;
    }
    default:
        return false;
    }
}
