#include "localnotifications.h"

#include "storefile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

class LocalNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/localnotifications.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/local.json";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::shared_ptr<services::LocalNotificationCenter> center()
    {
        return std::make_shared<services::LocalNotificationCenter>(path, [this] { return now; });
    }

    static services::LocalNotification notification(int id, std::optional<double> date)
    {
        services::LocalNotification n;
        n.fireDate = date;
        n.alertBody = "body " + std::to_string(id);
        n.userInfo = {{"notificationID", id}};
        return n;
    }

    static std::vector<int> ids(const std::vector<services::LocalNotification>& list)
    {
        std::vector<int> out;
        for (const auto& n : list)
            out.push_back(n.userInfo["notificationID"].get<int>());
        return out;
    }

    std::string folder;
    std::string path;
    double now = 1000;
};

} // namespace

TEST_F(LocalNotificationsTest, DueOnesAreTakenInDateOrderAndTheRestKept)
{
    auto c = center();
    c->scheduleLocalNotification(notification(1, 1050));
    c->scheduleLocalNotification(notification(2, 1010));
    c->scheduleLocalNotification(notification(3, std::nullopt));
    c->scheduleLocalNotification(notification(4, 900));
    EXPECT_EQ(ids(c->takeDue()), (std::vector<int>{3, 4}));
    EXPECT_TRUE(c->takeDue().empty());
    now = 1010;
    EXPECT_EQ(ids(c->takeDue()), std::vector<int>{2});
    EXPECT_EQ(ids(c->scheduledLocalNotifications()), std::vector<int>{1});

    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LocalNotificationsTest, ScheduleOutlivesTheProcessButNotItsDueOnes)
{
    {
        auto c = center();
        c->scheduleLocalNotification(notification(1, 1100));
        c->scheduleLocalNotification(notification(2, 1200));
        c->scheduleLocalNotification(notification(3, 1300));
        c->cancelLocalNotification(c->scheduledLocalNotifications()[2].serial);
    }
    // Restarted before either fell due: both are still there, cancellable.
    auto again = center();
    const auto kept = again->scheduledLocalNotifications();
    ASSERT_EQ(ids(kept), (std::vector<int>{1, 2}));
    EXPECT_EQ(kept[0].alertBody, "body 1");
    EXPECT_EQ(kept[0].fireDate, std::optional<double>(1100));

    // The first fell due while nothing ran: nobody saw it, so it is gone.
    now = 1150;
    EXPECT_EQ(ids(center()->scheduledLocalNotifications()), std::vector<int>{2});
    EXPECT_EQ(ids(center()->scheduledLocalNotifications()), std::vector<int>{2});
    center()->cancelAllLocalNotifications();
    EXPECT_TRUE(center()->scheduledLocalNotifications().empty());
}

// A file that is no schedule is set aside, not written over; records that
// are not notifications are skipped.
TEST_F(LocalNotificationsTest, DamagedFilesStartEmpty)
{
    const std::string cases[] = {
        "not json",
        "{\"a\":1}",
        std::string(5000, '['),
        "[1, \"x\", {\"fireDate\": \"soon\", \"userInfo\": 3}, {\"fireDate\": 2000, \"userInfo\": {\"notificationID\": 9}}]",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        ASSERT_TRUE(storefile_writeAtomic(path, text));
        std::filesystem::remove(path + ".damaged");
        const auto list = center()->scheduledLocalNotifications();
        // Only a well-formed record with a date to come survives.
        const bool schedule = text[0] == '[' && text[1] == '1';
        if (schedule)
            EXPECT_EQ(ids(list), std::vector<int>{9});
        else
            EXPECT_TRUE(list.empty());
        EXPECT_EQ(std::filesystem::exists(path + ".damaged"), !schedule);
    }
}
