#pragma once

#include "qsastats.h"

// AppsFlyer as a statistics sink: launches for install attribution, events
// and purchases, whose hits go to the recorder. The player's opt-out
// ("appsFlyerOptout") stops them and survives restarts.
class QSAStatsAppsFlyer : public QSAStats
{
public:
    // The one connector, made at the first call when both "AppsFlyerDevKey"
    // and "AppsFlyerItunesID" are set; none otherwise.
    static std::shared_ptr<QSAStatsAppsFlyer> getStatsWithUserID(const std::string& userID);
    // Tests: forgets the connector and stops its watching.
    static void forgetShared();

    // Tracks the launch.
    QSAStatsAppsFlyer(std::string userID, std::string itunesID, std::string devkey);
    ~QSAStatsAppsFlyer() override;

    // Tracks a launch each time the application becomes active (the host's
    // resume, focus gained on the desktop).
    void observeBecameActive();
    void applicationDidBecomeActiveNotification();
    // What attribution reports of the install; only logged.
    void onConversionDataReceived(const nlohmann::json& conversionData);
    void onConversionDataRequestFailure(const std::string& description);

    void sendEventWithCategory(const std::string& category, const std::string& action, const std::string& label,
                               const std::string& value) override;
    void sendEcommerceItem(const std::string& transactionID, const std::string& name, const std::string& sku,
                           const std::string& category, double price, int64_t quantity,
                           const std::string& currencyCode) override;
    void sendEcommerceTransaction(const std::string&, const std::string&, double, double, double,
                                  const std::string&) override
    {
    }
    void sendScreen(const std::string& name) override;
    void startSession() override {}
    void endSession() override {}
    void setUserID(const std::optional<std::string>& userID) override;
    void setOptout(bool optout) override;

    std::optional<std::string> userid;
    std::string itunesID;

private:
    static void lifecycle(int type, void* event, void* udata);
    void trackAppLaunch();
    void trackEvent(const std::string& name, const std::string& value);

    // The tracker keeps the user ID it was made with.
    std::string customerUserID_;
    // The developer key goes to the attribution service only; it is never
    // recorded.
    std::string devkey_;
    std::string currencyCode_;
    bool deviceTrackingDisabled_ = false;
    bool observing_ = false;
};
