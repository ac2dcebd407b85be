#include "geoclue.h"

#include <dbus/dbus.h>

#include <cmath>
#include <cstring>

#include "locationservice.h"

namespace {

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManager = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClient = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocation = "org.freedesktop.GeoClue2.Location";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 30000;

// GeoClue's accuracy levels: city, neighbourhood, street, exact.
unsigned int accuracyLevel(LocationAccuracy accuracy)
{
    switch (accuracy) {
    case LocationAccuracy::Best:
    case LocationAccuracy::NearestTenMeters: return 8;
    case LocationAccuracy::HundredMeters: return 6;
    case LocationAccuracy::Kilometer: return 5;
    default: return 4;
    }
}

DBusMessage* setProperty(const std::string& path, const char* name, int type, const void* value)
{
    DBusMessage* m = dbus_message_new_method_call(kService, path.c_str(), kProperties, "Set");
    if (!m)
        return nullptr;
    DBusMessageIter args, variant;
    dbus_message_iter_init_append(m, &args);
    const char* interface = kClient;
    const char signature[2] = {static_cast<char>(type), 0};
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&args, &variant);
    return m;
}

// The reply's one value of the given type, or false.
bool readDouble(DBusMessageIter* variant, double* out)
{
    if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_DOUBLE)
        return false;
    dbus_message_iter_get_basic(variant, out);
    return true;
}

DBusHandlerResult filterMessage(DBusConnection*, DBusMessage* message, void* feed)
{
    return static_cast<GeoClueFeed*>(feed)->onMessage(message) ? DBUS_HANDLER_RESULT_HANDLED
                                                                : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

} // namespace

GeoClueFeed::GeoClueFeed(std::string desktopId) : desktopId_(std::move(desktopId)) {}

GeoClueFeed::~GeoClueFeed()
{
    close();
}

bool GeoClueFeed::open()
{
    if (connection_)
        return true;
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    dbus_error_free(&error);
    if (!connection_)
        return false;
    // A bus that goes away ends the feed, not the process.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);

    bool offered = dbus_bus_name_has_owner(connection_, kService, &error);
    dbus_error_free(&error);
    if (!offered) {
        // Started on demand when the bus knows how.
        DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                         "ListActivatableNames");
        DBusMessage* reply = call ? dbus_connection_send_with_reply_and_block(connection_, call, 2000, &error) : nullptr;
        dbus_error_free(&error);
        char** names = nullptr;
        int count = 0;
        if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &count,
                                           DBUS_TYPE_INVALID)) {
            for (int i = 0; i < count && !offered; ++i)
                offered = std::strcmp(names[i], kService) == 0;
            dbus_free_string_array(names);
        }
        dbus_error_free(&error);
        if (reply)
            dbus_message_unref(reply);
        if (call)
            dbus_message_unref(call);
    }
    if (!offered || !dbus_connection_add_filter(connection_, filterMessage, this, nullptr)) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
        return false;
    }
    LocationService::shared().setServicesEnabled(true);
    return true;
}

void GeoClueFeed::close()
{
    if (!connection_)
        return;
    if (state_ == State::Running)
        stopClient();
    dbus_connection_flush(connection_);
    for (DBusPendingCall* call : locationCalls_) {
        dbus_pending_call_cancel(call);
        dbus_pending_call_unref(call);
    }
    locationCalls_.clear();
    if (pending_) {
        dbus_pending_call_cancel(pending_);
        dbus_pending_call_unref(pending_);
        pending_ = nullptr;
    }
    dbus_connection_remove_filter(connection_, filterMessage, this);
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
    state_ = State::Idle;
}

void GeoClueFeed::send(DBusMessage* message, bool wantReply)
{
    if (!message) {
        fail(nullptr);
        return;
    }
    if (wantReply) {
        if (!dbus_connection_send_with_reply(connection_, message, &pending_, kCallTimeoutMs) || !pending_) {
            pending_ = nullptr;
            dbus_message_unref(message);
            fail(nullptr);
            return;
        }
    } else {
        dbus_message_set_no_reply(message, TRUE);
        dbus_connection_send(connection_, message, nullptr);
    }
    dbus_message_unref(message);
}

DBusMessage* GeoClueFeed::takeReply()
{
    if (!pending_ || !dbus_pending_call_get_completed(pending_))
        return nullptr;
    DBusMessage* reply = dbus_pending_call_steal_reply(pending_);
    dbus_pending_call_unref(pending_);
    pending_ = nullptr;
    return reply;
}

void GeoClueFeed::fail(DBusMessage* reply)
{
    LocationService& service = LocationService::shared();
    if (reply && std::strcmp(dbus_message_get_error_name(reply) ? dbus_message_get_error_name(reply) : "",
                             DBUS_ERROR_ACCESS_DENIED) == 0)
        service.setAuthorization(LocationAuthorization::Denied);
    state_ = State::Failed;
    service.reportError();
}

void GeoClueFeed::tick()
{
    if (!connection_)
        return;
    dbus_connection_read_write(connection_, 0);
    while (dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    if (!dbus_connection_get_is_connected(connection_)) {
        close();
        return;
    }
    advance();
    for (auto it = locationCalls_.begin(); it != locationCalls_.end();) {
        if (!dbus_pending_call_get_completed(*it)) {
            ++it;
            continue;
        }
        DBusMessage* reply = dbus_pending_call_steal_reply(*it);
        dbus_pending_call_unref(*it);
        it = locationCalls_.erase(it);
        if (reply) {
            if (state_ == State::Running)
                readLocation(reply);
            dbus_message_unref(reply);
        }
    }
    dbus_connection_flush(connection_);
}

void GeoClueFeed::advance()
{
    LocationService& service = LocationService::shared();
    const bool wanted = service.locationActive();
    if (pending_) {
        DBusMessage* reply = takeReply();
        if (!reply)
            return;
        const bool error = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR;
        if (error) {
            fail(reply);
        } else if (state_ == State::GettingClient) {
            const char* path = nullptr;
            if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID)) {
                clientPath_ = path;
                const char* id = desktopId_.c_str();
                state_ = State::SettingId;
                send(setProperty(clientPath_, "DesktopId", DBUS_TYPE_STRING, &id), true);
            } else {
                fail(nullptr);
            }
        } else if (state_ == State::SettingId) {
            const dbus_uint32_t level = accuracyLevel(service.accuracy());
            state_ = State::SettingAccuracy;
            send(setProperty(clientPath_, "RequestedAccuracyLevel", DBUS_TYPE_UINT32, &level), true);
        } else if (state_ == State::SettingAccuracy) {
            match_ = "type='signal',sender='" + std::string(kService) + "',interface='" + kClient +
                     "',member='LocationUpdated',path='" + clientPath_ + "'";
            dbus_bus_add_match(connection_, match_.c_str(), nullptr); // not waited for
            state_ = State::Starting;
            send(dbus_message_new_method_call(kService, clientPath_.c_str(), kClient, "Start"), true);
        } else if (state_ == State::Starting) {
            state_ = State::Running;
            if (service.authorization() == LocationAuthorization::NotDetermined)
                service.setAuthorization(LocationAuthorization::WhenInUse);
        }
        dbus_message_unref(reply);
        if (pending_)
            return;
    }
    if (wanted && state_ == State::Idle) {
        state_ = State::GettingClient;
        send(dbus_message_new_method_call(kService, kManagerPath, kManager, "GetClient"), true);
    } else if (!wanted && state_ == State::Running) {
        stopClient();
    } else if (!wanted && state_ == State::Failed) {
        state_ = State::Idle; // the next start tries again
    }
}

void GeoClueFeed::stopClient()
{
    send(dbus_message_new_method_call(kService, clientPath_.c_str(), kClient, "Stop"), false);
    if (!match_.empty())
        dbus_bus_remove_match(connection_, match_.c_str(), nullptr);
    match_.clear();
    state_ = State::Idle;
}

bool GeoClueFeed::onMessage(DBusMessage* message)
{
    // GeoClue may send its first location right behind Start's answer,
    // before this side has read that answer.
    const bool started = state_ == State::Running || state_ == State::Starting;
    if (!dbus_message_is_signal(message, kClient, "LocationUpdated") || !started ||
        !dbus_message_has_path(message, clientPath_.c_str()))
        return false;
    const char* oldPath = nullptr;
    const char* newPath = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_OBJECT_PATH, &oldPath, DBUS_TYPE_OBJECT_PATH, &newPath,
                              DBUS_TYPE_INVALID))
        askLocation(newPath);
    return true;
}

void GeoClueFeed::askLocation(const char* path)
{
    DBusMessage* m = dbus_message_new_method_call(kService, path, kProperties, "GetAll");
    if (!m)
        return;
    const char* interface = kLocation;
    dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
    DBusPendingCall* call = nullptr;
    if (dbus_connection_send_with_reply(connection_, m, &call, kCallTimeoutMs) && call)
        locationCalls_.push_back(call);
    dbus_message_unref(m);
}

void GeoClueFeed::readLocation(DBusMessage* reply)
{
    DBusMessageIter args, entries;
    if (!dbus_message_iter_init(reply, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
        return;
    LocationFix fix{NAN, NAN, 0, 0};
    dbus_message_iter_recurse(&args, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
        DBusMessageIter entry, variant;
        dbus_message_iter_recurse(&entries, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        const char* name = nullptr;
        dbus_message_iter_get_basic(&entry, &name);
        if (!dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        dbus_message_iter_recurse(&entry, &variant);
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
                   dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRUCT) {
            DBusMessageIter parts;
            dbus_message_iter_recurse(&variant, &parts);
            dbus_uint64_t seconds = 0, micros = 0;
            if (dbus_message_iter_get_arg_type(&parts) == DBUS_TYPE_UINT64) {
                dbus_message_iter_get_basic(&parts, &seconds);
                if (dbus_message_iter_next(&parts) && dbus_message_iter_get_arg_type(&parts) == DBUS_TYPE_UINT64)
                    dbus_message_iter_get_basic(&parts, &micros);
            }
            fix.timestamp = static_cast<double>(seconds) + static_cast<double>(micros) / 1e6;
        }
    }
    if (std::isfinite(fix.latitude) && std::isfinite(fix.longitude) && std::fabs(fix.latitude) <= 90 &&
        std::fabs(fix.longitude) <= 180)
        LocationService::shared().reportLocation(fix);
}
