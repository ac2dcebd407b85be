/*
 * Schedules, finds and cancels local notifications through services::localNotifications(),
 * building each one from a QSNotificationData. userInfo carries the alert, the meta (parsed as
 * JSON when it is an object or array, otherwise kept as text) and the notificationID that
 * findLocalNotification later matches on. fireDate returns an absolute time in seconds: five
 * seconds ahead, a local calendar date, or now plus a span. It returns NaN for a time that forms
 * no date, which dispatch refuses to schedule, and nullopt for no fire date.
 */
#include "qsnotification.h"

#include "gprint.h"
#include "stringutil.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

// Deeper metas reach the game as their text: the bridge's decoder stops at
// a nesting the push would otherwise come near.
constexpr int kMaxMetaDepth = 256;

// Calendar amounts beyond these form no date a player will see.
constexpr int64_t kMaxYears = 100000;
constexpr int64_t kMaxMonths = kMaxYears * 12;
constexpr int64_t kMaxDays = kMaxYears * 366;

// The limit is symmetric, so a span may reach as far back as it reaches forward.
bool inRange(int64_t value, int64_t limit)
{
    return value >= -limit && value <= limit;
}

// mktime in the local zone; false when the result cannot be represented.
bool localTime(struct tm* parts, double* seconds)
{
    // A value of -1 lets mktime choose summer time for that date. errno is cleared because -1 is
    // also a valid time, one second before the epoch, so only -1 together with a set errno counts
    // as failure.
    parts->tm_isdst = -1;
    errno = 0;
    const time_t t = mktime(parts);
    if (t == static_cast<time_t>(-1) && errno != 0)
        return false;
    *seconds = static_cast<double>(t);
    return true;
}

nlohmann::json metaValue(const std::string& meta)
{
    // The system's parser takes only an object or an array at the top.
    if (!jsonNestsDeeperThan(meta.data(), meta.size(), kMaxMetaDepth)) {
        // With exceptions off, bad input parses to a discarded value, which is neither object nor
        // array and so falls through.
        nlohmann::json parsed = nlohmann::json::parse(meta, nullptr, false);
        if (parsed.is_object() || parsed.is_array())
            return parsed;
    }
    // Too-deep, malformed or scalar text is stored as a JSON string.
    return meta;
}

int64_t notificationIDOf(const services::LocalNotification& n)
{
    const auto it = n.userInfo.find("notificationID");
    // INT64_MIN marks a missing or non-integer ID; no int32 notificationID can equal it.
    return it != n.userInfo.end() && it->is_number_integer() ? it->get<int64_t>() : INT64_MIN;
}

} // namespace

nlohmann::json QSNotification::userInfo(const QSNotificationData& data)
{
    nlohmann::json info = {
        {"aps", {{"alert", data.message.value_or(std::string())}, {"sound", kSoundName}}},
    };
    if (data.meta)
        info["t"] = metaValue(*data.meta);
    info["notificationID"] = data.notificationID;
    info["isLocalPush"] = true;
    return info;
}

std::optional<double> QSNotification::fireDate(const QSNotificationData& data, double now)
{
    if (data.pushType == QSNotificationData::InFiveSeconds)
        return now + 5.0;
    if (data.pushType != QSNotificationData::AtDate && data.pushType != QSNotificationData::AfterSpan)
        return std::nullopt;
    const QSNotificationTime none;
    const QSNotificationTime& time = data.time ? *data.time : none;
    if (data.pushType == QSNotificationData::AtDate) {
        // Only the year is checked here; a month, day or time outside its usual range is
        // normalised by mktime, so month 13 rolls into the next year.
        if (!inRange(time.year, kMaxYears))
            return NAN;
        struct tm parts = {};
        parts.tm_year = time.year - 1900;
        parts.tm_mon = time.month - 1;
        parts.tm_mday = time.day;
        parts.tm_hour = time.hour;
        parts.tm_min = time.minute;
        parts.tm_sec = time.sec;
        double date = 0;
        return localTime(&parts, &date) ? date : NAN;
    }
    // Years, months and days move the calendar date (the wall-clock time
    // stays across a change of summer time); the rest is elapsed time.
    const double whole = std::floor(now);
    double date = now;
    // With no calendar part, mktime is skipped and the span is added straight to now.
    if (time.year != 0 || time.month != 0 || time.day != 0) {
        const time_t base = static_cast<time_t>(whole);
        struct tm parts = {};
        if (!localtime_r(&base, &parts))
            return NAN;
        const int64_t year = static_cast<int64_t>(parts.tm_year) + time.year;
        const int64_t month = static_cast<int64_t>(parts.tm_mon) + time.month;
        const int64_t day = static_cast<int64_t>(parts.tm_mday) + time.day;
        // Sums are range-checked before narrowing to int, so a huge span gives NaN rather than a
        // wrapped date.
        if (!inRange(year, kMaxYears) || !inRange(month, kMaxMonths) || !inRange(day, kMaxDays))
            return NAN;
        parts.tm_year = static_cast<int>(year);
        parts.tm_mon = static_cast<int>(month);
        parts.tm_mday = static_cast<int>(day);
        if (!localTime(&parts, &date))
            return NAN;
        date += now - whole;
    }
    return date + static_cast<double>(time.hour) * 3600 + static_cast<double>(time.minute) * 60 + time.sec;
}

void QSNotification::dispatch(const std::shared_ptr<QSNotificationData>& data)
{
    if (!data)
        return;
    const auto center = services::localNotifications();
    const double now = center->now();
    services::LocalNotification notification;
    notification.soundName = kSoundName;
    notification.alertBody = data->message.value_or(std::string());
    notification.userInfo = userInfo(*data);
    notification.fireDate = fireDate(*data, now);
    // A NaN or infinite date is logged and dropped, while nullopt (no fire date) is still
    // scheduled.
    if (notification.fireDate && !std::isfinite(*notification.fireDate)) {
        gprint_error("local notification %d: its time forms no date; not scheduled", data->notificationID);
        return;
    }
    const time_t t = static_cast<time_t>(now);
    struct tm parts = {};
    // The zone name is taken from the local time at now, matching the zone the fire date was
    // computed in.
    if (localtime_r(&t, &parts) && parts.tm_zone)
        notification.timeZone = parts.tm_zone;
    center->scheduleLocalNotification(std::move(notification));
}

std::optional<services::LocalNotification> QSNotification::findLocalNotification(int32_t notificationID)
{
    // Returns the first scheduled match, moved out of the freshly fetched list.
    for (auto& n : services::localNotifications()->scheduledLocalNotifications()) {
        if (notificationIDOf(n) == notificationID)
            return std::move(n);
    }
    return std::nullopt;
}

void QSNotification::cancelWithNotificationID(int32_t notificationID)
{
    // Queries again after each cancel until no match remains, so every notification sharing the ID
    // is removed.
    while (const auto n = findLocalNotification(notificationID))
        services::localNotifications()->cancelLocalNotification(n->serial);
}

void QSNotification::cancelAll()
{
    services::localNotifications()->cancelAllLocalNotifications();
}
