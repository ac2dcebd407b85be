/*
 * Holds two process-wide singletons that carry motion readings from whoever produces them to
 * whoever consumes them, each guarding its own state with its own mutex. The accelerometer pushes:
 * report() hands each reading straight to the registered callback along with its user pointer. The
 * gyroscope is polled instead: reportRotationRate stores the latest rate only between
 * startGyroUpdates and stopGyroUpdates, and gyroData reads that rate back.
 */
#include "motionsensors.h"

MotionAccelerometer& MotionAccelerometer::shared()
{
    static MotionAccelerometer instance;
    return instance;
}

void MotionAccelerometer::setAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(mutex_);
    available_ = available;
}

bool MotionAccelerometer::available() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return available_;
}

void MotionAccelerometer::setDelegate(Delegate delegate, void* udata)
{
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
    udata_ = udata;
}

bool MotionAccelerometer::hasDelegate() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_ != nullptr;
}

void MotionAccelerometer::setUpdateInterval(double seconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    interval_ = seconds;
}

double MotionAccelerometer::updateInterval() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return interval_;
}

void MotionAccelerometer::report(double x, double y, double z)
{
    Delegate delegate;
    void* udata;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delegate = delegate_;
        udata = udata_;
    }
    // The callback and its data are copied under the lock and called after it is released, so a
    // callback can call setDelegate or any other locked method without deadlocking on the
    // non-recursive mutex.
    if (delegate)
        delegate(udata, x, y, z);
}

MotionManager& MotionManager::shared()
{
    static MotionManager instance;
    return instance;
}

void MotionManager::setGyroAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(mutex_);
    available_ = available;
}

bool MotionManager::gyroAvailable() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return available_;
}

void MotionManager::startGyroUpdates()
{
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = true;
}

void MotionManager::stopGyroUpdates()
{
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = false;
    // Clearing hasData_ makes gyroData return false after a restart until a fresh rate arrives,
    // instead of handing back a rate left over from the previous run.
    hasData_ = false;
}

bool MotionManager::gyroActive() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

bool MotionManager::gyroData(double* x, double* y, double* z) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hasData_)
        return false;
    if (x)
        *x = x_;
    if (y)
        *y = y_;
    if (z)
        *z = z_;
    return true;
}

void MotionManager::reportRotationRate(double x, double y, double z)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_)
        return;
    x_ = x;
    y_ = y;
    z_ = z;
    hasData_ = true;
}
