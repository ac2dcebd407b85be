#pragma once

#include <map>

union SDL_Event;
struct _SDL_GameController;
struct _SDL_Sensor;

// Feeds the stand-in accelerometer and gyroscope (platform/motion) from what
// SDL finds: the machine's own sensors and the motion sensors of game
// controllers, which come and go while the window runs. Acceleration goes in
// g, the device's way (SDL gives m/s² with the opposite sign); rotation
// rates in rad/s as they are. Main thread, with SDL's events.
class SdlSensors
{
public:
    SdlSensors() = default;
    ~SdlSensors() { close(); }
    SdlSensors(const SdlSensors&) = delete;
    SdlSensors& operator=(const SdlSensors&) = delete;

    // Starts SDL's sensor and game-controller parts and opens what is there.
    void open();
    void close();

    // Sensor readings and controllers coming and going; false for any
    // other event.
    bool handle(const SDL_Event& event);

private:
    void addController(int deviceIndex);
    void updateAvailable();

    bool open_ = false;
    std::map<int, _SDL_Sensor*> sensors_;             // by instance id
    std::map<int, _SDL_GameController*> controllers_; // by joystick instance id
};
