#include "locationservice.h"

#include <algorithm>
#include <cmath>

namespace {

// Great-circle distance in metres on a spherical Earth (haversine), which
// is all a distance filter needs.
double distanceMetres(const LocationFix& a, const LocationFix& b)
{
    constexpr double kEarthRadius = 6371000.0;
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const double dLat = (b.latitude - a.latitude) * kRadians;
    const double dLon = (b.longitude - a.longitude) * kRadians;
    // Haversine term: squared half-chord over the radius. Example: 0.001° of latitude gives dLat ≈
    // 1.745e-5 rad, so the result is about 6371000 × 1.745e-5 ≈ 111 m.
    const double s = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(a.latitude * kRadians) * std::cos(b.latitude * kRadians) * std::sin(dLon / 2) *
                         std::sin(dLon / 2);
    // Rounding can push s slightly past 1 for nearly opposite points, and asin of the square root
    // of that would be NaN, so s is clamped.
    return 2 * kEarthRadius * std::asin(std::sqrt(std::clamp(s, 0.0, 1.0)));
}

} // namespace

LocationManager::LocationManager()
{
    LocationService& service = LocationService::shared();
    std::lock_guard<std::mutex> lock(service.mutex_);
    // The raw pointer stays listed until the destructor erases it; reports dereference it under
    // the same lock, so removal waits for any report in progress.
    service.managers_.push_back(this);
}

LocationManager::~LocationManager()
{
    LocationService& service = LocationService::shared();
    std::lock_guard<std::mutex> lock(service.mutex_);
    std::erase(service.managers_, this);
}

bool LocationManager::locationServicesEnabled()
{
    // Runs the connector first, so a source started by it can set the state this call returns.
    LocationService::shared().connect();
    return LocationService::shared().servicesEnabled();
}

bool LocationManager::headingAvailable()
{
    return LocationService::shared().headingAvailable();
}

LocationAuthorization LocationManager::authorizationStatus()
{
    LocationService::shared().connect();
    return LocationService::shared().authorization();
}

void LocationManager::setDelegate(LocationDelegate* delegate)
{
    std::lock_guard<std::mutex> lock(LocationService::shared().mutex_);
    delegate_ = delegate;
}

void LocationManager::setDesiredAccuracy(LocationAccuracy accuracy)
{
    std::lock_guard<std::mutex> lock(LocationService::shared().mutex_);
    accuracy_ = accuracy;
}

LocationAccuracy LocationManager::desiredAccuracy() const
{
    std::lock_guard<std::mutex> lock(LocationService::shared().mutex_);
    return accuracy_;
}

void LocationManager::setDistanceFilter(double metres)
{
    std::lock_guard<std::mutex> lock(LocationService::shared().mutex_);
    distanceFilter_ = metres;
}

double LocationManager::distanceFilter() const
{
    std::lock_guard<std::mutex> lock(LocationService::shared().mutex_);
    return distanceFilter_;
}

void LocationManager::requestWhenInUseAuthorization()
{
    LocationService& service = LocationService::shared();
    std::lock_guard<std::mutex> lock(service.mutex_);
    ++service.authorizationRequests_;
}

void LocationManager::startUpdatingLocation()
{
    LocationService& service = LocationService::shared();
    // Runs before taking the lock: connect() locks the mutex itself, and the connector may call
    // setters that lock it too, which a non-recursive std::mutex would deadlock on.
    service.connect();
    std::lock_guard<std::mutex> lock(service.mutex_);
    // A repeated start neither counts again nor forgets the last fix.
    if (updatingLocation_)
        return;
    updatingLocation_ = true;
    // Cleared so the first fix after a start always passes the distance filter.
    hasLastFix_ = false;
    ++service.locationStarts_;
}

void LocationManager::stopUpdatingLocation()
{
    std::lock_guard<std::mutex> lock(LocationService::shared().mutex_);
    // Leaves the last fix in place; only the next start clears it.
    updatingLocation_ = false;
}

void LocationManager::startUpdatingHeading()
{
    LocationService& service = LocationService::shared();
    std::lock_guard<std::mutex> lock(service.mutex_);
    if (updatingHeading_)
        return;
    updatingHeading_ = true;
    ++service.headingStarts_;
}

void LocationManager::stopUpdatingHeading()
{
    std::lock_guard<std::mutex> lock(LocationService::shared().mutex_);
    updatingHeading_ = false;
}

LocationService& LocationService::shared()
{
    // Function-local static: built on first use, with initialisation the language makes
    // thread-safe.
    static LocationService instance;
    return instance;
}

void LocationService::setServicesEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = enabled;
}

bool LocationService::servicesEnabled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

void LocationService::setAuthorization(LocationAuthorization status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    authorization_ = status;
}

LocationAuthorization LocationService::authorization() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return authorization_;
}

void LocationService::setHeadingAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(mutex_);
    headingAvailable_ = available;
}

bool LocationService::headingAvailable() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return headingAvailable_;
}

bool LocationService::locationActive() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(managers_.begin(), managers_.end(), [](const LocationManager* m) { return m->updatingLocation_; });
}

bool LocationService::headingActive() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(managers_.begin(), managers_.end(), [](const LocationManager* m) { return m->updatingHeading_; });
}

int LocationService::locationStarts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return locationStarts_;
}

int LocationService::headingStarts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return headingStarts_;
}

int LocationService::authorizationRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return authorizationRequests_;
}

LocationAccuracy LocationService::accuracy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (managers_.empty())
        return LocationAccuracy::Best;
    // The enum lists finest first, so starting at the coarsest value and taking std::min picks the
    // finest. Example: Kilometer and HundredMeters give HundredMeters.
    LocationAccuracy finest = LocationAccuracy::ThreeKilometers;
    for (const LocationManager* m : managers_)
        finest = std::min(finest, m->accuracy_);
    return finest;
}

// Delegates are called with the mutex held, so a manager cannot go away
// in the middle of a report; they must not call back into the service.
void LocationService::reportLocation(const LocationFix& fix)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (LocationManager* m : managers_) {
        if (!m->updatingLocation_ || !m->delegate_)
            continue;
        // A NaN filter or distance lets the fix through.
        if (m->hasLastFix_ && m->distanceFilter_ > 0 && distanceMetres(m->lastFix_, fix) < m->distanceFilter_)
            continue;
        // The last fix moves only on delivery, so the filter measures from the last delivered fix.
        // With a 100 m filter and 60 m steps, every second fix is delivered. kDistanceFilterNone
        // (−1) fails the > 0 test and lets all through.
        m->lastFix_ = fix;
        m->hasLastFix_ = true;
        m->delegate_->didUpdateLocation(fix);
    }
}

void LocationService::reportHeading(double magneticHeading, double trueHeading)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (LocationManager* m : managers_)
        if (m->updatingHeading_ && m->delegate_)
            m->delegate_->didUpdateHeading(magneticHeading, trueHeading);
}

void LocationService::reportError()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (LocationManager* m : managers_)
        if ((m->updatingLocation_ || m->updatingHeading_) && m->delegate_)
            m->delegate_->didFail();
}

void LocationService::setConnector(std::function<void()> connect)
{
    std::lock_guard<std::mutex> lock(mutex_);
    connector_ = std::move(connect);
}

void LocationService::connect()
{
    std::function<void()> connect;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping takes the connector out under the lock, so only the first caller gets it and it
        // runs once. It is then called without the lock, so it may use the service's setters.
        connect.swap(connector_);
    }
    if (connect)
        connect();
}

void LocationService::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Leaves the managers and any connector not yet run untouched.
    enabled_ = false;
    authorization_ = LocationAuthorization::NotDetermined;
    headingAvailable_ = false;
    locationStarts_ = 0;
    headingStarts_ = 0;
    authorizationRequests_ = 0;
}
