/*
 * Drives the Geolocation script class against the shared LocationService, which the tests control
 * directly. Reports queued on the service reach script listeners only when a frame runs, which
 * deliver() does. The service is reset before glocation_init and again after glocation_cleanup, so
 * counters, settings and authorization never carry over from one test to the next. The tests cover
 * the event fields and the reuse of the event table, which event kinds pass for each start/stop
 * state, starts counted across objects, class-wide settings, collection of a started object, and
 * listener errors.
 */
#include "bindertestutil.h"

#include "glocation.h"
#include "location/locationservice.h"

namespace {

// Geolocation over the location module, fed through its stand-in service.
class GeolocationBinderTest : public BinderTest
{
protected:
    // The service is reset and enabled before the module initialises and before the script host
    // exists, so every test begins with location services on and nothing started.
    void SetUp() override
    {
        service.reset();
        service.setServicesEnabled(true);
        glocation_init();
        BinderTest::SetUp();
    }
    // Teardown runs in the reverse order: the script host goes first, then the module, and the
    // service is reset last.
    void TearDown() override
    {
        BinderTest::TearDown();
        glocation_cleanup();
        service.reset();
    }

    // Delivers what the service reported, as a frame does.
    void deliver() { ASSERT_EQ(frameAt(1001), ""); }

    // The process-wide service instance. Tests feed reports into it and read its start counts,
    // active flags and accuracy.
    LocationService& service = LocationService::shared();
};

TEST_F(GeolocationBinderTest, FixesReachListenersOnOneReusedTable)
{
    ASSERT_EQ(run(R"(
        g = Geolocation.new()
        seen = {}
        g:addEventListener(Event.LOCATION_UPDATE, function(e)
            seen[#seen + 1] = e
            print(e:getType(), e:getTarget() == g, e.latitude, e.longitude, e.altitude, e.time,
                  e.lastKnown, e.mock)
        end)
        g:startUpdatingLocation()
    )"), "");
    // Both fixes are queued before any frame runs, so the single deliver() hands both to the
    // listener, in order, in one frame.
    service.reportLocation({37.5, 127.0, 12, 1e9 + 0.25});
    service.reportLocation({-33.75, 151.5, -2, 1e9 + 1});
    out_.clear();
    deliver();
    EXPECT_EQ(out_, "locationUpdate\ttrue\t37.5\t127\t12\t1000000000.25\tfalse\tfalse\n"
                    "locationUpdate\ttrue\t-33.75\t151.5\t-2\t1000000001\tfalse\tfalse\n");
    // seen[1] == seen[2] together with latitude -33.75 shows that one event table is reused for
    // every fix and ends up holding the last one.
    EXPECT_EQ(output("print(#seen, seen[1] == seen[2], seen[1].latitude)"), "2\ttrue\t-33.75\n");
}

TEST_F(GeolocationBinderTest, EachKindPassesOnlyWhileItsUpdatesAreOnAndHeard)
{
    ASSERT_EQ(run(R"(
        g = Geolocation.new()
        log = {}
        function heard(e)
            local t = e.type
            if t == "headingUpdate" then t = t .. " " .. e.magneticHeading .. " " .. e.trueHeading end
            log[#log + 1] = t
        end
        function report() local s = table.concat(log, ", ") log = {} print(s) end
        g:addEventListener("headingUpdate", heard)
        g:addEventListener("error", heard)
    )"), "");
    // Queues one location fix, one heading (magnetic 10.5, true 12) and one error, then delivers
    // all three in a single frame.
    auto reportAll = [this] {
        service.reportLocation({1, 2, 3, 4});
        service.reportHeading(10.5, 12);
        service.reportError();
        deliver();
    };

    // Heading on only: headings pass, failures (a location matter) do not.
    ASSERT_EQ(run("g:startUpdatingHeading()"), "");
    reportAll();
    EXPECT_EQ(output("report()"), "headingUpdate 10.5 12\n");

    // Location on without a "locationUpdate" listener: failures only.
    ASSERT_EQ(run("g:stopUpdatingHeading() g:startUpdatingLocation()"), "");
    reportAll();
    EXPECT_EQ(output("report()"), "error\n");

    // g:start() turns on both location and heading. With listeners for all three kinds, all three
    // pass in the order they were reported.
    ASSERT_EQ(run("g:addEventListener(Event.LOCATION_UPDATE, heard) g:start()"), "");
    reportAll();
    EXPECT_EQ(output("report()"), "locationUpdate, headingUpdate 10.5 12, error\n");

    // Updates on, the listeners gone: nothing.
    ASSERT_EQ(run(R"(
        g:removeEventListener(Event.LOCATION_UPDATE, heard)
        g:removeEventListener("headingUpdate", heard)
        g:removeEventListener("error", heard)
    )"), "");
    reportAll();
    EXPECT_EQ(output("report()"), "\n");

    // stop() turns both kinds off at the service, so even the re-added "error" listener hears
    // nothing.
    ASSERT_EQ(run("g:addEventListener('error', heard) g:stop()"), "");
    EXPECT_FALSE(service.locationActive());
    EXPECT_FALSE(service.headingActive());
    reportAll();
    EXPECT_EQ(output("report()"), "\n");
}

// a starts twice and b starts location once, yet the service counts one location start. A single
// a:stop() then turns heading off, so repeated starts by one object are not counted twice.
// Location stays on until b also stops it.
TEST_F(GeolocationBinderTest, ObjectsShareTheServiceByCountedStarts)
{
    ASSERT_EQ(run("a, b = Geolocation.new(), Geolocation.new() a:start() a:start() b:startUpdatingLocation()"), "");
    EXPECT_EQ(service.locationStarts(), 1);
    EXPECT_TRUE(service.headingActive());
    ASSERT_EQ(run("a:stop()"), "");
    EXPECT_TRUE(service.locationActive());
    EXPECT_FALSE(service.headingActive());
    ASSERT_EQ(run("b:stopUpdatingHeading() b:stopUpdatingLocation()"), "");
    EXPECT_FALSE(service.locationActive());
}

// The setters work whether they are called with the class or with nil as self, and the values are
// class-wide: a fresh object reports 250. Calling setAccuracy without self shifts 10 into the self
// slot and leaves argument 2 empty.
TEST_F(GeolocationBinderTest, SettingsAndAvailabilityOnTheClass)
{
    EXPECT_EQ(output(R"(
        print(Geolocation.isAvailable(), Geolocation.isHeadingAvailable())
        Geolocation:setAccuracy(250) Geolocation.setThreshold(nil, 15)
        print(Geolocation.getAccuracy(), Geolocation.new():getAccuracy(), Geolocation:getThreshold())
        print(pcall(Geolocation.setAccuracy, 10))
        print(pcall(Geolocation.setThreshold, Geolocation.new(), "far"))
        print(pcall(Geolocation.start, Sprite.new()))
        print(Event.LOCATION_UPDATE, Event.HEADING_UPDATE)
    )"),
              "true\tfalse\n"
              "250\t250\t15\n"
              "false\ttest:5: bad argument #2 to '?' (number expected, got no value)\n"
              "false\ttest:6: bad argument #2 to '?' (number expected, got string)\n"
              "false\ttest:7: bad argument #1 to '?' (Geolocation expected, got table)\n"
              "locationUpdate\theadingUpdate\n");
    // A script accuracy of 250 reaches the service as HundredMeters.
    EXPECT_EQ(service.accuracy(), LocationAccuracy::HundredMeters);

    // Denied authorization makes isAvailable false even while heading is available. Disabled
    // services make it false as well.
    service.setAuthorization(LocationAuthorization::Denied);
    service.setHeadingAvailable(true);
    EXPECT_EQ(output("print(Geolocation.isAvailable(), Geolocation.isHeadingAvailable())"), "false\ttrue\n");
    service.setAuthorization(LocationAuthorization::WhenInUse);
    service.setServicesEnabled(false);
    EXPECT_EQ(output("print(Geolocation.isAvailable())"), "false\n");
}

// The weak-valued table lets the test see the object go. Collecting a started object stops both
// kinds at the service, and its listener is never called afterwards.
TEST_F(GeolocationBinderTest, DroppedObjectIsCollectedWhileStartedAndStops)
{
    ASSERT_EQ(run(R"(
        watch = setmetatable({}, {__mode = "v"})
        local g = Geolocation.new()
        g:addEventListener(Event.LOCATION_UPDATE, function() print("dropped heard") end)
        g:start()
        watch.g = g
    )"), "");
    collect();
    EXPECT_EQ(output("print(watch.g)"), "nil\n");
    EXPECT_FALSE(service.locationActive());
    EXPECT_FALSE(service.headingActive());
    service.reportLocation({1, 2, 3, 4});
    out_.clear();
    deliver();
    EXPECT_EQ(out_, "");
}

// A listener may collect another object whose callback is still to be
// called in the same delivery.
TEST_F(GeolocationBinderTest, ListenerCollectingAnotherObjectIsSafe)
{
    ASSERT_EQ(run(R"(
        first = Geolocation.new()
        first:addEventListener(Event.LOCATION_UPDATE, function()
            print("first")
            collectgarbage("collect")
        end)
        first:startUpdatingLocation()
        local second = Geolocation.new()
        second:addEventListener(Event.LOCATION_UPDATE, function() print("second") end)
        second:startUpdatingLocation()
    )"), "");
    // Both callbacks are in place after one delivery.
    deliver();
    // The first listener runs a full collection, which frees the local second object before its
    // callback runs, so only "first" prints. Location stays active while first is still started.
    service.reportLocation({1, 2, 3, 4});
    out_.clear();
    deliver();
    EXPECT_EQ(out_, "first\n");
    EXPECT_TRUE(service.locationActive());
    ASSERT_EQ(run("first:stop()"), "");
    EXPECT_FALSE(service.locationActive());
}

TEST_F(GeolocationBinderTest, ListenerErrorReachesTheFrame)
{
    ASSERT_EQ(run(R"(
        g = Geolocation.new()
        g:addEventListener(Event.LOCATION_UPDATE, function(e) error("no fix wanted") end)
        g:startUpdatingLocation()
    )"), "");
    service.reportLocation({1, 2, 3, 4});
    // A listener's error surfaces as the error text of that frame, and the Lua stack is left
    // empty.
    const std::string error = frameAt(1001);
    EXPECT_NE(error.find("no fix wanted"), std::string::npos) << error;
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
