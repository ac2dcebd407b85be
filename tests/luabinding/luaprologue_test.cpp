/*
 * Runs the Lua prologue chunks on a fresh state and checks what each one adds: the order they run
 * in, the class protocol with init chains and subclassing of native classes, sprite blend mode
 * names, and the delayed-call and sensor-module shims. Each test drives scripts through
 * BinderTest's run and output helpers, then checks engine objects directly, such as a sprite's GL
 * blend factors or the shared accelerometer. Errors are compared as whole strings carrying the
 * script's chunk name and line.
 */
#include "bindertestutil.h"

#include <GLES/gl.h>

#include <string>
#include <vector>

#include "luaprologue.h"
#include "luautil.h"
#include "motion/motionsensors.h"
#include "sprite.h"

namespace {

// The prologue as bindAll runs it at start-up; each chunk has its own test
// because an error in any of them ends start-up.
class LuaPrologueTest : public BinderTest
{
protected:
    // An error the chunks raise names the script's line (run's chunk is
    // "test", one line), not their own.
    static void expectScriptError(const std::string& got, const std::string& message)
    {
        EXPECT_EQ(got, "test:1: " + message);
    }
};

TEST_F(LuaPrologueTest, ChunksRunAtStartUpInOrder)
{
    std::vector<std::string> names;
    for (const LuaPrologueChunk& chunk : luaprologue_chunks())
        names.push_back(chunk.name);
    EXPECT_EQ(names, (std::vector<std::string>{"property.lua", "texturepack.lua", "sprite.lua", "compatibility.lua"}));

    // Each has left its mark on the fresh state.
    EXPECT_EQ(output(R"(
        print(type(Core.class), type(TexturePack.getTextureRegion), type(Sprite.setBlendMode),
              type(Timer.delayedCall), velmora.class == Core.class)
    )"),
              "function\tfunction\tfunction\tfunction\ttrue\n");
}

TEST_F(LuaPrologueTest, PropertyChunkGivesTheClassProtocol)
{
    // The expected log shows the chain: B.init runs first with the same arguments, then C.init,
    // which already sees self.v set. postInit runs last and is found on B. D has no init of its
    // own, yet each ancestor's init still runs exactly once.
    EXPECT_EQ(output(R"(
        local log = {}
        local B = Core.class()
        function B:init(a, b) log[#log + 1] = "B.init " .. a .. " " .. b self.v = a end
        function B:postInit(a) log[#log + 1] = "B.postInit " .. a end
        function B:twice() return self.v * 2 end
        local C = Core.class(B)
        function C:init(a) log[#log + 1] = "C.init " .. a .. " v=" .. self.v end
        local c = C.new(4, 5)
        print(table.concat(log, ", "))
        print(c:twice(), getmetatable(c) == C, getmetatable(C) == B, getmetatable(B) == Object, C.super == B,
              B.super == Object)

        -- A class without init of its own leaves its base's to the base.
        log = {}
        local D = Core.class(C)
        D.new(6, 7)
        print(table.concat(log, ", "))

        -- The root itself.
        local o = Object.new()
        print(getmetatable(o) == Object)
    )"),
              "B.init 4 5, C.init 4 v=4, B.postInit 4\n"
              "8\ttrue\ttrue\ttrue\ttrue\ttrue\n"
              "B.init 6 7, C.init 6 v=6, B.postInit 6\n"
              "true\n");
}

TEST_F(LuaPrologueTest, PropertyChunkSubclassesNativeClasses)
{
    EXPECT_EQ(output(R"(
        local Ball = Core.class(Sprite)
        function Ball:init(x) self:setPosition(x, 2) self.inited = true end
        function Ball:postInit() self:setAlpha(0.5) end
        function Ball:right() return self:getX() + 1 end
        ball = Ball.new(10)
        stage:addChild(ball)
        print(ball.inited, ball:right(), ball:getY(), ball:getAlpha(), stage:getChildAt(1) == ball)
        print(pcall(Sprite.getX, Core.class().new()))
    )"),
              "true\t11\t2\t0.5\ttrue\n"
              "false\ttest:9: bad argument #1 to '?' (Sprite expected, got table)\n");
    // Checks that the alpha set in postInit reached the native Sprite, not just a Lua-side field.
    EXPECT_EQ(luaGlobalInstance<Sprite>(L, "ball", "Sprite")->getAlpha(), 0.5f);
}

// A native constructor refusing what a Lua class's "new" passed on names
// the script's line too: its own errors always, an argument error once it
// reaches the engine's handler.
TEST_F(LuaPrologueTest, NativeErrorsUnderALuaClassNameTheScript)
{
    // Texture's constructor refuses format 'rgb' with its own message, and that message still
    // carries the script's line.
    expectScriptError(run("Core.class(Texture).new('missing.png', false, {format = 'rgb'})"),
                      "Parameter 'format' must be one of the accepted values.");

    const std::string code = "local Picture = Core.class(Bitmap)\nPicture.new()";
    ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "=test"), 0);
    ASSERT_NE(luautil_pcallTraceback(L, 0, 0), 0);
    const std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    // luautil_pcallTraceback appends a traceback after the first newline, so only the first line
    // is compared.
    EXPECT_EQ(message.substr(0, message.find('\n')),
              "test:2: bad argument #1 to 'Bitmap.new' (TextureBase or TextureRegion expected, got no value)");
}

TEST_F(LuaPrologueTest, SpriteChunkNamesBlendModes)
{
    EXPECT_EQ(output(R"(
        print(BlendFactor, Sprite.setBlendFunc, Sprite.clearBlendFunc)
        print(Sprite.ALPHA, Sprite.NO_ALPHA, Sprite.ADD, Sprite.MULTIPLY, Sprite.SCREEN)
    )"),
              "nil\tnil\tnil\n"
              "alpha\tnoAlpha\tadd\tmultiply\tscreen\n");

    ASSERT_EQ(run("s = Sprite.new()"), "");
    auto* sprite = luaGlobalInstance<Sprite>(L, "s", "Sprite");
    // Each blend mode name maps to its expected pair of GL source and destination factors.
    const struct { const char* mode; int source, destination; } cases[] = {
        {"alpha", GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {"noAlpha", GL_ONE, GL_ZERO},
        {"add", GL_ONE, GL_ONE},
        {"multiply", GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
        {"screen", GL_ONE, GL_ONE_MINUS_SRC_COLOR},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(std::string("s:setBlendMode('") + c.mode + "')"), "");
        EXPECT_EQ(sprite->blendSource(), c.source) << c.mode;
        EXPECT_EQ(sprite->blendDestination(), c.destination) << c.mode;
    }
    ASSERT_EQ(run("s:clearBlendMode()"), "");
    // Clearing marks the source factor as -1, meaning no blend function is set.
    EXPECT_EQ(sprite->blendSource(), -1);

    // A refused mode changes nothing.
    ASSERT_EQ(run("s:setBlendMode(Sprite.ADD)"), "");
    expectScriptError(run("s:setBlendMode('subtract')"), "Parameter 'blendMode' must be one of the accepted values.");
    expectScriptError(run("s:setBlendMode(2)"), "bad argument #2 to 'setBlendMode' (string expected, got number)");
    expectScriptError(run("s:setBlendMode()"), "bad argument #2 to 'setBlendMode' (string expected, got nil)");
    EXPECT_EQ(sprite->blendSource(), GL_ONE);
    EXPECT_EQ(sprite->blendDestination(), GL_ONE);
}

TEST_F(LuaPrologueTest, CompatibilityChunkDelayedCalls)
{
    ASSERT_EQ(run(R"(
        log = {}
        Timer.delayedCall(1000, function(...) log[#log + 1] = "plain " .. select("#", ...) end)
        Timer.delayedCall(0, function(...) log[#log + 1] = "data " .. table.concat({...}, " ") end, 7)
        local t = Timer.delayedCall(500, function() log[#log + 1] = "kept" end)
        print(t:getDelay(), t:getRepeatCount(), t:isRunning())
    )"), "");
    // run returns only the error text; what the script printed is left in out_.
    EXPECT_EQ(out_, "500\t1\ttrue\n");
    // Nothing holds the timers but the engine's running-timer table.
    collect();
    // The zero-delay call fires on the first frame and receives its extra argument 7.
    ASSERT_EQ(frameAt(1000.01), "");
    EXPECT_EQ(output("print(table.concat(log, ', '))"), "data 7\n");
    ASSERT_EQ(frameAt(1000.6), "");
    ASSERT_EQ(frameAt(1000.99), "");
    // The 500 ms timer has fired by now, and the 1000 ms one has not.
    EXPECT_EQ(output("print(table.concat(log, ', '))"), "data 7, kept\n");
    ASSERT_EQ(frameAt(1001.01), "");
    ASSERT_EQ(frameAt(1003), "");
    // The 1000 ms call fires last and gets no arguments, since none were given after its function.
    EXPECT_EQ(output("print(table.concat(log, ', '))"), "data 7, kept, plain 0\n");

    expectScriptError(run("Timer.delayedCall(1000, 5)"),
                      "bad argument #2 to 'delayedCall' (function expected, got number)");
    EXPECT_EQ(output(R"(
        print(Timer.pauseAllTimers == Timer.pauseAll, Timer.resumeAllTimers == Timer.resumeAll)
    )"),
              "true\ttrue\n");
}

TEST_F(LuaPrologueTest, CompatibilityChunkSensorModules)
{
    // The globals are nil until required. require then returns the same object each time and sets
    // the global to it.
    EXPECT_EQ(output(R"(
        print(accelerometer, gyroscope, geolocation)
        local a, g, l = require("accelerometer"), require("gyroscope"), require("geolocation")
        print(a == accelerometer, g == gyroscope, l == geolocation, require("gyroscope") == g)
        print(pcall(Accelerometer.start, a), pcall(Gyroscope.stop, g), pcall(Geolocation.stop, l))
    )"),
              "nil\tnil\tnil\n"
              "true\ttrue\ttrue\ttrue\n"
              "true\ttrue\ttrue\n");

    // One started accelerometer behind every call.
    ASSERT_EQ(run("accelerometer:stop() accelerometer = nil"), "");
    // With the last Lua reference gone and collected, nothing holds a delegate on the shared
    // accelerometer.
    collect();
    EXPECT_FALSE(MotionAccelerometer::shared().hasDelegate());
    // Reading the accelerometer starts it again: it reports zeros and registers a delegate.
    EXPECT_EQ(output("print(application:getAccelerometer())"), "0\t0\t0\n");
    EXPECT_TRUE(MotionAccelerometer::shared().hasDelegate());
    // A reported sample is what the next read returns.
    MotionAccelerometer::shared().report(0.5, 0.25, -1);
    collect();
    EXPECT_EQ(output("print(application:getAccelerometer())"), "0.5\t0.25\t-1\n");
}

} // namespace
