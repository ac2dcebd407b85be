#pragma once

#include <functional>
#include <mutex>
#include <vector>

// Stand-in for the device's location service. A desktop has no GPS and no
// compass, so whoever has fixes, headings or failures (a test, or a host
// with a source) reports them to LocationService; every LocationManager
// that is updating passes them to its delegate on the reporting thread.

enum class LocationAuthorization
{
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Always = 3,
    WhenInUse = 4,
};

// Finest first.
enum class LocationAccuracy
{
    Best,
    NearestTenMeters,
    HundredMeters,
    Kilometer,
    ThreeKilometers,
};

struct LocationFix
{
    double latitude;  // degrees
    double longitude; // degrees
    double altitude;  // metres
    double timestamp; // seconds since 1970-01-01
};

class LocationDelegate
{
public:
    virtual void didUpdateLocation(const LocationFix& fix) = 0;
    virtual void didUpdateHeading(double magneticHeading, double trueHeading) = 0;
    virtual void didFail() = 0;

protected:
    ~LocationDelegate() = default;
};

// One client of the service, as an application holds it.
class LocationManager
{
public:
    // The distance filter that lets every fix through.
    static constexpr double kDistanceFilterNone = -1;

    LocationManager();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    static bool locationServicesEnabled();
    static bool headingAvailable();
    static LocationAuthorization authorizationStatus();

    // Not owned; null stops the deliveries.
    void setDelegate(LocationDelegate* delegate);

    // Best until set.
    void setDesiredAccuracy(LocationAccuracy accuracy);
    LocationAccuracy desiredAccuracy() const;
    // Minimum movement in metres between two delivered fixes; none until set.
    void setDistanceFilter(double metres);
    double distanceFilter() const;

    // There is no user to ask here: the request is only counted, and the
    // status stays what the service was given.
    void requestWhenInUseAuthorization();

    // Idempotent, as on the device.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    void startUpdatingHeading();
    void stopUpdatingHeading();

private:
    friend class LocationService;

    // Guarded by the service's mutex.
    LocationDelegate* delegate_ = nullptr;
    LocationAccuracy accuracy_ = LocationAccuracy::Best;
    double distanceFilter_ = kDistanceFilterNone;
    bool updatingLocation_ = false;
    bool updatingHeading_ = false;
    bool hasLastFix_ = false;
    LocationFix lastFix_{};
};

// The device side: state that the feeder sets and the managers read, and
// the reports. Safe from any thread.
class LocationService
{
public:
    static LocationService& shared();

    // Off, not determined and no compass until told otherwise.
    void setServicesEnabled(bool enabled);
    bool servicesEnabled() const;
    void setAuthorization(LocationAuthorization status);
    LocationAuthorization authorization() const;
    void setHeadingAvailable(bool available);
    bool headingAvailable() const;

    // What the managers asked for, for hosts and tests to watch.
    bool locationActive() const; // some manager is updating its location
    bool headingActive() const;
    int locationStarts() const;  // starts of location updates since the last reset
    int headingStarts() const;
    int authorizationRequests() const;
    // The finest accuracy any manager wishes (Best when there is none).
    LocationAccuracy accuracy() const;

    // A fix reaches the managers updating their location whose distance
    // filter it passes; a heading those updating their heading; a failure
    // both.
    void reportLocation(const LocationFix& fix);
    void reportHeading(double magneticHeading, double trueHeading);
    void reportError();

    // Back to the state above, counts cleared; managers stay registered.
    void reset();

    // A source that costs something to start (a bus and its library) starts
    // only for a game that uses location: connect runs once, before the
    // answer to a manager's first question about the service or its first
    // start of updates, on that thread and without the service's lock. Null
    // drops one that has not run.
    void setConnector(std::function<void()> connect);

private:
    friend class LocationManager;

    void connect();

    mutable std::mutex mutex_;
    std::vector<LocationManager*> managers_;
    bool enabled_ = false;
    LocationAuthorization authorization_ = LocationAuthorization::NotDetermined;
    bool headingAvailable_ = false;
    int locationStarts_ = 0;
    int headingStarts_ = 0;
    int authorizationRequests_ = 0;
    std::function<void()> connector_;
};
