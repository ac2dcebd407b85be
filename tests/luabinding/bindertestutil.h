#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "applicationbinder.h"
#include "eventbinder.h"
#include "eventdispatcherbinder.h"
#include "gclock.h"
#include "gdevice.h"
#include "gevent.h"
#include "ginput.h"
#include "gstatus.h"
#include "luaapplication.h"
#include "luatestutil.h"
#include "matrixbinder.h"
#include "spritebinder.h"
#include "stagebinder.h"
#include "timerbinder.h"

// A script host with the engine's classes registered, its print captured
// and its clock under the test's control.
class BinderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clockSetManualTime(1000);
        gevent_init();
        gdevice_init();
        ginput_init();
        app_ = new LuaApplication;
        app_->setPrintFunc(capture, &out_);
        app_->initialize();
        L = app_->getLuaState();
        registerBinders();
    }

    void TearDown() override
    {
        delete app_;
        ginput_cleanup();
        gdevice_cleanup();
        gevent_cleanup();
        clockClearManualTime();
    }

    // Until the host's bindAll runs them, the binders are run here in its
    // order.
    void registerBinders()
    {
        if (!luaGlobalIsNil(L, "Sprite"))
            return;
        EventBinder eventBinder(L);
        EventDispatcherBinder eventDispatcherBinder(L);
        TimerBinder timerBinder(L);
        MatrixBinder matrixBinder(L);
        SpriteBinder spriteBinder(L);
        StageBinder stageBinder(L, app_->getApplication());
        ApplicationBinder applicationBinder(L);
        EventBinder::createClassEventTables(L);
    }

    // Runs a chunk named "test"; returns "" or the error message.
    std::string run(const std::string& code) { return runLua(L, code); }

    // Runs the chunk and returns what it printed (or "error: " + message).
    std::string output(const std::string& code)
    {
        out_.clear();
        const std::string error = run(code);
        return error.empty() ? out_ : "error: " + error;
    }

    // One frame at time t (seconds): queued events, timers, enter-frame.
    std::string frameAt(double t)
    {
        clockSetManualTime(t);
        GStatus status;
        app_->enterFrame(&status);
        return status.error() ? status.errorString() : "";
    }

    void collect() { lua_gc(L, LUA_GCCOLLECT, 0); }

    // Number of entries of a registry table keyed by the given address.
    int registryCount(void* key)
    {
        luautil_pushPointerKey(L, key);
        lua_rawget(L, LUA_REGISTRYINDEX);
        int n = 0;
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            ++n;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return n;
    }

    static void capture(const char* text, int length, void* data)
    {
        auto* out = static_cast<std::string*>(data);
        if (length < 0)
            out->append(text);
        else
            out->append(text, static_cast<size_t>(length));
    }

    LuaApplication* app_ = nullptr;
    lua_State* L = nullptr;
    std::string out_;
};
