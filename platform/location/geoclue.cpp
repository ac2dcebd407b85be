/*
 * Feeds LocationService from GeoClue over a private system-bus connection that is never waited on:
 * open() connects and sends Hello, and each tick() pumps the socket, dispatches signals, advances
 * a state machine and collects location fetches. The machine keeps at most one call of its own in
 * flight, in pending_ with deadline_. Hello, NameHasOwner and possibly ListActivatableNames decide
 * whether GeoClue can be reached; then GetClient, two property Sets and Start bring a client to
 * Running. LocationUpdated signals reach onMessage through the connection filter and start GetAll
 * fetches, tracked apart in locationCalls_ and read into LocationFix values.
 */
#include "geoclue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbusapi.h"
#include "locationservice.h"

namespace {

// Bus names and interfaces of GeoClue's manager, client and location objects, and the standard
// properties interface used to set and read them.
constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManager = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClient = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocation = "org.freedesktop.GeoClue2.Location";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Where libdbus looks for the system bus when the environment names none.
constexpr const char* kSystemBusAddress = "unix:path=/var/run/dbus/system_bus_socket";
// The bus daemon answers at once when it answers at all.
constexpr std::chrono::milliseconds kBusTimeout{3000};
// What close() gives a last message to leave.
constexpr int kCloseFlushMs = 50;

// GeoClue's accuracy levels: city, neighbourhood, street, exact.
unsigned int accuracyLevel(LocationAccuracy accuracy)
{
    switch (accuracy) {
    case LocationAccuracy::Best:
    case LocationAccuracy::NearestTenMeters: return 8;
    case LocationAccuracy::HundredMeters: return 6;
    case LocationAccuracy::Kilometer: return 5;
    // Every accuracy not named above gets 4.
    default: return 4;
    }
}

// Builds a Properties.Set call on the client object: the interface, the property name, then the
// value in a variant whose signature is the one type code, e.g. 'u' for DBUS_TYPE_UINT32. value
// points at the value as append_basic expects, so a string comes as a pointer to its char pointer.
// The caller owns the message.
DBusMessage* setProperty(const std::string& path, const char* name, int type, const void* value)
{
    DBusMessage* m = dbusapi().message_new_method_call(kService, path.c_str(), kProperties, "Set");
    if (!m)
        return nullptr;
    DBusMessageIter args, variant;
    dbusapi().message_iter_init_append(m, &args);
    const char* interface = kClient;
    const char signature[2] = {static_cast<char>(type), 0};
    dbusapi().message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
    dbusapi().message_iter_append_basic(&args, DBUS_TYPE_STRING, &name);
    dbusapi().message_iter_open_container(&args, DBUS_TYPE_VARIANT, signature, &variant);
    dbusapi().message_iter_append_basic(&variant, type, value);
    dbusapi().message_iter_close_container(&args, &variant);
    return m;
}

// The reply's one value of the given type, or false.
bool readDouble(DBusMessageIter* variant, double* out)
{
    // On a type mismatch *out is left as it was, so the fix field keeps its starting value.
    if (dbusapi().message_iter_get_arg_type(variant) != DBUS_TYPE_DOUBLE)
        return false;
    dbusapi().message_iter_get_basic(variant, out);
    return true;
}

// feed is the GeoClueFeed registered in open(); a message it does not take is returned as not yet
// handled, so libdbus goes on dispatching it.
DBusHandlerResult filterMessage(DBusConnection*, DBusMessage* message, void* feed)
{
    return static_cast<GeoClueFeed*>(feed)->onMessage(message) ? DBUS_HANDLER_RESULT_HANDLED
                                                                : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

} // namespace

GeoClueFeed::GeoClueFeed(std::string desktopId) : desktopId_(std::move(desktopId)) {}

// Closing here removes the filter that holds this pointer before the object goes away.
GeoClueFeed::~GeoClueFeed()
{
    close();
}

bool GeoClueFeed::open()
{
    // Already open, in whatever state: nothing is redone.
    if (connection_)
        return true;
    std::string missing;
    // libdbus is loaded at run time; without it the feed prints why and stays closed.
    if (!dbusapi_load(&missing)) {
        std::fprintf(stderr, "location: %s\n", missing.c_str());
        return false;
    }
    // An empty DBUS_SYSTEM_BUS_ADDRESS counts as unset.
    const char* named = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    DBusError error;
    dbusapi().error_init(&error);
    // Connects the socket only: authentication and Hello go by tick().
    connection_ = dbusapi().connection_open_private(named && *named ? named : kSystemBusAddress, &error);
    dbusapi().error_free(&error);
    if (!connection_)
        return false;
    // A bus that goes away ends the feed, not the process.
    dbusapi().connection_set_exit_on_disconnect(connection_, FALSE);
    // Set before Hello is sent so advance() treats its answer as a bus answer; on failure close()
    // puts it back to Idle.
    state_ = State::Registering;
    if (!dbusapi().connection_add_filter(connection_, filterMessage, this, nullptr) ||
        !ask(dbusapi().message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"),
             kBusTimeout)) {
        close();
        return false;
    }
    // Pushes Hello out without waiting; a later tick takes its answer.
    dbusapi().connection_read_write(connection_, 0);
    return true;
}

void GeoClueFeed::close()
{
    if (!connection_)
        return;
    // A running client is told to Stop first; stopClient only queues it, without a reply.
    if (state_ == State::Running)
        stopClient();
    // A last Stop leaves if the bus reads it; a bus that does not read
    // never holds the exit.
    for (int waited = 0; waited < kCloseFlushMs && dbusapi().connection_has_messages_to_send(connection_) &&
                         dbusapi().connection_get_is_connected(connection_);
         waited += 5)
        dbusapi().connection_read_write(connection_, 5);
    // Outstanding fetches and the machine's own call are cancelled and dropped, so no reply
    // outlives the connection.
    for (const LocationCall& fetch : locationCalls_) {
        dbusapi().pending_call_cancel(fetch.call);
        dbusapi().pending_call_unref(fetch.call);
    }
    locationCalls_.clear();
    if (pending_) {
        dbusapi().pending_call_cancel(pending_);
        dbusapi().pending_call_unref(pending_);
        pending_ = nullptr;
    }
    // The filter goes before the connection is released, since it carries a pointer to this feed.
    dbusapi().connection_remove_filter(connection_, filterMessage, this);
    dbusapi().connection_close(connection_);
    dbusapi().connection_unref(connection_);
    connection_ = nullptr;
    // Back to Idle; a later open() starts again from Registering.
    state_ = State::Idle;
}

// Sends with a reply expected and records the call in pending_, with a local deadline equal to the
// libdbus timeout that advance() checks itself. The message is consumed whether or not sending
// worked; a null message just fails. Callers use it only while pending_ is empty.
bool GeoClueFeed::ask(DBusMessage* message, std::chrono::milliseconds limit)
{
    if (!message)
        return false;
    const bool sent =
        dbusapi().connection_send_with_reply(connection_, message, &pending_, static_cast<int>(limit.count())) &&
        pending_;
    dbusapi().message_unref(message);
    if (!sent) {
        pending_ = nullptr;
        return false;
    }
    deadline_ = std::chrono::steady_clock::now() + limit;
    return true;
}

void GeoClueFeed::send(DBusMessage* message, bool wantReply)
{
    // A setup step that cannot be sent marks the feed Failed, as an error answer would.
    if (wantReply) {
        if (!ask(message, callTimeout_))
            fail(nullptr);
        return;
    }
    if (!message)
        return;
    // The no-reply flag tells the receiver no answer is wanted; a null message is simply dropped.
    dbusapi().message_set_no_reply(message, TRUE);
    dbusapi().connection_send(connection_, message, nullptr);
    dbusapi().message_unref(message);
}

DBusMessage* GeoClueFeed::takeReply()
{
    // Nothing until the call completes; then the caller owns the reply and must unref it, and
    // pending_ is cleared so a new call can be asked.
    if (!pending_ || !dbusapi().pending_call_get_completed(pending_))
        return nullptr;
    DBusMessage* reply = dbusapi().pending_call_steal_reply(pending_);
    dbusapi().pending_call_unref(pending_);
    pending_ = nullptr;
    return reply;
}

void GeoClueFeed::fail(DBusMessage* reply)
{
    LocationService& service = LocationService::shared();
    // An AccessDenied answer also records the refusal; a null reply or any other error only fails.
    // A missing error name compares as empty.
    if (reply && std::strcmp(dbusapi().message_get_error_name(reply) ? dbusapi().message_get_error_name(reply) : "",
                             DBUS_ERROR_ACCESS_DENIED) == 0)
        service.setAuthorization(LocationAuthorization::Denied);
    // Failed lasts until location is no longer wanted; advance() then returns the feed to Idle.
    state_ = State::Failed;
    service.reportError();
}

void GeoClueFeed::tick()
{
    if (!connection_)
        return;
    // Reads what arrived and writes what is queued without blocking; dispatch then runs the
    // filter, so LocationUpdated signals become fetches before advance() runs.
    dbusapi().connection_read_write(connection_, 0);
    while (dbusapi().connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    // A dropped bus ends the feed here; nothing reconnects it.
    if (!dbusapi().connection_get_is_connected(connection_)) {
        close();
        return;
    }
    advance();
    if (!connection_)
        return; // the bus would not say
    collectLocations();
    if (connection_)
        dbusapi().connection_read_write(connection_, 0); // what this tick queued
}

// The location fetches answered or past their deadline. A failed fetch (an
// error answer, or none in time) is reported while the client runs; the
// updates go on, and the next LocationUpdated asks again.
void GeoClueFeed::collectLocations()
{
    const auto now = std::chrono::steady_clock::now();
    // Each fetch finishes on its own: a completed one is read, one past its deadline cancelled,
    // and either is removed.
    for (auto it = locationCalls_.begin(); it != locationCalls_.end();) {
        DBusPendingCall* call = it->call;
        const bool completed = dbusapi().pending_call_get_completed(call);
        if (!completed && now < it->deadline) {
            ++it;
            continue;
        }
        DBusMessage* reply = nullptr;
        if (completed)
            reply = dbusapi().pending_call_steal_reply(call);
        else
            dbusapi().pending_call_cancel(call);
        dbusapi().pending_call_unref(call);
        it = locationCalls_.erase(it);
        // Answers that arrive after Stop or a failure are dropped unread.
        if (state_ == State::Running) {
            if (!reply || dbusapi().message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR)
                LocationService::shared().reportError();
            else
                readLocation(reply);
        }
        if (reply)
            dbusapi().message_unref(reply);
    }
}

void GeoClueFeed::advance()
{
    LocationService& service = LocationService::shared();
    // What LocationService wants is read on every tick; the machine moves toward it one answer at
    // a time.
    const bool wanted = service.locationActive();
    // States whose call goes to the bus daemon itself; their failure means no location service at
    // all rather than a failed client.
    const bool askingBus = state_ == State::Registering || state_ == State::AskingOwner ||
                           state_ == State::AskingActivatable;
    if (pending_) {
        DBusMessage* reply = takeReply();
        if (!reply) {
            // Still waiting within the deadline: nothing else moves this tick.
            if (std::chrono::steady_clock::now() < deadline_)
                return;
            dbusapi().pending_call_cancel(pending_);
            dbusapi().pending_call_unref(pending_);
            pending_ = nullptr;
            // A silent bus ends the feed; a silent GeoClue only fails this client, which a later
            // start can retry.
            if (askingBus) {
                std::fprintf(stderr, "location: the system bus does not answer; no location service\n");
                close();
            } else {
                fail(nullptr);
            }
            return;
        }
        const bool error = dbusapi().message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR;
        if (askingBus) {
            answerBus(reply);
            dbusapi().message_unref(reply);
            return;
        }
        // An error answer at any client step goes to fail() with the reply so an access refusal is
        // recorded.
        if (error) {
            fail(reply);
        } else if (state_ == State::GettingClient) {
            const char* path = nullptr;
            if (dbusapi().message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID)) {
                clientPath_ = path;
                const char* id = desktopId_.c_str();
                state_ = State::SettingId;
                send(setProperty(clientPath_, "DesktopId", DBUS_TYPE_STRING, &id), true);
            } else {
                fail(nullptr);
            }
        } else if (state_ == State::SettingId) {
            // The accuracy is read when this step runs, so a later change takes effect only at the
            // next start.
            const dbus_uint32_t level = accuracyLevel(service.accuracy());
            state_ = State::SettingAccuracy;
            send(setProperty(clientPath_, "RequestedAccuracyLevel", DBUS_TYPE_UINT32, &level), true);
        } else if (state_ == State::SettingAccuracy) {
            match_ = "type='signal',sender='" + std::string(kService) + "',interface='" + kClient +
                     "',member='LocationUpdated',path='" + clientPath_ + "'";
            // The match is added before Start so the first LocationUpdated is not missed.
            dbusapi().bus_add_match(connection_, match_.c_str(), nullptr); // not waited for
            state_ = State::Starting;
            send(dbusapi().message_new_method_call(kService, clientPath_.c_str(), kClient, "Start"), true);
        } else if (state_ == State::Starting) {
            state_ = State::Running;
            // A decision already made is left as it is.
            if (service.authorization() == LocationAuthorization::NotDetermined)
                service.setAuthorization(LocationAuthorization::WhenInUse);
        }
        dbusapi().message_unref(reply);
        // While a new step is out, the wanted checks wait; otherwise they run now, so a Start
        // answered after location was turned off stops the client in this same tick.
        if (pending_)
            return;
    }
    // While Registering or asking the bus, none of these branches apply and the feed waits for the
    // bus.
    if (wanted && state_ == State::Idle) {
        state_ = State::GettingClient;
        send(dbusapi().message_new_method_call(kService, kManagerPath, kManager, "GetClient"), true);
    } else if (!wanted && state_ == State::Running) {
        stopClient();
    } else if (!wanted && state_ == State::Failed) {
        state_ = State::Idle; // the next start tries again
    }
}

// Decides from the daemon's answers whether GeoClue can be reached: owning its name now, or listed
// as activatable. Either ends in Idle with services enabled. An error answer, an unparsable
// answer, a call that cannot be sent or a name neither owned nor activatable closes the feed.
void GeoClueFeed::answerBus(DBusMessage* reply)
{
    DBusError error;
    dbusapi().error_init(&error);
    bool offered = false;
    bool asked = false;
    if (dbusapi().message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        // Refused by the bus: no service, as without GeoClue.
    } else if (state_ == State::Registering) {
        const char* name = nullptr;
        // Registration is done by hand on this private connection, so the unique name from Hello
        // is given to libdbus here.
        if (dbusapi().message_get_args(reply, &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
            dbusapi().bus_set_unique_name(connection_, name)) {
            const char* service = kService;
            DBusMessage* call = dbusapi().message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                                  DBUS_INTERFACE_DBUS, "NameHasOwner");
            // A failed append drops the call; ask() then fails on the null message and the feed
            // closes.
            if (call && !dbusapi().message_append_args(call, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID)) {
                dbusapi().message_unref(call);
                call = nullptr;
            }
            state_ = State::AskingOwner;
            asked = ask(call, kBusTimeout);
        }
    } else if (state_ == State::AskingOwner) {
        dbus_bool_t owned = FALSE;
        if (dbusapi().message_get_args(reply, &error, DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID) && owned) {
            offered = true;
        } else {
            // Started on demand when the bus knows how.
            state_ = State::AskingActivatable;
            asked = ask(dbusapi().message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                          "ListActivatableNames"),
                        kBusTimeout);
        }
    } else if (state_ == State::AskingActivatable) {
        char** names = nullptr;
        int count = 0;
        if (dbusapi().message_get_args(reply, &error, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &count,
                                       DBUS_TYPE_INVALID)) {
            // Stops at the first exact match of GeoClue's name.
            for (int i = 0; i < count && !offered; ++i)
                offered = std::strcmp(names[i], kService) == 0;
            dbusapi().free_string_array(names);
        }
    }
    // One DBusError serves every branch and is freed once.
    dbusapi().error_free(&error);
    if (offered) {
        state_ = State::Idle;
        LocationService::shared().setServicesEnabled(true);
    } else if (!asked) {
        close();
    }
}

// Stop goes without a reply; a later start gets a new client path through GetClient. Fetches still
// in flight are left to collectLocations, which drops their answers now that the state is not
// Running.
void GeoClueFeed::stopClient()
{
    send(dbusapi().message_new_method_call(kService, clientPath_.c_str(), kClient, "Stop"), false);
    if (!match_.empty())
        dbusapi().bus_remove_match(connection_, match_.c_str(), nullptr);
    match_.clear();
    state_ = State::Idle;
}

bool GeoClueFeed::onMessage(DBusMessage* message)
{
    // GeoClue may send its first location right behind Start's answer,
    // before this side has read that answer.
    const bool started = state_ == State::Running || state_ == State::Starting;
    // Takes only LocationUpdated from the client's own path while a client is starting or running;
    // everything else goes back to libdbus.
    if (!dbusapi().message_is_signal(message, kClient, "LocationUpdated") || !started ||
        !dbusapi().message_has_path(message, clientPath_.c_str()))
        return false;
    const char* oldPath = nullptr;
    const char* newPath = nullptr;
    // The signal carries the old and the new Location object paths; only the new one is fetched.
    if (dbusapi().message_get_args(message, nullptr, DBUS_TYPE_OBJECT_PATH, &oldPath, DBUS_TYPE_OBJECT_PATH, &newPath,
                              DBUS_TYPE_INVALID))
        askLocation(newPath);
    // Claimed as handled even when its arguments do not parse.
    return true;
}

// Asks for all properties of the Location object. Several fetches may be in flight, each with its
// own deadline in locationCalls_. A fetch that cannot be sent is dropped, and the next signal asks
// again.
void GeoClueFeed::askLocation(const char* path)
{
    DBusMessage* m = dbusapi().message_new_method_call(kService, path, kProperties, "GetAll");
    if (!m)
        return;
    const char* interface = kLocation;
    dbusapi().message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
    DBusPendingCall* call = nullptr;
    if (dbusapi().connection_send_with_reply(connection_, m, &call, static_cast<int>(callTimeout_.count())) && call)
        locationCalls_.push_back({call, std::chrono::steady_clock::now() + callTimeout_});
    dbusapi().message_unref(m);
}

void GeoClueFeed::readLocation(DBusMessage* reply)
{
    DBusMessageIter args, entries;
    // The answer must be an a{sv} dictionary; anything else is ignored without reporting an error.
    if (!dbusapi().message_iter_init(reply, &args) || dbusapi().message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
        return;
    // Fields not found in the reply keep the values given here.
    LocationFix fix{NAN, NAN, 0, 0};
    dbusapi().message_iter_recurse(&args, &entries);
    for (; dbusapi().message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
         dbusapi().message_iter_next(&entries)) {
        DBusMessageIter entry, variant;
        dbusapi().message_iter_recurse(&entries, &entry);
        if (dbusapi().message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        const char* name = nullptr;
        dbusapi().message_iter_get_basic(&entry, &name);
        if (!dbusapi().message_iter_next(&entry) || dbusapi().message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        dbusapi().message_iter_recurse(&entry, &variant);
        if (std::strcmp(name, "Latitude") == 0) {
            readDouble(&variant, &fix.latitude);
        } else if (std::strcmp(name, "Longitude") == 0) {
            readDouble(&variant, &fix.longitude);
        } else if (std::strcmp(name, "Altitude") == 0) {
            double altitude = 0;
            // GeoClue says "unknown" with the lowest double.
            if (readDouble(&variant, &altitude) && std::isfinite(altitude) && std::fabs(altitude) < 1e7)
                fix.altitude = altitude;
        } else if (std::strcmp(name, "Timestamp") == 0 &&
                   dbusapi().message_iter_get_arg_type(&variant) == DBUS_TYPE_STRUCT) {
            DBusMessageIter parts;
            dbusapi().message_iter_recurse(&variant, &parts);
            dbus_uint64_t seconds = 0, micros = 0;
            if (dbusapi().message_iter_get_arg_type(&parts) == DBUS_TYPE_UINT64) {
                dbusapi().message_iter_get_basic(&parts, &seconds);
                if (dbusapi().message_iter_next(&parts) &&
                    dbusapi().message_iter_get_arg_type(&parts) == DBUS_TYPE_UINT64)
                    dbusapi().message_iter_get_basic(&parts, &micros);
            }
            // E.g. seconds 1000 and micros 250000 give 1000.25; a missing part counts as 0.
            fix.timestamp = static_cast<double>(seconds) + static_cast<double>(micros) / 1e6;
        }
    }
    // Reported only with finite coordinates within ±90 and ±180, so a reply lacking either one, or
    // giving latitude 91, is dropped.
    if (std::isfinite(fix.latitude) && std::isfinite(fix.longitude) && std::fabs(fix.latitude) <= 90 &&
        std::fabs(fix.longitude) <= 180)
        LocationService::shared().reportLocation(fix);
}
