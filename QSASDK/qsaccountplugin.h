#pragma once

#include "gevent.h"
#include "geventdispatcherproxy.h"

#include <lua.hpp>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

class QSAccount;

// Event types of the bridge; the event names are in qsaccountplugin.cpp.
enum QSAccountEventType
{
    QSA_LOGIN = 0,
    QSA_USERINFO = 1,
    QSA_BANNER_CLICK = 2,
    QSA_BANNER_DISMISS = 3,
    QSA_BANNER_FAILED = 4,
    QSA_GET_FRIENDS = 5,
    QSA_LOGOUT = 6,
    QSA_UNREGISTER_SERVICE = 7,
    QSA_GET_LOGIN_TYPE = 8,
    QSA_RECV_PUSH = 9,
    QSA_PUT_COUPON = 10,
    QSA_BOARD_CLOSE = 11,
    QSA_LOAD_ACHIEVEMENT_DATA = 12,
    QSA_GET_SNS_TOKEN_LIST = 13,
    QSA_SNS_CONNECT = 14,
    QSA_SNS_DISCONNECT = 15,
    QSA_GET_SNS_CONNECTION_STATUS = 16,
    QSA_GET_SNS_USERINFO = 17,
    QSA_GAME_SERVICE_SCREEN_CLOSE = 18,
    QSA_PLATE_ACTION_PERFORMED_RESULT = 19,
    QSA_GET_COUNTRY_FROM_SERVER = 20,
    QSA_QUERY_QSSN_BY_LOGIN_TYPE = 21,
    QSA_DATA_BACKUP = 22,
    QSA_DATA_RESTORE = 23,
};

// The native side of the script object "qsaccount": owns the event
// dispatcher the Lua object carries and delivers the kit's results to it
// as events at the next frame.
class QSAccountPlugin : public GEventDispatcherProxy
{
public:
    explicit QSAccountPlugin(lua_State* L);
    ~QSAccountPlugin() override;

    // Queues the text (a result's JSON, or a banner's land info) as an
    // event of the type for the next frame. Dropped once the Lua object is
    // gone. Main thread.
    void post(int type, const char* text, g_id callId);

    // Forgets the Lua state and drops what is queued; nothing is delivered
    // after this.
    void detach();

    // The bridge of the most recent Lua object still alive, else null.
    static QSAccountPlugin* current();

    lua_State* luaState() const { return L; }
    g_id gid() const { return gid_; }

private:
    static void queueCallback(int type, void* event, void* udata);
    static void dispatch(int type, void* event, void* udata);

    lua_State* L;
    g_id gid_;
    gevent_CallbackList callbackList_;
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
