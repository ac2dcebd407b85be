#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Local notifications that the game schedules. Nothing on the desktop shows
// them: the player takes the due ones each frame and hands their user info
// to the application as if the system had delivered them. The schedule is
// kept in a private file, so that cancelling works after a restart.
namespace services {

struct LocalNotification
{
    uint64_t serial = 0;             // given by the center when scheduled
    std::optional<double> fireDate;  // seconds since 1970, UTC; none: at once
    std::string alertBody;
    std::string alertAction;
    std::string soundName;
    std::string timeZone;            // the zone the date was formed in
    nlohmann::json userInfo = nlohmann::json::object();
};

class LocalNotificationCenter
{
public:
    // The wall clock, in seconds since 1970.
    using Clock = std::function<double()>;
    static double systemTime();

    // Reads the schedule from path; notifications that fell due while no
    // player ran are dropped (and logged): nothing showed them.
    explicit LocalNotificationCenter(std::string path, Clock clock = systemTime);

    double now() const { return clock_(); }
    void setClock(Clock clock);

    void scheduleLocalNotification(LocalNotification notification);
    // In the order they were scheduled.
    std::vector<LocalNotification> scheduledLocalNotifications() const;
    void cancelLocalNotification(uint64_t serial);
    void cancelAllLocalNotifications();

    // Removes and returns those due at the clock's time, oldest date first.
    // Allocates nothing when none is due.
    std::vector<LocalNotification> takeDue();

    const std::string& path() const { return path_; }

private:
    void load();
    void save() const;

    std::string path_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::vector<LocalNotification> scheduled_;
    uint64_t nextSerial_ = 1;
};

// The process's center, kept beside the user defaults; never null. Setting
// null makes a new default at the next use.
std::shared_ptr<LocalNotificationCenter> localNotifications();
void setLocalNotifications(std::shared_ptr<LocalNotificationCenter> center);

} // namespace services
