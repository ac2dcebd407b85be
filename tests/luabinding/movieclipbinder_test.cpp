/*
 * Tests the Lua MovieClip binding inside a full LuaApplication host driven by a manual clock. It
 * covers how the constructor picks a frame or time clip, constructor errors and cleanup, silently
 * refused timeline elements, tween parameter tables and the ignoreAnchor option. It also covers
 * playback on enterFrame with stop and goto actions, COMPLETE events, and method misuse. Helpers
 * read Lua globals back as native objects or as numbers, and frames drives the application's
 * enterFrame.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "application.h"
#include "gclock.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "luatestutil.h"
#include "movieclip.h"

namespace {

// True when text contains one of the '|'-separated alternatives.
bool containsOneOf(const std::string& text, const std::string& alternatives)
{
    // Each alternative runs from begin to the next '|'. For "a|b", "a" is tried first, then begin
    // moves past the bar to try "b". An empty alternative matches any text, because find of an
    // empty string returns 0.
    size_t begin = 0;
    for (;;) {
        // On the last alternative, end is npos, so end - begin is huge and substr takes the rest
        // of the string.
        const size_t end = alternatives.find('|', begin);
        if (text.find(alternatives.substr(begin, end - begin)) != std::string::npos)
            return true;
        if (end == std::string::npos)
            return false;
        begin = end + 1;
    }
}

class MovieClipBinderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is fixed at 100 before the host starts, so every test measures time from that
        // start.
        clockSetManualTime(100);
        host.initialize();
        L = host.getLuaState();
        ASSERT_FALSE(isNil("MovieClip"));
    }

    // Teardown runs in the reverse order of SetUp: the host stops before the manual clock is
    // released.
    void TearDown() override
    {
        host.deinitialize();
        clockClearManualTime();
    }

    bool isNil(const char* global) { return luaGlobalIsNil(L, global); }

    template <class T>
    T* native(const char* global, const char* classname)
    {
        return luaGlobalInstance<T>(L, global, classname);
    }

    MovieClip* clip(const char* global = "mc") { return native<MovieClip>(global, "MovieClip"); }
    Sprite* sprite(const char* global) { return native<Sprite>(global, "Sprite"); }

    // Assigns the expression to the global __result and reads it back. A Lua error fails the
    // expectation, and a value that is not a number comes back as 0, following lua_tonumber.
    double number(const std::string& expression)
    {
        EXPECT_EQ("", runLua(L, "__result = " + expression));
        lua_getglobal(L, "__result");
        const double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            host.getApplication()->enterFrame();
    }

    LuaApplication host;
    lua_State* L = nullptr;
};

} // namespace

// With MovieClip.TIME and a table, the result is a time clip at frame 0. When a table comes first,
// the result is a frame clip that starts playing at frame 1, and a second argument that is not a
// table is accepted.
TEST_F(MovieClipBinderTest, ChoosesTheClipTypeFromItsArguments)
{
    ASSERT_EQ("", runLua(L, "s = Sprite.new(); tl = {{0, 10, s}}"));
    ASSERT_EQ("", runLua(L, "mc = MovieClip.new(MovieClip.TIME, tl)"));
    EXPECT_EQ(MovieClip::eTime, clip()->type());
    EXPECT_EQ(0, clip()->currentFrame());

    ASSERT_EQ("", runLua(L, "mc = MovieClip.new({{1, 10, s}}, 'not a table is fine')"));
    EXPECT_EQ(MovieClip::eFrame, clip()->type());
    EXPECT_EQ(1, clip()->currentFrame());
    EXPECT_TRUE(clip()->isPlaying());

    EXPECT_EQ("", runLua(L, "assert(MovieClip.FRAME == 'frame' and MovieClip.TIME == 'time')"));
}

// Only the string 'time' is a valid explicit type. MovieClip.FRAME and the uppercase 'TIME' are
// both rejected, and other types get a type error. Timeline elements are checked for start, end,
// Sprite and parameter table in that order.
TEST_F(MovieClipBinderTest, ConstructorErrors)
{
    ASSERT_EQ("", runLua(L, "s = Sprite.new()"));
    struct Case
    {
        const char* code;
        const char* error; // a part of the message
    };
    const Case cases[] = {
        {"MovieClip.new(MovieClip.FRAME, {{1, 2, s}})", "Parameter 'type' must be one of the accepted values."},
        {"MovieClip.new('TIME', {{1, 2, s}})", "Parameter 'type' must be one of the accepted values."},
        {"MovieClip.new(5, {{1, 2, s}})", "string or table expected, got number"},
        {"MovieClip.new()", "string or table expected, got no value"},
        {"MovieClip.new('time')", "table expected, got no value"},
        {"MovieClip.new('time', 3)", "table expected, got number"},
        {"MovieClip.new({})", "Timeline array doesn't contain any elements."},
        {"MovieClip.new('time', {})", "Timeline array doesn't contain any elements."},
        {"MovieClip.new({5})", "Timeline element is not a table."},
        {"MovieClip.new({{1, 2, s}, 'x'})", "Timeline element is not a table."},
        {"MovieClip.new({{'a', 2, s}})", "number expected, got string"},
        {"MovieClip.new({{1, nil, s}})", "number expected, got nil"},
        {"MovieClip.new({{1, 2, 5}})", "Sprite expected, got number"},
        {"MovieClip.new({{1, 2}})", "Sprite expected, got nil"},
        // The class test may be off (another test turns it off for the process).
        {"MovieClip.new({{1, 2, {}}})", "Sprite expected, got table|index '__userdata' cannot be found"},
        {"MovieClip.new({{1, 2, Event.new('x')}})", "Sprite expected"},
        {"MovieClip.new({{1, 2, s, {x = 'far'}}})", "number expected, got string"},
        {"MovieClip.new({{1, 2, s, {x = {1}}}})", "number expected, got nil"},
        {"MovieClip.new({{1, 2, s, {x = {1, 2, {}}}}})", "string expected, got table"},
        {"MovieClip.new({{1, 2, s, {10, 20}}})", "parameter names must be strings"},
    };
    // containsOneOf lets a case accept either of the two messages that the class test can produce.
    for (const Case& k : cases) {
        const std::string error = runLua(L, k.code);
        EXPECT_TRUE(containsOneOf(error, k.error)) << k.code << "\n  gave: " << error;
    }
}

// Both constructions fail after taking at least one valid element. The instance count and the
// Sprite's reference count must return to their earlier values after a collection, which shows
// that the half-built clip and its holds on s were released.
TEST_F(MovieClipBinderTest, AFailedConstructionReleasesTheClip)
{
    ASSERT_EQ("", runLua(L, "s = Sprite.new(); collectgarbage()"));
    const int before = GReferenced::instanceCount();
    EXPECT_NE("", runLua(L, "MovieClip.new({{1, 5, s, {x = 1}}, {1, 2, s, {y = 'no'}}})"));
    EXPECT_NE("", runLua(L, "MovieClip.new({{1, 5, s}, 7})"));
    ASSERT_EQ("", runLua(L, "collectgarbage()"));
    EXPECT_EQ(before, GReferenced::instanceCount());
    EXPECT_EQ(1, sprite("s")->refCount());
}

// In the frame clip, start 0, an end before the start, and an end beyond int's range are all
// refused, leaving only b, with last frame 3. Sprite a then holds only its Lua reference. In the
// time clip, a negative start is refused, but start equal to end is kept.
TEST_F(MovieClipBinderTest, RefusedElementsAreDroppedSilently)
{
    ASSERT_EQ("", runLua(L, "a = Sprite.new(); b = Sprite.new()\n"
                            "mc = MovieClip.new({{0, 10, a}, {3, 2, a}, {1, 3, b}, {1, 4294967297, a}})"));
    EXPECT_EQ(1, sprite("a")->refCount());
    EXPECT_EQ(std::vector<Sprite*>{sprite("b")}, clip()->activeSprites());
    EXPECT_EQ(3, clip()->lastFrame());

    ASSERT_EQ("", runLua(L, "mc = MovieClip.new('time', {{-1, 10, a}, {0, 0, b}})"));
    EXPECT_EQ(std::vector<Sprite*>{sprite("b")}, clip()->activeSprites());
}

// Frame 6 of frames 1 to 11 is halfway, so the tween progress is 0.5. From that: y is 5, rotation
// is 90 * 0.5^2 = 22.5 with inQuadratic, and scaleX is 2 because the unknown curve falls back to
// linear. scaleY is 2 + 2 * 0.765625 with outBounce. The alpha of 0.5 truncates to 0.
TEST_F(MovieClipBinderTest, ParameterTables)
{
    ASSERT_EQ("", runLua(L, "s = Sprite.new()\n"
                            "mc = MovieClip.new({{1, 11, s, {\n"
                            "  x = 100,\n"                             // a plain value: no tween
                            "  alpha = 0.5,\n"                         // read as a whole number
                            "  y = {0, 10},\n"                         // linear by default
                            "  rotation = {0, 90, 'inQuadratic'},\n"   // a named curve
                            "  scaleX = {1, 3, 'noSuchCurve'},\n"      // an unknown name: linear
                            "  scaleY = {2, 4, 'outBounce'},\n"
                            "}}})\n"
                            "mc:gotoAndStop(6)"));
    EXPECT_EQ(100, number("s:getX()"));
    EXPECT_EQ(0, number("s:getAlpha()"));
    EXPECT_FLOAT_EQ(5, number("s:getY()"));
    EXPECT_FLOAT_EQ(22.5f, number("s:getRotation()"));
    EXPECT_FLOAT_EQ(2, number("s:getScaleX()"));
    EXPECT_FLOAT_EQ(2 + 2 * 0.765625f, number("s:getScaleY()"));
}

// ignoreAnchor stays true unless the options table sets it to false. A 0 still counts as true in
// Lua, and non-table options are ignored. Both clip types follow the same rule.
TEST_F(MovieClipBinderTest, IgnoreAnchorOption)
{
    struct Case
    {
        const char* options;
        bool ignore;
    };
    const Case cases[] = {
        {"", true},
        {", {}", true},
        {", {ignoreAnchor = nil}", true},
        {", {ignoreAnchor = false}", false},
        {", {ignoreAnchor = 0}", true},
        {", 'no table'", true},
    };
    for (const Case& k : cases) {
        ASSERT_EQ("", runLua(L, std::string("s = Sprite.new(); mc = MovieClip.new({{1, 2, s}}") + k.options + ")"));
        EXPECT_EQ(k.ignore, clip()->ignoreAnchor()) << k.options;
        ASSERT_EQ("", runLua(L, std::string("mc = MovieClip.new('time', {{1, 2, s}}") + k.options + ")"));
        EXPECT_EQ(k.ignore, clip()->ignoreAnchor()) << "time" << k.options;
    }
}

// x runs from 0 to 30 over frames 1 to 4, which is 10 per frame. The stop action at 3 leaves x at
// 20, and the COMPLETE event, with the clip as target, reaches the listener only on the next
// enterFrame. Next, the goto action at 4 sends the clip back to frame 2, where x is 10, and a
// stopped clip does not move. gotoAndStop truncates 4.9 to frame 4, where x is 30.
TEST_F(MovieClipBinderTest, PlaysOnEnterFrameAndCompletesToScripts)
{
    ASSERT_EQ("", runLua(L, "s = Sprite.new(); log = {}\n"
                            "mc = MovieClip.new({{1, 4, s, {x = {0, 30}}}})\n"
                            "mc:addEventListener(Event.COMPLETE, function(e)\n"
                            "  log[#log + 1] = e:getType() .. ' ' .. tostring(e:getTarget() == mc)\n"
                            "end)\n"
                            "mc:setStopAction(3)"));
    frames(3); // skip, 2, 3
    EXPECT_EQ(20, number("s:getX()"));
    EXPECT_EQ(0, number("#log"));
    frames(1);
    EXPECT_EQ(1, number("#log"));
    EXPECT_EQ("", runLua(L, "assert(log[1] == 'complete true', log[1])"));
    EXPECT_FALSE(clip()->isPlaying());

    // clearAction lets it run on; a goto action loops.
    ASSERT_EQ("", runLua(L, "mc:clearAction(3); mc:setGotoAction(4, 2); mc:play()"));
    frames(3); // skip, 4, back to 2
    EXPECT_EQ(2, clip()->currentFrame());
    EXPECT_EQ(10, number("s:getX()"));
    ASSERT_EQ("", runLua(L, "mc:stop()"));
    frames(2);
    EXPECT_EQ(2, clip()->currentFrame());

    ASSERT_EQ("", runLua(L, "mc:gotoAndPlay(1)"));
    EXPECT_EQ(0, number("s:getX()"));
    EXPECT_TRUE(clip()->isPlaying());
    ASSERT_EQ("", runLua(L, "mc:gotoAndStop(4.9)")); // integers truncate
    EXPECT_EQ(30, number("s:getX()"));
    EXPECT_FALSE(clip()->isPlaying());
}

TEST_F(MovieClipBinderTest, TimeClipFollowsTheClock)
{
    // A time clip is placed by elapsed clock time, not by the number of enterFrame calls. The
    // single frame here follows a clock step of 0.0167 seconds past the start.
    ASSERT_EQ("", runLua(L, "s = Sprite.new(); mc = MovieClip.new(MovieClip.TIME, {{0, 1000, s, {x = {0, 1000}}}})"));
    clockSetManualTime(100.0167);
    frames(1);
    EXPECT_EQ(15, number("s:getX()"));
}

// Non-MovieClip receivers and missing or wrongly typed frame numbers must each produce the listed
// message.
TEST_F(MovieClipBinderTest, MethodMisuse)
{
    ASSERT_EQ("", runLua(L, "s = Sprite.new(); mc = MovieClip.new({{1, 3, s}})"));
    struct Case
    {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"mc.play(s)", "MovieClip expected"},
        {"mc.stop(5)", "MovieClip expected"},
        {"mc:gotoAndPlay()", "number expected, got no value"},
        {"mc:gotoAndStop('x')", "number expected, got string"},
        {"mc:setStopAction(nil)", "number expected, got nil"},
        {"mc:setGotoAction(1)", "number expected, got no value"},
        {"mc:clearAction({})", "number expected, got table"},
    };
    for (const Case& k : cases) {
        const std::string error = runLua(L, k.code);
        EXPECT_NE(std::string::npos, error.find(k.error)) << k.code << "\n  gave: " << error;
    }
    // Frames beyond int's range neither wrap nor break the clip.
    EXPECT_EQ("", runLua(L, "mc:gotoAndPlay(2^40); mc:setGotoAction(-2^40, 2^40)"));
    // After frame numbers beyond int's range, three enterFrames must leave the clip stopped rather
    // than looping or failing.
    frames(3);
    EXPECT_FALSE(clip()->isPlaying());
}
