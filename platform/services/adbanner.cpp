/*
 * Implements the banner view's state changes, each passed on to an optional delegate, and keeps
 * the interface orientation the shell reports.
 */
#include "adbanner.h"

#include "orientation.h"
#include "uinotification.h"

namespace services {

kitui::Size bannerSize(BannerContentSize size)
{
    return size == BannerContentSize::Landscape ? kitui::Size{480, 32} : kitui::Size{320, 50};
}

void AdBannerView::setContentSize(BannerContentSize size)
{
    contentSize_ = size;
    const kitui::Size s = bannerSize(size);
    // Only the width and height change; the frame's origin is kept.
    kitui::Rect f = frame();
    f.width = s.width;
    f.height = s.height;
    setFrame(f);
}

void AdBannerView::adLoaded()
{
    loaded_ = true;
    if (delegate_)
        delegate_->bannerViewDidLoadAd(this);
}

void AdBannerView::adFailed(int code, const std::string& description)
{
    loaded_ = false;
    if (delegate_)
        delegate_->bannerViewDidFailToReceiveAd(this, code, description);
}

void AdBannerView::beginAction(bool willLeaveApplication)
{
    // With no delegate, or when the delegate returns false, no action is in progress, so a later
    // finishAction does nothing.
    inAction_ = delegate_ && delegate_->bannerViewActionShouldBegin(this, willLeaveApplication);
}

void AdBannerView::finishAction()
{
    if (!inAction_)
        return;
    inAction_ = false;
    if (delegate_)
        delegate_->bannerViewActionDidFinish(this);
}

namespace {
int orientation = eInterfacePortrait;
}

int interfaceOrientation()
{
    return orientation;
}

void setInterfaceOrientation(int value)
{
    // Setting the same value again posts nothing; only a real change notifies observers.
    if (value == orientation)
        return;
    orientation = value;
    kitui::NotificationCenter::defaultCenter().post({kDeviceOrientationDidChange, {}});
}

} // namespace services
