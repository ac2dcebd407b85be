/*
 * Shows ad banners from an ad service through the Lua class iad.Banner. Each Banner owns its view
 * and a BannerDelegate, whose callbacks put the loaded view on screen, lay it out on orientation
 * changes and raise events on the Lua object. raise finds that object through a weak registry map
 * keyed by the Banner's address, while a second registry table holds each shown banner's object so
 * it is not collected while visible. show and a finished load meet in putOnScreen: the view
 * appears only once both have happened.
 */
#include "iadbanner.h"

#include <algorithm>
#include <string>

#include "adbanner.h"
#include "binderutil.h"
#include "luabinder.h"
#include "luautil.h"
#include "orientation.h"
#include "pluginutil.h"
#include "uinotification.h"
#include "uiviewcontroller.h"
#include "uiwindow.h"

namespace {

// [0]: the shown set (banner object -> true, which keeps it alive);
// [1]: the object map (Banner address -> its Lua object, weak values).
char registryKeys[2];

// Option indexes match the enums: top 0 is Top, bottom 1 is Bottom; portrait 0 is Portrait,
// landscape 1 is Landscape.
const char* const alignments[] = {"top", "bottom", nullptr};
const char* const orientations[] = {"portrait", "landscape", nullptr};

// One field of an event to raise. kind picks which member is read, and a Boolean travels in
// integer, nonzero meaning true.
struct EventField
{
    const char* name;
    enum { Integer, String, Boolean } kind;
    long long integer;
    const char* text;
};

// Raises the event on the banner's Lua object, when it still has one.
void raise(Banner* banner, const char* name, const EventField* fields, int count)
{
    lua_State* L = banner->luaState();
    luautil_pushPointerKey(L, &registryKeys[1]);
    lua_rawget(L, LUA_REGISTRYINDEX);
    luautil_rawGetByPointer(L, -1, banner);
    // No object means it was collected or never registered, so the event is dropped.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    // Calls object:dispatchEvent(event) through pluginutil_pcallReporting, with the object and the
    // event as its two arguments.
    lua_getfield(L, -1, "dispatchEvent");
    lua_pushvalue(L, -2);
    luautil_pushNewEvent(L, name);
    for (int i = 0; i < count; ++i) {
        const EventField& f = fields[i];
        if (f.kind == EventField::Integer)
            lua_pushinteger(L, static_cast<lua_Integer>(f.integer));
        else if (f.kind == EventField::String)
            lua_pushstring(L, f.text);
        else
            lua_pushboolean(L, f.integer != 0);
        lua_setfield(L, -2, f.name);
    }
    pluginutil_pcallReporting(L, 2);
    // Takes the map and the object, still below the call, off the stack.
    lua_pop(L, 2);
}

} // namespace

// The banner view's delegate. While it lives it follows the device's
// orientation changes, which lay the banner out again.
class BannerDelegate : public services::AdBannerViewDelegate
{
public:
    explicit BannerDelegate(Banner* banner) : banner(banner)
    {
        kitui::NotificationCenter::defaultCenter().addObserver(this, services::kDeviceOrientationDidChange,
                                                               [this](const kitui::Notification&) {
                                                                   // banner is null once the Banner is being destroyed,
                                                                   // so a late notification does nothing.
                                                                   if (this->banner)
                                                                       this->banner->layout();
                                                               });
    }
    ~BannerDelegate() override { kitui::NotificationCenter::defaultCenter().removeObserver(this); }

    void bannerViewDidLoadAd(services::AdBannerView*) override
    {
        if (!banner)
            return;
        // putOnScreen shows the view only if show was called; a banner loaded while hidden appears
        // on the next show.
        banner->putOnScreen();
        raise(banner, "bannerAdLoaded", nullptr, 0);
    }

    void bannerViewDidFailToReceiveAd(services::AdBannerView* view, int code, const std::string& description) override
    {
        if (!banner)
            return;
        // A failed banner leaves the screen but keeps its shown flag, so the next successful load
        // puts it back.
        view->removeFromSuperview();
        const EventField fields[] = {
            {"errorCode", EventField::Integer, code, nullptr},
            {"errorDescription", EventField::String, 0, description.c_str()},
        };
        raise(banner, "bannerAdFailed", fields, 2);
    }

    // Always lets the action begin; the event only informs the script.
    bool bannerViewActionShouldBegin(services::AdBannerView*, bool willLeaveApplication) override
    {
        if (banner) {
            const EventField fields[] = {{"willLeaveApplication", EventField::Boolean, willLeaveApplication, nullptr}};
            raise(banner, "bannerActionBegin", fields, 1);
        }
        return true;
    }

    void bannerViewActionDidFinish(services::AdBannerView*) override
    {
        if (banner)
            raise(banner, "bannerActionFinished", nullptr, 0);
    }

    // Cleared by ~Banner before the delegate is destroyed.
    Banner* banner; // not owned
};

// The view starts with an empty frame, and layout positions it only once it is on screen. The
// content size follows the orientation given here.
Banner::Banner(lua_State* L, int alignment, int orientation)
    : GEventDispatcherProxy(GTYPE_EVENTDISPATCHER), L_(L), alignment_(alignment), orientation_(orientation)
{
    view_ = services::adBanners()->makeBannerView();
    view_->setFrame({});
    view_->setContentSize(orientation == Landscape ? services::BannerContentSize::Landscape
                                                   : services::BannerContentSize::Portrait);
    delegate_ = std::make_unique<BannerDelegate>(this);
    view_->setDelegate(delegate_.get());
}

// The view loses its delegate and the delegate its banner before anything else, so no callback
// reaches a half-destroyed Banner. The view is released before the delegate it pointed to.
Banner::~Banner()
{
    view_->setDelegate(nullptr);
    delegate_->banner = nullptr;
    view_->cancelBannerViewAction();
    view_->removeFromSuperview();
    view_.reset();
    delegate_.reset();
}

void Banner::show()
{
    shown_ = true;
    putOnScreen();
}

// Unlike a failed load, hiding clears shown_, so a later load leaves the banner off screen.
void Banner::hide()
{
    shown_ = false;
    view_->removeFromSuperview();
}

// Only a view already on screen is laid out now; otherwise putOnScreen applies the alignment
// later.
void Banner::setAlignment(int alignment)
{
    alignment_ = alignment;
    if (view_->superview())
        layout();
}

void Banner::putOnScreen()
{
    if (!shown_ || !view_->isBannerLoaded())
        return;
    if (!view_->superview()) {
        auto root = getRootViewController();
        // Without a root view controller, the banner stays off screen until the next load or show
        // tries again.
        if (!root)
            return;
        root->view()->addSubview(view_);
    }
    layout();
}

// Top places the view at 0, 0; Bottom moves it down so its lower edge meets the screen's vertical
// size. Example with a 320 x 480 window and a banner height of 50: in a portrait interface
// vertical is 480 and y is 430; in a landscape interface vertical is 320 and y is 270.
void Banner::layout()
{
    kitui::Rect frame = view_->frame();
    frame.x = 0;
    frame.y = 0;
    auto window = kitui::mainWindow();
    // With no main window, a Bottom banner stays at y 0.
    if (alignment_ == Bottom && window) {
        // The screen's bounds stay portrait; the vertical one is the width
        // while the status bar lies in a landscape orientation.
        const kitui::Size screen = window->frame().size();
        const float shortSide = std::min(screen.width, screen.height);
        const float longSide = std::max(screen.width, screen.height);
        const int o = services::interfaceOrientation();
        const float vertical = (o == eInterfacePortrait || o == eInterfacePortraitUpsideDown) ? longSide : shortSide;
        const auto size = orientation_ == Landscape ? services::BannerContentSize::Landscape
                                                    : services::BannerContentSize::Portrait;
        // The vertical size is truncated to whole points first: 480.5 becomes 480.
        frame.y = static_cast<float>(static_cast<int>(vertical)) - services::bannerSize(size).height;
    }
    view_->setFrame(frame);
}

namespace {

Banner* checkBanner(lua_State* L)
{
    return pluginutil_checkProxy<Banner>(L, 1, "iad.Banner");
}

// The shown set's entry for the object at index 1: true or nil.
void markShown(lua_State* L, bool shown)
{
    luautil_pushPointerKey(L, &registryKeys[0]);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, 1);
    // true holds the object strongly so it is not collected while shown; nil lets it go.
    if (shown)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Raises a Lua error when the service is unavailable. Otherwise it checks both options, makes the
// Banner and records its object in the object map under the Banner's address, so raise can find
// it.
int create(lua_State* L)
{
    if (!services::adBanners()->isAvailable())
        return luautil_error(L, "%s", "iAd framework is not available.");
    const int alignment = binderutil_checkOption(L, 1, alignments, "alignment");
    const int orientation = binderutil_checkOption(L, 2, orientations, "orientation");
    auto* banner = new Banner(L, alignment, orientation);
    binder_pushInstance(L, "iad.Banner", banner->object());
    luautil_pushPointerKey(L, &registryKeys[1]);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, -2);
    luautil_rawSetByPointer(L, -2, banner);
    lua_pop(L, 1);
    return 1;
}

// Recording the object in the shown set keeps it alive until hide.
int show(lua_State* L)
{
    Banner* banner = checkBanner(L);
    banner->show();
    markShown(L, true);
    return 0;
}

int hide(lua_State* L)
{
    Banner* banner = checkBanner(L);
    banner->hide();
    markShown(L, false);
    return 0;
}

int setAlignment(lua_State* L)
{
    Banner* banner = checkBanner(L);
    banner->setAlignment(binderutil_checkOption(L, 2, alignments, "alignment"));
    return 0;
}

int isBannerLoaded(lua_State* L)
{
    lua_pushboolean(L, checkBanner(L)->view()->isBannerLoaded());
    return 1;
}

int isAvailable(lua_State* L)
{
    lua_pushboolean(L, services::adBanners()->isAvailable());
    return 1;
}

// Defines iad.Banner with create as its constructor and makes both registry tables. It adds
// constants to iad.Banner and Event, then returns the iad table with isAvailable added.
int open(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"show", show},
        {"hide", hide},
        {"setAlignment", setAlignment},
        {"isBannerLoaded", isBannerLoaded},
        {nullptr, nullptr},
    };
    static const pluginutil_Constant bannerConstants[] = {
        {"TOP", "top"}, {"BOTTOM", "bottom"}, {"PORTRAIT", "portrait"}, {"LANDSCAPE", "landscape"},
    };
    static const pluginutil_Constant eventConstants[] = {
        {"BANNER_ACTION_BEGIN", "bannerActionBegin"},
        {"BANNER_ACTION_FINISHED", "bannerActionFinished"},
        {"BANNER_AD_LOADED", "bannerAdLoaded"},
        {"BANNER_AD_FAILED", "bannerAdFailed"},
    };

    binder_createClass(L, "iad.Banner", "EventDispatcher", create, pluginutil_unrefProxyFinalizer, functions);

    luautil_pushPointerKey(L, &registryKeys[0]);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    luautil_pushPointerKey(L, &registryKeys[1]);
    luautil_newWeakTable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_getglobal(L, "iad");
    lua_getfield(L, -1, "Banner");
    pluginutil_setConstants(L, -1, bannerConstants, std::size(bannerConstants));
    lua_pop(L, 1);
    lua_getglobal(L, "Event");
    pluginutil_setConstants(L, -1, eventConstants, std::size(eventConstants));
    lua_pop(L, 1);
    lua_pushcfunction(L, isAvailable);
    // The iad table is on top again here after both pops.
    lua_setfield(L, -2, "isAvailable");
    return 1;
}

} // namespace

// Every request goes to the common handling; this plugin has no frame hook or unload step.
const char* iad_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"iad", open}};
    return pluginutil_main(L, type, preloads, 1, "iAd", "1.0");
}
