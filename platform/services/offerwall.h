#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The advertising and offer-wall kit behind the "tapjoylua" bridge. Linux
// has none: the default kit never connects and fails every currency request
// with kOfferWallUnavailable. Listeners may be called on any thread.
namespace services {

inline constexpr const char* kOfferWallUnavailable = "Offer wall is not available on this platform.";

class OfferWallViewListener
{
public:
    virtual ~OfferWallViewListener() = default;
    virtual void viewWillClose(int viewType) = 0;
    virtual void viewDidClose(int viewType) = 0;
    virtual void viewWillOpen(int viewType) = 0;
    virtual void viewDidOpen(int viewType) = 0;
};

class OfferWallVideoListener
{
public:
    virtual ~OfferWallVideoListener() = default;
    virtual void videoStart() = 0;
    virtual void videoClose() = 0;
    virtual void videoError(int statusCode) = 0;
    virtual void videoComplete() = 0;
};

class OfferWallEarnedCurrencyListener
{
public:
    virtual ~OfferWallEarnedCurrencyListener() = default;
    virtual void earnedCurrency(const std::string& currencyName, int amount) = 0;
};

// The answer to one balance, spend or award request.
class OfferWallCurrencyListener
{
public:
    virtual ~OfferWallCurrencyListener() = default;
    virtual void currencyResponse(const std::string& currencyName, int balance) = 0;
    virtual void currencyFailure(const std::string& error) = 0;
};

// A tracked event: the name, and as many of the rest as the form uses.
struct OfferWallEvent
{
    std::optional<std::string> category;
    std::string name;
    std::optional<std::string> parameter1;
    std::optional<std::string> parameter2;
    std::optional<int64_t> value;                        // the unnamed value
    std::vector<std::pair<std::string, int64_t>> values; // named values
};

class OfferWallKit
{
public:
    virtual ~OfferWallKit() = default;
    virtual std::string libraryName() { return "Tapjoy (not available on this platform)"; }
    virtual std::string version() { return "0"; }
    virtual void setDebugEnabled(bool /*enabled*/) {}
    virtual bool connect(const std::string& /*sdkKey*/) { return false; }
    virtual bool isConnected() { return false; }

    // A null listener unregisters.
    virtual void setViewListener(std::shared_ptr<OfferWallViewListener> /*listener*/) {}
    virtual void setVideoListener(std::shared_ptr<OfferWallVideoListener> /*listener*/) {}
    virtual void setEarnedCurrencyListener(std::shared_ptr<OfferWallEarnedCurrencyListener> /*listener*/) {}

    virtual void getCurrencyBalance(std::shared_ptr<OfferWallCurrencyListener> listener);
    virtual void spendCurrency(int amount, std::shared_ptr<OfferWallCurrencyListener> listener);
    virtual void awardCurrency(int amount, std::shared_ptr<OfferWallCurrencyListener> listener);
    virtual void setCurrencyMultiplier(float /*multiplier*/) {}
    virtual float currencyMultiplier() { return 1; }

    virtual void trackPurchase(const std::string& /*productId*/, const std::string& /*currencyCode*/,
                               double /*price*/, const std::string& /*campaignId*/) {}
    virtual void trackEvent(const OfferWallEvent& /*event*/) {}
    virtual void startSession() {}
    virtual void endSession() {}
    virtual void setUserID(const std::string& /*userId*/) {}
    virtual void setUserLevel(int /*level*/) {}
    virtual void setUserFriendCount(int /*count*/) {}
    virtual void setAppDataVersion(const std::string& /*version*/) {}
    virtual void setUserCohortVariable(int /*index*/, const std::string& /*value*/) {}
    virtual void actionComplete(const std::string& /*actionId*/) {}
};

// The process's kit; never null. Setting null restores the default.
std::shared_ptr<OfferWallKit> offerWallKit();
void setOfferWallKit(std::shared_ptr<OfferWallKit> kit);

} // namespace services
