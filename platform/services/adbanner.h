#pragma once

#include <memory>
#include <string>

#include "orientation.h"
#include "uiview.h"

// The advertising banner view behind the "iad" plugin, on the kit's view
// layer. Linux has no banner service: the default one has no banner view
// class. Tests install one that makes views and play the ad network's side
// on them (adLoaded, adFailed, beginAction, finishAction).
namespace services {

class AdBannerView;

class AdBannerViewDelegate
{
public:
    virtual ~AdBannerViewDelegate() = default;
    virtual void bannerViewDidLoadAd(AdBannerView* view) = 0;
    virtual void bannerViewDidFailToReceiveAd(AdBannerView* view, int code, const std::string& description) = 0;
    // False keeps the action from starting.
    virtual bool bannerViewActionShouldBegin(AdBannerView* view, bool willLeaveApplication) = 0;
    virtual void bannerViewActionDidFinish(AdBannerView* view) = 0;
};

enum class BannerContentSize
{
    Portrait,  // 320 x 50
    Landscape, // 480 x 32
};

kitui::Size bannerSize(BannerContentSize size);

class AdBannerView : public kitui::View
{
public:
    AdBannerView() = default;

    // Also sizes the view.
    void setContentSize(BannerContentSize size);
    BannerContentSize contentSize() const { return contentSize_; }
    // Not owned.
    void setDelegate(AdBannerViewDelegate* delegate) { delegate_ = delegate; }
    bool isBannerLoaded() const { return loaded_; }
    bool isActionInProgress() const { return inAction_; }
    void cancelBannerViewAction() { inAction_ = false; }

    // The ad network's side.
    void adLoaded();
    void adFailed(int code, const std::string& description);
    void beginAction(bool willLeaveApplication);
    void finishAction();

private:
    BannerContentSize contentSize_ = BannerContentSize::Portrait;
    AdBannerViewDelegate* delegate_ = nullptr;
    bool loaded_ = false;
    bool inAction_ = false;
};

class AdBannerService
{
public:
    virtual ~AdBannerService() = default;
    // Whether the banner view class exists.
    virtual bool isAvailable() { return false; }
    // A new view with a zero frame; asked only while available.
    virtual std::shared_ptr<AdBannerView> makeBannerView() { return std::make_shared<AdBannerView>(); }
};

// The process's service; never null. Setting null restores the default.
std::shared_ptr<AdBannerService> adBanners();
void setAdBanners(std::shared_ptr<AdBannerService> service);

// The status bar's orientation as the shell reports it, an
// InterfaceOrientation (orientation.h). A change posts
// kDeviceOrientationDidChange on the view layer's notification centre.
inline constexpr const char* kDeviceOrientationDidChange = "UIDeviceOrientationDidChangeNotification";
int interfaceOrientation();
void setInterfaceOrientation(int orientation);

} // namespace services
