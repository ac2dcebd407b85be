#include "localnotifications.h"

#include "storechange.h"
#include "storefile.h"
#include "storewriter.h"
#include "userdefaults.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/stat.h>

namespace services {

namespace {

// A record's user info holds a meta nested up to the kit's bound (256
// levels) three levels down.
constexpr int kMaxFileDepth = 300;

std::string textOf(const nlohmann::json& record, const char* key)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

nlohmann::json toJson(const LocalNotification& n)
{
    return {
        {"id", n.id},
        {"fireDate", n.fireDate ? nlohmann::json(*n.fireDate) : nlohmann::json()},
        {"alertBody", n.alertBody},
        {"alertAction", n.alertAction},
        {"soundName", n.soundName},
        {"timeZone", n.timeZone},
        {"userInfo", n.userInfo},
    };
}

// A record's identifier; one an earlier build wrote without it is known by
// its whole text, the same in every run.
std::string idOf(const nlohmann::json& record)
{
    const std::string id = textOf(record, "id");
    return !id.empty() ? id : "record:" + record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<LocalNotification> fromJson(const nlohmann::json& record)
{
    if (!record.is_object())
        return std::nullopt;
    LocalNotification n;
    n.id = idOf(record);
    const auto date = record.find("fireDate");
    if (date != record.end() && date->is_number())
        n.fireDate = date->get<double>();
    n.alertBody = textOf(record, "alertBody");
    n.alertAction = textOf(record, "alertAction");
    n.soundName = textOf(record, "soundName");
    n.timeZone = textOf(record, "timeZone");
    const auto info = record.find("userInfo");
    if (info != record.end() && info->is_object())
        n.userInfo = *info;
    return n;
}

bool isDue(const LocalNotification& n, double now)
{
    return !n.fireDate || *n.fireDate <= now;
}

// 128 random bits in hexadecimal: no two runs make the same.
std::string newId()
{
    static std::mutex mutex;
    static std::random_device device;
    std::lock_guard<std::mutex> lock(mutex);
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 4; ++i) {
        uint32_t word = device();
        for (int j = 0; j < 8; ++j, word >>= 4)
            id += hex[word & 15];
    }
    return id;
}

std::optional<std::array<int64_t, 4>> stampOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::array<int64_t, 4>{static_cast<int64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                                  static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

StoreFile fileAt(const std::string& path)
{
    return StoreFile(path, nlohmann::json::value_t::array, kMaxFileDepth);
}

std::mutex s_slotMutex;
std::shared_ptr<LocalNotificationCenter> s_slot;
bool s_slotIsStores = false; // made here, not set by a test
unsigned s_slotGeneration = 0;

} // namespace

double LocalNotificationCenter::systemTime()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

LocalNotificationCenter::LocalNotificationCenter(std::string path, Clock clock)
    : path_(std::move(path)), clock_(std::move(clock))
{
    const StoreFile file = fileAt(path_);
    file.sweep();
    std::lock_guard<std::mutex> lock(mutex_);
    stamp_ = stampOf(path_);
    adopt(file.read().value_or(nlohmann::json::array()));
    // Due while no run showed them: dropped, from the file too.
    const double now = clock_();
    std::vector<std::string> dropped;
    std::erase_if(scheduled_, [&](const LocalNotification& n) {
        if (isDue(n, now))
            dropped.push_back(n.id);
        return isDue(n, now);
    });
    if (!dropped.empty()) {
        fprintf(stderr, "local notifications: dropped %zu that fell due while the player was not running\n",
                dropped.size());
        writeBehind(nlohmann::json::array(), std::move(dropped), false);
    }
}

LocalNotificationCenter::~LocalNotificationCenter()
{
    // The writer's jobs for this center end first.
    storewriter::drain();
}

void LocalNotificationCenter::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

void LocalNotificationCenter::adopt(const nlohmann::json& records) const
{
    std::vector<LocalNotification> schedule;
    std::set<std::string> seen;
    for (const auto& record : records) {
        auto n = fromJson(record);
        if (!n || removing_.count(n->id) || !seen.insert(n->id).second)
            continue;
        schedule.push_back(std::move(*n));
    }
    for (const auto& [id, record] : adding_.items()) {
        if (seen.insert(id).second)
            schedule.push_back(*fromJson(record));
    }
    // A notification keeps its serial while this run knows it.
    std::map<std::string, uint64_t> serials;
    for (auto& n : schedule) {
        const auto it = serials_.find(n.id);
        n.serial = it != serials_.end() ? it->second : nextSerial_++;
        serials[n.id] = n.serial;
    }
    serials_ = std::move(serials);
    // In the order scheduled: this run's serials follow that order.
    std::stable_sort(schedule.begin(), schedule.end(),
                     [](const LocalNotification& a, const LocalNotification& b) { return a.serial < b.serial; });
    scheduled_ = std::move(schedule);
}

void LocalNotificationCenter::refresh() const
{
    const auto now = stampOf(path_);
    if (now == stamp_)
        return;
    const std::optional<nlohmann::json> records = fileAt(path_).read();
    if (!records && storefile_isKept(path_))
        return; // this run goes on with its own schedule
    stamp_ = now;
    adopt(records.value_or(nlohmann::json::array()));
}

void LocalNotificationCenter::writeBehind(nlohmann::json added, std::vector<std::string> removed, bool deliver)
{
    for (const auto& record : added)
        adding_[idOf(record)] = record;
    removing_.insert(removed.begin(), removed.end());
    storewriter::post([this, added = std::move(added), removed = std::move(removed), deliver] {
        std::vector<nlohmann::json> held; // the removed records the file held
        const StoreResult result = fileAt(path_).change(
            [&](nlohmann::json& records) {
                held.clear();
                std::set<std::string> ids;
                nlohmann::json kept = nlohmann::json::array();
                for (const auto& record : records) {
                    ids.insert(idOf(record));
                    if (std::find(removed.begin(), removed.end(), idOf(record)) != removed.end())
                        held.push_back(record);
                    else
                        kept.push_back(record);
                }
                bool changed = !held.empty();
                for (const auto& record : added) {
                    if (ids.insert(idOf(record)).second) {
                        kept.push_back(record);
                        changed = true;
                    }
                }
                if (changed)
                    records = std::move(kept);
                return changed;
            },
            [this](const nlohmann::json& records) {
                // Under the folder's lock: the file is these records.
                std::lock_guard<std::mutex> lock(mutex_);
                stamp_ = stampOf(path_);
                adopt(records);
            });
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& record : added)
            adding_.erase(idOf(record));
        for (const auto& id : removed)
            removing_.erase(id);
        if (!result) {
            if (!storefile_isKept(path_))
                fprintf(stderr, "local notifications: cannot write %s: %s\n", path_.c_str(), result.reason.c_str());
            // Due and not taken from the file: still shown by this run, as
            // the file's next reader may show it too.
            if (deliver)
                for (const auto& id : removed)
                    held.push_back({{"id", id}});
        }
        if (!deliver)
            return;
        for (const auto& record : held) {
            const auto it = std::find_if(dueWaiting_.begin(), dueWaiting_.end(),
                                         [&](const LocalNotification& n) { return n.id == idOf(record); });
            if (it == dueWaiting_.end())
                continue;
            taken_.push_back(std::move(*it));
            dueWaiting_.erase(it);
        }
        // What another run took first is its own.
        std::erase_if(dueWaiting_, [&](const LocalNotification& n) {
            return std::find(removed.begin(), removed.end(), n.id) != removed.end();
        });
    });
}

void LocalNotificationCenter::scheduleLocalNotification(LocalNotification notification)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    notification.id = newId();
    notification.serial = nextSerial_++;
    serials_[notification.id] = notification.serial;
    nlohmann::json added = nlohmann::json::array();
    added.push_back(toJson(notification));
    scheduled_.push_back(std::move(notification));
    writeBehind(std::move(added), {}, false);
}

std::vector<LocalNotification> LocalNotificationCenter::scheduledLocalNotifications() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    return scheduled_;
}

void LocalNotificationCenter::cancelLocalNotification(uint64_t serial)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    const auto it = std::find_if(scheduled_.begin(), scheduled_.end(),
                                 [serial](const LocalNotification& n) { return n.serial == serial; });
    if (it == scheduled_.end())
        return;
    std::vector<std::string> removed{it->id};
    scheduled_.erase(it);
    writeBehind(nlohmann::json::array(), std::move(removed), false);
}

void LocalNotificationCenter::cancelAllLocalNotifications()
{
    std::lock_guard<std::mutex> lock(mutex_);
    refresh();
    // Those this run knows of now: one the other run schedules later stays.
    std::vector<std::string> removed;
    for (const auto& n : scheduled_)
        removed.push_back(n.id);
    scheduled_.clear();
    if (!removed.empty())
        writeBehind(nlohmann::json::array(), std::move(removed), false);
}

std::vector<LocalNotification> LocalNotificationCenter::takeDue()
{
    std::vector<LocalNotification> due;
    std::lock_guard<std::mutex> lock(mutex_);
    // What the other run scheduled, due here too.
    const auto look = std::chrono::steady_clock::now();
    if (look - lastLook_ >= std::chrono::seconds(1)) {
        lastLook_ = look;
        refresh();
    }
    if (!scheduled_.empty()) {
        const double now = clock_();
        if (std::any_of(scheduled_.begin(), scheduled_.end(), [now](const auto& n) { return isDue(n, now); })) {
            auto kept = std::stable_partition(scheduled_.begin(), scheduled_.end(),
                                              [now](const LocalNotification& n) { return !isDue(n, now); });
            std::vector<std::string> removed;
            for (auto it = kept; it != scheduled_.end(); ++it) {
                removed.push_back(it->id);
                dueWaiting_.push_back(std::move(*it));
            }
            scheduled_.erase(kept, scheduled_.end());
            writeBehind(nlohmann::json::array(), std::move(removed), true);
        }
    }
    if (taken_.empty())
        return due;
    due.swap(taken_);
    // Those without a date came first, as they fire at once.
    std::stable_sort(due.begin(), due.end(), [](const LocalNotification& a, const LocalNotification& b) {
        return a.fireDate.value_or(-1e300) < b.fireDate.value_or(-1e300);
    });
    return due;
}

std::shared_ptr<LocalNotificationCenter> localNotifications()
{
    std::lock_guard<std::mutex> lock(s_slotMutex);
    // The store's own center follows the store to the running game's
    // folder; asked every frame, so checked without building the path.
    const unsigned generation = UserDefaults::storageGeneration();
    if (!s_slot || (s_slotIsStores && s_slotGeneration != generation)) {
        s_slot = std::make_shared<LocalNotificationCenter>(UserDefaults::storageFolder() + "/localnotifications.json");
        s_slotIsStores = true;
        s_slotGeneration = generation;
    }
    return s_slot;
}

void setLocalNotifications(std::shared_ptr<LocalNotificationCenter> center)
{
    std::lock_guard<std::mutex> lock(s_slotMutex);
    s_slot = std::move(center);
    s_slotIsStores = false;
}

} // namespace services
