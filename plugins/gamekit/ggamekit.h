#pragma once

// The "gamekit" plugin: Game Center for scripts through one "GameKit"
// object. Each request ends in one event on it, dispatched on the main
// thread while the service's thread waits.

#include <lua.hpp>

#include <memory>

#include "geventdispatcherproxy.h"

struct GGameKitLink;

class GGameKit : public GEventDispatcherProxy
{
public:
    explicit GGameKit(lua_State* L);
    ~GGameKit() override;

    lua_State* luaState() const { return L_; }
    const std::shared_ptr<GGameKitLink>& link() const { return link_; }

private:
    lua_State* L_;
    std::shared_ptr<GGameKitLink> link_;
};

// Request 0 preloads "gamekit" and hooks the frame; 1 drops the results
// still to come for the closing state and releases the service threads that
// wait on it; 2 and 3 answer "Game Kit" and "1.0".
const char* gamekit_pluginMain(lua_State* L, int type);

// Runs the results that service threads wait to have performed. The frame
// hook calls it; so may tests.
void gamekit_performPending();
