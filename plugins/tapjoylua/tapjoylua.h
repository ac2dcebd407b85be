#pragma once

// The "tapjoylua" bridge: scripts drive the advertising and offer-wall kit
// through one "TapjoyLua" instance; the kit's reports reach them as events
// at the next frame.

#include <lua.hpp>

#include <memory>

#include "gevent.h"
#include "geventdispatcherproxy.h"

struct GTapjoyLink;

class GTapjoyLua : public GEventDispatcherProxy
{
public:
    explicit GTapjoyLua(lua_State* L);
    // The listeners leave the kit first; reports still on their way are
    // dropped (see GTapjoyLink).
    ~GTapjoyLua() override;

    lua_State* luaState() const { return L_; }
    g_id gid() const { return gid_; }
    const std::shared_ptr<GTapjoyLink>& link() const { return link_; }

    class GTJViewListener;
    class GTJVideoListener;
    class GTJEarnedCurrencyListener;
    class GTJCurrencyListener;

private:
    g_id gid_;
    lua_State* L_;
    std::shared_ptr<GTapjoyLink> link_;
    std::shared_ptr<GTJViewListener> viewListener_;
    std::shared_ptr<GTJVideoListener> videoListener_;
    std::shared_ptr<GTJEarnedCurrencyListener> earnedCurrencyListener_;
};

// Request 0 preloads "tapjoylua"; 2 and 3 answer "tapjoylua" and "1.0".
const char* tapjoylua_pluginMain(lua_State* L, int type);
