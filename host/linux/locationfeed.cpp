/*
 * Feeds the shared LocationService either a fixed location or a GeoClue feed. The fixed fix is
 * reported again, newly timestamped, whenever tick sees a new start of location updates while
 * location is active. The GeoClue feed is made only when the service calls the connector that open
 * installs. That connector captures this, so close (also called by the destructor) clears it
 * before the feed goes.
 */
#include "locationfeed.h"

#include <chrono>

void LocationFeed::setFixed(const LocationFix& fix)
{
    fixed_ = true;
    fix_ = fix;
    LocationService& service = LocationService::shared();
    service.setServicesEnabled(true);
    service.setAuthorization(LocationAuthorization::Always);
    // Counting from the present number of starts means only starts after this call are answered
    // with the fix.
    seenStarts_ = service.locationStarts();
}

LocationFeed::~LocationFeed()
{
    close();
}

void LocationFeed::open()
{
    if (fixed_ || geoclue_)
        return;
    LocationService::shared().setConnector([this] {
        auto geoclue = std::make_unique<GeoClueFeed>("velmora-player");
        if (geoclue->open())
            geoclue_ = std::move(geoclue);
    });
}

void LocationFeed::tick()
{
    if (geoclue_)
        geoclue_->tick();
    if (!fixed_)
        return;
    LocationService& service = LocationService::shared();
    const int starts = service.locationStarts();
    if (starts == seenStarts_)
        return;
    seenStarts_ = starts;
    if (!service.locationActive())
        return;
    LocationFix fix = fix_;
    fix.timestamp = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    service.reportLocation(fix);
}

void LocationFeed::close()
{
    LocationService::shared().setConnector(nullptr);
    geoclue_.reset();
}
