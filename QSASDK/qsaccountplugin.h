#pragma once

#include "gevent.h"
#include "geventdispatcherproxy.h"
#include "qsaccountevents.h"

#include <lua.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QSAccount;

// The native side of the script object "qsaccount": owns the event
// dispatcher the Lua object carries and delivers the kit's results to it
// as events at the next frame.
class QSAccountPlugin : public GEventDispatcherProxy
{
public:
    explicit QSAccountPlugin(lua_State* L);
    ~QSAccountPlugin() override;

    // Queues the text (a result's JSON, or a banner's land info) as an
    // event of the type (qsaccount_event, qsaccountevents.h) for the next
    // frame. Dropped once the Lua object is gone. Main thread.
    void post(int type, const char* text, g_id callId);

    // Forgets the Lua state and drops what is queued; nothing is delivered
    // after this.
    void detach();

    // The bridge of the most recent Lua object still alive, else null.
    static QSAccountPlugin* current();

    lua_State* luaState() const { return L; }
    g_id gid() const { return gid_; }

    // The sign-in asked through this bridge that has not answered yet: the
    // call that started it, what it asked (none: nothing joins it) and the
    // calls that joined it. Main thread.
    struct SignIn
    {
        bool running = false;
        g_id owner = 0;
        std::optional<int64_t> asked;
        std::vector<g_id> joined;
    };
    SignIn& signIn() { return signIn_; }
    // The calls of a kind whose completion the account keeps one of
    // (banners, backup, restore; notice boards too, which keeps their
    // screens in the order asked): whether one runs, and the starts of
    // those waiting for it. Main thread.
    struct OneAtATime
    {
        bool running = false;
        std::deque<std::function<void()>> waiting;
    };
    OneAtATime& calls(int kind) { return calls_[kind]; }

private:
    static void queueCallback(int type, void* event, void* udata);
    static void dispatch(int type, void* event, void* udata);

    lua_State* L;
    g_id gid_;
    gevent_CallbackList callbackList_;
    SignIn signIn_;
    std::map<int, OneAtATime> calls_;
};

// The plugin's main: request 0 preloads "qsaccount".
const char* qsaccount_pluginMain(lua_State* L, int type);
// The loader: makes the "qsaccount" object and returns it.
int qsaccount_open(lua_State* L);

// What the host reaches of the bridge.
class QSAccountForVelmora
{
public:
    QSAccountForVelmora();
    QSAccount* account;

    // A push that arrived while the application is active reaches the
    // scripts as a "recvPush" event at the next frame; without a live
    // bridge it is dropped.
    static void notifyPushMessage(const nlohmann::json& payload);
    // The payload as JSON text.
    static void notifyPushMessage(const std::string& payloadJson);
};
