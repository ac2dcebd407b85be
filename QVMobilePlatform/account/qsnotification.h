#pragma once

#include "qsterm.h"

#include "localnotifications.h"

// A date (push type 0) or a span counted from now (push type 1).
class QSNotificationTime : public QSObject
{
public:
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t sec = 0;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(year);
        QS_FIELD(month);
        QS_FIELD(day);
        QS_FIELD(hour);
        QS_FIELD(minute);
        QS_FIELD(sec);
        QSObject::describeFields(fields);
    }
};

// One local notification as the game describes it.
class QSNotificationData : public QSObject
{
public:
    enum : int32_t
    {
        AtDate = 0,
        AfterSpan = 1,
        InFiveSeconds = 2,
    };

    int32_t pushType = 0;
    int32_t notificationID = 0;
    std::optional<std::string> message = std::string();
    // JSON text handed back under "t" (plain text when it is none).
    std::optional<std::string> meta = std::string();
    std::shared_ptr<QSNotificationTime> time;

protected:
    void describeFields(QSFieldList& fields) override
    {
        QS_FIELD(pushType);
        QS_FIELD(notificationID);
        QS_FIELD(message);
        QS_FIELD(meta);
        QS_FIELD(time);
        QSObject::describeFields(fields);
    }
};

// Schedules and cancels the game's local notifications with the process's
// notification center; their user info has the shape of a remote push.
class QSNotification
{
public:
    static constexpr const char* kSoundName = "default";

    // Null does nothing.
    static void dispatch(const std::shared_ptr<QSNotificationData>& data);
    static std::optional<services::LocalNotification> findLocalNotification(int32_t notificationID);
    // Every notification with the identifier.
    static void cancelWithNotificationID(int32_t notificationID);
    static void cancelAll();

    // The user info of a scheduled notification.
    static nlohmann::json userInfo(const QSNotificationData& data);
    // When a notification of the data fires, as seen at now (seconds since
    // 1970) in the local time zone; none for a type without a date, NaN when
    // its time forms no date.
    static std::optional<double> fireDate(const QSNotificationData& data, double now);
};
