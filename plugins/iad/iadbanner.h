#pragma once

// The "iad" plugin: advertising banners at the top or bottom of the screen,
// through the class "iad.Banner". Banner events are dispatched directly from
// the banner view's delegate calls, on the main thread.

#include <lua.hpp>

#include <memory>

#include "geventdispatcherproxy.h"

namespace services {
class AdBannerView;
}

class BannerDelegate;

class Banner : public GEventDispatcherProxy
{
public:
    enum Alignment { Top = 0, Bottom = 1 };
    enum Orientation { Portrait = 0, Landscape = 1 };

    Banner(lua_State* L, int alignment, int orientation);
    ~Banner() override;

    lua_State* luaState() const { return L_; }
    const std::shared_ptr<services::AdBannerView>& view() const { return view_; }

    void show();
    void hide();
    void setAlignment(int alignment);
    // On screen when shown and loaded; then laid out.
    void putOnScreen();
    void layout();

private:
    lua_State* L_;
    bool shown_ = false;
    std::unique_ptr<BannerDelegate> delegate_;
    std::shared_ptr<services::AdBannerView> view_;
    int alignment_;
    int orientation_;
};

// Request 0 preloads "iad"; 2 and 3 answer "iAd" and "1.0".
const char* iad_pluginMain(lua_State* L, int type);
