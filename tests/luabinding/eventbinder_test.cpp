/*
 * Exercises the bridge between Lua listeners and the engine's events. It covers how
 * EventDispatcher registrations match, an index over them checked against a linear model written
 * in Lua, and listeners that change during a dispatch. It also covers the tables native events
 * arrive in and their reuse, bridge entries in the registry and collection, and Lua allocation
 * during steady delivery. Each test runs script through the BinderTest host and compares the
 * printed text, feeding native events through `frameAt` and Application calls.
 */
#include "bindertestutil.h"

#include <vector>

#include "application.h"
#include "event.h"
#include "gdevice.h"
#include "ginput.h"
#include "stage.h"

// The matching rule: a registration without data matches on the listener
// alone, one with data on both.
TEST_F(BinderTest, EventListenerMatching)
{
    // Each print counts the calls of one dispatch. For example, removing with data 1 drops the
    // data-less registration, so the second line is "0 false".
    EXPECT_EQ(output(R"(
        local d = EventDispatcher.new()
        local n = 0
        local function f(a, b) n = n + 1 end
        local function count() n = 0 d:dispatchEvent(Event.new("e")) return n end

        d:addEventListener("e", f)
        d:addEventListener("e", f, 1)          -- same registration
        print(count())
        d:removeEventListener("e", f, 1)       -- a data-less registration matches any data
        print(count(), d:hasEventListener("e"))
        d:addEventListener("e", f, 1)
        d:removeEventListener("e", f)          -- one with data is not found without data
        print(count())
        d:removeEventListener("e", f, 1)

        d:addEventListener("e", f, "a")
        d:addEventListener("e", f, "b")
        print(count())
        d:removeEventListener("e", f)          -- without data: matches neither
        print(count())
        d:removeEventListener("e", f, "a")
        print(count(), d:hasEventListener("e"))
        d:removeEventListener("e", f, "b")
        d:removeEventListener("e", f, "b")     -- nothing left: silently nothing
        print(count(), d:hasEventListener("e"), d:hasEventListener("other"))
    )"),
              "1\n0\tfalse\n1\n2\n2\n1\ttrue\n0\tfalse\tfalse\n");
}

// Registrations are found by an index; a seeded run of adds and removes,
// with data of every kind a script passes, must give the calls the linear
// matching rule gives: each registration's listener raw-equal, and its data
// too when it has some.
TEST_F(BinderTest, ListenerIndexFollowsTheMatchingRule)
{
    // The model keeps one list per event type in insertion order and ignores an add that its
    // matching rule already finds. Each dispatch must call exactly that list, in order, passing
    // data as an extra first argument only when a registration has data. The data set contains 0
    // and -0, which are raw-equal, and NaN, which never is. It also contains two distinct empty
    // tables, false as real data, and nil passed explicitly, which makes a data-less registration.
    // `same` lets NaN data compare equal only when checking what a call received. Seed 7 makes the
    // run repeatable.
    EXPECT_EQ(output(R"(
        local d = EventDispatcher.new()
        local calls = {}
        local fs = {}
        for i = 1, 3 do fs[i] = function(...) calls[#calls + 1] = {i, select("#", ...), ...} end end
        local nz = -0
        local none = {}
        local datas = {none, nil, 1, 0, nz, "a", "b", {}, {}, false, true, 0 / 0, newproxy(), fs[2]}
        local ndata = 14
        local types = {"e", "g"}
        local model = {e = {}, g = {}}

        local function same(a, b) return rawequal(a, b) or (a ~= a and b ~= b) end
        local function matches(r, f, given, x)
            return rawequal(r.f, f) and (not r.has or (given and rawequal(r.d, x)))
        end
        local function find(list, f, given, x)
            for k, r in ipairs(list) do if matches(r, f, given, x) then return k end end
        end

        math.randomseed(7)
        for step = 1, 3000 do
            local t = types[math.random(2)]
            local fi = math.random(3)
            local di = math.random(ndata)
            local f, x, given = fs[fi], datas[di], datas[di] ~= none
            if x == none then x = nil end
            local list = model[t]
            if math.random(2) == 1 then
                if given then d:addEventListener(t, f, x) else d:addEventListener(t, f) end
                local has = x ~= nil
                if not find(list, f, has, x) then list[#list + 1] = {f = f, fi = fi, d = x, has = has} end
            else
                if given then d:removeEventListener(t, f, x) else d:removeEventListener(t, f) end
                local k = find(list, f, given, x)
                if k then table.remove(list, k) end
            end
            calls = {}
            d:dispatchEvent(Event.new(t))
            local ok = #calls == #list and d:hasEventListener(t) == (#list > 0)
            for k, r in ipairs(list) do
                local c = calls[k]
                ok = ok and c[1] == r.fi and c[2] == (r.has and 2 or 1) and (not r.has or same(c[3], r.d))
            end
            if not ok then print("differs at step", step) return end
        end
        print(#model.e + #model.g > 0, "same")
    )"),
              "true\tsame\n");
}

// Where the index could go stale: a registration removed and added again,
// also during a dispatch; one function with many data; what the index no
// longer needs is collected.
TEST_F(BinderTest, ListenerIndexAcrossChanges)
{
    // Re-adding a removed listener puts it last, and a second add of the same one is ignored,
    // hence "ba". The expected "s" then "sa" shows that `a` re-added during a dispatch waits for
    // the next one. In the thousand-object part, the second loop of adds is absorbed, and the
    // data-less remove matches none of the registrations. The 500 odd objects are left, summing to
    // 500^2 = 250000.
    EXPECT_EQ(output(R"(
        local d = EventDispatcher.new()
        local log = {}
        local function a(e) log[#log + 1] = "a" end
        local function b(e) log[#log + 1] = "b" end
        local function fire() log = {} d:dispatchEvent(Event.new("e")) return table.concat(log) end

        d:addEventListener("e", a)
        d:addEventListener("e", b)
        d:removeEventListener("e", a)
        d:addEventListener("e", a)
        d:addEventListener("e", a)
        print(fire())

        -- swap takes a away and adds it again while a's turn is still to
        -- come: not called in this dispatch, once in the next, last.
        local swapped = false
        local function swap()
            log[#log + 1] = "s"
            if swapped then return end
            swapped = true
            d:removeEventListener("e", a)
            d:addEventListener("e", a)
        end
        d:removeEventListener("e", b)
        d:addEventListener("e", swap)
        d:removeEventListener("e", a)
        d:addEventListener("e", a)
        print(fire(), fire())
        d:removeEventListener("e", swap)
        d:removeEventListener("e", a)
        print(fire(), d:hasEventListener("e"))

        -- One method, a thousand objects; every other one leaves.
        local objects, sum = {}, 0
        local function method(o, e) sum = sum + o.n end
        for i = 1, 1000 do objects[i] = {n = i} d:addEventListener("e", method, objects[i]) end
        for i = 1, 1000 do d:addEventListener("e", method, objects[i]) end
        for i = 2, 1000, 2 do d:removeEventListener("e", method, objects[i]) end
        d:removeEventListener("e", method)
        fire()
        print(sum)
        for i = 1, 1000, 2 do d:removeEventListener("e", method, objects[i]) end
        sum = 0
        fire()
        print(sum, d:hasEventListener("e"))

        -- Data held by nothing else lives while registered; what was removed
        -- is not kept by the dispatcher.
        d:addEventListener("e", function(data) log[#log + 1] = data.name end, {name = "kept"})
        watch = setmetatable({}, {__mode = "k"})
        local f, data = function() end, {}
        watch[f], watch[data] = true, true
        d:addEventListener("e", f, data)
        d:addEventListener("g", f)
        d:removeEventListener("e", f, data)
        d:removeEventListener("g", f)
        f, data = nil, nil
        collectgarbage() collectgarbage()
        print(fire(), next(watch))
    )"),
              "ba\ns\tsa\n\tfalse\n250000\n0\tfalse\nkept\tnil\n");
}

TEST_F(BinderTest, EventTargetDataAndType)
{
    // A listener registered with data gets the data first and the event second. The target is set
    // only during the dispatch and is nil afterwards and before any dispatch. `stopPropagation`
    // marks the table's `__stopPropagation` field.
    EXPECT_EQ(output(R"(
        local d = EventDispatcher.new()
        local kept
        d:addEventListener("hit", function(data, e)
            kept = e
            print(data, e:getType(), e:getTarget() == d, e.extra)
        end, "payload")
        local e = Event.new("hit")
        e.extra = 7
        d:dispatchEvent(e)
        print(kept == e, e:getTarget(), Event.new("x"):getTarget())
        e:stopPropagation()
        print(e.__stopPropagation, Event.ENTER_FRAME, Event.TOUCHES_BEGIN, Event.TIMER_COMPLETE)
    )"),
              "payload\thit\ttrue\t7\ntrue\tnil\tnil\ntrue\tenterFrame\ttouchesBegin\ttimerComplete\n");
}

TEST_F(BinderTest, ListenerRemovingItselfAndErrors)
{
    // A listener that removes itself runs once. An error in a listener reaches the dispatch caller
    // with the listener's own position. A listener that removed itself before raising stays
    // removed, so the next dispatch finds nothing and succeeds.
    EXPECT_EQ(output(R"(
        local d = EventDispatcher.new()
        local calls = 0
        local function once(e) calls = calls + 1 d:removeEventListener("e", once) end
        d:addEventListener("e", once)
        d:dispatchEvent(Event.new("e"))
        d:dispatchEvent(Event.new("e"))
        print(calls)
        d:addEventListener("boom", function() error("inside") end)
        print(pcall(d.dispatchEvent, d, Event.new("boom")))
        local function quit() d:removeEventListener("bye", quit) error("leaving") end
        d:addEventListener("bye", quit)
        print(pcall(d.dispatchEvent, d, Event.new("bye")))
        print(d:hasEventListener("bye"), pcall(d.dispatchEvent, d, Event.new("bye")))
    )"),
              "1\nfalse\ttest:9: inside\nfalse\ttest:11: leaving\nfalse\ttrue\n");
}

// Listeners get the main state's delivery even when added in a coroutine.
TEST_F(BinderTest, ListenerAddedInCoroutine)
{
    // The listener added inside the finished coroutine is still called by the dispatch from the
    // main chunk.
    EXPECT_EQ(output(R"(
        local d = EventDispatcher.new()
        coroutine.wrap(function()
            d:addEventListener("e", function(e) print("got", e:getType()) end)
            d:dispatchEvent(Event.new("e"))
        end)()
        d:dispatchEvent(Event.new("e"))
    )"),
              "got\te\ngot\te\n");
}

TEST_F(BinderTest, EventMisuse)
{
    struct Case { const char* code; const char* error; };
    // `dispatchEvent({})` fails by calling the table's missing `getType`. A class table such as
    // Sprite has no `__userdata` to stand for a dispatcher.
    const Case cases[] = {
        {"EventDispatcher.new():addEventListener(1, print)",
         "test:1: bad argument #1 to 'addEventListener' (string expected, got number)"},
        {"EventDispatcher.new():addEventListener('e')",
         "test:1: bad argument #2 to 'addEventListener' (function expected, got no value)"},
        {"EventDispatcher.new():removeEventListener('e', 5)",
         "test:1: bad argument #2 to 'removeEventListener' (function expected, got number)"},
        {"EventDispatcher.new():dispatchEvent('e')",
         "test:1: bad argument #1 to 'dispatchEvent' (table expected, got string)"},
        {"EventDispatcher.new():dispatchEvent({})", "attempt to call a nil value"},
        {"EventDispatcher.new():dispatchEvent({getType = function() return {} end})",
         "test:1: bad argument #2 to 'dispatchEvent' (string expected, got table)"},
        {"EventDispatcher.addEventListener(Sprite, 'e', print)", "test:1: index '__userdata' cannot be found"},
        {"EventDispatcher.hasEventListener(Matrix.new(), 'e')",
         "test:1: bad argument #1 to 'hasEventListener' (EventDispatcher expected, got table)"},
        {"Event.new(3)", "test:1: bad argument #1 to '?' (string expected, got number)"},
        {"Event.getType({})", "test:1: bad argument #1 to 'getType' (Event expected, got table)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.error) << c.code;
}

// Every listener of one native event shares one table per event class, and
// steady frames write into the same tables.
TEST_F(BinderTest, ReusedEnterFrameTable)
{
    ASSERT_EQ(run(R"(
        frames = {}
        local s = Sprite.new()
        counts = {}
        s:addEventListener(Event.ENTER_FRAME, function(e)
            frames[#frames + 1] = e
            counts[#counts + 1] = e.frameCount
        end)
        s:addEventListener(Event.ENTER_FRAME, function(e)
            second = (e == frames[#frames]) and e.frameCount
        end)
        keep = s
    )"), "");
    // Two frames give two deliveries of the same reused table, the second with a higher frame
    // count.
    ASSERT_EQ(frameAt(1000.5), "");
    ASSERT_EQ(frameAt(1001), "");
    EXPECT_EQ(output("print(#frames, frames[1] == frames[2], counts[2] > counts[1], second == counts[2], frames[2].type)"),
              "2\ttrue\ttrue\ttrue\tenterFrame\n");
}

// A table kept beyond its listener never reaches the event it described.
TEST_F(BinderTest, KeptEventTableOutlivesNativeEvent)
{
    ASSERT_EQ(run(R"(
        local s = Sprite.new()
        s:addEventListener(Event.ENTER_FRAME, function(e)
            inside = e:getType()
            kept = e
        end)
        keep = s
    )"), "");
    ASSERT_EQ(frameAt(1000.5), "");
    // After delivery the kept table no longer answers `getType`, but its plain `type` field
    // remains and `stopPropagation` still sets the flag on it.
    EXPECT_EQ(output("kept:stopPropagation() print(inside, kept:getType(), kept.type, kept.__stopPropagation)"),
              "enterFrame\tnil\tenterFrame\ttrue\n");
}

TEST_F(BinderTest, TouchTablesPerTouchId)
{
    ASSERT_EQ(run(R"(
        log, touchOf, allOf = {}, {}, {}
        local s = Sprite.new()
        stage:addChild(s)
        local function first(e)
            e.mark = "seen"
            log[#log + 1] = e
            touchOf[#log] = e.touch
            allOf[#log] = {unpack(e.allTouches)}
        end
        local function second(e) shared = (e == log[#log]) and e.mark end
        s:addEventListener(Event.TOUCHES_BEGIN, first)
        s:addEventListener(Event.TOUCHES_BEGIN, second)
    )"), "");

    // Read as x, y and native id, going by the expected values.
    ginput_Touch touches[2] = {{10, 20, 0}, {30, 40, 1}};
    // The first event's own touch is native id 1, and it lists two touches; the second event
    // carries only id 0, moved to (11, 21).
    ginput_TouchEvent event{touches[1], touches, 2};
    app_->getApplication()->touchesBegin(&event);
    ginput_Touch again[1] = {{11, 21, 0}};
    ginput_TouchEvent event2{again[0], again, 1};
    app_->getApplication()->touchesBegin(&event2);

    // One event table for both events and both listeners; one touch table
    // per native id (id 0 seen by Lua as 1), refreshed with each event.
    EXPECT_EQ(output(R"(
        local a, b = log[1], log[2]
        print(#log, a == b, shared, #allOf[1], #allOf[2], #b.touches, #b.allTouches)
        print(touchOf[1].id, allOf[1][1] == touchOf[2], touchOf[2].id, touchOf[2].x, touchOf[2].y, b.touches[1] == b.touch)
    )"),
              "2\ttrue\tseen\t2\t1\t1\t1\n2\ttrue\t1\t11\t21\ttrue\n");
}

// The registry keeps no dispatcher, listener or data alive, and a collected
// dispatcher leaves no bridge behind.
TEST_F(BinderTest, RegistryKeepsNothingAlive)
{
    // Collecting first keeps earlier garbage out of the baseline count.
    collect();
    const int before = registryCount(&LuaApplication::kBridgeTable);
    ASSERT_EQ(run(R"(
        watch = setmetatable({}, {__mode = "v"})
        local d = EventDispatcher.new()
        local data = {}
        local function f() end
        d:addEventListener("a", f, data)
        d:addEventListener("b", function() end)
        watch.d, watch.data, watch.f = d, data, f
    )"), "");
    // These two registrations on two event types add two bridge entries.
    EXPECT_EQ(registryCount(&LuaApplication::kBridgeTable), before + 2);
    collect();
    collect();
    EXPECT_EQ(output("print(watch.d, watch.data, watch.f)"), "nil\tnil\tnil\n");
    // With the dispatcher, listener and data collected, the bridge table is back to its baseline.
    EXPECT_EQ(registryCount(&LuaApplication::kBridgeTable), before);
}

// The stage outlives the Lua state; its bridges must not touch the closed
// state when the application goes.
TEST_F(BinderTest, StageListenersSurviveStateClose)
{
    ASSERT_EQ(run(R"(
        stage:addEventListener(Event.ENTER_FRAME, function() end)
        local s = Sprite.new()
        s:addEventListener("custom", function() end)
        stage:addChild(s)
        t = Timer.new(10, 0)
        t:addEventListener(Event.TIMER, function() end)
        t:start()
    )"), "");
    // Closes the Lua state and opens a new one on the same application. The stage's old listeners,
    // its child and the running timer must neither reach into the closed state nor show up in the
    // new one.
    app_->deinitialize();
    app_->initialize();
    L = app_->getLuaState();
    registerBinders();
    EXPECT_EQ(output("print(stage:getNumChildren(), stage:hasEventListener(Event.ENTER_FRAME))"), "0\tfalse\n");
}

// The fields each event class writes, and the per-event tables of the rare
// classes.
TEST_F(BinderTest, EventClassFields)
{
    Application* application = app_->getApplication();
    // The screen at half scale maps a press at (3, 7) to 1.5 and 3.5 in `rx` and `ry`, while `x`
    // and `y` hold 1 and 3, cut to whole numbers.
    application->setLogicalDimensions(160, 240); // half the 320 x 480 screen
    application->setLogicalScaleMode(5);         // stretch
    ASSERT_EQ(run(R"(
        got = {}
        local s = Sprite.new()
        stage:addChild(s)
        s:addEventListener(Event.MOUSE_DOWN, function(e) got.mouse = {e.type, e.x, e.y, e.rx, e.ry} end)
        s:addEventListener(Event.KEY_DOWN, function(e) got.key = {e.type, e.keyCode, e.realCode} end)
        s:addEventListener(Event.ORIENTATION_CHANGE, function(e) got.first = e end)
        s:addEventListener(Event.ORIENTATION_CHANGE, function(e)
            got.orientation = {e == got.first, e.type, e.orientation, e:getType()}
        end)
    )"), "");
    // The key event carries the engine's own code for Up, 38 as the expected line shows, with the
    // raw code 111 passed through as `realCode`.
    application->mouseDown(3, 7);
    application->keyDown(KeyCode::Up, 111);
    int orientation = eLandscapeRight;
    // Both orientation listeners get one shared table. After delivery the kept table answers nil
    // to `getType`, while its `type` field stays.
    app_->callback(GAPPLICATION_ORIENTATION_CHANGE_EVENT, &orientation);
    EXPECT_EQ(output(R"(
        print(unpack(got.mouse))
        print(unpack(got.key))
        print(unpack(got.orientation))
        print(got.first:getType(), got.first.type)
    )"),
              "mouseDown\t1\t3\t1.5\t3.5\nkeyDown\t38\t111\ntrue\torientationChange\tlandscapeRight\torientationChange\n"
              "nil\torientationChange\n");
}

// A script that swaps the userdata of a shared event table cannot make the
// next event write into another object.
TEST_F(BinderTest, TamperedEventTableIsReplaced)
{
    ASSERT_EQ(run(R"(
        m = Matrix.new(1, 2, 3, 4, 5, 6)
        tables = {}
        local s = Sprite.new()
        s:addEventListener(Event.ENTER_FRAME, function(e)
            tables[#tables + 1] = e
            e.__userdata = m.__userdata
        end)
        keep = s
    )"), "");
    ASSERT_EQ(frameAt(1000.5), "");
    ASSERT_EQ(frameAt(1001), "");
    // The next frame delivers a fresh table instead of writing through the swapped userdata, so
    // the matrix keeps its elements 1 to 6.
    EXPECT_EQ(output("print(tables[1] ~= tables[2], m:getElements())"),
              "true\t1\t2\t3\t4\t5\t6\n");
}

namespace {

// Wraps the state's current allocator and counts the requests that create or grow a block.
struct CountingAllocator
{
    lua_Alloc inner;
    void* innerData;
    int allocations;
};

void* countingAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    auto* counter = static_cast<CountingAllocator*>(ud);
    // A null `ptr` with a nonzero size is a new block, and a larger `nsize` is a growth. Frees
    // (`nsize` 0) and shrinks are forwarded without being counted.
    if (nsize > 0 && (!ptr || nsize > osize))
        ++counter->allocations;
    return counter->inner(counter->innerData, ptr, osize, nsize);
}

} // namespace

// Once warm, frames that deliver enter-frame, timer and touch events to Lua
// listeners allocate nothing on the Lua side.
TEST_F(BinderTest, SteadyDeliveryAllocatesNothing)
{
    // The script also stops the collector; it is restarted at the end of the test.
    ASSERT_EQ(run(R"(
        local n = 0
        local s = Sprite.new()
        stage:addChild(s)
        s:addEventListener(Event.ENTER_FRAME, function(e) n = n + e.frameCount end)
        s:addEventListener(Event.TOUCHES_BEGIN, function(e) n = n + e.touch.x end)
        local t = Timer.new(0)
        t:addEventListener(Event.TIMER, function(e) n = n + 1 end)
        t:start()
        collectgarbage("stop")
    )"), "");

    ginput_Touch touches[2] = {{10, 20, 0}, {30, 40, 1}};
    ginput_TouchEvent event{touches[1], touches, 2};
    double t = 1000;
    auto frame = [&] {
        t += 0.02;
        ASSERT_EQ(frameAt(t), "");
        app_->getApplication()->touchesBegin(&event);
    };
    // Three warm-up frames let every event, touch and timer table be created before counting
    // starts.
    for (int i = 0; i < 3; ++i)
        frame();

    CountingAllocator counter{nullptr, nullptr, 0};
    // The current allocator and its data are saved so they can be put back before the result is
    // checked.
    counter.inner = lua_getallocf(L, &counter.innerData);
    lua_setallocf(L, countingAlloc, &counter);
    for (int i = 0; i < 10; ++i)
        frame();
    lua_setallocf(L, counter.inner, counter.innerData);
    EXPECT_EQ(counter.allocations, 0);
    // Restarts the collector the script stopped.
    lua_gc(L, LUA_GCRESTART, 0);
}
