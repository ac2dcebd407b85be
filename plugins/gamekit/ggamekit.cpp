/*
 * Binds a Game Center service to Lua as one "GameKit" object whose requests finish as events. A
 * request method checks its arguments, builds a GameCenterRequest and, when the service is
 * available, hands it over through ask. The service answers on its own thread, and that thread
 * blocks in the Performer until the main thread's frame hook drains the queue and runs deliver.
 * deliver turns the result into an event table and dispatches it. Each plugin load owns a
 * GGameKitLink; unloading the state or stopping the service marks links closed, so queued results
 * are dropped and blocked threads are released instead of touching a dead state.
 */
#include "ggamekit.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "binderutil.h"
#include "gamecenter.h"
#include "ggplugin.h"
#include "luabinder.h"
#include "luautil.h"
#include "pluginutil.h"

using services::GameCenterRequest;
using services::GameCenterResult;

// One load of the plugin in one Lua state. Results hold it, never the
// GGameKit: they may arrive after the object or the whole state is gone.
struct GGameKitLink
{
    lua_State* L;
    // Only close and closeAll change it, and only to false; once false, perform and drain skip the
    // work, so nothing reaches L after its state closes.
    bool open = true; // guarded by the performer's mutex
};

namespace {

// Its address is the registry key of a weak table whose entry [1] is the GameKit Lua object, so
// deliver can find the object without keeping it alive.
char holderKey;

// Results from service threads wait here until the main thread has
// performed them.
class Performer
{
public:
    void setMainThread() { mainThread_ = std::this_thread::get_id(); }

    // Runs work on the main thread with the link's state, or not at all. Called on the main
    // thread, it runs at once. From any other thread it queues a stack Task pointing at the
    // caller's work and blocks until drain or a close marks it done. The Task, work and anything
    // work captures by reference therefore stay alive as long as the queue can reach them.
    void perform(const std::shared_ptr<GGameKitLink>& link, const std::function<void(lua_State*)>& work)
    {
        if (std::this_thread::get_id() == mainThread_) {
            if (link->open)
                work(link->L);
            return;
        }
        Task task{link, &work};
        std::unique_lock<std::mutex> lock(mutex_);
        // Checked under the lock, so a close that ran first keeps the task from being queued and
        // the thread from waiting forever.
        if (!link->open)
            return;
        tasks_.push_back(&task);
        done_.wait(lock, [&] { return task.done; });
    }

    // Main thread only. Pops one task at a time and runs it with the lock released, so the work
    // may call back into the Performer without deadlocking; tasks queued while draining run in the
    // same call.
    void drain()
    {
        for (;;) {
            Task* task;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (tasks_.empty())
                    return;
                task = tasks_.front();
                tasks_.pop_front();
            }
            if (task->link->open)
                (*task->work)(task->link->L);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Setting done is the last touch of the task: once the lock drops, the waiting
                // thread may return and destroy it. That is why the notify uses only the
                // Performer's own condition variable.
                task->done = true;
            }
            done_.notify_all();
        }
    }

    // Later results of the state are dropped and its waiting threads go.
    void close(lua_State* L)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& weak : links_)
            if (auto link = weak.lock(); link && link->L == L)
                link->open = false;
        std::erase_if(links_, [](const std::weak_ptr<GGameKitLink>& weak) { return weak.expired(); });
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            if (!(*it)->link->open) {
                (*it)->done = true;
                it = tasks_.erase(it);
            } else {
                ++it;
            }
        }
        done_.notify_all();
    }

    // The engine's stop: every result still to come is dropped and the
    // threads waiting go, so that the service can join them.
    void closeAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& weak : links_)
            if (auto link = weak.lock())
                link->open = false;
        // Results still holding a link see it closed, so perform returns at once for them.
        links_.clear();
        for (Task* task : tasks_)
            task->done = true;
        tasks_.clear();
        done_.notify_all();
    }

    // The Performer keeps only a weak reference, so the link lives as long as its GGameKit or a
    // result that captured it.
    std::shared_ptr<GGameKitLink> openLink(lua_State* L)
    {
        auto link = std::make_shared<GGameKitLink>();
        link->L = L;
        std::lock_guard<std::mutex> lock(mutex_);
        links_.push_back(link);
        return link;
    }

private:
    // Lives on the stack of the thread blocked in perform; the queue holds only its address.
    struct Task
    {
        std::shared_ptr<GGameKitLink> link;
        const std::function<void(lua_State*)>* work;
        bool done = false;
    };

    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<Task*> tasks_;
    std::vector<std::weak_ptr<GGameKitLink>> links_;
    // Set by open; perform compares the calling thread against it to choose between running now
    // and queuing.
    std::thread::id mainThread_;
};

// One instance for every state and plugin load in the process, built on first use.
Performer& performer()
{
    static Performer instance;
    return instance;
}

// An option's index is the value passed on: today 0, week 1, allTime 2; friends 0, allPlayers 1.
const char* const timeScopes[] = {"today", "week", "allTime", nullptr};
const char* const playerScopes[] = {"friends", "allPlayers", nullptr};

GGameKit* checkGameKit(lua_State* L)
{
    return pluginutil_checkProxy<GGameKit>(L, 1, "GameKit");
}

// Absent or nil gives def; anything else must be one of words, else an argument error naming
// option. Example: nil at index 3 with timeScopes and def 2 gives allTime.
int optOption(lua_State* L, int index, const char* const* words, const char* option, int def)
{
    return lua_isnoneornil(L, index) ? def : binderutil_checkOption(L, index, words, option);
}

// Pushes the result's fields into the event table at the top.
void setString(lua_State* L, const char* name, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, name);
}

void setNumber(lua_State* L, const char* name, lua_Number value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
}

void setBoolean(lua_State* L, const char* name, bool value)
{
    lua_pushboolean(L, value);
    lua_setfield(L, -2, name);
}

// The underage field is added only when asked for; deliver asks for it for localPlayer alone.
void pushPlayer(lua_State* L, const services::GameCenterPlayer& player, bool underage)
{
    lua_newtable(L);
    setString(L, "playerID", player.playerID);
    setString(L, "alias", player.alias);
    setBoolean(L, "isFriend", player.isFriend);
    if (underage)
        setBoolean(L, "underage", player.underage);
}

void pushScore(lua_State* L, const services::GameCenterScore& score)
{
    lua_newtable(L);
    setString(L, "playerID", score.playerID);
    setString(L, "category", score.category);
    setNumber(L, "value", static_cast<lua_Number>(score.value));
    setString(L, "formattedValue", score.formattedValue);
    setNumber(L, "rank", static_cast<lua_Number>(score.rank));
    // The date is formatted in local time as year-month-day hour:minute:second; if localtime_r
    // fails, the field is an empty string.
    const time_t when = static_cast<time_t>(score.date);
    struct tm local = {};
    char date[64] = "";
    if (localtime_r(&when, &local))
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    setString(L, "date", date);
}

template <class T, class Push>
void setArray(lua_State* L, const char* name, const std::vector<T>& items, Push push)
{
    // Preallocates the array part and fills it 1-based, item i at index i + 1. It then stores the
    // array under name in the event table just below it; an empty vector still yields an empty
    // table.
    lua_createtable(L, static_cast<int>(items.size()), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        push(L, items[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, name);
}

struct Delivery
{
    // Points into the service thread's stack frame; valid only while perform keeps that thread
    // waiting.
    const char* name;
    const GameCenterResult* result;
};

// Protected: builds the event and dispatches it to the "GameKit" object.
int deliver(lua_State* L)
{
    const auto* delivery = static_cast<const Delivery*>(lua_touserdata(L, 1));
    const GameCenterResult& r = *delivery->result;

    luautil_pushPointerKey(L, &holderKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // No holder table means open has not run in this state, so nothing is dispatched.
    if (!lua_istable(L, -1))
        return 0;
    lua_rawgeti(L, -1, 1);
    if (lua_isnil(L, -1))
        return 0; // collected
    // Absolute index of the object, since the event table pushed next would shift relative
    // indexes.
    const int object = lua_gettop(L);

    luautil_pushNewEvent(L, delivery->name);
    // Each part appears only when the service filled it in, so scripts must test fields before
    // use; an error adds errorCode and errorDescription beside whatever else came back.
    if (r.error) {
        setNumber(L, "errorCode", r.error->code);
        setString(L, "errorDescription", r.error->description);
    }
    if (r.friends)
        setArray(L, "friends", *r.friends,
                 [](lua_State* L, const std::string& id) { lua_pushlstring(L, id.data(), id.size()); });
    if (r.players)
        setArray(L, "players", *r.players,
                 [](lua_State* L, const services::GameCenterPlayer& p) { pushPlayer(L, p, false); });
    if (r.achievements)
        setArray(L, "achievements", *r.achievements, [](lua_State* L, const services::GameCenterAchievement& a) {
            lua_newtable(L);
            setString(L, "identifier", a.identifier);
            setNumber(L, "percentComplete", a.percentComplete);
            setBoolean(L, "completed", a.completed);
            setBoolean(L, "hidden", a.hidden);
        });
    if (r.achievementDescriptions)
        setArray(L, "achievementDescriptions", *r.achievementDescriptions,
                 [](lua_State* L, const services::GameCenterAchievementDescription& d) {
                     lua_newtable(L);
                     setString(L, "identifier", d.identifier);
                     setString(L, "title", d.title);
                     setString(L, "achievedDescription", d.achievedDescription);
                     setString(L, "unachievedDescription", d.unachievedDescription);
                     setNumber(L, "maximumPoints", static_cast<lua_Number>(d.maximumPoints));
                     setBoolean(L, "hidden", d.hidden);
                 });
    if (r.localPlayer) {
        pushPlayer(L, *r.localPlayer, true);
        lua_setfield(L, -2, "localPlayer");
    }
    if (r.localPlayerScore) {
        pushScore(L, *r.localPlayerScore);
        lua_setfield(L, -2, "localPlayerScore");
    }
    if (r.scores)
        setArray(L, "scores", *r.scores, pushScore);

    luautil_dispatchEvent(L, object, -1);
    return 0;
}

// Hands the request to the service; its answer becomes the named event.
void ask(GGameKit* gamekit, const GameCenterRequest& request, const char* event)
{
    // The shared link is captured, not gamekit: the GameKit object may be collected before the
    // answer arrives.
    std::shared_ptr<GGameKitLink> link = gamekit->link();
    // event must outlive the request; every caller here passes a string literal.
    services::gameCenter()->request(request, [link, event](GameCenterResult result) {
        // Capturing result by reference holds because perform does not return until this work has
        // run or been dropped.
        performer().perform(link, [&](lua_State* L) {
            Delivery delivery{event, &result};
            lua_pushcfunction(L, deliver);
            lua_pushlightuserdata(L, &delivery);
            // Runs deliver through pluginutil_pcallReporting with the Delivery as its one
            // argument.
            pluginutil_pcallReporting(L, 1);
        });
    });
}

bool available()
{
    return services::gameCenter()->isAvailable();
}

// Also rejects a call whose first argument is not a GameKit.
int isAvailable(lua_State* L)
{
    checkGameKit(L);
    lua_pushboolean(L, available());
    return 1;
}

// The requests that take no arguments.
template <GameCenterRequest::Kind kind>
int simpleRequest(lua_State* L)
{
    // Indexed by kind, so this order must follow the Kind values: Authenticate 0, LoadFriends 1
    // and so on.
    static const char* const events[] = {
        "authenticateComplete", "loadFriendsComplete", "loadPlayersComplete",
        "loadScoresComplete", "reportScoreComplete", "loadAchievementsComplete",
        "reportAchievementComplete", "resetAchievementsComplete", "loadAchievementDescriptionsComplete",
    };
    GGameKit* gamekit = checkGameKit(L);
    // When the service is unavailable, nothing is sent and no event ever comes.
    if (available()) {
        GameCenterRequest request;
        request.kind = kind;
        ask(gamekit, request, events[kind]);
    }
    return 0;
}

int loadPlayers(lua_State* L)
{
    GGameKit* gamekit = checkGameKit(L);
    binderutil_checkType(L, 2, LUA_TTABLE);
    GameCenterRequest request;
    request.kind = GameCenterRequest::LoadPlayers;
    const int n = static_cast<int>(lua_objlen(L, 2));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 2, i);
        // Every element from 1 to the length must be a string; a number is refused rather than
        // converted.
        if (lua_type(L, -1) != LUA_TSTRING)
            luautil_argError(L, 2, "array of player identifier strings expected");
        request.playerIDs.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    // Arguments are checked even when the service is unavailable, so misuse still raises an error.
    if (available())
        ask(gamekit, request, "loadPlayersComplete");
    return 0;
}

int loadScores(lua_State* L)
{
    GGameKit* gamekit = checkGameKit(L);
    GameCenterRequest request;
    request.kind = GameCenterRequest::LoadScores;
    if (!lua_isnoneornil(L, 2))
        request.category = binderutil_checkString(L, 2);
    // Defaults are allTime (index 2) and allPlayers (index 1). friendsOnly is true only for
    // "friends", index 0. Example: gamekit:loadScores("hi", nil, "friends") asks for all-time
    // friend scores.
    request.timeScope = optOption(L, 3, timeScopes, "timeScope", 2);
    request.friendsOnly = optOption(L, 4, playerScopes, "playerScope", 1) == 0;
    if (!lua_isnoneornil(L, 5))
        request.rangeStart = binderutil_checkInt(L, 5, 0);
    if (!lua_isnoneornil(L, 6))
        request.rangeLength = binderutil_checkInt(L, 6, 0);
    if (available())
        ask(gamekit, request, "loadScoresComplete");
    return 0;
}

int reportScore(lua_State* L)
{
    GGameKit* gamekit = checkGameKit(L);
    GameCenterRequest request;
    request.kind = GameCenterRequest::ReportScore;
    // Scores are 64-bit: a value that does not fit is refused, not wrapped.
    const lua_Number value = binderutil_checkNumber(L, 2);
    // Accepts -2^63 <= value < 2^63. Written as a negated range so that NaN, which fails both
    // comparisons, is refused too. Example: 2^63 is refused, while 12.9 passes and the cast
    // truncates it to 12.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        luautil_argError(L, 2, "score out of the 64-bit range");
    request.value = static_cast<int64_t>(value);
    request.category = binderutil_checkString(L, 3);
    if (available())
        ask(gamekit, request, "reportScoreComplete");
    return 0;
}

int reportAchievement(lua_State* L)
{
    GGameKit* gamekit = checkGameKit(L);
    GameCenterRequest request;
    request.kind = GameCenterRequest::ReportAchievement;
    request.identifier = binderutil_checkString(L, 2);
    request.percentComplete = binderutil_checkNumber(L, 3);
    // Absent or nil gives false; any value other than false or nil gives true.
    request.showsCompletionBanner = lua_toboolean(L, 4);
    if (available())
        ask(gamekit, request, "reportAchievementComplete");
    return 0;
}

// The platform's own leaderboard and achievement screens: Linux has none to
// present, so only the arguments are checked.
int showLeaderboard(lua_State* L)
{
    checkGameKit(L);
    if (!lua_isnoneornil(L, 2))
        binderutil_checkString(L, 2);
    optOption(L, 3, timeScopes, "timeScope", 2);
    return 0;
}

// Takes nothing beyond the object and presents nothing.
int showAchievements(lua_State* L)
{
    checkGameKit(L);
    return 0;
}

// Runs in the thread that requires "gamekit". It defines the class with no constructor function
// and adds the constants to GameKit and Event. It then makes the one GameKit instance, records it
// at [1] of the holder table and returns it, also as the global gamekit.
int open(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"isAvailable", isAvailable},
        {"authenticate", simpleRequest<GameCenterRequest::Authenticate>},
        {"loadFriends", simpleRequest<GameCenterRequest::LoadFriends>},
        {"loadPlayers", loadPlayers},
        {"loadScores", loadScores},
        {"reportScore", reportScore},
        {"showLeaderboard", showLeaderboard},
        {"showAchievements", showAchievements},
        {"loadAchievements", simpleRequest<GameCenterRequest::LoadAchievements>},
        {"reportAchievement", reportAchievement},
        {"resetAchievements", simpleRequest<GameCenterRequest::ResetAchievements>},
        {"loadAchievementDescriptions", simpleRequest<GameCenterRequest::LoadAchievementDescriptions>},
        {nullptr, nullptr},
    };
    static const pluginutil_Constant classConstants[] = {
        {"TODAY", "today"}, {"WEEK", "week"}, {"ALL_TIME", "allTime"},
        {"ALL_PLAYERS", "allPlayers"}, {"FRIENDS", "friends"},
    };
    static const pluginutil_Constant eventConstants[] = {
        {"AUTHENTICATE_COMPLETE", "authenticateComplete"},
        {"LOAD_FRIENDS_COMPLETE", "loadFriendsComplete"},
        {"LOAD_PLAYERS_COMPLETE", "loadPlayersComplete"},
        {"LOAD_SCORES_COMPLETE", "loadScoresComplete"},
        {"REPORT_SCORE_COMPLETE", "reportScoreComplete"},
        {"LOAD_ACHIEVEMENTS_COMPLETE", "loadAchievementsComplete"},
        {"REPORT_ACHIEVEMENT_COMPLETE", "reportAchievementComplete"},
        {"RESET_ACHIEVEMENTS_COMPLETE", "resetAchievementsComplete"},
        {"LOAD_ACHIEVEMENT_DESCRIPTIONS_COMPLETE", "loadAchievementDescriptionsComplete"},
    };

    // Must come before any request: perform compares the calling thread against this id.
    performer().setMainThread();
    binder_createClass(L, "GameKit", "EventDispatcher", nullptr, pluginutil_unrefProxyFinalizer, functions);
    lua_getglobal(L, "GameKit");
    pluginutil_setConstants(L, -1, classConstants, std::size(classConstants));
    lua_pop(L, 1);
    lua_getglobal(L, "Event");
    pluginutil_setConstants(L, -1, eventConstants, std::size(eventConstants));
    lua_pop(L, 1);

    luautil_pushPointerKey(L, &holderKey);
    // The holder's weakness lets the object be collected once scripts drop it; the global set
    // below keeps it until then.
    luautil_newWeakTable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);

    auto* gamekit = new GGameKit(L);
    binder_pushInstance(L, "GameKit", gamekit->object());
    luautil_pushPointerKey(L, &holderKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // The stack holds the instance, then the holder table; this sets holder[1] = instance, and the
    // holder is then popped.
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, 1);
    lua_pop(L, 1);
    // The copy becomes the global; the original stays as open's result.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "gamekit");
    return 1;
}

// Hooked each frame by gamekit_pluginMain, so queued results are delivered on the main thread once
// per frame.
void enterFrame(lua_State*)
{
    gamekit_performPending();
}

} // namespace

// The service's stop hook: its threads blocked in perform can finish and be joined.
static void releaseWaiting()
{
    performer().closeAll();
}

// openLink gives the object a link of its own, which each request's callback later shares.
GGameKit::GGameKit(lua_State* L) : GEventDispatcherProxy(GTYPE_EVENTDISPATCHER), L_(L), link_(performer().openLink(L))
{
    // Each GGameKit registers it again; a second closeAll finds nothing left to close.
    services::onGameCenterStop(releaseWaiting);
}

// Destroying the object drops only its own reference. Results in flight keep the link and still
// deliver while the state is open, finding the object through the holder table or not at all.
GGameKit::~GGameKit() = default;

void gamekit_performPending()
{
    performer().drain();
}

// On start it hooks enterFrame to the plugin being started, then falls through to the common
// handling. On unload it closes this state's links and answers null without the common handling.
const char* gamekit_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"gamekit", open}};
    if (type == GGPLUGIN_START) {
        if (GGPlugin* plugin = ggplugin_starting())
            plugin->enterFrame = enterFrame;
    } else if (type == GGPLUGIN_UNLOAD) {
        performer().close(L);
        return nullptr;
    }
    return pluginutil_main(L, type, preloads, 1, "Game Kit", "1.0");
}
