/*
 * Tests LuaApplication against a live Lua state: each test's fixture brings up the path, file,
 * event, device and input layers, registers the host bindings and owns one initialized
 * application, torn down in reverse order. `eval` runs a chunk and returns its one result as text.
 * The tests cover the watchdog interrupt inside the main state and in coroutines, the release of
 * resumed coroutines at a frame, the globals the engine adds, loadFile's errors and stack balance,
 * a restart, queued device events, the plugins' life cycle, the frame-rate handler and a
 * registration error that ends the process.
 */
#include "luaapplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "application.h"
#include "eventdispatcher.h"
#include "gclock.h"
#include "gdevice.h"
#include "gevent.h"
#include "ggplugin.h"
#include "ginput.h"
#include "gpath.h"
#include "gstatus.h"
#include "gvfs.h"
#include "hostbindings.h"
#include "hostservices.h"
#include "hosttestutil.h"
#include "memoryrelease.h"
#include "refptr.h"
#include "scriptinterrupt.h"

namespace {

class LuaApplicationTest : public ::testing::Test
{
protected:
    // Drive 0 is the read-only resource drive rooted at dir_, so the files a test writes there are
    // what loadFile finds; the bindings are registered before the application is made and
    // initialized.
    void SetUp() override
    {
        gpath_init();
        gpath_addDrivePrefix(0, "|R|");
        gpath_setDriveFlags(0, GPATH_RO);
        gpath_setDefaultDrive(0);
        gpath_setResourceDirectory(dir_.path().c_str());
        gvfs_init();
        gevent_init();
        gdevice_init();
        ginput_init();
        host_registerBindings();
        app_ = new LuaApplication;
        app_->initialize();
    }
    // The application goes first, then the layers in the reverse of SetUp; the manual clock is
    // cleared so a time set by one test does not reach the next.
    void TearDown() override
    {
        delete app_;
        ginput_cleanup();
        gdevice_cleanup();
        gevent_cleanup();
        gvfs_cleanup();
        gpath_cleanup();
        clockClearManualTime();
    }

    // Runs a chunk and returns its one result as text.
    std::string eval(const char* code)
    {
        lua_State* L = app_->getLuaState();
        // A load or a call that fails leaves its message on top; it is popped so every eval leaves
        // the stack as it found it.
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + error;
        }
        // lua_tostring gives null for a value that is neither string nor number, so such a result
        // comes back as its type name, e.g. "nil" for `return nil`.
        const char* s = lua_tostring(L, -1);
        std::string result = s ? s : luaL_typename(L, -1);
        lua_pop(L, 1);
        return result;
    }

    TempDir dir_;
    LuaApplication* app_ = nullptr;
};

} // namespace

// A watchdog's interrupt stops the script while the step it was meant for
// lasts; one that comes late, once that step has ended, is dropped rather
// than charged to the next step.
TEST_F(LuaApplicationTest, InterruptHoldsOnlyForItsStep)
{
    // The counter and the interrupt both name step 5, so the next chunk is stopped with the
    // "interrupted" error.
    std::atomic<uint64_t> steps{5};
    scriptinterrupt_interrupt(steps, 5);
    EXPECT_EQ(eval("return 1"), "error: [string \"return 1\"]:1: interrupted");
    // Asked for step 5, but the counter has moved on to 6: the interrupt is stale, the chunk runs,
    // and no hook is left set.
    scriptinterrupt_interrupt(steps, 5);
    steps = 6;
    EXPECT_EQ(eval("return 2"), "2");
    EXPECT_EQ(lua_gethook(app_->getLuaState()), nullptr);
}

namespace {

std::atomic<uint64_t> s_scriptSteps{7};

// The watchdog's interrupt as it comes while the script runs: meant for the
// step under way, or (given true) for the one before, which has ended.
int interruptFromScript(lua_State* L)
{
    // s_scriptSteps stays at 7 in this file, so `interrupt()` asks for step 7, the one under way,
    // and `interrupt(true)` asks for step 6, which has ended.
    const uint64_t step = s_scriptSteps.load();
    scriptinterrupt_interrupt(s_scriptSteps, lua_toboolean(L, 1) ? step - 1 : step);
    return 0;
}

} // namespace

// The interrupt reaches the coroutine that runs, however deep and however
// it was resumed: its error, with the coroutine's own line, goes up to the
// main state even when a resume's result is ignored. A pcall in the
// coroutine still catches it; a late one leaves no hook behind.
TEST_F(LuaApplicationTest, InterruptReachesCoroutines)
{
    lua_State* L = app_->getLuaState();
    // Registered as a global so each case's script can raise the interrupt from inside its
    // coroutines.
    lua_register(L, "interrupt", interruptFromScript);
    struct Case
    {
        const char* what;
        const char* code;
        const char* result;
    };
    const Case cases[] = {
        {"resume, result ignored",
         "local co = coroutine.create(function()\n"
         "  interrupt()\n"
         "end)\n"
         "coroutine.resume(co)\n"
         "return 'not interrupted'\n",
         "error: cases.lua:2: interrupted"},
        {"wrap",
         "coroutine.wrap(function()\n"
         "  interrupt()\n"
         "end)()\n"
         "return 'not interrupted'\n",
         "error: cases.lua:2: interrupted"},
        {"two deep",
         "coroutine.wrap(function()\n"
         "  coroutine.resume(coroutine.create(function()\n"
         "    interrupt()\n"
         "  end))\n"
         "end)()\n"
         "return 'not interrupted'\n",
         "error: cases.lua:3: interrupted"},
        // The record's ring of pins has gone round many times.
        {"after many coroutines",
         "for i = 1, 1000 do coroutine.resume(coroutine.create(function() end)) end\n"
         "coroutine.wrap(function()\n"
         "  interrupt()\n"
         "end)()\n",
         "error: cases.lua:3: interrupted"},
        {"caught in the coroutine",
         "return coroutine.wrap(function()\n"
         "  local ok, message = pcall(function() interrupt() end)\n"
         "  coroutine.yield('caught: ' .. message)\n"
         "end)()\n",
         "caught: cases.lua:2: interrupted"},
        {"late",
         "return coroutine.wrap(function()\n"
         "  interrupt(true)\n"
         "  return 'went on, hook ' .. tostring(debug.gethook())\n"
         "end)()\n",
         "went on, hook nil"},
    };
    for (const Case& c : cases) {
        std::string result;
        // The "@" chunk name makes messages read "cases.lua:N:", the line inside the case's code.
        if (luaL_loadbuffer(L, c.code, std::strlen(c.code), "@cases.lua") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            result = "error: ";
        const char* text = lua_tostring(L, -1);
        result += text ? text : luaL_typename(L, -1);
        lua_pop(L, 1);
        EXPECT_EQ(result, c.result) << c.what;
        // After every case, whether it was stopped, caught or late, the main state holds no hook.
        EXPECT_EQ(lua_gethook(L), nullptr) << c.what;
    }
    // The state still runs chunks once all the interrupts have come and gone.
    EXPECT_EQ(eval("return 'runs on'"), "runs on");
}

// The coroutines the interrupt's record holds on to are let go between
// steps: one the script dropped is collected then.
TEST_F(LuaApplicationTest, CoroutinesResumedAreLetGoBetweenSteps)
{
    // The weak-keyed table holds the three suspended coroutines without keeping them alive, so
    // only other references can hold them.
    EXPECT_EQ(eval("held = setmetatable({}, {__mode = 'k'})\n"
                   "for i = 1, 3 do\n"
                   "  local co = coroutine.create(function() coroutine.yield() end)\n"
                   "  coroutine.resume(co)\n"
                   "  held[co] = true\n"
                   "end\n"
                   "coroutine.wrap(function() coroutine.resume(coroutine.create(function() end)) end)()\n"
                   "return 'resumed'"),
              "resumed");
    GStatus status;
    // The frame is the step boundary at which the interrupt's record lets go of the coroutines it
    // held.
    app_->enterFrame(&status);
    EXPECT_EQ(status.errorCode(), 0) << status.errorString();
    // A full collection after the frame empties `held`, so next() gives nil and tostring turns it
    // into "nil".
    EXPECT_EQ(eval("collectgarbage() return tostring(next(held))"), "nil");
}

TEST_F(LuaApplicationTest, Globals)
{
    EXPECT_EQ(eval("return KeyCode.A"), "65");
    EXPECT_EQ(eval("return KeyCode.Z"), "90");
    EXPECT_EQ(eval("return KeyCode.BACK"), "301");
    EXPECT_EQ(eval("return KeyCode.NUM_0 .. ',' .. KeyCode.NUM_9"), "48,57");
    EXPECT_EQ(eval("return KeyCode.LEFT .. ',' .. KeyCode.DOWN"), "37,40");
    EXPECT_EQ(eval("return type(Object)"), "table");
    EXPECT_EQ(app_->getPhysicsScale(), 30.0f);

    // With a manual clock os.timer returns exactly the time set, so 12.5 and 13 print without
    // rounding noise.
    clockSetManualTime(12.5);
    EXPECT_EQ(eval("return os.timer()"), "12.5");
    clockSetManualTime(13);
    EXPECT_EQ(eval("return os.timer()"), "13");

    // The host's registrations: the physics module.
    EXPECT_EQ(eval("return tostring(require('box2d') == b2 and b2.World ~= nil)"), "true");
}

TEST_F(LuaApplicationTest, LoadFileErrors)
{
    dir_.write("syntax.lua", "x = = 1\n");
    dir_.write("runtime.lua", "local t = nil\nreturn t.x\n");
    lua_State* L = app_->getLuaState();
    // Every failing load below must leave the stack at this height.
    const int top = lua_gettop(L);

    GStatus status;
    app_->loadFile("syntax.lua", &status);
    EXPECT_EQ(status.errorCode(), 1);
    EXPECT_EQ(std::string(status.errorString()).rfind("syntax.lua:1:", 0), 0u) << status.errorString();
    EXPECT_EQ(lua_gettop(L), top);

    // The status is reset so each check sees only the error of its own call.
    status = GStatus();
    app_->loadFile("runtime.lua", &status);
    EXPECT_EQ(status.errorCode(), 1);
    EXPECT_NE(std::string(status.errorString()).find("stack traceback:"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), top);

    status = GStatus();
    app_->loadFile("missing.lua", &status);
    EXPECT_EQ(status.errorCode(), 1);
    EXPECT_NE(std::string(status.errorString()).find("missing.lua"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), top);

    // Without a status the error is dropped, the stack still restored.
    app_->loadFile("runtime.lua", nullptr);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaApplicationTest, RestartGivesAFreshState)
{
    EXPECT_EQ(eval("leftover = 7 return leftover"), "7");
    app_->setError("x");
    // deinitialize closes the state (null afterwards) and clears the error flag set just before
    // it.
    app_->deinitialize();
    EXPECT_EQ(app_->getLuaState(), nullptr);
    EXPECT_FALSE(app_->isErrorSet());
    app_->initialize();
    // The new state has the engine's globals again but none of the old script's.
    EXPECT_EQ(eval("return leftover"), "nil");
    EXPECT_EQ(eval("return KeyCode.A"), "65");
}

namespace {

// Records the type of each event it hears; it listens to two application events only.
class AppListener : public EventDispatcher
{
public:
    std::vector<std::string> events;
    AppListener()
    {
        addEventListener(Event::MEMORY_WARNING, this, &AppListener::on);
        addEventListener(Event::APPLICATION_START, this, &AppListener::on);
    }
    void on(Event* e) { events.push_back(e->type()); }
};

} // namespace

// Queued application events reach the listeners at the next tick; types
// outside the table are ignored.
TEST_F(LuaApplicationTest, QueuedEvents)
{
    auto listener = adoptRef(new AppListener);
    // Drains any pending memory-release request, so the check at the end sees only the one the
    // queued warning makes.
    while (memoryrelease_take()) {
    }
    gdevice_enqueueEvent(9, nullptr, 0);
    gdevice_enqueueEvent(3, nullptr, 0);
    gdevice_enqueueEvent(1, nullptr, 0);
    gdevice_enqueueEvent(42, nullptr, 0);
    // Queuing dispatches nothing; the events wait for the next tick and arrive in the order
    // queued.
    EXPECT_TRUE(listener->events.empty());
    GStatus status;
    app_->tick(&status);
    EXPECT_FALSE(status.error());
    EXPECT_EQ(listener->events, (std::vector<std::string>{"memoryWarning", "applicationStart"}));
    EXPECT_TRUE(memoryrelease_take()) << "the warning gives memory back at once, whatever it freed";
}

namespace {

// Registration is process-wide and lasts, so pluginsArmed keeps these plugins inert outside the
// Plugins test.
std::vector<std::string> pluginCalls;
bool pluginsArmed = false;

// Called with 1 at deinitialize and 0 at initialize (as the expected calls show); at start it puts
// a "shared" loader in package.preload and sets the starting plugin's frame and suspend hooks; it
// gives a name, "first", only for type 2.
const char* firstPlugin(lua_State* L, int type)
{
    if (!pluginsArmed)
        return nullptr;
    pluginCalls.push_back("first " + std::to_string(type));
    if (type == 0) {
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        lua_pushcfunction(L, [](lua_State* L) { lua_pushliteral(L, "from first"); return 1; });
        lua_setfield(L, -2, "shared");
        lua_pop(L, 2);
        ggplugin_starting()->enterFrame = [](lua_State*) { pluginCalls.push_back("first frame"); };
        ggplugin_starting()->suspend = [](lua_State*) { pluginCalls.push_back("first suspend"); };
    }
    return type == 2 ? "first" : nullptr;
}

const char* secondPlugin(lua_State* L, int type)
{
    if (!pluginsArmed)
        return nullptr;
    pluginCalls.push_back("second " + std::to_string(type));
    if (type == 0) {
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        lua_pushcfunction(L, [](lua_State* L) { lua_pushliteral(L, "from second"); return 1; });
        lua_setfield(L, -2, "shared");
        lua_pop(L, 2);
    }
    return nullptr;
}

} // namespace

// Plugins start in registration order (the later preload entry wins), their
// hooks run where the frame and the life cycle say, and unloading clears
// every hook.
TEST_F(LuaApplicationTest, Plugins)
{
    // Static so that each plugin is registered once per process even when the test repeats.
    static const int first = registerPlugin(firstPlugin);
    static const int second = registerPlugin(secondPlugin);
    EXPECT_EQ(first + second, 0);
    pluginsArmed = true;
    pluginCalls.clear();
    // A restart, so the armed plugins see their end and then their start.
    app_->deinitialize();
    app_->initialize();
    // The second plugin starts later and overwrites the first's preload entry.
    EXPECT_EQ(eval("return require 'shared'"), "from second");

    GStatus status;
    app_->enterFrame(&status);
    // The queued event is handled at the tick, where it runs the first plugin's suspend hook.
    gdevice_enqueueEvent(5, nullptr, 0);
    app_->tick(&status);
    EXPECT_FALSE(status.error());
    app_->deinitialize();
    pluginsArmed = false;
    EXPECT_EQ(pluginCalls, (std::vector<std::string>{"first 1", "second 1", "first 0", "second 0", "first frame",
                                                     "first suspend", "first 1", "second 1"}));
    // Unloading at deinitialize has set every plugin's hooks back to null.
    for (const GGPlugin& p : ggplugin_plugins()) {
        EXPECT_EQ(p.enterFrame, nullptr);
        EXPECT_EQ(p.suspend, nullptr);
    }
    // Left initialized, as SetUp left it, for TearDown.
    app_->initialize();
}

TEST(HostServices, FrameRate)
{
    // Static because the handler lambda captures nothing and so cannot hold a local.
    static std::vector<int> intervals;
    setFps(60);
    host_setFrameIntervalHandler([](int interval) { intervals.push_back(interval); });
    setFps(60);
    setFps(30);
    setFps(30);
    setFps(45);
    EXPECT_EQ(getFps(), 45);
    setFps(60);
    setFps(0);
    EXPECT_EQ(getFps(), 0);
    setFps(60);
    // The handler is removed so that later frame-rate changes report nowhere.
    host_setFrameIntervalHandler(nullptr);
    EXPECT_EQ(intervals, (std::vector<int>{2, 1, 1}));
}

namespace {

bool failRegistration = false;

// Raises only at start (type 0) and only once the test sets the flag; in every other test it does
// nothing.
const char* failingPlugin(lua_State* L, int type)
{
    if (type == 0 && failRegistration)
        luaL_error(L, "plugin start failed");
    return nullptr;
}

} // namespace

// Registration runs unprotected in spirit: an error there ends the process,
// but not silently.
TEST_F(LuaApplicationTest, RegistrationErrorIsPrintedBeforeExit)
{
    static const int reg = registerPlugin(failingPlugin);
    (void)reg;
    // The threadsafe style runs the death test in a freshly started copy of the binary, so the
    // flag is set inside the statement, in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with status 1 and, before it does, print a message naming both the
    // registration and the plugin's error.
    EXPECT_EXIT(
        {
            failRegistration = true;
            app_->deinitialize();
            app_->initialize();
        },
        ::testing::ExitedWithCode(1), "registering the engine's classes: .*plugin start failed");
}
