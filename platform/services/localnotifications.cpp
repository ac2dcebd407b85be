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
#include <set>
#include <sys/stat.h>
#include <utility>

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

storewriter::Mutex s_slotMutex;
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
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    stamp_ = stampOf(path_);
    adopt(file.read().value_or(nlohmann::json::array()));
    // Due while no run showed them: dropped, from the file too.
    const double now = clock_();
    size_t dropped = 0;
    std::erase_if(scheduled_, [&](const LocalNotification& n) {
        if (!isDue(n, now))
            return false;
        changes_.set(n.id, nullptr);
        ++dropped;
        return true;
    });
    if (dropped > 0) {
        fprintf(stderr, "local notifications: dropped %zu that fell due while the player was not running\n",
                dropped);
        writeBehind();
    }
}

LocalNotificationCenter::~LocalNotificationCenter()
{
    // The writer's jobs for this center end first.
    storewriter::drain();
}

void LocalNotificationCenter::setClock(Clock clock)
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    clock_ = std::move(clock);
}

void LocalNotificationCenter::adopt(const nlohmann::json& records) const
{
    // This run's changes not yet written lie over the file's records: its
    // latest change of a notification wins.
    const nlohmann::json& mine = changes_.unwritten();
    std::vector<LocalNotification> schedule;
    std::set<std::string> seen;
    for (const auto& record : records) {
        auto n = fromJson(record);
        if (!n || !seen.insert(n->id).second)
            continue;
        if (const auto it = mine.find(n->id); it != mine.end() && it->is_null())
            continue;
        schedule.push_back(std::move(*n));
    }
    for (const auto& [id, record] : mine.items()) {
        if (!record.is_null() && seen.insert(id).second)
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

void LocalNotificationCenter::writeBehind()
{
    if (behindQueued_ || !changes_.hasPending())
        return;
    behindQueued_ = true;
    storewriter::post([this] { writePending(); });
}

void LocalNotificationCenter::writePending()
{
    UnwrittenChanges::Taken taken;
    std::vector<nlohmann::json> added; // in the order scheduled
    {
        std::lock_guard<storewriter::Mutex> lock(mutex_);
        behindQueued_ = false;
        taken = changes_.takePending();
        for (const auto& [id, record] : taken.changes.items())
            if (!record.is_null())
                added.push_back(record);
        const auto serialOf = [this](const nlohmann::json& record) {
            const auto it = serials_.find(idOf(record));
            return it != serials_.end() ? it->second : UINT64_MAX;
        };
        std::stable_sort(added.begin(), added.end(), [&](const nlohmann::json& a, const nlohmann::json& b) {
            return serialOf(a) < serialOf(b);
        });
    }
    const nlohmann::json& changes = taken.changes;
    std::set<std::string> held; // the ids removed that the file held
    const StoreResult result = fileAt(path_).change(
        [&](nlohmann::json& records) {
            held.clear();
            std::set<std::string> ids;
            nlohmann::json kept = nlohmann::json::array();
            for (auto& record : records) {
                const std::string id = idOf(record);
                ids.insert(id);
                const auto change = changes.find(id);
                if (change != changes.end() && change->is_null())
                    held.insert(id);
                else
                    kept.push_back(std::move(record));
            }
            bool changed = !held.empty();
            for (auto& record : added) {
                if (ids.insert(idOf(record)).second) {
                    kept.push_back(record);
                    changed = true;
                }
            }
            records = std::move(kept);
            return changed;
        },
        [&](const nlohmann::json& records) {
            // Under the folder's lock: the file is these records.
            std::lock_guard<storewriter::Mutex> lock(mutex_);
            changes_.written(changes);
            stamp_ = stampOf(path_);
            adopt(records);
        });
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    if (!result) {
        if (!storefile_isKept(path_))
            fprintf(stderr, "local notifications: cannot write %s: %s\n", path_.c_str(), result.reason.c_str());
        // Kept for the next write, and what this run reads meanwhile.
        changes_.giveBack(taken);
    }
    std::erase_if(dueWaiting_, [&](Due& due) {
        const auto change = changes.find(due.notification.id);
        // Its removal is a later write's (this one added it).
        if (change == changes.end() || (result && !change->is_null()))
            return false;
        // Taken from the file by this run, not when another run took it
        // first; one no other run knew is this run's. One this write failed
        // to take (or to add) is still shown by this run, as the file's next
        // reader may show it too.
        if (!result || due.onlyMine || held.count(due.notification.id))
            taken_.push_back(std::move(due.notification));
        return true;
    });
}

void LocalNotificationCenter::scheduleLocalNotification(LocalNotification notification)
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    refresh();
    notification.id = newId();
    notification.serial = nextSerial_++;
    serials_[notification.id] = notification.serial;
    changes_.set(notification.id, toJson(notification));
    scheduled_.push_back(std::move(notification));
    writeBehind();
}

std::vector<LocalNotification> LocalNotificationCenter::scheduledLocalNotifications() const
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    refresh();
    return scheduled_;
}

void LocalNotificationCenter::cancelLocalNotification(uint64_t serial)
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    refresh();
    const auto it = std::find_if(scheduled_.begin(), scheduled_.end(),
                                 [serial](const LocalNotification& n) { return n.serial == serial; });
    if (it == scheduled_.end())
        return;
    changes_.set(it->id, nullptr);
    scheduled_.erase(it);
    writeBehind();
}

void LocalNotificationCenter::cancelAllLocalNotifications()
{
    std::lock_guard<storewriter::Mutex> lock(mutex_);
    refresh();
    // Those this run knows of now: one the other run schedules later stays.
    for (const auto& n : scheduled_)
        changes_.set(n.id, nullptr);
    scheduled_.clear();
    writeBehind();
}

std::vector<LocalNotification> LocalNotificationCenter::takeDue()
{
    std::vector<LocalNotification> due;
    std::lock_guard<storewriter::Mutex> lock(mutex_);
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
            for (auto it = kept; it != scheduled_.end(); ++it) {
                // One whose scheduling no write has taken yet is in no file.
                const auto pending = changes_.pending().find(it->id);
                const bool onlyMine = pending != changes_.pending().end() && !pending->is_null();
                changes_.set(it->id, nullptr);
                dueWaiting_.push_back({std::move(*it), onlyMine});
            }
            scheduled_.erase(kept, scheduled_.end());
            writeBehind();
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
    // The center replaced ends (waiting for its writes) after the lock.
    std::shared_ptr<LocalNotificationCenter> replaced;
    std::lock_guard<storewriter::Mutex> lock(s_slotMutex);
    // The store's own center follows the store to the running game's
    // folder; asked every frame, so checked without building the path.
    const unsigned generation = UserDefaults::storageGeneration();
    if (!s_slot || (s_slotIsStores && s_slotGeneration != generation)) {
        replaced = std::exchange(
            s_slot, std::make_shared<LocalNotificationCenter>(UserDefaults::storageFolder() + "/localnotifications.json"));
        s_slotIsStores = true;
        s_slotGeneration = generation;
    }
    return s_slot;
}

void setLocalNotifications(std::shared_ptr<LocalNotificationCenter> center)
{
    std::shared_ptr<LocalNotificationCenter> replaced;
    std::lock_guard<storewriter::Mutex> lock(s_slotMutex);
    replaced = std::exchange(s_slot, std::move(center));
    s_slotIsStores = false;
}

} // namespace services
