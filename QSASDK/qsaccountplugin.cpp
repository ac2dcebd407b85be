#include "qsaccountplugin.h"

#include "binderutil.h"
#include "eventdispatcher.h"
#include "gprint.h"
#include "luautil.h"
#include "outofmemory.h"
#include "pluginutil.h"
#include "qsaccount.h"
#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsbridgeaccount.h"
#include "qsjsondecode.h"
#include "qsmainthread.h"
#include "qslocale.h"
#include "qsresultlogin.h"
#include "stringutil.h"
#include "uiviewcontroller.h"
#include "uiwebview.h"
#include "uiwindow.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

const char* const kClassName = "QSAccountPlugin";

// The key of the weak registry table whose entry 1 is the Lua object.
char s_weakTableKey;
QSAccountPlugin* s_current = nullptr;

// The log's line: its 1 KB buffer less the line feed.
constexpr size_t kMaxLogLine = 1023;

// The queued record: the text lies right behind it.
struct EventRecord
{
    const char* text;
    g_id callId;
};

// Not a RefPtr: completions are copied and dropped on the kit's worker, and only this count is atomic.
using BridgeHold = std::shared_ptr<QSAccountPlugin>;

BridgeHold hold(QSAccountPlugin* bridge)
{
    bridge->ref();
    return BridgeHold(bridge, [](QSAccountPlugin* b) { b->unref(); });
}

QSAccountPlugin* self(lua_State* L)
{
    return pluginutil_checkProxy<QSAccountPlugin>(L, 1, kClassName);
}

// Argument k: the k-th value after the object.
std::optional<std::string> text(lua_State* L, int k)
{
    const int index = k + 2;
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return std::nullopt;
    size_t length = 0;
    const char* value = lua_tolstring(L, index, &length);
    if (length == 0)
        return std::nullopt;
    return std::string(value, length);
}

std::string textOrEmpty(lua_State* L, int k)
{
    return text(L, k).value_or(std::string());
}

int64_t integerText(lua_State* L, int k)
{
    const auto value = text(L, k);
    return value ? strtoll(value->c_str(), nullptr, 10) : 0;
}

double doubleText(lua_State* L, int k)
{
    const auto value = text(L, k);
    return value ? strtod(value->c_str(), nullptr) : 0;
}

// Huge numbers and NaN are clamped, never converted out of range.
int32_t lastInteger(lua_State* L)
{
    return binderutil_clampInt(lua_tonumber(L, -1));
}

// JSON text argument k as an object; none when it is no object. A text
// nested past the cap is unparseable like any other: the call does nothing,
// without an error (a game may forward a server's text as it came), and
// says so in one log line. The nesting is checked before anything parses.
std::optional<nlohmann::json> jsonObject(lua_State* L, int k, const char* function)
{
    const std::optional<std::string> value = text(L, k);
    if (!value)
        return std::nullopt;
    if (jsonNestsDeeperThan(value->data(), value->size(), kQsJsonMaxDepth)) {
        gprint_info("qsaccount:%s: JSON argument nests deeper than %d levels; ignored", function, kQsJsonMaxDepth);
        return std::nullopt;
    }
    nlohmann::json parsed = nlohmann::json::parse(*value, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    return parsed;
}

// The window's root view controller, kept by the window (null without one).
kitui::ViewController* root()
{
    return getRootViewController().get();
}

// The root, made to present over the current context first.
kitui::ViewController* styledRoot()
{
    kitui::ViewController* controller = root();
    if (controller)
        controller->setModalPresentationStyle(kitui::ModalPresentationStyle::CurrentContext);
    return controller;
}

g_id pushCallId(lua_State* L)
{
    const g_id id = gid_next();
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    return id;
}

// The completion that delivers a result as an event of the type.
QSCompleteBlock deliver(QSAccountPlugin* bridge, int type, g_id callId)
{
    return [bridge = hold(bridge), type, callId](std::shared_ptr<QSResult> result) {
        if (result)
            bridge->post(type, result->toJsonString().c_str(), callId);
    };
}

// The account keeps one completion of some kinds of call: one of those
// asked while another of its kind has not answered starts when that one
// has, so that each call's event comes (its screen waits behind the
// other's anyway). start gets what to call once its call has answered.
void oneAtATime(QSAccountPlugin* bridge, int kind, std::function<void(std::function<void()> answered)> start)
{
    // The bridge keeps the starts waiting: they hold it weakly.
    auto begin = [bridge, kind, start = std::move(start)] {
        auto done = std::make_shared<bool>(false);
        start([bridge = hold(bridge), kind, done] {
            if (*done)
                return;
            *done = true;
            QSAccountPlugin::OneAtATime& calls = bridge->calls(kind);
            if (calls.waiting.empty()) {
                calls.running = false;
                return;
            }
            auto next = std::move(calls.waiting.front());
            calls.waiting.pop_front();
            // Not from here: this runs inside the account's callback, whose
            // slot the next call sets again.
            qs_runOnMainThread([bridge, next = std::move(next)] { next(); });
        });
    };
    QSAccountPlugin::OneAtATime& calls = bridge->calls(kind);
    if (calls.running) {
        calls.waiting.push_back(std::move(begin));
        return;
    }
    calls.running = true;
    begin();
}

// The block, then what comes after it.
QSCompleteBlock andThen(QSCompleteBlock block, std::function<void()> after)
{
    return [block = std::move(block), after = std::move(after)](std::shared_ptr<QSResult> result) {
        block(std::move(result));
        after();
    };
}

// Starts an operation with a new call id and returns the id.
template <class Start>
int async(lua_State* L, int type, Start start)
{
    QSAccountPlugin* bridge = self(L);
    const g_id callId = pushCallId(L);
    start(deliver(bridge, type, callId));
    return 1;
}

QSAccount* account()
{
    return QSAccount::getInstance();
}

constexpr const char* kSignInRunning = "A sign-in is already running";

// A sign-in asked while another one asked here runs never reaches the
// server (two guest sign-ins would make two accounts): one that asks the
// same joins it, and its event carries the same answer; any other is
// refused at once. One asked while a restore or a switch to another account
// runs is refused by the account, as the kit's screens' are
// (QSAccount::accountChangeRunning); a switch runs as a sign-in here too,
// and it is the switch that refuses the other. `asked` none: nothing joins
// this one.
template <class Start>
int signIn(lua_State* L, std::optional<int64_t> asked, int32_t tag, Start start)
{
    QSAccountPlugin* bridge = self(L);
    const g_id callId = pushCallId(L);
    QSAccountPlugin::SignIn& running = bridge->signIn();
    if (running.running && asked && running.asked == asked) {
        running.joined.push_back(callId);
        return 1;
    }
    if (running.running) {
        if (qsbridge_account()->accountChangeRunning()) {
            start(deliver(bridge, qsaccount_event("login"), callId));
            return 1;
        }
        const auto refused = qs_makeResult<QSLoginResult>(QSCode::SignInRunning, kSignInRunning, kSignInRunning, tag);
        bridge->post(qsaccount_event("login"), refused->toJsonString().c_str(), callId);
        return 1;
    }
    running = {true, callId, asked, {}};
    start([bridge = hold(bridge), callId, tag](std::shared_ptr<QSResult> result) {
        QSAccountPlugin::SignIn& now = bridge->signIn();
        std::vector<g_id> calls{callId};
        if (now.running && now.owner == callId) {
            calls.insert(calls.end(), now.joined.begin(), now.joined.end());
            now = {};
        }
        // The owner and those joined were promised an answer.
        if (!result)
            result = qs_makeResult<QSLoginResult>(QSCode::NoResultObject, "The sign-in gave no result",
                                                  "The sign-in gave no result", tag);
        const std::string answer = result->toJsonString();
        for (const g_id call : calls)
            bridge->post(qsaccount_event("login"), answer.c_str(), call);
    });
    return 1;
}

int login(lua_State* L)
{
    const int32_t type = lastInteger(L);
    return signIn(L, type, QSAccount::requestTypeFromLoginType(type),
                  [&](QSCompleteBlock done) { qsbridge_account()->login(type, styledRoot(), done); });
}

int share(lua_State* L)
{
    self(L);
    qsbridge_account()->share(root(), text(L, 0), text(L, 1), text(L, 2));
    return 1;
}

int getUserinfo(lua_State* L)
{
    return async(L, qsaccount_event("getUserinfo"),
                 [](QSCompleteBlock done) { qsbridge_account()->getUserInfo(done); });
}

int getLoginType(lua_State* L)
{
    return async(L, qsaccount_event("getLoginType"),
                 [](QSCompleteBlock done) { done(QSLoginTypeResult::withLoginType(qsbridge_account()->loginType())); });
}

int getFriends(lua_State* L)
{
    const auto typeText = text(L, 0);
    int32_t type = account()->loginType();
    bool nextPage = false;
    std::string filter;
    if (typeText) {
        const int32_t given = static_cast<int32_t>(strtol(typeText->c_str(), nullptr, 10));
        if (given != -1)
            type = given;
        if (lua_gettop(L) >= 3) {
            nextPage = lua_toboolean(L, 3) != 0;
            filter = textOrEmpty(L, 2);
        }
    }
    return async(L, qsaccount_event("getFriends"),
                 [&](QSCompleteBlock done) { qsbridge_account()->getFriends(nextPage, type, filter, done); });
}

// A sign-out asked while a restore or a switch to another account runs is
// refused by the account (sent after it, it would end the account just
// taken).
int logout(lua_State* L)
{
    return async(L, qsaccount_event("logout"), [](QSCompleteBlock done) { qsbridge_account()->logout(done); });
}

int unregisterService(lua_State* L)
{
    return async(L, qsaccount_event("unregisterService"),
                 [](QSCompleteBlock done) { qsbridge_account()->unregisterService(done); });
}

int showBanner(lua_State* L)
{
    QSAccountPlugin* bridge = self(L);
    const int32_t code = lastInteger(L);
    const g_id callId = pushCallId(L);
    oneAtATime(bridge, qsaccount_event("bannerDismiss"), [bridge, code, callId](std::function<void()> answered) {
        auto click = [bridge = hold(bridge), callId, answered](const std::optional<std::string>& landInfo) {
            bridge->post(qsaccount_event("bannerClick"), landInfo ? landInfo->c_str() : nullptr, callId);
            answered();
        };
        auto dismiss = [bridge = hold(bridge), callId, answered] {
            bridge->post(qsaccount_event("bannerDismiss"), "{}", callId);
            answered();
        };
        qsbridge_account()->showBanner(
            root(), code, click, andThen(deliver(bridge, qsaccount_event("bannerFailed"), callId), answered),
            dismiss);
    });
    return 1;
}

int showBoard(lua_State* L)
{
    QSAccountPlugin* bridge = self(L);
    const g_id callId = pushCallId(L);
    oneAtATime(bridge, qsaccount_event("boardClose"), [bridge, callId](std::function<void()> answered) {
        qsbridge_account()->showNotice(root(),
                                       andThen(deliver(bridge, qsaccount_event("boardClose"), callId), answered));
    });
    return 1;
}

int showFAQ(lua_State* L)
{
    self(L);
    qsbridge_account()->showFAQ(root());
    return 1;
}

int showWeb(lua_State* L)
{
    self(L);
    qsbridge_account()->showWeb(root(), text(L, 0), text(L, 1));
    return 1;
}

int showCustomerService(lua_State* L)
{
    self(L);
    if (lua_gettop(L) < 2) {
        qsbridge_account()->showCustomerService(root(), std::nullopt);
        return 1;
    }
    if (!lua_istable(L, -1))
        return 1;
    lua_getfield(L, -1, "questionInfos");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    nlohmann::json infos = nlohmann::json::array();
    const int count = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        if (lua_type(L, -1) == LUA_TSTRING)
            infos.push_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    qsbridge_account()->showCustomerService(root(), nlohmann::json{{"questionInfos", infos}});
    return 1;
}

int pushInit(lua_State* L)
{
    self(L);
    qsbridge_account()->pushInit();
    return 1;
}

int putCoupon(lua_State* L)
{
    return async(L, qsaccount_event("putCoupon"),
                 [](QSCompleteBlock done) { qsbridge_account()->showInputCoupon(root(), done); });
}

int loginForKakao(lua_State* L)
{
    const auto kakaoID = text(L, 0);
    const auto token = text(L, 1);
    return signIn(L, std::nullopt, QSTag::SignInKakao, [&](QSCompleteBlock done) {
        qsbridge_account()->loginWithKakao(kakaoID, token, styledRoot(), done);
    });
}

int sendEvent(lua_State* L)
{
    self(L);
    account()->sendEventWithCategory(textOrEmpty(L, 0), textOrEmpty(L, 1), textOrEmpty(L, 2), textOrEmpty(L, 3));
    return 1;
}

int sendScreen(lua_State* L)
{
    self(L);
    account()->sendScreen(textOrEmpty(L, 0));
    return 1;
}

int sendEcommerceTransaction(lua_State* L)
{
    self(L);
    account()->sendEcommerceTransaction(textOrEmpty(L, 0), textOrEmpty(L, 1), doubleText(L, 2), doubleText(L, 3),
                                        doubleText(L, 4), textOrEmpty(L, 5));
    return 1;
}

int sendEcommerceItem(lua_State* L)
{
    self(L);
    account()->sendEcommerceItem(textOrEmpty(L, 0), textOrEmpty(L, 1), textOrEmpty(L, 2), textOrEmpty(L, 3),
                                 doubleText(L, 4), integerText(L, 5), textOrEmpty(L, 6));
    return 1;
}

int startSession(lua_State* L)
{
    self(L);
    account()->startSession();
    return 1;
}

int endSession(lua_State* L)
{
    self(L);
    account()->endSession();
    return 1;
}

int dispatchLocalPushWithJson(lua_State* L)
{
    self(L);
    if (const auto notification = jsonObject(L, 0, "dispatchLocalPushWithJson"))
        qsbridge_account()->dispatchLocalPush(*notification);
    return 1;
}

int cancelLocalPush(lua_State* L)
{
    self(L);
    qsbridge_account()->cancelLocalPush(static_cast<int32_t>(integerText(L, 0)));
    return 1;
}

int cancelAllLocalPush(lua_State* L)
{
    self(L);
    qsbridge_account()->cancelAllLocalPush();
    return 1;
}

int setCountry(lua_State* L)
{
    self(L);
    QSAPrefCtl::setCountry(QSLocale::stringToCountry(textOrEmpty(L, 0)));
    return 1;
}

int getCountry(lua_State* L)
{
    self(L);
    lua_pushstring(L, QSLocale::countryToString(QSAPrefCtl::country()).c_str());
    return 1;
}

int setLocale(lua_State* L)
{
    self(L);
    QSAPrefCtl::setLocale(QSLocale::stringToLocale(textOrEmpty(L, 0)));
    return 1;
}

int getLocale(lua_State* L)
{
    self(L);
    lua_pushstring(L, QSLocale::localeToString(QSAPrefCtl::locale()).c_str());
    return 1;
}

int setServiceID(lua_State* L)
{
    self(L);
    QSAccount::getInstance(text(L, 0));
    return 1;
}

int qslog(lua_State* L)
{
    self(L);
    std::string line = textOrEmpty(L, 0);
    if (line.size() > kMaxLogLine) {
        size_t cut = kMaxLogLine;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line.resize(cut);
    }
    gprint_info("%s", line.c_str());
    return 1;
}

// Game services are not offered; the functions exist for scripts that call
// them.
int nothing(lua_State* L)
{
    self(L);
    return 1;
}

int getSnsTokenList(lua_State* L)
{
    return async(L, qsaccount_event("getSnsTokenList"),
                 [](QSCompleteBlock done) { qsbridge_account()->getSnsTokenList(done); });
}

// A network type: the kit tags its requests with the type plus up to
// QSTag::SnsUserInfoBase, so larger values (no network's) are held where
// that stays in range.
int32_t snsType(lua_State* L)
{
    return static_cast<int32_t>(std::clamp<int64_t>(integerText(L, 0), INT32_MIN, INT32_MAX - QSTag::SnsUserInfoBase));
}

int snsConnect(lua_State* L)
{
    const auto type = snsType(L);
    return async(L, qsaccount_event("snsConnect"),
                 [&](QSCompleteBlock done) { qsbridge_account()->snsConnect(root(), type, done); });
}

int snsDisconnect(lua_State* L)
{
    const auto type = snsType(L);
    return async(L, qsaccount_event("snsDisconnect"),
                 [&](QSCompleteBlock done) { qsbridge_account()->snsDisconnect(type, done); });
}

int getSnsConnectionStatus(lua_State* L)
{
    return async(L, qsaccount_event("getSnsConnectionStatus"),
                 [](QSCompleteBlock done) { qsbridge_account()->getSnsConnectionStatus(done); });
}

int getSnsUserInfo(lua_State* L)
{
    const auto type = snsType(L);
    return async(L, qsaccount_event("getSnsUserInfo"),
                 [&](QSCompleteBlock done) { qsbridge_account()->getSnsUserInfo(type, done); });
}

int showPlateWithJson(lua_State* L)
{
    self(L);
    const auto group = static_cast<int32_t>(integerText(L, 0));
    const auto params = jsonObject(L, 1, "showPlateWithJson");
    if (!params)
        return 1;
    return async(L, qsaccount_event("actionPerformedResult"),
                 [&](QSCompleteBlock done) { qsbridge_account()->showPlate(root(), group, *params, done); });
}

int showHelpCenterWithJson(lua_State* L)
{
    self(L);
    if (const auto params = jsonObject(L, 0, "showHelpCenterWithJson"))
        qsbridge_account()->showHelpCenter(root(), *params);
    return 1;
}

int getCountryFromServer(lua_State* L)
{
    return async(L, qsaccount_event("getCountryFromServer"),
                 [](QSCompleteBlock done) { qsbridge_account()->countryFromServer(done); });
}

int queryQssnByLoginType(lua_State* L)
{
    const int32_t type = lastInteger(L);
    return async(L, qsaccount_event("queryQssnByLoginType"), [&](QSCompleteBlock done) {
        qsbridge_account()->queryQssnByLoginType(type, styledRoot(), done);
    });
}

int loginByQueriedQssn(lua_State* L)
{
    const int64_t qssn = integerText(L, 0);
    return signIn(L, std::nullopt, QSTag::SignIn,
                  [&](QSCompleteBlock done) { qsbridge_account()->loginByQueriedQssn(styledRoot(), qssn, done); });
}

int getUUID(lua_State* L)
{
    self(L);
    lua_pushstring(L, qsbridge_account()->uuid().c_str());
    return 1;
}

int showDataBackup(lua_State* L)
{
    const auto title = text(L, 0);
    QSAccountPlugin* bridge = self(L);
    return async(L, qsaccount_event("dataBackup"), [&](QSCompleteBlock done) {
        oneAtATime(bridge, qsaccount_event("dataBackup"), [title, done](std::function<void()> answered) {
            qsbridge_account()->showDataBackup(root(), title, andThen(done, answered));
        });
    });
}

int showDataRestore(lua_State* L)
{
    const auto title = text(L, 0);
    QSAccountPlugin* bridge = self(L);
    return async(L, qsaccount_event("dataRestore"), [&](QSCompleteBlock done) {
        oneAtATime(bridge, qsaccount_event("dataRestore"), [title, done](std::function<void()> answered) {
            qsbridge_account()->showDataRestore(root(), title, andThen(done, answered));
        });
    });
}

int getSDKVersion(lua_State* L)
{
    self(L);
    lua_pushstring(L, account()->version().c_str());
    return 1;
}

int destruct(lua_State* L)
{
    void** slot = static_cast<void**>(lua_touserdata(L, 1));
    if (!slot || !*slot)
        return 0;
    auto* dispatcher = static_cast<GReferenced*>(*slot);
    *slot = nullptr;
    auto* bridge = static_cast<QSAccountPlugin*>(dispatcher->proxy());
    bridge->detach();
    bridge->unref();
    return 0;
}

// Builds the event in a protected call: (name, text or nil, banner form,
// call id) -> event. A text the decoder refuses fails here.
int buildEvent(lua_State* L)
{
    luautil_pushNewEvent(L, lua_tostring(L, 1));
    if (lua_toboolean(L, 3)) {
        if (!lua_isnil(L, 2)) {
            lua_pushvalue(L, 2);
            lua_setfield(L, -2, "landinfo");
        }
    } else if (!lua_isnil(L, 2)) {
        qsjson_decode(L, lua_tostring(L, 2));
        lua_setfield(L, -2, "data");
    }
    lua_pushvalue(L, 4);
    lua_setfield(L, -2, "callId");
    return 1;
}

void reportError(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    binder_reportError(L, message ? message : "(error object is not a string)");
}

const luaL_Reg kFunctions[] = {
    {"login", login},
    {"share", share},
    {"getUserinfo", getUserinfo},
    {"getLoginType", getLoginType},
    {"getFriends", getFriends},
    {"logout", logout},
    {"unregisterService", unregisterService},
    {"showBanner", showBanner},
    {"showBoard", showBoard},
    {"showFAQ", showFAQ},
    {"showWeb", showWeb},
    {"showCustomerService", showCustomerService},
    {"pushInit", pushInit},
    {"putCoupon", putCoupon},
    {"loginForKakao", loginForKakao},
    {"sendEvent", sendEvent},
    {"sendScreen", sendScreen},
    {"sendEcommerceTransaction", sendEcommerceTransaction},
    {"sendEcommerceItem", sendEcommerceItem},
    {"startSession", startSession},
    {"endSession", endSession},
    {"dispatchLocalPushWithJson", dispatchLocalPushWithJson},
    {"cancelLocalPush", cancelLocalPush},
    {"cancelAllLocalPush", cancelAllLocalPush},
    {"setCountry", setCountry},
    {"getCountry", getCountry},
    {"setLocale", setLocale},
    {"getLocale", getLocale},
    {"setServiceID", setServiceID},
    {"qslog", qslog},
    {"showAchievement", nothing},
    {"setStepsAchievement", nothing},
    {"unlockAchievement", nothing},
    {"incrementAchievement", nothing},
    {"loadAchievementData", nothing},
    {"showAllLeaderBoard", nothing},
    {"showLeaderBoard", nothing},
    {"submitScore", nothing},
    {"getSnsTokenList", getSnsTokenList},
    {"snsConnect", snsConnect},
    {"snsDisconnect", snsDisconnect},
    {"getSnsConnectionStatus", getSnsConnectionStatus},
    {"getSnsUserInfo", getSnsUserInfo},
    {"showPlateWithJson", showPlateWithJson},
    {"showHelpCenterWithJson", showHelpCenterWithJson},
    {"getCountryFromServer", getCountryFromServer},
    {"queryQssnByLoginType", queryQssnByLoginType},
    {"loginByQueriedQssn", loginByQueriedQssn},
    {"getUUID", getUUID},
    {"showDataBackup", showDataBackup},
    {"showDataRestore", showDataRestore},
    {"getSDKVersion", getSDKVersion},
    {nullptr, nullptr},
};

} // namespace

QSAccountPlugin::QSAccountPlugin(lua_State* L) : GEventDispatcherProxy(GTYPE_EVENTDISPATCHER), L(L), gid_(gid_next())
{
    callbackList_.addCallback(dispatch, this);
}

QSAccountPlugin::~QSAccountPlugin()
{
    detach();
}

QSAccountPlugin* QSAccountPlugin::current()
{
    return s_current;
}

void QSAccountPlugin::detach()
{
    if (s_current == this)
        s_current = nullptr;
    L = nullptr;
    gevent_removeEventsWithGid(gid_);
}

void QSAccountPlugin::post(int type, const char* text, g_id callId)
{
    if (!L)
        return; // the script side is gone
    auto* record = static_cast<EventRecord*>(gevent_createEventStruct1(sizeof(EventRecord), 0, text));
    if (!record)
        return;
    record->callId = callId;
    gevent_enqueueEvent(gid_, queueCallback, type, record, 1, this);
}

void QSAccountPlugin::queueCallback(int type, void* event, void* udata)
{
    static_cast<QSAccountPlugin*>(udata)->callbackList_.dispatchEvent(type, event);
}

void QSAccountPlugin::dispatch(int type, void* event, void* udata)
{
    auto* bridge = static_cast<QSAccountPlugin*>(udata);
    lua_State* L = bridge->L;
    if (!L || type < 0 || type >= kQSAccountEventCount)
        return;
    const auto* record = static_cast<const EventRecord*>(event);
    gprint_verbose("Dispatching event now!");
    const int top = lua_gettop(L);
    luautil_pushPointerKey(L, &s_weakTableKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_rawgeti(L, -1, 1);
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int object = lua_gettop(L);
    lua_getfield(L, object, "dispatchEvent");
    lua_pushvalue(L, object);
    lua_pushcfunction(L, buildEvent);
    lua_pushstring(L, kQSAccountEvents[type].name);
    if (record->text)
        lua_pushstring(L, record->text);
    else
        lua_pushnil(L);
    lua_pushboolean(L, type == qsaccount_event("bannerClick"));
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(record->callId)));
    if (outofmemory_pcallText(L, 4, 1, 0) != 0) {
        reportError(L);
    } else if (outofmemory_pcallText(L, 2, 0, 0) != 0) {
        reportError(L);
    }
    lua_settop(L, top);
}

int qsaccount_open(lua_State* L)
{
    binder_createClass(L, kClassName, "EventDispatcher", nullptr, destruct, kFunctions);

    lua_getglobal(L, "Event");
    if (lua_istable(L, -1)) {
        for (const QSAccountEvent& event : kQSAccountEvents) {
            if (event.constant) {
                lua_pushstring(L, event.name);
                lua_setfield(L, -2, event.constant);
            }
        }
    }
    lua_pop(L, 1);

    luautil_pushPointerKey(L, &s_weakTableKey);
    luautil_newWeakTable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);

    auto* bridge = new QSAccountPlugin(L);
    binder_pushInstance(L, kClassName, bridge->object());
    s_current = bridge;

    luautil_pushPointerKey(L, &s_weakTableKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, 1);
    lua_pop(L, 1);

    lua_pushvalue(L, -1);
    lua_setglobal(L, "qsaccount");
    // The script started the kit: its first page is made ahead now, so that
    // the first screen opens as fast as the later ones whichever call comes
    // first (the account itself is made at the first call).
    kitui::webEngineWarmUp();
    return 1;
}

const char* qsaccount_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"qsaccount", qsaccount_open}};
    return pluginutil_main(L, type, preloads, 1, "QSAccountForVelmora", "1.0");
}

QSAccountForVelmora::QSAccountForVelmora() : account(QSAccount::getInstance()) {}

void QSAccountForVelmora::notifyPushMessage(const nlohmann::json& payload)
{
    notifyPushMessage(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void QSAccountForVelmora::notifyPushMessage(const std::string& payloadJson)
{
    QSAccountPlugin* bridge = QSAccountPlugin::current();
    if (!bridge)
        return; // no script side to deliver to
    bridge->post(qsaccount_event("recvPush"), payloadJson.c_str(), 0);
}
