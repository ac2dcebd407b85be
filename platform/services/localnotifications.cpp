#include "localnotifications.h"

#include "storefile.h"
#include "storereplacement.h"
#include "userdefaults.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
        {"fireDate", n.fireDate ? nlohmann::json(*n.fireDate) : nlohmann::json()},
        {"alertBody", n.alertBody},
        {"alertAction", n.alertAction},
        {"soundName", n.soundName},
        {"timeZone", n.timeZone},
        {"userInfo", n.userInfo},
    };
}

std::optional<LocalNotification> fromJson(const nlohmann::json& record)
{
    if (!record.is_object())
        return std::nullopt;
    LocalNotification n;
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
    load();
}

void LocalNotificationCenter::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

void LocalNotificationCenter::load()
{
    const std::optional<nlohmann::json> stored =
        storefile_readJson(path_, nlohmann::json::value_t::array, kMaxFileDepth);
    if (!stored)
        return;
    const double now = clock_();
    size_t dropped = 0;
    for (const auto& record : *stored) {
        auto n = fromJson(record);
        if (!n)
            continue;
        if (isDue(*n, now)) {
            ++dropped;
            continue;
        }
        n->serial = nextSerial_++;
        scheduled_.push_back(std::move(*n));
    }
    if (dropped != 0) {
        fprintf(stderr, "local notifications: dropped %zu that fell due while the player was not running\n",
                dropped);
        save();
    }
}

void LocalNotificationCenter::save() const
{
    nlohmann::json records = nlohmann::json::array();
    for (const auto& n : scheduled_)
        records.push_back(toJson(n));
    const std::string text = records.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!storefile_writeAtomic(path_, text)) {
        const int cause = errno;
        if (!storefile_isKept(path_))
            fprintf(stderr, "local notifications: cannot write %s: %s\n", path_.c_str(), strerror(cause));
    }
}

void LocalNotificationCenter::scheduleLocalNotification(LocalNotification notification)
{
    std::lock_guard<std::mutex> lock(mutex_);
    notification.serial = nextSerial_++;
    scheduled_.push_back(std::move(notification));
    save();
}

std::vector<LocalNotification> LocalNotificationCenter::scheduledLocalNotifications() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return scheduled_;
}

void LocalNotificationCenter::cancelLocalNotification(uint64_t serial)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find_if(scheduled_.begin(), scheduled_.end(),
                                 [serial](const LocalNotification& n) { return n.serial == serial; });
    if (it == scheduled_.end())
        return;
    scheduled_.erase(it);
    save();
}

void LocalNotificationCenter::cancelAllLocalNotifications()
{
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_.clear();
    save();
}

std::vector<LocalNotification> LocalNotificationCenter::takeDue()
{
    std::vector<LocalNotification> due;
    std::lock_guard<std::mutex> lock(mutex_);
    if (scheduled_.empty())
        return due;
    const double now = clock_();
    if (std::none_of(scheduled_.begin(), scheduled_.end(), [now](const auto& n) { return isDue(n, now); }))
        return due;
    auto kept = std::stable_partition(scheduled_.begin(), scheduled_.end(),
                                      [now](const LocalNotification& n) { return !isDue(n, now); });
    due.assign(std::make_move_iterator(kept), std::make_move_iterator(scheduled_.end()));
    scheduled_.erase(kept, scheduled_.end());
    // Those without a date came first, as they fire at once.
    std::stable_sort(due.begin(), due.end(), [](const LocalNotification& a, const LocalNotification& b) {
        return a.fireDate.value_or(-1e300) < b.fireDate.value_or(-1e300);
    });
    save();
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
