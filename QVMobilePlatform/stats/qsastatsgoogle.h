#pragma once

#include "qsastats.h"

#include <map>

// Google Analytics as a statistics sink: one tracker per tracking ID, whose
// hits go to the recorder. The player's opt-out ("gaOptout") holds for
// every tracker and survives restarts.
class QSAStatsGoogle : public QSAStats
{
public:
    // The tracker of the "GoogleAnalyticsID" setting; none without it.
    static std::shared_ptr<QSAStatsGoogle> getStats();
    // The tracker of the ID, made at the first call; none for none.
    static std::shared_ptr<QSAStatsGoogle> getStats(const std::optional<std::string>& trackingID);
    // Tests: forgets every tracker and the opt-out read with the first.
    static void forgetAll();

    explicit QSAStatsGoogle(std::string trackingID);

    void sendEventWithCategory(const std::string& category, const std::string& action, const std::string& label,
                               const std::string& value) override;
    void sendEcommerceItem(const std::string& transactionID, const std::string& name, const std::string& sku,
                           const std::string& category, double price, int64_t quantity,
                           const std::string& currencyCode) override;
    void sendEcommerceTransaction(const std::string& transactionID, const std::string& affiliation, double revenue,
                                  double tax, double shipping, const std::string& currencyCode) override;
    void sendScreen(const std::string& name) override;
    void startSession() override;
    void endSession() override;
    void setUserID(const std::optional<std::string>& userID) override;
    void setOptout(bool optout) override;

    std::optional<std::string> userid;

private:
    // A hit with the tracker's fields; the session control goes with one.
    void send(nlohmann::json hit);

    std::string trackingID_;
    std::map<std::string, std::string> fields_;
};
