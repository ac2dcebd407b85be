#pragma once

#include "storewriter.h"
#include "unwrittenchanges.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Local notifications that the game schedules. Nothing on the desktop shows
// them: the player takes the due ones each frame and hands their user info
// to the application as if the system had delivered them. The schedule is
// kept in a private file of the store, so that cancelling works after a
// restart, and shared as the store is by two runs of one game: the changes
// (a notification added, cancelled or taken) are written behind by the
// stores' writer (storewriter.h), those asked before a write begins in that
// one write, as a StoreFile::change of only the records this run changed,
// each known by an identifier of its own; the file read again, a run sees
// what the other scheduled and cancelled, with its own changes not yet
// written laid over it (unwrittenchanges.h: a write that fails keeps them
// for the next). A due one is delivered by the run whose write takes it
// from the file, so once.
namespace services {

struct LocalNotification
{
    uint64_t serial = 0;             // given by the center when scheduled or read
    std::string id;                  // its record's in the file, unique across runs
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
    // After the writes asked of it.
    ~LocalNotificationCenter();

    double now() const { return clock_(); }
    void setClock(Clock clock);

    void scheduleLocalNotification(LocalNotification notification);
    // In the order they were scheduled.
    std::vector<LocalNotification> scheduledLocalNotifications() const;
    void cancelLocalNotification(uint64_t serial);
    void cancelAllLocalNotifications();

    // Those due at the clock's time leave the schedule and are taken from
    // the file behind; returns the ones taken since the last call (one
    // another run took first is not among them), oldest date first. Reads
    // the file again at most once a second; allocates nothing when none is
    // due or taken.
    std::vector<LocalNotification> takeDue();

    const std::string& path() const { return path_; }

private:
    // Under mutex_: the file's records again when another run replaced it,
    // with this run's changes not yet written on top.
    void refresh() const;
    // The schedule made from records (the file's), under mutex_.
    void adopt(const nlohmann::json& records) const;
    // Under mutex_: one write, queued, makes the changes asked before it
    // begins.
    void writeBehind();
    // On the writer: the changes pending, written; the due ones it took from
    // the file are taken by this run.
    void writePending();

    std::string path_;
    Clock clock_;
    mutable storewriter::Mutex mutex_;
    mutable std::vector<LocalNotification> scheduled_;
    mutable uint64_t nextSerial_ = 1;
    // The file as last read or written (size, change time, inode).
    mutable std::optional<std::array<int64_t, 4>> stamp_;
    mutable std::chrono::steady_clock::time_point lastLook_;
    // This run's changes not yet in the file, by id: a record added, or
    // null, cancelled or taken when due.
    UnwrittenChanges changes_;
    bool behindQueued_ = false; // a write not yet begun
    mutable std::map<std::string, uint64_t> serials_; // by id
    struct Due
    {
        LocalNotification notification;
        bool onlyMine = false; // no write took it to the file: no other run knows it
    };
    std::vector<Due> dueWaiting_;                     // due, their write not made yet
    std::vector<LocalNotification> taken_;            // by this run's writes
};

// The process's center, kept beside the user defaults; never null. Setting
// null makes a new default at the next use.
std::shared_ptr<LocalNotificationCenter> localNotifications();
void setLocalNotifications(std::shared_ptr<LocalNotificationCenter> center);

} // namespace services
