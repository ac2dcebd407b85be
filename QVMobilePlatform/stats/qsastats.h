#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A sink of usage statistics: what the game and the kit report of the
// player's doing. Prices and money stay doubles, quantities whole numbers.
class QSAStats
{
public:
    virtual ~QSAStats() = default;
    virtual void sendEventWithCategory(const std::string& category, const std::string& action,
                                       const std::string& label, const std::string& value) = 0;
    virtual void sendEcommerceItem(const std::string& transactionID, const std::string& name, const std::string& sku,
                                   const std::string& category, double price, int64_t quantity,
                                   const std::string& currencyCode) = 0;
    virtual void sendEcommerceTransaction(const std::string& transactionID, const std::string& affiliation,
                                          double revenue, double tax, double shipping,
                                          const std::string& currencyCode) = 0;
    virtual void sendScreen(const std::string& name) = 0;
    virtual void startSession() = 0;
    virtual void endSession() = 0;
    virtual void setUserID(const std::optional<std::string>& userID) = 0;
    virtual void setOptout(bool optout) = 0;
};

// Hands every call to each of its sinks, in the order they were added.
class QSAStatsManager : public QSAStats
{
public:
    // The process's manager, made empty at the first call.
    static std::shared_ptr<QSAStatsManager> getInstance();

    void addStats(std::shared_ptr<QSAStats> stats);
    // The connectors the settings ask for: Google with "GoogleAnalyticsID";
    // AppsFlyer, watching the application become active, with both
    // "AppsFlyerDevKey" and "AppsFlyerItunesID".
    void addConfiguredStats(const std::string& userID);
    const std::vector<std::shared_ptr<QSAStats>>& list() const { return list_; }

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

private:
    std::vector<std::shared_ptr<QSAStats>> list_;
};

// Where the connectors' hits end on this platform: no analytics or
// attribution service receives them. The last kMaxKept stay in memory and,
// with the "QSA_STATS_FILE" setting, each is appended to that file as one
// JSON line (the file private to the user).
class QSAStatsRecorder
{
public:
    static constexpr size_t kMaxKept = 1000;
    static void record(const nlohmann::json& hit);
    static std::vector<nlohmann::json> recorded();
    static void clear();
};
