// The one place the stand-in services are looked up, so that tests can put
// scripted ones in their place.

#include <algorithm>
#include <mutex>
#include <vector>

#include "adbanner.h"
#include "attribution.h"
#include "gamecenter.h"
#include "gworkers.h"
#include "offerwall.h"
#include "urlentry.h"

namespace services {

// The default service ignores every request and never calls its completion.
void GameCenterService::request(const GameCenterRequest&, Completion) {}

// The default kit answers at once, on the caller's thread, with kOfferWallUnavailable; a null
// listener gets nothing.
void OfferWallKit::getCurrencyBalance(std::shared_ptr<OfferWallCurrencyListener> listener)
{
    if (listener)
        listener->currencyFailure(kOfferWallUnavailable);
}

// Spending and awarding fail the same way as a balance request; the amount is not looked at.
void OfferWallKit::spendCurrency(int, std::shared_ptr<OfferWallCurrencyListener> listener)
{
    getCurrencyBalance(std::move(listener));
}

void OfferWallKit::awardCurrency(int, std::shared_ptr<OfferWallCurrencyListener> listener)
{
    getCurrencyBalance(std::move(listener));
}

namespace {

// One lock guards every slot below and the list of Game Center releases.
std::mutex mutex;

// Makes the default on first use, or after a null was set, and returns a shared copy, so the
// caller keeps its service alive even if another thread replaces the slot.
template <class T>
std::shared_ptr<T> get(std::shared_ptr<T>& slot)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!slot)
        slot = std::make_shared<T>();
    return slot;
}

template <class T>
void set(std::shared_ptr<T>& slot, std::shared_ptr<T> value)
{
    std::lock_guard<std::mutex> lock(mutex);
    slot = std::move(value);
}

std::shared_ptr<GameCenterService> gameCenterSlot;
std::shared_ptr<AttributionKit> attributionSlot;
std::shared_ptr<OfferWallKit> offerWallSlot;
std::shared_ptr<AdBannerService> adBannerSlot;
UrlEntry urlEntrySlot;

// Never destroyed: read on the way out.
std::vector<void (*)()>& gameCenterReleases()
{
    static auto* releases = new std::vector<void (*)()>;
    return *releases;
}

void stopGameCenter()
{
    // The releases are copied under the lock and called without it: the lock is not recursive, so
    // a release that calls back into this registry would otherwise deadlock.
    std::vector<void (*)()> releases;
    {
        std::lock_guard<std::mutex> lock(mutex);
        releases = gameCenterReleases();
    }
    for (auto release : releases)
        release();
    gameCenter()->stop();
}

} // namespace

std::shared_ptr<GameCenterService> gameCenter() { return get(gameCenterSlot); }

void setGameCenter(std::shared_ptr<GameCenterService> service)
{
    set(gameCenterSlot, std::move(service));
    gworkers_onStop(stopGameCenter);
}

void onGameCenterStop(void (*release)())
{
    std::lock_guard<std::mutex> lock(mutex);
    auto& releases = gameCenterReleases();
    // A function already registered is not added again, so each release runs once per stop.
    if (std::find(releases.begin(), releases.end(), release) == releases.end())
        releases.push_back(release);
}
std::shared_ptr<AttributionKit> attributionKit() { return get(attributionSlot); }
void setAttributionKit(std::shared_ptr<AttributionKit> kit) { set(attributionSlot, std::move(kit)); }
std::shared_ptr<OfferWallKit> offerWallKit() { return get(offerWallSlot); }
void setOfferWallKit(std::shared_ptr<OfferWallKit> kit) { set(offerWallSlot, std::move(kit)); }
std::shared_ptr<AdBannerService> adBanners() { return get(adBannerSlot); }
void setAdBanners(std::shared_ptr<AdBannerService> service) { set(adBannerSlot, std::move(service)); }

// Returns a copy, so the caller can invoke it without holding the lock.
UrlEntry urlEntry()
{
    std::lock_guard<std::mutex> lock(mutex);
    return urlEntrySlot;
}

void setUrlEntry(UrlEntry entry)
{
    std::lock_guard<std::mutex> lock(mutex);
    urlEntrySlot = std::move(entry);
}

} // namespace services
