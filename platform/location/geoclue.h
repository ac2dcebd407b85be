#pragma once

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
// Main thread; nothing blocks but open's short questions to the bus.
class GeoClueFeed
{
public:
    // desktopId: the application's desktop file name, which GeoClue asks for.
    explicit GeoClueFeed(std::string desktopId);
    ~GeoClueFeed();
    GeoClueFeed(const GeoClueFeed&) = delete;
    GeoClueFeed& operator=(const GeoClueFeed&) = delete;

    // Connects to the system bus and asks whether GeoClue runs or can be
    // started; if so the location service is on. False otherwise (nothing
    // is changed then).
    bool open();
    // Once a frame: follows the managers' wishes and passes on what GeoClue
    // sends.
    void tick();
    // Stops GeoClue's client and closes the connection.
    void close();

    // The connection's message filter: true for the signals it takes.
    bool onMessage(DBusMessage* message);

private:
    enum class State { Idle, GettingClient, SettingId, SettingAccuracy, Starting, Running, Failed };

    DBusMessage* takeReply();
    void advance();
    void fail(DBusMessage* reply);
    void send(DBusMessage* message, bool wantReply);
    void askLocation(const char* path);
    void readLocation(DBusMessage* reply);
    void stopClient();

    std::string desktopId_;
    DBusConnection* connection_ = nullptr;
    State state_ = State::Idle;
    DBusPendingCall* pending_ = nullptr;
    std::vector<DBusPendingCall*> locationCalls_;
    std::string clientPath_;
    std::string match_;
};
