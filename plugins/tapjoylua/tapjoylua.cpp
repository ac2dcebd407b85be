/*
 * Exposes the offer-wall kit to Lua as one TapjoyLua instance and turns the kit's listener
 * callbacks into Lua events. Script calls go straight to the kit once their arguments are read
 * with the shared bridge readers; a failed read makes the call do nothing. Listener callbacks
 * build a record and queue it through report under the GTapjoyLink lock, tagged with the bridge's
 * gid. On the event queue, deliver finds the instance in a registry weak table and dispatches an
 * event whose fields depend on the type. The destructor detaches the listeners, clears the link
 * and drops queued events, in that order.
 */
#include "tapjoylua.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "binderutil.h"
#include "bridgeargs.h"
#include "luabinder.h"
#include "luautil.h"
#include "offerwall.h"
#include "pluginutil.h"

// What the listeners share with their bridge. The kit may keep a listener
// and report on any thread after the bridge is gone: the report checks and
// queues under the link's lock, and the bridge clears it before it drops
// its queued events, so nothing reaches a deleted bridge.
struct GTapjoyLink
{
    // Guards bridge; report holds it while checking and queueing, the destructor while clearing.
    std::mutex mutex;
    // Set by the constructor before any listener is installed and cleared by the destructor; a
    // null bridge makes report free the record instead of queueing it.
    GTapjoyLua* bridge = nullptr;
};

namespace {

// Only its address matters: it keys the registry slot holding the weak table where open keeps the
// instance.
char weakTableKey;

using Text = std::optional<std::string>;

// Numbered from 2 so each value indexes eventNames directly; each currency failure type is its
// response type plus one, which GTJCurrencyListener relies on, e.g. AwardCurrencyResponse is 6 and
// its failure 7.
enum EventType
{
    ViewWillClose = 2, ViewDidClose, ViewWillOpen, ViewDidOpen,
    AwardCurrencyResponse, AwardCurrencyResponseFailure, EarnedCurrency,
    GetCurrencyBalanceResponse, GetCurrencyBalanceResponseFailure,
    SpendCurrencyResponse, SpendCurrencyResponseFailure,
    VideoStart, VideoClose, VideoError, VideoComplete,
};

// Indexed by event type: entries 0 and 1 have no EventType value, and the rest follow the enum
// order up to VideoComplete at 16.
const char* const eventNames[] = {
    "tapjoyjConnectSuccess", "tapjoyjConnectFailure",
    "tapjoyViewWillClose", "tapjoyViewDidClose", "tapjoyViewWillOpen", "tapjoyViewDidOpen",
    "tapjoyAwardCurrencyResponse", "tapjoyAwardCurrencyResponseFailure", "tapjoyEarnedCurrency",
    "tapjoyGetCurrencyBalanceResponse", "tapjoyGetCurrencyBalanceResponseFailure",
    "tapjoySpendCurrencyResponse", "tapjoySpendCurrencyResponseFailure",
    "tapjoyVideoStart", "tapjoyVideoClose", "tapjoyVideoError", "tapjoyVideoComplete",
};

// Record for the view events, carrying the view type, and for VideoError, carrying the status
// code.
struct IntegerRecord
{
    int value;
};

// Record for the three currency responses and the earned-currency report;
// gevent_createEventStruct1 is given its size, the offset of currencyName and the name text.
struct CurrencyRecord
{
    const char* currencyName;
    int amount;
};

// Record for the three currency failures, built the same way from the error text.
struct ErrorRecord
{
    const char* error;
};

// Runs from the event queue with the bridge as udata; the destructor removes every event tagged
// with the bridge's gid, so a queued event does not outlive its bridge. It builds an event named
// after the type, fills it from the record and dispatches it on the instance.
void deliver(int type, void* event, void* udata)
{
    auto* bridge = static_cast<GTapjoyLua*>(udata);
    lua_State* L = bridge->luaState();
    bridge_logf(L, "Tapjoy event dispatched! type: %d, %s", type, eventNames[type]);

    // Fetches the weak table open registered under the address of weakTableKey; without it the
    // instance cannot be found, so the event is dropped.
    luautil_pushPointerKey(L, &weakTableKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "holyTapjoy");
    // No instance is stored as holyTapjoy, so nothing is dispatched; the nil and the table are
    // both popped.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    // The stack now holds table, instance and event, bottom to top.
    luautil_pushNewEvent(L, eventNames[type]);
    switch (type) {
    case ViewWillClose: case ViewDidClose: case ViewWillOpen: case ViewDidOpen:
        lua_pushinteger(L, static_cast<IntegerRecord*>(event)->value);
        lua_setfield(L, -2, "viewType");
        break;
    case VideoError:
        lua_pushinteger(L, static_cast<IntegerRecord*>(event)->value);
        lua_setfield(L, -2, "statusCode");
        break;
    case AwardCurrencyResponse: case GetCurrencyBalanceResponse: case SpendCurrencyResponse: case EarnedCurrency: {
        const auto* record = static_cast<CurrencyRecord*>(event);
        lua_pushstring(L, record->currencyName);
        lua_setfield(L, -2, "currencyName");
        lua_pushinteger(L, record->amount);
        // One record layout, two field names: EarnedCurrency reports an amount, the three
        // responses a balance, e.g. a SpendCurrencyResponse carrying 40 sets balance = 40.
        lua_setfield(L, -2, type == EarnedCurrency ? "amount" : "balance");
        break;
    }
    case AwardCurrencyResponseFailure: case GetCurrencyBalanceResponseFailure: case SpendCurrencyResponseFailure:
        lua_pushstring(L, static_cast<ErrorRecord*>(event)->error);
        lua_setfield(L, -2, "error");
        break;
    // VideoStart, VideoClose and VideoComplete arrive with no record and dispatch an event
    // carrying only its name.
    default:
        break;
    }
    // Dispatches the event at -1 on the instance at -2.
    luautil_dispatchEvent(L, -2, -1);
    // Pops event, instance and weak table.
    lua_pop(L, 3);
}

// Queues one report of the bridge, or frees it when the bridge is gone.
void report(const std::shared_ptr<GTapjoyLink>& link, int type, void* record)
{
    // The lock spans both the check and the enqueue, so the destructor cannot clear the bridge in
    // between: a report is either queued before the bridge is cleared, and then removed by
    // gevent_removeEventsWithGid, or it sees null.
    std::lock_guard<std::mutex> lock(link->mutex);
    if (!link->bridge) {
        // The null record of a video event passes through here too; free on null does nothing.
        std::free(record);
        return;
    }
    gevent_enqueueEvent(link->bridge->gid(), deliver, type, record, 1, link->bridge);
}

void reportInteger(const std::shared_ptr<GTapjoyLink>& link, int type, int value)
{
    // On allocation failure the report is dropped without any trace.
    auto* record = static_cast<IntegerRecord*>(std::malloc(sizeof(IntegerRecord)));
    if (!record)
        return;
    record->value = value;
    report(link, type, record);
}

void reportCurrency(const std::shared_ptr<GTapjoyLink>& link, int type, const std::string& name, int amount)
{
    auto* record = static_cast<CurrencyRecord*>(
        gevent_createEventStruct1(sizeof(CurrencyRecord), offsetof(CurrencyRecord, currencyName), name.c_str()));
    // A failed allocation drops the report.
    if (!record)
        return;
    record->amount = amount;
    report(link, type, record);
}

void reportError(const std::shared_ptr<GTapjoyLink>& link, int type, const std::string& error)
{
    void* record = gevent_createEventStruct1(sizeof(ErrorRecord), offsetof(ErrorRecord, error), error.c_str());
    if (record)
        report(link, type, record);
}

} // namespace

// The listeners hold the link rather than the bridge, so a listener kept after the bridge is
// deleted only finds a null bridge.
class GTapjoyLua::GTJViewListener : public services::OfferWallViewListener
{
public:
    explicit GTJViewListener(std::shared_ptr<GTapjoyLink> link) : link_(std::move(link)) {}
    void viewWillClose(int viewType) override { reportInteger(link_, ViewWillClose, viewType); }
    void viewDidClose(int viewType) override { reportInteger(link_, ViewDidClose, viewType); }
    void viewWillOpen(int viewType) override { reportInteger(link_, ViewWillOpen, viewType); }
    void viewDidOpen(int viewType) override { reportInteger(link_, ViewDidOpen, viewType); }

private:
    std::shared_ptr<GTapjoyLink> link_;
};

class GTapjoyLua::GTJVideoListener : public services::OfferWallVideoListener
{
public:
    explicit GTJVideoListener(std::shared_ptr<GTapjoyLink> link) : link_(std::move(link)) {}
    // No data comes with these video events, so a null record is queued.
    void videoStart() override { report(link_, VideoStart, nullptr); }
    void videoClose() override { report(link_, VideoClose, nullptr); }
    void videoError(int statusCode) override { reportInteger(link_, VideoError, statusCode); }
    void videoComplete() override { report(link_, VideoComplete, nullptr); }

private:
    std::shared_ptr<GTapjoyLink> link_;
};

class GTapjoyLua::GTJEarnedCurrencyListener : public services::OfferWallEarnedCurrencyListener
{
public:
    explicit GTJEarnedCurrencyListener(std::shared_ptr<GTapjoyLink> link) : link_(std::move(link)) {}
    void earnedCurrency(const std::string& currencyName, int amount) override
    {
        reportCurrency(link_, EarnedCurrency, currencyName, amount);
    }

private:
    std::shared_ptr<GTapjoyLink> link_;
};

// The balance, spend and award listeners: one answer each, success or
// failure, under their own event types.
class GTapjoyLua::GTJCurrencyListener : public services::OfferWallCurrencyListener
{
public:
    // responseType is one of the three response types; its failure uses the next value, e.g.
    // GetCurrencyBalanceResponse 9 fails as 10.
    GTJCurrencyListener(std::shared_ptr<GTapjoyLink> link, int responseType)
        : link_(std::move(link)), responseType_(responseType)
    {
    }
    void currencyResponse(const std::string& currencyName, int balance) override
    {
        reportCurrency(link_, responseType_, currencyName, balance);
    }
    void currencyFailure(const std::string& error) override { reportError(link_, responseType_ + 1, error); }

private:
    std::shared_ptr<GTapjoyLink> link_;
    int responseType_;
};

// Takes a fresh gid that tags every queued report; the link points back here before any listener
// can call report.
GTapjoyLua::GTapjoyLua(lua_State* L)
    : GEventDispatcherProxy(GTYPE_EVENTDISPATCHER), gid_(gid_next()), L_(L), link_(std::make_shared<GTapjoyLink>())
{
    link_->bridge = this;
    viewListener_ = std::make_shared<GTJViewListener>(link_);
    videoListener_ = std::make_shared<GTJVideoListener>(link_);
    earnedCurrencyListener_ = std::make_shared<GTJEarnedCurrencyListener>(link_);
    // Installs the three long-lived listeners; currency listeners are made per request instead.
    auto kit = services::offerWallKit();
    kit->setViewListener(viewListener_);
    kit->setVideoListener(videoListener_);
    kit->setEarnedCurrencyListener(earnedCurrencyListener_);
}

GTapjoyLua::~GTapjoyLua()
{
    // Detaching comes before clearing the link; a listener still held elsewhere then finds a null
    // bridge.
    auto kit = services::offerWallKit();
    kit->setViewListener(nullptr);
    kit->setVideoListener(nullptr);
    kit->setEarnedCurrencyListener(nullptr);
    {
        // Cleared under the lock, so a report already inside report finishes queueing first and is
        // removed just below.
        std::lock_guard<std::mutex> lock(link_->mutex);
        link_->bridge = nullptr;
    }
    // Drops every queued report of this bridge, so deliver never runs with this bridge as udata
    // after it is gone.
    gevent_removeEventsWithGid(gid_);
}

namespace {

GTapjoyLua* checkTapjoy(lua_State* L)
{
    // Argument 1 must be the TapjoyLua instance; the bridge behind it is returned.
    return pluginutil_checkProxy<GTapjoyLua>(L, 1, "TapjoyLua");
}

std::shared_ptr<services::OfferWallKit> kit()
{
    // Fetched anew on each call rather than kept.
    return services::offerWallKit();
}

int getLibraryName(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: getLibraryName");
    checkTapjoy(L);
    // lua_pushstring copies the text, so the temporary string from the kit may end with this
    // statement.
    lua_pushstring(L, kit()->libraryName().c_str());
    return 1;
}

int getVersion(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: getVersion");
    checkTapjoy(L);
    lua_pushstring(L, kit()->version().c_str());
    return 1;
}

int setDebugEnabled(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: setDebugEnabled");
    checkTapjoy(L);
    bool enabled;
    // Anything but true or false leaves the setting unchanged.
    if (bridge_readBoolean(L, 2, &enabled))
        kit()->setDebugEnabled(enabled);
    return 0;
}

int connect(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: connect");
    checkTapjoy(L);
    Text key;
    // A missing key, or one that is not text, number or nil, returns no result at all.
    if (!bridge_readText(L, 2, &key))
        return 0;
    // A nil key pushes false without calling the kit.
    lua_pushboolean(L, key && kit()->connect(*key));
    return 1;
}

int getCurrencyBalance(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: getCurrencyBalance");
    GTapjoyLua* bridge = checkTapjoy(L);
    // Each request gets its own listener holding the link, so the answer can still reach report
    // after this call returns; the bridge keeps no reference to it.
    kit()->getCurrencyBalance(
        std::make_shared<GTapjoyLua::GTJCurrencyListener>(bridge->link(), GetCurrencyBalanceResponse));
    return 0;
}

int spendCurrency(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: spendCurrency");
    GTapjoyLua* bridge = checkTapjoy(L);
    int amount;
    // A non-integer or out-of-range amount makes no request and so no event.
    if (bridge_readInt(L, 2, &amount))
        kit()->spendCurrency(amount,
                             std::make_shared<GTapjoyLua::GTJCurrencyListener>(bridge->link(), SpendCurrencyResponse));
    return 0;
}

int awardCurrency(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: awardCurrency");
    GTapjoyLua* bridge = checkTapjoy(L);
    int amount;
    if (bridge_readInt(L, 2, &amount))
        kit()->awardCurrency(amount,
                             std::make_shared<GTapjoyLua::GTJCurrencyListener>(bridge->link(), AwardCurrencyResponse));
    return 0;
}

int setCurrencyMultiplier(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: setCurrencyMultiplier");
    checkTapjoy(L);
    double multiplier;
    if (bridge_readNumber(L, 2, &multiplier))
        kit()->setCurrencyMultiplier(static_cast<float>(multiplier));
    return 0;
}

int getCurrencyMultiplier(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: getCurrencyMultiplier");
    checkTapjoy(L);
    // The kit's float multiplier is widened back to a Lua number.
    lua_pushnumber(L, kit()->currencyMultiplier());
    return 1;
}

int trackPurchase(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: trackPurchase");
    checkTapjoy(L);
    Text productId, currencyCode, campaignId;
    double price;
    // All four arguments must read and the three texts must be non-nil; any failure skips the
    // call.
    if (bridge_readText(L, 2, &productId) && bridge_readText(L, 3, &currencyCode) &&
        bridge_readNumber(L, 4, &price) && bridge_readText(L, 5, &campaignId) && productId && currencyCode &&
        campaignId)
        kit()->trackPurchase(*productId, *currencyCode, price, *campaignId);
    return 0;
}

// The form is chosen by the number of values after the instance: name;
// name, value; category, name, value; category, name, two parameters and
// then a value, or one to three named values.
bool readEvent(lua_State* L, int n, services::OfferWallEvent* event, Text* category, Text* name)
{
    // One or two values: the name, then for two an integer value.
    if (n == 1 || n == 2) {
        if (!bridge_readText(L, 2, name))
            return false;
        if (n == 2) {
            int64_t value;
            if (!bridge_readInt64(L, 3, &value))
                return false;
            event->value = value;
        }
    } else {
        if (!bridge_readText(L, 2, category) || !bridge_readText(L, 3, name))
            return false;
        // Index of the first argument after category, name and any parameters.
        int next = 4;
        // Four or more values always include the two parameters at indices 4 and 5, and neither
        // may be nil.
        if (n >= 4) {
            Text parameter1, parameter2;
            if (!bridge_readText(L, 4, &parameter1) || !bridge_readText(L, 5, &parameter2) || !parameter1 ||
                !parameter2)
                return false;
            event->parameter1 = parameter1;
            event->parameter2 = parameter2;
            next = 6;
        }
        // Three values put the value at index 4; five values put it at 6, after the parameters.
        if (n == 3 || n == 5) {
            int64_t value;
            if (!bridge_readInt64(L, next, &value))
                return false;
            event->value = value;
        }
        // Six, eight or ten values add one, two or three name and value pairs from index 6 to n +
        // 1, e.g. n = 10 reads the pairs at 6 and 7, 8 and 9, 10 and 11.
        for (int i = next; n >= 6 && i + 1 <= n + 1; i += 2) {
            Text valueName;
            int64_t value;
            if (!bridge_readText(L, i, &valueName) || !bridge_readInt64(L, i + 1, &value) || !valueName)
                return false;
            event->values.emplace_back(*valueName, value);
        }
        // A nil category fails the whole read even when every other argument was valid.
        if (!*category)
            return false;
        event->category = *category;
    }
    // Checked for every form: a nil name fails.
    if (!*name)
        return false;
    event->name = **name;
    return true;
}

int trackEvent(lua_State* L)
{
    checkTapjoy(L);
    // Counts the values after the instance.
    const int n = lua_gettop(L) - 1;
    Text category, name;
    services::OfferWallEvent event;
    // Seven and nine are rejected because named values come in pairs after the parameters; other
    // counts match no form readEvent handles.
    const bool known = n == 1 || n == 2 || n == 3 || n == 4 || n == 5 || n == 6 || n == 8 || n == 10;
    // Any failed read skips the kit call, but the log below still runs.
    if (known && readEvent(L, n, &event, &category, &name))
        kit()->trackEvent(event);
    // Logged after the read, so category and name show what was read before any failure, or
    // (null).
    bridge_logf(L, "Tapjoy C func call: trackEvent, numParams: %d, category: %s, name: %s", n,
                bridge_textOrNull(category), bridge_textOrNull(name));
    return 0;
}

int startSession(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: startSession");
    checkTapjoy(L);
    kit()->startSession();
    return 0;
}

int endSession(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: endSession");
    checkTapjoy(L);
    kit()->endSession();
    return 0;
}

// The setters that take one text.
template <void (services::OfferWallKit::*set)(const std::string&)>
int setText(lua_State* L, const char* logText)
{
    bridge_log(L, logText);
    checkTapjoy(L);
    Text text;
    // The temporary pointer from kit() lives until the end of this statement, so the member is
    // called on a live kit; a nil text skips the call.
    if (bridge_readText(L, 2, &text) && text)
        (kit().get()->*set)(*text);
    return 0;
}

template <void (services::OfferWallKit::*set)(int)>
int setInteger(lua_State* L, const char* logText)
{
    bridge_log(L, logText);
    checkTapjoy(L);
    int value;
    if (bridge_readInt(L, 2, &value))
        (kit().get()->*set)(value);
    return 0;
}

int setUserID(lua_State* L)
{
    return setText<&services::OfferWallKit::setUserID>(L, "Tapjoy C func call: setUserID");
}

int setAppDataVersion(lua_State* L)
{
    return setText<&services::OfferWallKit::setAppDataVersion>(L, "Tapjoy C func call: setAppDataVersion");
}

int actionComplete(lua_State* L)
{
    return setText<&services::OfferWallKit::actionComplete>(L, "Tapjoy C func call: actionComplete");
}

int setUserLevel(lua_State* L)
{
    return setInteger<&services::OfferWallKit::setUserLevel>(L, "Tapjoy C func call: setUserLevel");
}

int setUserFriendCount(lua_State* L)
{
    return setInteger<&services::OfferWallKit::setUserFriendCount>(L, "Tapjoy C func call: setUserFriendCount");
}

int setUserCohortVariable(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: setUserCohortVariable");
    checkTapjoy(L);
    int index;
    Text value;
    // Needs an integer index and a non-nil text.
    if (bridge_readInt(L, 2, &index) && bridge_readText(L, 3, &value) && value)
        kit()->setUserCohortVariable(index, *value);
    return 0;
}

int isConnected(lua_State* L)
{
    bridge_log(L, "Tapjoy C func call: isConnected");
    checkTapjoy(L);
    lua_pushboolean(L, kit()->isConnected());
    return 1;
}

int open(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getLibraryName", getLibraryName},
        {"getVersion", getVersion},
        {"setDebugEnabled", setDebugEnabled},
        {"connect", connect},
        {"getCurrencyBalance", getCurrencyBalance},
        {"spendCurrency", spendCurrency},
        {"awardCurrency", awardCurrency},
        {"setCurrencyMultiplier", setCurrencyMultiplier},
        {"getCurrencyMultiplier", getCurrencyMultiplier},
        {"trackPurchase", trackPurchase},
        {"trackEvent", trackEvent},
        {"startSession", startSession},
        {"endSession", endSession},
        {"setUserID", setUserID},
        {"setUserLevel", setUserLevel},
        {"setUserFriendCount", setUserFriendCount},
        {"setAppDataVersion", setAppDataVersion},
        {"setUserCohortVariable", setUserCohortVariable},
        {"actionComplete", actionComplete},
        {"isConnected", isConnected},
        {nullptr, nullptr},
    };
    // Defines TapjoyLua as a subclass of EventDispatcher with the functions above.
    binder_createClass(L, "TapjoyLua", "EventDispatcher", nullptr, pluginutil_unrefProxyFinalizer, functions);

    // Registers a new weak table under the address of weakTableKey, replacing any earlier one.
    luautil_pushPointerKey(L, &weakTableKey);
    luautil_newWeakTable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);

    // Each call makes a new bridge, whose constructor installs its listeners in the kit.
    auto* bridge = new GTapjoyLua(L);
    binder_pushInstance(L, "TapjoyLua", bridge->object());
    // Stores the instance as holyTapjoy in the weak table, where deliver looks for it; the stack
    // ends with only the instance, which is returned.
    luautil_pushPointerKey(L, &weakTableKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "holyTapjoy");
    lua_pop(L, 1);
    return 1;
}

} // namespace

const char* tapjoylua_pluginMain(lua_State* L, int type)
{
    // Request 0 preloads open under tapjoylua; other requests are answered as pluginutil_main
    // does.
    static const pluginutil_Preload preloads[] = {{"tapjoylua", open}};
    return pluginutil_main(L, type, preloads, 1, "tapjoylua", "1.0");
}
