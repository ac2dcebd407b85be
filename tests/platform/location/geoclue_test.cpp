// The GeoClue feed against a stand-in GeoClue service on a private bus of
// its own (a dbus-daemon the test starts), which it reaches as the system bus.

#include "location/geoclue.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "location/locationservice.h"

// The process environment, passed to posix_spawnp so the dbus-daemon inherits it.
extern char** environ;

namespace {

constexpr const char* kClientPath = "/org/freedesktop/GeoClue2/Client/1";
// The location object named in LocationUpdated. GetAll is answered only on this path.
constexpr const char* kLocationPath = "/org/freedesktop/GeoClue2/Location/7";

// A dbus-daemon on a socket in a temporary folder, gone with the object.
class PrivateBus
{
public:
    // Starts a daemon whose socket lives in a fresh temporary folder, so each fixture gets its own
    // bus. If mkdtemp fails, dir_ is empty and running() reports false.
    PrivateBus()
    {
        char folder[] = "/tmp/velmora-bus-XXXXXX";
        dir_ = mkdtemp(folder) ? folder : "";
        address_ = "unix:path=" + dir_ + "/bus";
        const std::string listen = "--address=" + address_;
        // --nofork keeps the spawned pid as the daemon itself, so the destructor's kill and
        // waitpid reach the right process. The listen address replaces the session configuration's
        // own address.
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(), nullptr};
        // Its own notices (a file limit it may not raise) are not the test's.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stderr goes to /dev/null.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Polls up to 500 × 10 ms = 5 s for the socket file, because the daemon creates it some
        // time after the spawn returns.
        for (int i = 0; i < 500 && pid_ > 0 && !std::filesystem::exists(dir_ + "/bus"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Stops and reaps the daemon before removing its folder, so the socket is not removed while
    // the daemon still serves it.
    ~PrivateBus()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove_all(dir_);
    }
    // Requires both a live spawn and the socket file, so a daemon that started but never listened
    // counts as not running.
    bool running() const { return pid_ > 0 && std::filesystem::exists(dir_ + "/bus"); }
    const std::string& address() const { return address_; }
    const std::string& folder() const { return dir_; }

private:
    pid_t pid_ = -1;
    std::string dir_;
    std::string address_;
};

// GeoClue as the feed meets it: a manager handing out one client, the
// client's properties, Start (or its refusal) and Stop, and one location.
class StandInGeoClue
{
public:
    // Joins the bus on a private connection and takes the GeoClue well-known name. The filter and
    // the dispatch thread are installed only if the name was obtained, which serving() reports.
    explicit StandInGeoClue(const std::string& address)
    {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (connection_ && dbus_bus_register(connection_, &error) &&
            dbus_bus_request_name(connection_, "org.freedesktop.GeoClue2", 0, &error) ==
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            dbus_connection_add_filter(connection_, handle_s, this, nullptr);
            // Dispatches with a 10 ms timeout, so the loop checks stopping_ at least that often
            // and the destructor's join does not hang.
            thread_ = std::thread([this] {
                while (!stopping_ && dbus_connection_read_write_dispatch(connection_, 10)) {
                }
            });
        }
        dbus_error_free(&error);
    }
    // Stops the dispatch thread before closing, so the connection is never closed while that
    // thread is using it. A private connection is closed before its last unref.
    ~StandInGeoClue()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    bool serving() const { return thread_.joinable(); }

    // When set, Start is answered with an access-denied error and no location signal follows.
    std::atomic<bool> deny{false};
    // How GetAll on the location is answered.
    enum Answer { Fix, Silent, Error };
    std::atomic<Answer> locationAnswer{Fix};
    // Returns a copy under the lock, because the dispatch thread appends to calls_ while the test
    // reads.
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    // The libdbus filter callback, which forwards to the StandInGeoClue passed as user data at
    // registration.
    static DBusHandlerResult handle_s(DBusConnection*, DBusMessage* m, void* self)
    {
        return static_cast<StandInGeoClue*>(self)->handle(m);
    }

    void note(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

    // Sends the message and drops this side's reference, so every message built in handle must go
    // through here exactly once.
    void reply(DBusMessage* answer)
    {
        dbus_connection_send(connection_, answer, nullptr);
        dbus_message_unref(answer);
    }

    // Handles only method calls and lets everything else, such as replies to its own bus
    // registration, reach other handlers. Calls it does not recognise are left unhandled in the
    // same way.
    DBusHandlerResult handle(DBusMessage* m)
    {
        if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        const std::string member = dbus_message_get_member(m);
        // Always hands out the same client path, however many clients are asked for.
        if (dbus_message_is_method_call(m, "org.freedesktop.GeoClue2.Manager", "GetClient")) {
            note("GetClient");
            DBusMessage* answer = dbus_message_new_method_return(m);
            const char* path = kClientPath;
            dbus_message_append_args(answer, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
            reply(answer);
        } else if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Set")) {
            DBusMessageIter args, variant;
            dbus_message_iter_init(m, &args);
            const char* interface = nullptr;
            const char* name = nullptr;
            dbus_message_iter_get_basic(&args, &interface);
            dbus_message_iter_next(&args);
            dbus_message_iter_get_basic(&args, &name);
            dbus_message_iter_next(&args);
            dbus_message_iter_recurse(&args, &variant);
            std::string value;
            if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
                const char* text = nullptr;
                dbus_message_iter_get_basic(&variant, &text);
                value = text;
            } else if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_UINT32) {
                dbus_uint32_t number = 0;
                dbus_message_iter_get_basic(&variant, &number);
                value = std::to_string(number);
            }
            note(std::string(name) + "=" + value);
            reply(dbus_message_new_method_return(m));
        } else if (dbus_message_is_method_call(m, "org.freedesktop.GeoClue2.Client", "Start")) {
            note("Start");
            if (deny) {
                reply(dbus_message_new_error(m, DBUS_ERROR_ACCESS_DENIED, "'velmora-player' disallowed"));
            } else {
                reply(dbus_message_new_method_return(m));
                DBusMessage* signal =
                    dbus_message_new_signal(kClientPath, "org.freedesktop.GeoClue2.Client", "LocationUpdated");
                const char* before = "/";
                const char* after = kLocationPath;
                dbus_message_append_args(signal, DBUS_TYPE_OBJECT_PATH, &before, DBUS_TYPE_OBJECT_PATH, &after,
                                         DBUS_TYPE_INVALID);
                reply(signal);
            }
        } else if (dbus_message_is_method_call(m, "org.freedesktop.GeoClue2.Client", "Stop")) {
            note("Stop");
            // Replies only if the caller asked for one, so a Stop sent without expecting a reply
            // gets none.
            if (!dbus_message_get_no_reply(m))
                reply(dbus_message_new_method_return(m));
        } else if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "GetAll") &&
                   dbus_message_has_path(m, kLocationPath)) {
            note("GetAll");
            // With Silent nothing is sent, so the caller's own timeout decides the outcome; Error
            // sends a failed-call error instead.
            if (locationAnswer == Fix)
                reply(location(m));
            else if (locationAnswer == Error)
                reply(dbus_message_new_error(m, DBUS_ERROR_FAILED, "no location"));
        } else {
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        }
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    // Appends one dictionary entry whose variant holds a double.
    static void entry(DBusMessageIter* dict, const char* name, double value)
    {
        DBusMessageIter e, v;
        dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
        dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &name);
        dbus_message_iter_open_container(&e, DBUS_TYPE_VARIANT, "d", &v);
        dbus_message_iter_append_basic(&v, DBUS_TYPE_DOUBLE, &value);
        dbus_message_iter_close_container(&e, &v);
        dbus_message_iter_close_container(dict, &e);
    }

    // Builds the GetAll answer as an a{sv} dictionary of five doubles plus Timestamp as a (tt)
    // pair of seconds and microseconds. The test expects 1700000000 s and 250000 µs to arrive as
    // 1700000000.25.
    static DBusMessage* location(DBusMessage* m)
    {
        DBusMessage* answer = dbus_message_new_method_return(m);
        DBusMessageIter args, dict;
        dbus_message_iter_init_append(answer, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
        entry(&dict, "Latitude", 52.5);
        entry(&dict, "Longitude", 13.375);
        entry(&dict, "Accuracy", 25);
        entry(&dict, "Altitude", 34.5);
        entry(&dict, "Heading", -1);
        DBusMessageIter e, v, s;
        const char* name = "Timestamp";
        dbus_uint64_t seconds = 1700000000, micros = 250000;
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
        dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &name);
        dbus_message_iter_open_container(&e, DBUS_TYPE_VARIANT, "(tt)", &v);
        dbus_message_iter_open_container(&v, DBUS_TYPE_STRUCT, nullptr, &s);
        dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT64, &seconds);
        dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT64, &micros);
        dbus_message_iter_close_container(&v, &s);
        dbus_message_iter_close_container(&e, &v);
        dbus_message_iter_close_container(&dict, &e);
        dbus_message_iter_close_container(&args, &dict);
        return answer;
    }

    DBusConnection* connection_ = nullptr;
    std::thread thread_;
    // Written by the destructor and read by the dispatch thread, hence atomic.
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Collects what the location service delivers. The test reads fixes under the same mutex, and
// failures is atomic because the test polls it while the feed runs.
struct Recorder : LocationDelegate
{
    void didUpdateLocation(const LocationFix& fix) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        fixes.push_back(fix);
    }
    // Heading updates are ignored; only fixes and failures are counted.
    void didUpdateHeading(double, double) override {}
    void didFail() override { ++failures; }
    std::mutex mutex;
    std::vector<LocationFix> fixes;
    std::atomic<int> failures{0};
};

class GeoClueTest : public ::testing::Test
{
protected:
    // bus_ is a member, so the daemon is already up before SetUp runs. SetUp points the system bus
    // address at it and resets the shared service so no state carries over from an earlier test.
    void SetUp() override
    {
        ASSERT_TRUE(bus_.running()) << "dbus-daemon did not start";
        const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        hadAddress_ = saved != nullptr;
        savedAddress_ = saved ? saved : "";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        LocationService::shared().reset();
    }
    // Restores the previous address exactly, including its absence, and resets the shared service
    // again.
    void TearDown() override
    {
        if (hadAddress_)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_.c_str(), 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        LocationService::shared().reset();
    }

    // Ticks the feed (as frames do) until the condition holds; bounded.
    static bool ticksUntil(GeoClueFeed& feed, const std::function<bool()>& done)
    {
        // A 10-second bound, so a feed that never reaches the condition fails the test instead of
        // hanging it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // The condition is checked before each tick, so a condition already true costs no
            // ticks.
            feed.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    PrivateBus bus_;
    bool hadAddress_ = false;
    std::string savedAddress_;
};

} // namespace

TEST_F(GeoClueTest, FixesFollowTheManagersAndRefusalIsDenied)
{
    StandInGeoClue geoclue(bus_.address());
    ASSERT_TRUE(geoclue.serving());
    LocationService& service = LocationService::shared();
    // The string given here is the desktop id the feed writes to the client's DesktopId property.
    GeoClueFeed feed("velmora-player");
    ASSERT_TRUE(feed.open());
    // On once the bus has said that GeoClue runs.
    EXPECT_FALSE(service.servicesEnabled());
    // The service turns on only after some ticks, once the feed has learned over the bus that
    // GeoClue runs.
    ASSERT_TRUE(ticksUntil(feed, [&] { return service.servicesEnabled(); }));

    // Nothing is asked of GeoClue before a manager wants fixes.
    for (int i = 0; i < 20; ++i)
        feed.tick();
    EXPECT_TRUE(geoclue.calls().empty());

    Recorder recorder;
    LocationManager manager;
    manager.setDelegate(&recorder);
    manager.setDesiredAccuracy(LocationAccuracy::HundredMeters);
    manager.startUpdatingLocation();
    ASSERT_TRUE(ticksUntil(feed, [&] {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        return !recorder.fixes.empty();
    }));
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        const LocationFix& fix = recorder.fixes[0];
        EXPECT_EQ(fix.latitude, 52.5);
        EXPECT_EQ(fix.longitude, 13.375);
        EXPECT_EQ(fix.altitude, 34.5);
        // 1700000000 s plus 250000 µs / 1e6 gives 1700000000.25.
        EXPECT_EQ(fix.timestamp, 1700000000.25);
    }
    // A successful Start is taken as when-in-use authorization.
    EXPECT_EQ(service.authorization(), LocationAuthorization::WhenInUse);
    // The full call order for one fix. RequestedAccuracyLevel=6 is what the feed sends for
    // HundredMeters.
    EXPECT_EQ(geoclue.calls(), (std::vector<std::string>{"GetClient", "DesktopId=velmora-player",
                                                         "RequestedAccuracyLevel=6", "Start", "GetAll"}));

    manager.stopUpdatingLocation();
    // Stopping the manager must reach GeoClue as a Stop call, seen here as the last logged call.
    ASSERT_TRUE(ticksUntil(feed, [&] { return geoclue.calls().back() == "Stop"; }));

    // GeoClue (or its agent) refuses: a failure, and the status says so.
    geoclue.deny = true;
    // With deny set, Start fails with access denied, which must surface as a delegate failure and
    // a Denied authorization.
    manager.startUpdatingLocation();
    ASSERT_TRUE(ticksUntil(feed, [&] { return recorder.failures > 0; }));
    EXPECT_EQ(service.authorization(), LocationAuthorization::Denied);
    manager.stopUpdatingLocation();
    feed.close();
}

// A location fetch that GeoClue never answers, or answers with an error, is
// one failure (the silent one at its deadline); the client runs on.
TEST_F(GeoClueTest, FailedLocationFetchIsAFailure)
{
    StandInGeoClue geoclue(bus_.address());
    ASSERT_TRUE(geoclue.serving());
    // Runs the same checks once with GetAll unanswered and once with GetAll answered by an error.
    for (const StandInGeoClue::Answer answer : {StandInGeoClue::Silent, StandInGeoClue::Error}) {
        // Prints the enum's numeric value, so a failure names the round: 1 for Silent, 2 for
        // Error.
        SCOPED_TRACE(answer);
        geoclue.locationAnswer = answer;
        GeoClueFeed feed("velmora-player");
        // A 300 ms call timeout lets the Silent round fail well within ticksUntil's 10-second
        // bound.
        feed.setCallTimeout(std::chrono::milliseconds(300));
        ASSERT_TRUE(feed.open());
        Recorder recorder;
        LocationManager manager;
        manager.setDelegate(&recorder);
        manager.startUpdatingLocation();
        ASSERT_TRUE(ticksUntil(feed, [&] { return recorder.failures > 0; }));
        // Keeps ticking for 400 ms, longer than the 300 ms timeout, so that a second failure or a
        // retry would have time to appear.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        ticksUntil(feed, [&] { return std::chrono::steady_clock::now() > settled; });
        EXPECT_EQ(recorder.failures, 1);
        // GetAll is still the last call, so the failed fetch led to no retry and no Stop.
        EXPECT_EQ(geoclue.calls().back(), "GetAll");
        // The failed fetch does not change authorization: Start itself succeeded.
        EXPECT_EQ(LocationService::shared().authorization(), LocationAuthorization::WhenInUse);
        manager.stopUpdatingLocation();
        feed.close();
        // Resets the shared service so the second round starts from the same state as the first.
        LocationService::shared().reset();
    }
}

// A bus without GeoClue: the feed stays out and the service stays off.
TEST_F(GeoClueTest, NotOfferedLeavesTheServiceOff)
{
    GeoClueFeed feed("velmora-player");
    ASSERT_TRUE(feed.open());
    EXPECT_TRUE(ticksUntil(feed, [&] { return !feed.connected(); }));
    EXPECT_FALSE(LocationService::shared().servicesEnabled());
    // A tick after the feed has disconnected must still return normally.
    feed.tick();
}

// A system bus that takes the connection and never says a word (not even
// to authenticate): no call blocks, the service stays off as without
// GeoClue, and the feed gives up after its short time-out.
TEST_F(GeoClueTest, SilentBusNeverHoldsTheCaller)
{
    // Placed in the bus folder so the socket file is removed with it when the fixture ends.
    const std::string socketPath = bus_.folder() + "/silent";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the buffer, and the zero-initialised address keeps the
    // path terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0); // connections complete in the backlog; nothing reads them
    // Overrides the address SetUp chose. TearDown restores the original either way.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socketPath).c_str(), 1);

    using Clock = std::chrono::steady_clock;
    // Treats any single call under 500 ms as not blocking.
    const auto quick = [](const std::function<void()>& step) {
        const auto start = Clock::now();
        step();
        return Clock::now() - start < std::chrono::milliseconds(500);
    };
    LocationService& service = LocationService::shared();
    Recorder recorder;
    LocationManager manager;
    manager.setDelegate(&recorder);
    {
        // Scoped so this feed is destroyed before the second one opens.
        GeoClueFeed feed("velmora-player");
        EXPECT_TRUE(quick([&] { EXPECT_TRUE(feed.open()); }));
        manager.startUpdatingLocation();
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(quick([&] { feed.tick(); }));
        EXPECT_FALSE(service.servicesEnabled());
        // The silent bus accepted the connection, so the feed still counts as connected while it
        // waits.
        EXPECT_TRUE(feed.connected());
        EXPECT_TRUE(quick([&] { feed.close(); }));
    }
    // A second feed that is ticked until it gives up on the silent bus and reports itself
    // disconnected.
    GeoClueFeed feed("velmora-player");
    ASSERT_TRUE(feed.open());
    EXPECT_TRUE(ticksUntil(feed, [&] { return !feed.connected(); }));
    EXPECT_FALSE(service.servicesEnabled());
    // A bus that never answers leaves the service off without any failure being reported to the
    // delegate.
    EXPECT_EQ(recorder.failures, 0);
    manager.stopUpdatingLocation();
    ::close(listener);
}
