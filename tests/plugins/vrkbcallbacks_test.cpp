#include <string>
#include <vector>

#include "plugintestutil.h"
#include "vrkbcallbacks.h"

namespace {

char callbacksKey;

class CallbacksTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        createCallbackTable(L, &callbacksKey);
        // Until the engine's prologue provides it, a stand-in with its behaviour.
        ASSERT_EQ(run(R"(
            if not Timer.delayedCall then
                function Timer.delayedCall(delay, func, data)
                    local timer = Timer.new(delay, 1)
                    timer:addEventListener(Event.TIMER, function() func(data) end)
                    timer:start()
                    return timer
                end
            end
        )"), "");
    }

    // Registers the chunk's results (function, data...) as a request's
    // callback, the way an asynchronous call takes its arguments.
    g_id registerFrom(const std::string& chunk)
    {
        const int top = lua_gettop(L);
        EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        lua_call(L, 0, LUA_MULTRET);
        const g_id gid = registerCallback(L, &callbacksKey, top);
        lua_settop(L, top);
        return gid;
    }

    // What a finished request does on the main thread: take the callback and
    // call it with its data, errors deferred.
    static void deliver(int, void*, void* udata)
    {
        auto* self = static_cast<CallbacksTest*>(udata);
        lua_State* L = self->L;
        const int top = lua_gettop(L);
        const int pushed = takeCallback(L, &callbacksKey, self->pending_.front());
        self->pending_.erase(self->pending_.begin());
        if (pushed > 0)
            callOrDeferError(L, pushed - 1, 0);
        EXPECT_EQ(lua_gettop(L), top);
    }

    void enqueue(g_id gid)
    {
        pending_.push_back(gid);
        gevent_enqueueEvent(gid, deliver, 0, nullptr, 0, this);
    }

    std::vector<g_id> pending_;
};

} // namespace

TEST_F(CallbacksTest, RegisterTakeAndFields)
{
    const g_id withData = registerFrom("return function(d) print('called', d) end, 'payload'");
    const g_id withoutData = registerFrom("return function(...) print('args', select('#', ...)) end, nil");
    const g_id nothing = registerFrom("return nil, 'ignored'");
    // Nothing at all after the function: no data either.
    const g_id last = registerFrom("return function(...) print('last', select('#', ...)) end");
    EXPECT_GT(withoutData, withData);
    EXPECT_GT(nothing, withoutData);
    EXPECT_EQ(registryCount(&callbacksKey), 3);

    lua_pushstring(L, "sink value");
    setCallbackField(L, &callbacksKey, withData, "sink", -1);
    lua_pop(L, 1);
    getCallbackField(L, &callbacksKey, withData, "sink");
    EXPECT_STREQ(lua_tostring(L, -1), "sink value");
    getCallbackField(L, &callbacksKey, nothing, "sink");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 2);

    const int top = lua_gettop(L);
    EXPECT_EQ(takeCallback(L, &callbacksKey, withData), 2);
    lua_call(L, 1, 0);
    EXPECT_EQ(takeCallback(L, &callbacksKey, withoutData), 1);
    lua_call(L, 0, 0);
    EXPECT_EQ(takeCallback(L, &callbacksKey, last), 1);
    lua_call(L, 0, 0);
    EXPECT_EQ(out_, "called\tpayload\nargs\t0\nlast\t0\n");
    // Each fires once; a request registered without a function has nothing.
    EXPECT_EQ(takeCallback(L, &callbacksKey, withData), 0);
    EXPECT_EQ(takeCallback(L, &callbacksKey, nothing), 0);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(registryCount(&callbacksKey), 0);
}

TEST_F(CallbacksTest, Misuse)
{
    // Something other than a function in the callback's place.
    lua_pushcfunction(L, [](lua_State* L) {
        registerCallback(L, &callbacksKey, 0);
        return 0;
    });
    lua_pushnumber(L, 5);
    ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "bad argument #1 to '?' (function expected, got number)");
    lua_pop(L, 1);

    // A field of an entry that does not exist.
    lua_pushcfunction(L, [](lua_State* L) {
        setCallbackField(L, &callbacksKey, 12345, "sink", 1);
        return 0;
    });
    lua_pushnumber(L, 1);
    EXPECT_NE(lua_pcall(L, 1, 0, 0), 0);
    lua_pop(L, 1);

    // Without the table (the module was unloaded) nothing is stored or found.
    removeCallbackTable(L, &callbacksKey);
    const g_id gid = registerFrom("return function() print('late') end");
    EXPECT_EQ(takeCallback(L, &callbacksKey, gid), 0);
    getCallbackField(L, &callbacksKey, gid, "func");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(CallbacksTest, CallReturnsResults)
{
    ASSERT_EQ(luaL_loadstring(L, "return ... + 1, 'two'"), 0);
    lua_pushnumber(L, 41);
    const int top = lua_gettop(L) - 2;
    EXPECT_EQ(callOrDeferError(L, 1, LUA_MULTRET), 2);
    EXPECT_EQ(lua_tonumber(L, -2), 42);
    EXPECT_STREQ(lua_tostring(L, -1), "two");
    lua_settop(L, top);
}

// An error in one callback waits for a later frame, where the host reports
// it with the failed callback's traceback; the frame's other callbacks run.
TEST_F(CallbacksTest, DeferredErrorReachesTheHost)
{
    ASSERT_EQ(run(R"(
        function failing(data)
            local broken = nil
            return broken.field
        end
    )"), "");
    enqueue(registerFrom("return failing, 'x'"));
    enqueue(registerFrom("return function(d) print('second ran', d) end, 2"));

    double t = 1000.0;
    std::string error;
    EXPECT_EQ(frameAt(t += 0.016), "");
    EXPECT_EQ(out_, "second ran\t2\n");
    for (int frame = 0; frame < 3 && error.empty(); ++frame)
        error = frameAt(t += 0.016);
    EXPECT_NE(error.find("test:4: attempt to index local 'broken' (a nil value)"), std::string::npos) << error;
    EXPECT_NE(error.find("stack traceback:"), std::string::npos) << error;
    EXPECT_NE(error.find("test:4: in function <test:2>"), std::string::npos) << error;
    // Reported once.
    EXPECT_EQ(frameAt(t += 0.016), "");
}

// Without a Timer to defer to, the error is dropped and delivery goes on.
TEST_F(CallbacksTest, DeferWithoutTimerIsDropped)
{
    ASSERT_EQ(run("Timer = nil"), "");
    enqueue(registerFrom("return function() error('lost') end"));
    enqueue(registerFrom("return function() print('still delivered') end"));
    EXPECT_EQ(frameAt(1000.016), "");
    EXPECT_EQ(frameAt(1000.032), "");
    EXPECT_EQ(out_, "still delivered\n");
}
