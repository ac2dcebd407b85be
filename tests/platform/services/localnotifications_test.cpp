#include "localnotifications.h"

#include "storefaults.h"
#include "storefile.h"
#include "storewriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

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

    // What the center takes once the writes its call asked for are made.
    static std::vector<services::LocalNotification> takeDue(services::LocalNotificationCenter& c)
    {
        auto taken = c.takeDue();
        storewriter::drain();
        for (auto& n : c.takeDue())
            taken.push_back(std::move(n));
        return taken;
    }

    static std::vector<int> ids(const std::vector<services::LocalNotification>& list)
    {
        std::vector<int> out;
        for (const auto& n : list)
            out.push_back(n.userInfo["notificationID"].get<int>());
        return out;
    }

    // Another run's write: the file replaced by one holding records.
    void replaceFile(const nlohmann::json& records)
    {
        const std::string copy = path + ".other";
        ASSERT_TRUE(bool(std::ofstream(copy) << records.dump()));
        ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);
    }

    // What the file holds; none yet is an empty schedule.
    nlohmann::json fileRecords()
    {
        std::ifstream in(path);
        return in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json::array();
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
    EXPECT_EQ(ids(takeDue(*c)), (std::vector<int>{3, 4}));
    EXPECT_TRUE(takeDue(*c).empty());
    now = 1010;
    EXPECT_EQ(ids(takeDue(*c)), std::vector<int>{2});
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
        ASSERT_TRUE(bool(std::ofstream(path) << text));
        std::filesystem::remove(path + ".damaged");
        const auto list = center()->scheduledLocalNotifications();
        // Only a well-formed record with a date to come survives.
        const bool schedule = text[0] == '[' && text[1] == '1';
        if (schedule)
            EXPECT_EQ(ids(list), std::vector<int>{9});
        else
            EXPECT_TRUE(list.empty());
        storewriter::drain(); // set aside by the writer, under the lock
        EXPECT_EQ(std::filesystem::exists(path + ".damaged"), !schedule);
    }
}

// Two runs of one game on one schedule, as a game started twice: each
// writes only what it changed, so a notification one schedules is kept
// through the other's later schedule and cancel, and one that falls due is
// delivered by one run only.
TEST_F(LocalNotificationsTest, TwoRunsOnOneScheduleKeepEachOthers)
{
    auto mine = center(); // started before the other schedules
    mine->scheduleLocalNotification(notification(100, 5000));
    storewriter::drain();
    const pid_t other = fork();
    if (other == 0) {
        // The other run: schedules 202, cancels what it finds of 100.
        auto theirs = center();
        theirs->scheduleLocalNotification(notification(202, 2000));
        for (const auto& n : theirs->scheduledLocalNotifications())
            if (n.userInfo["notificationID"] == 100)
                theirs->cancelLocalNotification(n.serial);
        theirs.reset(); // its writes made
        _exit(0);
    }
    ASSERT_GT(other, 0);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    mine->scheduleLocalNotification(notification(101, 3000));
    storewriter::drain();
    EXPECT_EQ(ids(mine->scheduledLocalNotifications()), (std::vector<int>{202, 101}));
    EXPECT_EQ(ids(center()->scheduledLocalNotifications()), (std::vector<int>{202, 101})) << "the next start";

    // Both know of 202; it falls due in both at once.
    auto theirs = center();
    now = 2500;
    std::vector<services::LocalNotification> delivered = mine->takeDue();
    for (auto& n : theirs->takeDue())
        delivered.push_back(std::move(n));
    storewriter::drain();
    for (auto* c : {mine.get(), theirs.get()})
        for (auto& n : c->takeDue())
            delivered.push_back(std::move(n));
    EXPECT_EQ(ids(delivered), std::vector<int>{202});
    EXPECT_EQ(ids(theirs->scheduledLocalNotifications()), std::vector<int>{101});
}

// A write the store cannot make (a full disk here; the lock another run
// keeps is the same) loses no change: the notification scheduled stays, the
// one cancelled stays gone, through another run's write that this run reads
// again, and both are written at the next write, once the disk has room.
// The write that failed says so on standard error.
TEST_F(LocalNotificationsTest, AChangeNotWrittenIsKeptForTheNextWrite)
{
    auto c = center();
    c->scheduleLocalNotification(notification(1, 5000));
    storewriter::drain();
    std::string said;
    {
        StderrPipe err;
        {
            FileSizeLimit full;
            {
                StoreWriterHeld held; // both changes in one write
                c->scheduleLocalNotification(notification(2, 5000));
                c->cancelLocalNotification(c->scheduledLocalNotifications()[0].serial);
            }
            storewriter::drain();
        }
        said = err.text();
    }
    const std::string line = "local notifications: cannot write " + path + ": " + strerror(EFBIG) + "\n";
    EXPECT_EQ(said, line);
    EXPECT_EQ(ids(c->scheduledLocalNotifications()), std::vector<int>{2});

    // The other run schedules 3; its file still holds 1.
    nlohmann::json records = fileRecords();
    ASSERT_EQ(records.size(), 1u);
    records.push_back({{"id", "theirs-3"}, {"fireDate", 6000}, {"userInfo", {{"notificationID", 3}}}});
    replaceFile(records);
    EXPECT_EQ(ids(c->scheduledLocalNotifications()), (std::vector<int>{2, 3}));

    c->scheduleLocalNotification(notification(4, 5000));
    storewriter::drain();
    EXPECT_EQ(ids(c->scheduledLocalNotifications()), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(ids(center()->scheduledLocalNotifications()), (std::vector<int>{3, 2, 4})) << "the next start";
}

// A notification cancelled before the write of its scheduling has begun is
// never in the schedule again, nor in the file: the latest change of it
// wins, whatever the writer does meanwhile.
TEST_F(LocalNotificationsTest, ACancelBeforeTheScheduleIsWrittenWins)
{
    auto c = center();
    c->scheduleLocalNotification(notification(9, 5000)); // written, beside the others
    storewriter::drain();
    std::promise<void> between, release;
    {
        StoreWriterHeld held;
        c->scheduleLocalNotification(notification(1, 5000));
        storewriter::post([&] {
            between.set_value();
            release.get_future().wait();
        });
        c->cancelLocalNotification(c->scheduledLocalNotifications()[1].serial);
        EXPECT_EQ(ids(c->scheduledLocalNotifications()), std::vector<int>{9});
    }
    between.get_future().wait();
    EXPECT_EQ(ids(c->scheduledLocalNotifications()), std::vector<int>{9}) << "between the writes";
    release.set_value();
    storewriter::drain();
    EXPECT_EQ(ids(c->scheduledLocalNotifications()), std::vector<int>{9});
    EXPECT_EQ(fileRecords().size(), 1u);
}

// A notification due before any write has taken its scheduling to the file
// is this run's alone: it is delivered, once, and the file never holds it.
// One whose write failed and that fell due is delivered by this run too.
TEST_F(LocalNotificationsTest, ADueOneNoWriteTookIsDeliveredOnce)
{
    auto c = center();
    {
        StoreWriterHeld held;
        c->scheduleLocalNotification(notification(1, std::nullopt));
        EXPECT_TRUE(c->takeDue().empty()) << "taken by the write";
    }
    EXPECT_EQ(ids(takeDue(*c)), std::vector<int>{1});
    EXPECT_TRUE(takeDue(*c).empty());
    EXPECT_EQ(fileRecords(), nlohmann::json::array());

    {
        StderrPipe quiet;
        FileSizeLimit full;
        c->scheduleLocalNotification(notification(2, 1100));
        storewriter::drain();
    }
    now = 1200;
    EXPECT_EQ(ids(takeDue(*c)), std::vector<int>{2});
    EXPECT_TRUE(takeDue(*c).empty());
    EXPECT_TRUE(c->scheduledLocalNotifications().empty());
    EXPECT_EQ(fileRecords(), nlohmann::json::array());
}

// The changes asked while the writer is busy with others (a slow disk,
// another run's lock, the end of a run) are one write when it comes to
// them, not one write of two syncs each: what the file holds once the
// writer has made the first is all of them.
TEST_F(LocalNotificationsTest, ChangesAskedBeforeTheirWriteBeginsAreOneWrite)
{
    auto c = center();
    c->scheduleLocalNotification(notification(1, 5000));
    storewriter::drain();
    std::vector<int> afterTheFirst;
    {
        StoreWriterHeld held;
        c->scheduleLocalNotification(notification(2, 5002));
        storewriter::post([&] {
            for (const auto& record : fileRecords())
                afterTheFirst.push_back(record["userInfo"]["notificationID"].get<int>());
        });
        for (int id = 3; id <= 6; ++id)
            c->scheduleLocalNotification(notification(id, 5000 + id));
        c->cancelLocalNotification(c->scheduledLocalNotifications()[0].serial);
        c->cancelLocalNotification(c->scheduledLocalNotifications()[1].serial);
    }
    storewriter::drain();
    EXPECT_EQ(afterTheFirst, (std::vector<int>{2, 4, 5, 6}));
    EXPECT_EQ(ids(center()->scheduledLocalNotifications()), (std::vector<int>{2, 4, 5, 6}));
}
