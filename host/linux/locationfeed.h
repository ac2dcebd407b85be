#pragma once

#include <memory>

#include "location/geoclue.h"
#include "location/locationservice.h"

// Where the player's location service gets its fixes: a fixed location given
// on the command line, or else GeoClue when the system offers it. Ticked by
// the shell once a frame, on the main thread.
class LocationFeed
{
public:
    LocationFeed() = default;
    ~LocationFeed();
    LocationFeed(const LocationFeed&) = delete;
    LocationFeed& operator=(const LocationFeed&) = delete;

    // Every start of location updates gets this fix (its time: the moment
    // it is reported).
    void setFixed(const LocationFix& fix);
    // GeoClue, unless a fixed location was set: connected when the game
    // first asks about location (runs that never ask do not load D-Bus).
    void open();
    void tick();
    void close();

private:
    bool fixed_ = false;
    LocationFix fix_{};
    int seenStarts_ = 0;
    std::unique_ptr<GeoClueFeed> geoclue_;
};
