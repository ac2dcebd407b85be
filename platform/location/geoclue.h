#pragma once

#include <chrono>
#include <string>
#include <vector>

struct DBusConnection;
struct DBusMessage;
struct DBusPendingCall;

// Feeds the stand-in location service (locationservice.h) from GeoClue2, the
// system's location service on the D-Bus system bus (DBUS_SYSTEM_BUS_ADDRESS
// when set), when the system offers it. GeoClue's client starts when some
// LocationManager updates its location and stops when none does; GeoClue
// decides on the authorisation itself (its agent may ask the user), and a
// refusal reaches the managers as a failure with the status Denied.
//
// Main thread, and nothing waits on the bus: every question is a pending
// call that tick() looks at, with a deadline of our own (libdbus enforces a
// pending call's time-out only for callers that block or run its main
// loop). A bus that accepts the connection and never answers leaves the
// service off, as a machine without GeoClue does, until the feed gives up.
// A location fetch GeoClue does not answer in time is a failure reported
// to the managers, as an error answer is; updates go on.
// No thread: close() only lets a last message out for a few milliseconds.
class GeoClueFeed
{
public:
    // desktopId: the application's desktop file name, which GeoClue asks for.
    explicit GeoClueFeed(std::string desktopId);
    ~GeoClueFeed();
    GeoClueFeed(const GeoClueFeed&) = delete;
    GeoClueFeed& operator=(const GeoClueFeed&) = delete;

    // Opens the connection to the system bus and sends the first question;
    // false when libdbus or the bus's socket is not there (nothing changed
    // then). The location service goes on later, in tick(), once the bus
    // says GeoClue runs or can be started.
    bool open();
    // Still connected: asking the bus, or GeoClue's side is open.
    bool connected() const { return connection_ != nullptr; }
    // Once a frame: follows the managers' wishes and passes on what GeoClue
    // sends.
    void tick();
    // Stops GeoClue's client and closes the connection.
    void close();

    // The connection's message filter: true for the signals it takes.
    bool onMessage(DBusMessage* message);

    // How long GeoClue's calls may take (30 s: Start may wait for the user);
    // for tests, before open().
    void setCallTimeout(std::chrono::milliseconds limit) { callTimeout_ = limit; }

private:
    // The bus's questions first (Hello, then whether GeoClue runs or can be
    // started), then GeoClue's client from Idle on.
    enum class State
    {
        Registering,
        AskingOwner,
        AskingActivatable,
        Idle,
        GettingClient,
        SettingId,
        SettingAccuracy,
        Starting,
        Running,
        Failed
    };

    DBusMessage* takeReply();
    void advance();
    void answerBus(DBusMessage* reply);
    void fail(DBusMessage* reply);
    bool ask(DBusMessage* message, std::chrono::milliseconds limit);
    void send(DBusMessage* message, bool wantReply);
    void askLocation(const char* path);
    void readLocation(DBusMessage* reply);
    void collectLocations();
    void stopClient();

    struct LocationCall
    {
        DBusPendingCall* call;
        std::chrono::steady_clock::time_point deadline;
    };

    std::string desktopId_;
    DBusConnection* connection_ = nullptr;
    State state_ = State::Idle;
    DBusPendingCall* pending_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::milliseconds callTimeout_{30000};
    std::vector<LocationCall> locationCalls_;
    std::string clientPath_;
    std::string match_;
};
