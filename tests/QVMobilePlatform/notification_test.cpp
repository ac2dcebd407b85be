/*
 * Checks local notifications scheduled through the account. A payload is turned into a
 * QSNotificationData and dispatched, and the schedule is then read back from the services' local
 * notification center. SetUp fixes TZ so local dates map to fixed UTC times, and it installs a
 * center backed by a file in the test folder and by the fixture's now, which keeps fire dates
 * exact. A new center on the same file reads what the last one saved, as after a restart. TearDown
 * removes the center and restores TZ.
 */
#include "kittest.h"

#include "qsaccount.h"
#include "qsnotification.h"

#include <cstdlib>
#include <ctime>

using Json = nlohmann::json;

// The game's local notifications, scheduled with a center on its own file
// and clock, in a fixed time zone.
class NotificationTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        const char* zone = getenv("TZ");
        // Kept as an optional so that an unset TZ is unset again afterwards rather than set to
        // empty.
        savedZone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", "KST-9", 1); // nine hours east of UTC, no summer time
        // tzset makes the C library read the new TZ before any local time conversion.
        tzset();
        services::setLocalNotifications(center());
    }

    void TearDown() override
    {
        services::setLocalNotifications(nullptr);
        if (savedZone_)
            setenv("TZ", savedZone_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        KitTest::TearDown();
    }

    std::shared_ptr<services::LocalNotificationCenter> center()
    {
        // Each call builds a new center on the same file; the clock lambda reads now each time it
        // is called.
        return std::make_shared<services::LocalNotificationCenter>(folder + "/local.json", [this] { return now; });
    }

    static void dispatch(const Json& json)
    {
        QSAccount::getInstance(std::string("1234"))
            ->dispatchLocalPushWithData(QSObject::qsobjectFromDictionary<QSNotificationData>(json));
    }

    static std::vector<services::LocalNotification> scheduled()
    {
        return services::localNotifications()->scheduledLocalNotifications();
    }

    double now = 1893456000.25; // 2030-01-01 00:00:00.25 UTC

private:
    std::optional<std::string> savedZone_;
};

TEST_F(NotificationTest, FireDatesAndUserInfo)
{
    // 300 nested brackets, which the dispatch keeps as text rather than parsing.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    // Type 2 fires five seconds on. Type 1 fires after a span added to now: 1 hour 30 minutes
    // gives 5400 s, and one month from January 1 gives 31 days. Type 0 fires at a local calendar
    // date. meta becomes t: object or array text is parsed, so "[1,2]" gives [1,2], while "5",
    // "hi" and the over-deep text stay text.
    const struct
    {
        const char* name;
        Json data;
        // No expected date; the date-without-time case is instead checked to lie in the past.
        std::optional<double> fireDate;
        Json t;
    } cases[] = {
        {"in five seconds", {{"pushType", 2}, {"meta", "{\"a\":1}"}}, now + 5, {{"a", 1}}},
        {"after a span", {{"pushType", 1}, {"time", {{"hour", 1}, {"minute", 30}}}, {"meta", "hi"}}, now + 5400, "hi"},
        {"a month on", {{"pushType", 1}, {"time", {{"month", 1}, {"sec", 2}}}}, now + 31 * 86400 + 2, ""},
        // 2030-01-02 03:04:05 in the zone is 2030-01-01 18:04:05 UTC.
        {"at a local date",
         {{"pushType", 0}, {"time", {{"year", 2030}, {"month", 1}, {"day", 2}, {"hour", 3}, {"minute", 4}, {"sec", 5}}},
          {"meta", {{"b", {1, 2}}}}},
         1893521045.0, {{"b", {1, 2}}}},
        {"a date without a time", {{"pushType", 0}}, std::nullopt, ""},
        {"another type", {{"pushType", 9}, {"meta", "[1,2]"}}, std::nullopt, {1, 2}},
        {"meta that is no object", {{"pushType", 9}, {"meta", "5"}}, std::nullopt, "5"},
        {"meta too deep", {{"pushType", 9}, {"meta", deep}}, std::nullopt, deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so each dispatch is the only one scheduled.
        QSAccount::getInstance(std::string("1234"))->cancelAllLocalPush();
        dispatch(c.data);
        const auto list = scheduled();
        ASSERT_EQ(list.size(), 1u);
        if (std::string(c.name) != "a date without a time")
            EXPECT_EQ(list[0].fireDate, c.fireDate);
        else
            EXPECT_LT(*list[0].fireDate, now); // long past: fires at the next frame
        EXPECT_EQ(list[0].soundName, "default");
        EXPECT_EQ(list[0].userInfo["t"], c.t);
        EXPECT_EQ(list[0].userInfo["isLocalPush"], true);
        EXPECT_EQ(list[0].userInfo["aps"], (Json{{"alert", ""}, {"sound", "default"}}));
    }

    // A time that forms no date schedules nothing.
    QSAccount::getInstance(std::string("1234"))->cancelAllLocalPush();
    // Years beyond what a date can hold make both a span and a date fail, so nothing is scheduled.
    dispatch({{"pushType", 1}, {"time", {{"year", 2000000000}}}});
    dispatch({{"pushType", 0}, {"time", {{"year", -2000000000}}}});
    EXPECT_TRUE(scheduled().empty());
}

TEST_F(NotificationTest, CancellingByIdentifierAndAll)
{
    QSAccount* account = QSAccount::getInstance(std::string("1234"));
    // Id 7 three times: duplicates are kept as separate notifications, four in all.
    for (int id : {7, 8, 7, 7})
        dispatch({{"pushType", 2}, {"notificationID", id}, {"message", "m" + std::to_string(id)}});
    ASSERT_EQ(scheduled().size(), 4u);
    ASSERT_TRUE(QSNotification::findLocalNotification(8));
    EXPECT_EQ(QSNotification::findLocalNotification(8)->alertBody, "m8");
    EXPECT_FALSE(QSNotification::findLocalNotification(9));

    // Kept over a restart, and cancellable there.
    services::setLocalNotifications(center());
    account->cancelLocalPush(7);
    const auto left = scheduled();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].userInfo["notificationID"], 8);
    account->cancelAllLocalPush();
    services::setLocalNotifications(center());
    EXPECT_TRUE(scheduled().empty());
}
