/*
 * Implements the AppsFlyer sink as one shared connector, whose launches and events become recorder
 * hits tagged "appsflyer". getStatsWithUserID builds the connector under a mutex from two settings
 * and keeps it. Its constructor restores the stored opt-out and tracks a launch, and
 * observeBecameActive hooks the device lifecycle so that each resume tracks another launch.
 * Generic events, screens and item purchases become name/value events, while transactions and
 * session calls do nothing. setOptout silences every tracking path and stores the choice.
 */
#include "qsastatsappsflyer.h"

#include "gdevice.h"
#include "gprint.h"
#include "qsconfig.h"
#include "userdefaults.h"

#include <charconv>

namespace {

// The constructor reads this same key back, so an opt-out set in one run already holds for the
// launch hit of the next.
const char* const kOptoutKey = "appsFlyerOptout";

std::mutex s_mutex;
// Never destroyed, made on first use: nothing of the kit is left for the exit
// handlers.
std::shared_ptr<QSAStatsAppsFlyer>& sharedInstance()
{
    static auto* value = new std::shared_ptr<QSAStatsAppsFlyer>;
    return *value;
}

// A missing key reads as "(null)". A string comes back bare and anything else as its JSON text, so
// {"campaign": 5} gives "5".
std::string textOf(const nlohmann::json& dictionary, const char* key)
{
    const auto it = dictionary.find(key);
    if (it == dictionary.end())
        return "(null)";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The shortest text that reads back as the same price ("2.99", "3").
std::string priceText(double price)
{
    char buffer[400];
    // With no precision, fixed to_chars gives the shortest digits that read back the same: 2.99
    // gives "2.99" and 3.0 gives "3". 400 chars hold any finite double in fixed form; on failure
    // the text is empty.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, price, std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

} // namespace

std::shared_ptr<QSAStatsAppsFlyer> QSAStatsAppsFlyer::getStatsWithUserID(const std::string& userID)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // The settings are read only while no connector exists. Once it is made, later calls return it
    // and their userID is not used. Without both keys nothing is kept, so a later call tries
    // again.
    if (!sharedInstance()) {
        const QSConfigValues config = QSConfig::get();
        const auto devkey = config.info.find("AppsFlyerDevKey");
        const auto itunesID = config.info.find("AppsFlyerItunesID");
        if (devkey == config.info.end() || itunesID == config.info.end())
            return nullptr;
        sharedInstance() = std::make_shared<QSAStatsAppsFlyer>(userID, itunesID->second, devkey->second);
    }
    return sharedInstance();
}

void QSAStatsAppsFlyer::forgetShared()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    sharedInstance().reset();
}

QSAStatsAppsFlyer::QSAStatsAppsFlyer(std::string userID, std::string itunesID, std::string devkey)
    : userid(userID), itunesID(std::move(itunesID)), customerUserID_(std::move(userID)), devkey_(std::move(devkey))
{
    const nlohmann::json optout = UserDefaults::standardUserDefaults().objectForKey(kOptoutKey);
    // Only a stored boolean counts; any other value leaves tracking on. It is read before
    // trackAppLaunch, so an opted-out player records no launch hit.
    if (optout.is_boolean())
        deviceTrackingDisabled_ = optout.get<bool>();
    trackAppLaunch();
}

QSAStatsAppsFlyer::~QSAStatsAppsFlyer()
{
    // Removes the callback only if one was registered, since observing_ is set only when
    // gdevice_addCallback reports success.
    if (observing_)
        gdevice_removeCallback(lifecycle, this);
}

void QSAStatsAppsFlyer::observeBecameActive()
{
    // Does nothing once registered. The this pointer passed here is the udata that lifecycle casts
    // back.
    if (!observing_)
        observing_ = gdevice_addCallback(lifecycle, this) != 0;
}

void QSAStatsAppsFlyer::lifecycle(int type, void*, void* udata)
{
    // All other lifecycle events are ignored.
    if (type == GAPPLICATION_RESUME_EVENT)
        static_cast<QSAStatsAppsFlyer*>(udata)->applicationDidBecomeActiveNotification();
}

void QSAStatsAppsFlyer::applicationDidBecomeActiveNotification()
{
    gprint_info("applicationDidBecomeActiveNotification");
    trackAppLaunch();
}

void QSAStatsAppsFlyer::onConversionDataReceived(const nlohmann::json& data)
{
    const std::string status = data.is_object() ? textOf(data, "af_status") : std::string();
    // Any other status, or data that is not an object, logs nothing.
    if (status == "Non-organic") {
        gprint_info("This is a none organic install.");
        gprint_info("Media source: %s", textOf(data, "media_source").c_str());
        gprint_info("Campaign: %s", textOf(data, "campaign").c_str());
    } else if (status == "Organic") {
        gprint_info("This is an organic install.");
    }
}

void QSAStatsAppsFlyer::onConversionDataRequestFailure(const std::string& description)
{
    gprint_info("Failed to get data from AppsFlyer's server: %s", description.c_str());
}

void QSAStatsAppsFlyer::trackAppLaunch()
{
    if (deviceTrackingDisabled_)
        return;
    // Uses customerUserID_, which setUserID does not change.
    QSAStatsRecorder::record(
        {{"sink", "appsflyer"}, {"hit", "launch"}, {"appID", itunesID}, {"customerUserID", customerUserID_}});
}

void QSAStatsAppsFlyer::trackEvent(const std::string& name, const std::string& value)
{
    if (deviceTrackingDisabled_)
        return;
    nlohmann::json hit = {{"sink", "appsflyer"}, {"hit", "event"}, {"name", name}, {"value", value}};
    // currencyCode_ holds whatever the last sendEcommerceItem set, so once a purchase has been
    // sent, every later event carries that code.
    if (!currencyCode_.empty())
        hit["currencyCode"] = currencyCode_;
    QSAStatsRecorder::record(hit);
}

void QSAStatsAppsFlyer::sendEventWithCategory(const std::string& category, const std::string& action,
                                              const std::string& label, const std::string& value)
{
    // The parts are joined with no separator: ("shop", "buy", "gems", "10") becomes event
    // "shopbuy" with value "gems10".
    trackEvent(category + action, label + value);
}

void QSAStatsAppsFlyer::sendEcommerceItem(const std::string&, const std::string&, const std::string&,
                                          const std::string&, double price, int64_t, const std::string& currencyCode)
{
    // Only the price and the currency reach the hit; a price of 2.99 gives the value "2.99".
    currencyCode_ = currencyCode;
    trackEvent("purchase", priceText(price));
}

void QSAStatsAppsFlyer::sendScreen(const std::string& name)
{
    trackEvent("screen", name);
}

void QSAStatsAppsFlyer::setUserID(const std::optional<std::string>& userID)
{
    userid = userID;
}

void QSAStatsAppsFlyer::setOptout(bool optout)
{
    // Takes effect at once for launches and events, and is stored under kOptoutKey for the
    // constructor of later runs.
    deviceTrackingDisabled_ = optout;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(kOptoutKey, optout);
    defaults.writeBehind();
}
