/*
 * Wraps the platform location service behind a C interface, with a single process-wide manager
 * that glocation_init creates and glocation_cleanup deletes. The service reports to the delegate,
 * which copies each fix, heading or failure into a malloc'd record. The manager then queues that
 * record on the event queue under its own gid. When the queue delivers it, callback_s hands it to
 * the listeners in callbacks_. Location and heading updates are started and stopped by separate
 * counters, and every entry point does nothing or returns 0 until the manager exists.
 */
#include "glocation.h"

#include <cstdlib>

#include "location/locationservice.h"

namespace {

class GGGeolocationManager;

// Runs on whichever thread reports; it only queues.
class GGGeolocationDelegate : public LocationDelegate
{
public:
    // The manager is not owned here; it holds this delegate as a member, so the two live and die
    // together.
    explicit GGGeolocationDelegate(GGGeolocationManager* manager) : manager_(manager) {}

    void didUpdateLocation(const LocationFix& fix) override;
    void didUpdateHeading(double magneticHeading, double trueHeading) override;
    void didFail() override;

private:
    GGGeolocationManager* manager_;
};

class GGGeolocationManager
{
public:
    // delegate_ is built with this before the body runs, so it is complete before setDelegate
    // exposes it; gid_ tags every record this manager queues.
    GGGeolocationManager() : delegate_(this)
    {
        locationManager_.setDelegate(&delegate_);
        gid_ = gid_next();
    }

    // Detaching the delegate first stops new records from being queued; removing the queued ones
    // by gid_ keeps callback_s from running on a deleted manager.
    ~GGGeolocationManager()
    {
        locationManager_.setDelegate(nullptr);
        gevent_removeEventsWithGid(gid_);
    }

    static bool isAvailable()
    {
        // Any status other than Denied counts, including one not yet decided.
        return LocationManager::locationServicesEnabled() &&
               LocationManager::authorizationStatus() != LocationAuthorization::Denied;
    }

    static bool isHeadingAvailable() { return LocationManager::headingAvailable(); }

    void setAccuracy(double accuracy)
    {
        accuracy_ = accuracy;
        LocationAccuracy c;
        // The bounds are strict: 5 gives Best, 10 and 50 give NearestTenMeters, and 5000 gives
        // ThreeKilometers, while accuracy_ keeps the raw 50 for glocation_getAccuracy.
        if (accuracy < 10)
            c = LocationAccuracy::Best;
        else if (accuracy < 100)
            c = LocationAccuracy::NearestTenMeters;
        else if (accuracy < 1000)
            c = LocationAccuracy::HundredMeters;
        else if (accuracy < 3000)
            c = LocationAccuracy::Kilometer;
        else
            c = LocationAccuracy::ThreeKilometers;
        locationManager_.setDesiredAccuracy(c);
    }

    void startUpdatingLocation()
    {
        // Only the 0 to 1 step asks for authorization and starts the service; a second client's
        // start just counts.
        if (++locationStartCount_ == 1) {
            locationManager_.requestWhenInUseAuthorization();
            locationManager_.startUpdatingLocation();
        }
    }

    void stopUpdatingLocation()
    {
        // The guard keeps the count from going below zero, so an unmatched stop cannot make a
        // later start miss its 0 to 1 step.
        if (locationStartCount_ < 1)
            return;
        if (--locationStartCount_ == 0)
            locationManager_.stopUpdatingLocation();
    }

    void startUpdatingHeading()
    {
        if (++headingStartCount_ == 1)
            locationManager_.startUpdatingHeading();
    }

    void stopUpdatingHeading()
    {
        if (headingStartCount_ < 1)
            return;
        if (--headingStartCount_ == 0)
            locationManager_.stopUpdatingHeading();
    }

    void enqueue(int type, void* record)
    {
        // A null record, from a failed allocation, is dropped, so listeners never receive a null
        // event.
        if (record)
            gevent_enqueueEvent(gid_, callback_s, type, record, 1, this);
    }

    // udata is the manager that enqueue passed, and the record goes to every registered listener.
    static void callback_s(int type, void* event, void* udata)
    {
        static_cast<GGGeolocationManager*>(udata)->callbacks_.dispatchEvent(type, event);
    }

    LocationManager locationManager_;
    GGGeolocationDelegate delegate_;
    double accuracy_ = 0;
    int locationStartCount_ = 0;
    int headingStartCount_ = 0;
    gevent_CallbackList callbacks_;
    g_id gid_;
};

void GGGeolocationDelegate::didUpdateLocation(const LocationFix& fix)
{
    // lastKnown and mock are always filled with 0 here.
    auto* e = static_cast<glocation_LocationUpdateEvent*>(std::malloc(sizeof(glocation_LocationUpdateEvent)));
    if (e)
        *e = {fix.latitude, fix.longitude, fix.altitude, fix.timestamp, 0, 0};
    manager_->enqueue(GLOCATION_LOCATION_UPDATE_EVENT, e);
}

void GGGeolocationDelegate::didUpdateHeading(double magneticHeading, double trueHeading)
{
    auto* e = static_cast<glocation_HeadingUpdateEvent*>(std::malloc(sizeof(glocation_HeadingUpdateEvent)));
    if (e)
        *e = {magneticHeading, trueHeading};
    manager_->enqueue(GLOCATION_HEADING_UPDATE_EVENT, e);
}

void GGGeolocationDelegate::didFail()
{
    // The record carries no data; it is allocated only so the error reaches enqueue as a non-null
    // event.
    manager_->enqueue(GLOCATION_ERROR_EVENT, std::malloc(sizeof(glocation_ErrorEvent)));
}

GGGeolocationManager* manager = nullptr;

} // namespace

void glocation_init()
{
    // A repeated init keeps the existing manager and its counts.
    if (!manager)
        manager = new GGGeolocationManager;
}

void glocation_cleanup()
{
    // Deleting a null manager does nothing, so a second cleanup is harmless.
    delete manager;
    manager = nullptr;
}

int glocation_isAvailable()
{
    // Returns 0 before init even when the services are on.
    return manager && GGGeolocationManager::isAvailable() ? 1 : 0;
}

int glocation_isHeadingAvailable()
{
    return manager && GGGeolocationManager::isHeadingAvailable() ? 1 : 0;
}

void glocation_setAccuracy(double accuracy)
{
    if (manager)
        manager->setAccuracy(accuracy);
}

double glocation_getAccuracy()
{
    return manager ? manager->accuracy_ : 0;
}

void glocation_setThreshold(double threshold)
{
    if (manager)
        manager->locationManager_.setDistanceFilter(threshold);
}

double glocation_getThreshold()
{
    return manager ? manager->locationManager_.distanceFilter() : 0;
}

void glocation_startUpdatingLocation()
{
    if (manager)
        manager->startUpdatingLocation();
}

void glocation_stopUpdatingLocation()
{
    if (manager)
        manager->stopUpdatingLocation();
}

void glocation_startUpdatingHeading()
{
    if (manager)
        manager->startUpdatingHeading();
}

void glocation_stopUpdatingHeading()
{
    if (manager)
        manager->stopUpdatingHeading();
}

g_id glocation_addCallback(gevent_Callback callback, void* udata)
{
    // Returns 0 before init, as no list exists yet.
    return manager ? manager->callbacks_.addCallback(callback, udata) : 0;
}

void glocation_removeCallback(gevent_Callback callback, void* udata)
{
    if (manager)
        manager->callbacks_.removeCallback(callback, udata);
}
