#pragma once

#include <mutex>

// Stand-ins for the device's accelerometer and gyroscope. A desktop seldom
// has either, so whoever has readings (the window host from SDL's sensors,
// or a test) reports them here; the input module starts, stops and reads.
// Units are passed through unchanged (g for acceleration, rad/s for rates).

class MotionAccelerometer
{
public:
    typedef void (*Delegate)(void* udata, double x, double y, double z);

    static MotionAccelerometer& shared();

    // Whether something feeds readings; off until the host or a test says so.
    void setAvailable(bool available);
    bool available() const;

    // Readings reach the delegate only while one is set.
    void setDelegate(Delegate delegate, void* udata);
    bool hasDelegate() const;
    void setUpdateInterval(double seconds);
    double updateInterval() const;

    void report(double x, double y, double z);

private:
    mutable std::mutex mutex_;
    bool available_ = false;
    Delegate delegate_ = nullptr;
    void* udata_ = nullptr;
    double interval_ = 0.1;
};

class MotionManager
{
public:
    static MotionManager& shared();

    // Whether a gyroscope exists; off until the host or a test says so.
    void setGyroAvailable(bool available);
    bool gyroAvailable() const;

    void startGyroUpdates();
    void stopGyroUpdates();
    bool gyroActive() const;

    // The latest rotation rate since updates started; false before the
    // first one. Each out-parameter may be null.
    bool gyroData(double* x, double* y, double* z) const;

    // Ignored while updates are off.
    void reportRotationRate(double x, double y, double z);

private:
    mutable std::mutex mutex_;
    bool available_ = false;
    bool active_ = false;
    bool hasData_ = false;
    double x_ = 0, y_ = 0, z_ = 0;
};
