/*
 * Implements the Google sink as trackers kept per tracking ID in a process-wide map; their hits
 * become recorder entries tagged "google" with their tid. Each tracker holds fields that are
 * merged into every hit it sends: the screen name, the user ID once an event has seen it, and a
 * session control that rides on one hit only. One opt-out flag is shared by all trackers and
 * guarded, together with the map, by one mutex. It is reloaded from user defaults whenever a new
 * tracker is made, and it stops every send.
 */
#include "qsastatsgoogle.h"

#include "qsconfig.h"
#include "userdefaults.h"

#include <cstdlib>

namespace {

const char* const kOptoutKey = "gaOptout";

std::mutex s_mutex;
// Allocated on first use and never freed.
std::map<std::string, std::shared_ptr<QSAStatsGoogle>>* s_trackers = nullptr;
// The kit's opt-out covers all its trackers.
bool s_optout = false;

// A stored boolean is taken as it is, and a number counts when non-zero (1 gives true, 0 gives
// false). A missing value or any other type reads as false.
bool storedFlag(const char* key)
{
    const nlohmann::json v = UserDefaults::standardUserDefaults().objectForKey(key);
    return v.is_boolean() ? v.get<bool>() : v.is_number() && v.get<double>() != 0;
}

} // namespace

std::shared_ptr<QSAStatsGoogle> QSAStatsGoogle::getStats()
{
    const QSConfigValues config = QSConfig::get();
    const auto it = config.info.find("GoogleAnalyticsID");
    return getStats(it == config.info.end() ? std::nullopt : std::optional<std::string>(it->second));
}

std::shared_ptr<QSAStatsGoogle> QSAStatsGoogle::getStats(const std::optional<std::string>& trackingID)
{
    // A missing tracking ID returns before the lock is taken.
    if (!trackingID)
        return nullptr;
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_trackers)
        s_trackers = new std::map<std::string, std::shared_ptr<QSAStatsGoogle>>(); // lives for the process
    // operator[] inserts an empty pointer for a new ID, which the next lines fill. The stored
    // opt-out is reloaded only then, replacing whatever s_optout held.
    auto& tracker = (*s_trackers)[*trackingID];
    if (!tracker) {
        tracker = std::make_shared<QSAStatsGoogle>(*trackingID);
        s_optout = storedFlag(kOptoutKey);
    }
    return tracker;
}

void QSAStatsGoogle::forgetAll()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_trackers)
        s_trackers->clear();
    // Resets only the in-memory flag; the stored value is read again when the next tracker is
    // made.
    s_optout = false;
}

QSAStatsGoogle::QSAStatsGoogle(std::string trackingID) : trackingID_(std::move(trackingID)) {}

void QSAStatsGoogle::send(nlohmann::json hit)
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // The lock covers only the flag check; the hit is built without it.
        if (s_optout)
            return;
    }
    hit["sink"] = "google";
    hit["tid"] = trackingID_;
    // Tracker fields are written last, so a field with the same key replaces the hit's own value.
    for (const auto& [key, value] : fields_)
        hit[key] = value;
    // Session control belongs to the one hit that carries it.
    fields_.erase("&sc");
    QSAStatsRecorder::record(hit);
}

void QSAStatsGoogle::sendEventWithCategory(const std::string& category, const std::string& action,
                                           const std::string& label, const std::string& value)
{
    // Only events copy userid into the fields. The value then stays on every later hit of this
    // tracker, even after setUserID clears userid.
    if (userid)
        fields_["&uid"] = *userid;
    // strtoll reads a leading integer: "42" gives 42, "7x" gives 7 and "abc" gives 0.
    send({{"hit", "event"},
          {"category", category},
          {"action", action},
          {"label", label},
          {"value", static_cast<int64_t>(strtoll(value.c_str(), nullptr, 10))}});
}

void QSAStatsGoogle::sendEcommerceItem(const std::string& transactionID, const std::string& name,
                                       const std::string& sku, const std::string& category, double price,
                                       int64_t quantity, const std::string& currencyCode)
{
    send({{"hit", "item"},
          {"transactionId", transactionID},
          {"name", name},
          {"sku", sku},
          {"category", category},
          {"price", price},
          {"quantity", quantity},
          {"currencyCode", currencyCode}});
}

void QSAStatsGoogle::sendEcommerceTransaction(const std::string& transactionID, const std::string& affiliation,
                                              double revenue, double tax, double shipping,
                                              const std::string& currencyCode)
{
    send({{"hit", "transaction"},
          {"transactionId", transactionID},
          {"affiliation", affiliation},
          {"revenue", revenue},
          {"tax", tax},
          {"shipping", shipping},
          {"currencyCode", currencyCode}});
}

void QSAStatsGoogle::sendScreen(const std::string& name)
{
    // The screen name stays in the fields and goes with every later hit, not just this appview.
    fields_["&cd"] = name;
    send({{"hit", "appview"}});
}

void QSAStatsGoogle::startSession()
{
    // Carried only by the next hit. After startSession then sendScreen("menu"), that appview hit
    // has &sc "start" and &cd "menu", and the following hit keeps &cd but not &sc. A start
    // followed by an end with no hit between leaves only "end".
    fields_["&sc"] = "start";
}

void QSAStatsGoogle::endSession()
{
    fields_["&sc"] = "end";
}

void QSAStatsGoogle::setUserID(const std::optional<std::string>& userID)
{
    userid = userID;
}

void QSAStatsGoogle::setOptout(bool optout)
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // Applies to every tracker at once, since the flag is shared.
        s_optout = optout;
    }
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(kOptoutKey, optout);
    defaults.writeBehind();
}
