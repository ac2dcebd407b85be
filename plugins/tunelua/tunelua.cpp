/*
 * Exposes the attribution kit to Lua as a TuneLua instance whose functions read their arguments
 * and forward them to the kit. The kit is reached only while the native side exists, created on
 * the start request and deleted on unload; outside that span each function still reads its
 * arguments but makes no kit call, and name and version read as empty text. Successful and failed
 * attributions are written to the host log once debugging is enabled.
 */
#include "tunelua.h"

#include <memory>
#include <optional>
#include <string>

#include "attribution.h"
#include "binderutil.h"
#include "bridgeargs.h"
#include "gevent.h"
#include "gprint.h"
#include "luabinder.h"
#include "luautil.h"
#include "pluginutil.h"

namespace {

char weakTableKey;

// The native side: exists from request 0 to request 1.
struct TuneNative
{
    g_id gid;
};
// Non-null exactly between the start and unload requests; kitIfStarted tests it.
TuneNative* native = nullptr;

using Text = std::optional<std::string>;

class TuneLogDelegate : public services::AttributionDelegate
{
public:
    void succeeded(const std::string& data) override { gprint_info("TUNE.success: %s", data.c_str()); }
    void failed(const std::string& error) override { gprint_info("TUNE.failure: %s", error.c_str()); }
};

void checkTune(lua_State* L)
{
    binderutil_checkInstance(L, "TuneLua", 1);
}

// Null before start or after unload, which every forwarding function treats as a no-op.
std::shared_ptr<services::AttributionKit> kitIfStarted()
{
    return native ? services::attributionKit() : nullptr;
}

int getLibraryName(lua_State* L)
{
    bridge_log(L, "Tune C func call: getLibraryName");
    checkTune(L);
    // Fixed texts, answered only once started; otherwise empty.
    lua_pushstring(L, native ? "Tune iOS SDK" : "");
    return 1;
}

int getVersion(lua_State* L)
{
    bridge_log(L, "Tune C func call: getVersion");
    checkTune(L);
    lua_pushstring(L, native ? "3.10.0" : "");
    return 1;
}

int setDebugEnabled(lua_State* L)
{
    bridge_log(L, "Tune C func call: setDebugEnabled");
    checkTune(L);
    bool enabled;
    if (!bridge_readBoolean(L, 2, &enabled))
        return 0;
    if (auto kit = kitIfStarted()) {
        kit->setDebugMode(enabled);
        // Switching off leaves the delegate in place.
        if (enabled)
            kit->setDelegate(std::make_shared<TuneLogDelegate>());
    }
    return 0;
}

int connect(lua_State* L)
{
    bridge_log(L, "Tune C func call: connect");
    checkTune(L);
    Text advertiserId, conversionKey;
    if (!bridge_readText(L, 2, &advertiserId) || !bridge_readText(L, 3, &conversionKey))
        return 0;
    auto kit = kitIfStarted();
    // False unless started, both texts are non-nil and the kit's initialize succeeds; the kit is
    // called only when the rest hold.
    lua_pushboolean(L, kit && advertiserId && conversionKey && kit->initialize(*advertiserId, *conversionKey));
    return 1;
}

int trackPurchase(lua_State* L)
{
    bridge_log(L, "Tune C func call: trackPurchase");
    checkTune(L);
    Text contentId, currencyCode, unused;
    double revenue;
    if (!bridge_readText(L, 2, &contentId) || !bridge_readText(L, 3, &currencyCode) ||
        !bridge_readNumber(L, 4, &revenue) || !bridge_readText(L, 5, &unused))
        return 0;
    auto kit = kitIfStarted();
    if (!kit || !contentId || !currencyCode)
        return 0;
    services::AttributionEvent event;
    event.name = "purchase";
    event.contentId = *contentId;
    // Each purchase is measured as quantity 1, with the revenue narrowed to float.
    event.quantity = 1;
    event.currencyCode = *currencyCode;
    event.revenue = static_cast<float>(revenue);
    kit->measureEvent(event);
    return 0;
}

int trackEvent(lua_State* L)
{
    checkTune(L);
    Text name;
    if (!bridge_readText(L, 2, &name))
        return 0;
    if (auto kit = kitIfStarted(); kit && name)
        kit->measureEventName(*name);
    // Logged even when not started or the name is nil, showing (null) for no name.
    bridge_logf(L, "Tune C func call: trackEvent, name: %s", bridge_textOrNull(name));
    return 0;
}

int startSession(lua_State* L)
{
    checkTune(L);
    if (auto kit = kitIfStarted())
        kit->measureSession();
    return 0;
}

int setUserID(lua_State* L)
{
    bridge_log(L, "Tune C func call: setUserID");
    checkTune(L);
    Text userId;
    if (!bridge_readText(L, 2, &userId))
        return 0;
    if (auto kit = kitIfStarted(); kit && userId)
        kit->setUserId(*userId);
    return 0;
}

int setPackageName(lua_State* L)
{
    checkTune(L);
    Text packageName;
    if (!bridge_readText(L, 2, &packageName))
        return 0;
    if (auto kit = kitIfStarted(); kit && packageName)
        kit->setPackageName(*packageName);
    return 0;
}

int open(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getLibraryName", getLibraryName}, {"getVersion", getVersion},
        {"setDebugEnabled", setDebugEnabled}, {"connect", connect},
        {"trackPurchase", trackPurchase},   {"trackEvent", trackEvent},
        {"startSession", startSession},     {"setUserID", setUserID},
        {"setPackageName", setPackageName}, {nullptr, nullptr},
    };
    binder_createClass(L, "TuneLua", "EventDispatcher", nullptr, pluginutil_unrefProxyFinalizer, functions);

    luautil_pushPointerKey(L, &weakTableKey);
    luautil_newWeakTable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);

    auto* tune = new Tune(L);
    binder_pushInstance(L, "TuneLua", tune->object());
    luautil_pushPointerKey(L, &weakTableKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, -2);
    // Here the weak table is keyed by the Tune pointer rather than by a fixed field name.
    luautil_rawSetByPointer(L, -2, tune);
    lua_pop(L, 1);
    return 1;
}

} // namespace

const char* tunelua_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"tunelua", open}};
    // The start request creates the native side once, with its own gid, then goes on to
    // pluginutil_main to set the preload.
    if (type == GGPLUGIN_START) {
        if (!native)
            native = new TuneNative{gid_next()};
    } else if (type == GGPLUGIN_UNLOAD) {
        // Unload removes events tagged with that gid and deletes the native side; it returns at
        // once, so pluginutil_main never sees it.
        if (native) {
            gevent_removeEventsWithGid(native->gid);
            delete native;
            native = nullptr;
        }
        return nullptr;
    }
    return pluginutil_main(L, type, preloads, 1, "tunelua", "1.0");
}
