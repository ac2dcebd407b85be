/*
 * Tests the location layer by driving the shared LocationService directly with reportLocation,
 * reportHeading and reportError, then flushing the queue with gevent_tick into a listener that
 * formats each event as a line. SetUp resets the service before the inits and TearDown resets it
 * after cleanup, since the singleton outlives every fixture. The cases cover delivery and what
 * stopping each update kind does, the counting of start and stop calls, the mapping of accuracy in
 * metres to a service class, the distance threshold, availability from service state and
 * authorization, and the behaviour after cleanup.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gevent.h"
#include "glocation.h"
#include "location/locationservice.h"

namespace {

// Uses a fixed 160-byte buffer that snprintf truncates rather than overruns; any other type, such
// as the failure event, prints only its number.
std::string describe(int type, void* event)
{
    char text[160];
    if (type == GLOCATION_LOCATION_UPDATE_EVENT) {
        auto* e = static_cast<glocation_LocationUpdateEvent*>(event);
        // The lastKnown and mock flags print as integers.
        std::snprintf(text, sizeof(text), "20 %.2f %.2f %.2f %.2f %d %d", e->latitude, e->longitude, e->altitude,
                      e->time, e->lastKnown, e->mock);
    } else if (type == GLOCATION_HEADING_UPDATE_EVENT) {
        auto* e = static_cast<glocation_HeadingUpdateEvent*>(event);
        std::snprintf(text, sizeof(text), "21 %.1f %.1f", e->magneticHeading, e->trueHeading);
    } else {
        std::snprintf(text, sizeof(text), "%d", type);
    }
    return text;
}

void record(int type, void* event, void* udata)
{
    // udata must be the fixture's Lines.
    static_cast<std::vector<std::string>*>(udata)->push_back(describe(type, event));
}

using Lines = std::vector<std::string>;

class GLocationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset before init so start and authorization counters begin at zero for each test.
        service.reset();
        gevent_init();
        glocation_init();
        glocation_addCallback(record, &seen);
    }
    void TearDown() override
    {
        glocation_cleanup();
        gevent_cleanup();
        service.reset();
    }

    Lines deliver()
    {
        seen.clear();
        gevent_tick();
        return seen;
    }

    // Bound to the singleton when the fixture is built, before SetUp runs.
    LocationService& service = LocationService::shared();
    Lines seen;
};

TEST_F(GLocationTest, FixesHeadingsAndFailuresReachTheListeners)
{
    glocation_startUpdatingLocation();
    glocation_startUpdatingHeading();
    service.reportLocation({37.5, 127.0, 12, 1e9 + 0.25});
    service.reportHeading(90.5, 92);
    service.reportError();
    // Nothing arrives before the queue's tick.
    EXPECT_TRUE(seen.empty());
    // Events of different kinds arrive in the order they were reported.
    EXPECT_EQ(deliver(), (Lines{"20 37.50 127.00 12.00 1000000000.25 0 0", "21 90.5 92.0", "22"}));

    // A failure stops nothing.
    service.reportLocation({1, 2, 3, 4});
    EXPECT_EQ(deliver(), (Lines{"20 1.00 2.00 3.00 4.00 0 0"}));
    EXPECT_TRUE(service.locationActive());
    EXPECT_TRUE(service.headingActive());

    // Heading only: fixes no longer come, headings and failures do.
    glocation_stopUpdatingLocation();
    service.reportLocation({5, 6, 7, 8});
    service.reportHeading(1, 2);
    service.reportError();
    EXPECT_EQ(deliver(), (Lines{"21 1.0 2.0", "22"}));

    // The listener is removed with the same function and data pair it was added with.
    glocation_removeCallback(record, &seen);
    service.reportHeading(3, 4);
    EXPECT_EQ(deliver(), Lines{});
}

TEST_F(GLocationTest, UpdatesRunWhileAnyStartIsUnmatched)
{
    // A stop with no start leaves the count at zero; the later single start still activates the
    // service.
    glocation_stopUpdatingLocation(); // no start yet: nothing
    glocation_startUpdatingLocation();
    glocation_startUpdatingLocation();
    // The second start only raises the count: the service starts once and authorization is asked
    // once.
    EXPECT_EQ(service.locationStarts(), 1);
    EXPECT_EQ(service.authorizationRequests(), 1);
    glocation_stopUpdatingLocation();
    EXPECT_TRUE(service.locationActive());
    glocation_stopUpdatingLocation();
    EXPECT_FALSE(service.locationActive());
    glocation_stopUpdatingLocation();
    glocation_startUpdatingLocation();
    EXPECT_TRUE(service.locationActive());
    // After the count fell to zero, a new start starts the service again and asks again.
    EXPECT_EQ(service.locationStarts(), 2);
    EXPECT_EQ(service.authorizationRequests(), 2);

    glocation_startUpdatingHeading();
    glocation_startUpdatingHeading();
    glocation_stopUpdatingHeading();
    EXPECT_TRUE(service.headingActive());
    glocation_stopUpdatingHeading();
    glocation_stopUpdatingHeading();
    EXPECT_FALSE(service.headingActive());
    EXPECT_EQ(service.headingStarts(), 1);
    EXPECT_EQ(service.authorizationRequests(), 2); // the compass asks for nothing
}

TEST_F(GLocationTest, AccuracyPicksTheServiceClass)
{
    EXPECT_EQ(glocation_getAccuracy(), 0);
    // Bands traced from the table: below 10 m is Best, 10 up to 100 is ten metres, 100 up to 1000
    // is hundred, 1000 up to 3000 is kilometre, 3000 and above is three kilometres, and negatives
    // fall into Best. The getter returns the metres as set, not the class.
    const struct { double metres; LocationAccuracy want; } cases[] = {
        {9.9, LocationAccuracy::Best},
        {10, LocationAccuracy::NearestTenMeters},
        {99.5, LocationAccuracy::NearestTenMeters},
        {100, LocationAccuracy::HundredMeters},
        {999, LocationAccuracy::HundredMeters},
        {1000, LocationAccuracy::Kilometer},
        {2999, LocationAccuracy::Kilometer},
        {3000, LocationAccuracy::ThreeKilometers},
        {1e9, LocationAccuracy::ThreeKilometers},
        {-5, LocationAccuracy::Best},
    };
    for (const auto& c : cases) {
        glocation_setAccuracy(c.metres);
        EXPECT_EQ(service.accuracy(), c.want) << c.metres;
        EXPECT_EQ(glocation_getAccuracy(), c.metres);
    }
}

TEST_F(GLocationTest, ThresholdFiltersFixesByDistance)
{
    EXPECT_EQ(glocation_getThreshold(), LocationManager::kDistanceFilterNone);
    glocation_startUpdatingLocation();
    service.reportLocation({37.5, 127.0, 0, 1});
    service.reportLocation({37.5, 127.0, 0, 2});
    EXPECT_EQ(deliver().size(), 2u);

    glocation_setThreshold(100);
    EXPECT_EQ(glocation_getThreshold(), 100);
    // Distance is measured from the last delivered fix, the t=2 one at 37.5: t=3 (0 m) and t=4
    // (about 56 m) are dropped, t=5 (about 111 m) passes, and t=6 is 56 m from t=5 and dropped.
    service.reportLocation({37.5, 127.0, 0, 3});     // 0 m from the last fix
    service.reportLocation({37.5005, 127.0, 0, 4});  // about 56 m
    service.reportLocation({37.501, 127.0, 0, 5});   // about 111 m: passes
    service.reportLocation({37.5015, 127.0, 0, 6});  // 56 m from that one
    EXPECT_EQ(deliver(), (Lines{"20 37.50 127.00 0.00 5.00 0 0"}));

    // A restart delivers its first fix whatever the distance.
    glocation_stopUpdatingLocation();
    // The restart forgets the last fix, so the next one passes even though it is 0 m from the
    // previous fix.
    glocation_startUpdatingLocation();
    service.reportLocation({37.501, 127.0, 0, 7});
    EXPECT_EQ(deliver().size(), 1u);
}

TEST_F(GLocationTest, AvailabilityFollowsTheServiceAndItsAuthorisation)
{
    // Only disabled services or a Denied status give 0; NotDetermined and Restricted still count
    // as available.
    const struct { bool enabled; LocationAuthorization status; int want; } cases[] = {
        {false, LocationAuthorization::WhenInUse, 0},
        {true, LocationAuthorization::NotDetermined, 1},
        {true, LocationAuthorization::Restricted, 1},
        {true, LocationAuthorization::Denied, 0},
        {true, LocationAuthorization::Always, 1},
        {true, LocationAuthorization::WhenInUse, 1},
    };
    for (const auto& c : cases) {
        service.setServicesEnabled(c.enabled);
        service.setAuthorization(c.status);
        EXPECT_EQ(glocation_isAvailable(), c.want) << c.enabled << " " << static_cast<int>(c.status);
    }
    EXPECT_EQ(glocation_isHeadingAvailable(), 0);
    service.setHeadingAvailable(true);
    EXPECT_EQ(glocation_isHeadingAvailable(), 1);
}

TEST_F(GLocationTest, CleanupDropsQueuedEventsAndStopsListening)
{
    glocation_startUpdatingLocation();
    service.reportLocation({1, 2, 3, 4});
    service.reportError();
    // Cleanup before the tick drops what was queued.
    glocation_cleanup();
    EXPECT_EQ(deliver(), Lines{});
    service.reportLocation({1, 2, 3, 4}); // no manager listens any more
    EXPECT_FALSE(service.locationActive());
    EXPECT_EQ(deliver(), Lines{});

    // Without a manager every entry point is harmless.
    glocation_startUpdatingLocation();
    glocation_setAccuracy(5);
    // With no manager, accuracy reads 0 and adding a listener returns 0.
    EXPECT_EQ(glocation_getAccuracy(), 0);
    EXPECT_EQ(glocation_isAvailable(), 0);
    EXPECT_EQ(glocation_addCallback(record, &seen), 0);
}

} // namespace
