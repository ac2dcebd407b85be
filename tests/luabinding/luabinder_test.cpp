/*
 * Tests the native class binder. Classes are registered from C, and each instance is a table whose
 * "__userdata" field holds a userdata with the native pointer, while binder_getInstance checks
 * that pointer against a class name. The fixture gives every test a new state with an Object root,
 * a Counter class, a Labelled class derived from it and an unrelated Gadget, plus a script helper
 * (Core.class) for Lua subclasses. The tests cover inheritance and type errors, dotted names and
 * repeated registration, destruction in finalizers, the per-state class lookup cache, and the
 * copies of inherited methods that binder_refreshClasses remakes between frames.
 */
#include "luabinder.h"
#include "luaapplicationbase.h"
#include "luapool.h"
#include "luastate.h"
#include "luatestutil.h"
#include "luautil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Small native classes: a Counter and a Labelled counter derived from it,
// and an unrelated Gadget with a different layout.
struct Counter
{
    // counterDestroy deletes Labelled instances through a Counter pointer, so this virtual
    // destructor is what frees the label as well.
    virtual ~Counter() = default;
    int value = 0;
};

struct Labelled : Counter
{
    std::string label = "plain";
};

// Gadget's layout differs from Counter's, so reading a Gadget pointer as a Counter would read the
// wrong memory. The type checks are expected to stop that.
struct Gadget
{
    double a = 1.5;
    double b = 2.5;
};

// Counts destructor calls; SetUp resets it for each test. The flag next to it records whether the
// state was inside a finalizer when the last destructor ran.
int s_destroyed = 0;
bool s_destroyedInFinalizer = false;

// The instance is declined with nil only when the first argument is truthy and converts to a
// negative number, so Counter.new(-1) returns nil and, as the test shows, postInit is not called.
// Counter.new(5) stores 5, and no argument stores the default 0.
int counterCreate(lua_State* L)
{
    if (lua_toboolean(L, 1) && lua_tonumber(L, 1) < 0) {
        lua_pushnil(L); // a constructor may decline
        return 1;
    }
    auto* c = new Counter;
    c->value = int(luaL_optinteger(L, 1, 0));
    binder_pushInstance(L, "Counter", c);
    return 1;
}

// The userdata's block holds the native pointer, which is read here and deleted as a Counter.
int counterDestroy(lua_State* L)
{
    // The destructor receives the userdata.
    void* ptr = *static_cast<void**>(lua_touserdata(L, 1));
    delete static_cast<Counter*>(ptr);
    ++s_destroyed;
    s_destroyedInFinalizer = luastate_inFinalizer(L);
    return 0;
}

int counterGet(lua_State* L)
{
    // The check raises a Lua error on mismatch, so c is used without a null test. A Labelled
    // instance passes as a Counter.
    auto* c = static_cast<Counter*>(binder_getInstance(L, "Counter", 1));
    lua_pushinteger(L, c->value);
    return 1;
}

int counterAdd(lua_State* L)
{
    auto* c = static_cast<Counter*>(binder_getInstance(L, "Counter", 1));
    c->value += int(luaL_checkinteger(L, 2));
    return 0;
}

int labelledCreate(lua_State* L)
{
    auto* l = new Labelled;
    l->label = luaL_optstring(L, 1, "plain");
    // The object is pushed as a Counter pointer so that counterGet and counterDestroy can cast the
    // stored pointer straight back. labelledLabel casts it back to Labelled the same way.
    binder_pushInstance(L, "Labelled", static_cast<Counter*>(l));
    return 1;
}

int labelledLabel(lua_State* L)
{
    auto* c = static_cast<Counter*>(binder_getInstance(L, "Labelled", 1));
    lua_pushstring(L, static_cast<Labelled*>(c)->label.c_str());
    return 1;
}

// Constructor for the "Deep" class, which one test registers below Labelled. It uses the same
// layout and destructor, with "deep" as the default label.
int deepCreate(lua_State* L)
{
    auto* l = new Labelled;
    l->label = luaL_optstring(L, 1, "deep");
    binder_pushInstance(L, "Deep", static_cast<Counter*>(l));
    return 1;
}

int gadgetCreate(lua_State* L)
{
    binder_pushInstance(L, "Gadget", new Gadget);
    return 1;
}

int gadgetDestroy(lua_State* L)
{
    delete static_cast<Gadget*>(*static_cast<void**>(lua_touserdata(L, 1)));
    return 0;
}

int gadgetSum(lua_State* L)
{
    auto* g = static_cast<Gadget*>(binder_getInstance(L, "Gadget", 1));
    lua_pushnumber(L, g->a + g->b);
    return 1;
}

int gadgetReset(lua_State* L)
{
    // Re-points an instance (as the engine does for reusable event tables).
    binder_setInstance(L, 1, nullptr);
    return 0;
}

// Checks the instance at 1 against the class named by the global buffer, as
// a caller with a reused name buffer would.
char s_className[32];

// Reads the class name from the shared buffer on every call, so one pointer can name different
// classes over time. It returns true only if the check passes, because a failed check raises.
int namedGet(lua_State* L)
{
    binder_getInstance(L, s_className, 1);
    lua_pushboolean(L, 1);
    return 1;
}

// Minimal application object that keeps the last error string. An error counts as set while that
// string is non-empty.
class Application : public LuaApplicationBase
{
public:
    void initialize() override {}
    void deinitialize() override {}
    void setError(const char* error) override { error_ = error; }
    bool isErrorSet() const override { return !error_.empty(); }
    const std::string& getError() const override { return error_; }
    void clearError() override { error_.clear(); }

private:
    std::string error_;
};

// The class helper scripts use to subclass native classes.
const char* kClassHelper = R"(
    Object.__index = Object
    function Object.__new(...)
        local obj = setmetatable({}, Object)
        local init = rawget(Object, 'init')
        if type(init) == 'function' then init(obj, ...) end
        return obj
    end
    function Object.new(...)
        local obj = Object.__new(...)
        if type(obj.postInit) == 'function' then obj:postInit(...) end
        return obj
    end
    Core = {}
    function Core.class(base)
        base = base or Object
        local c = {}
        c.__index = c
        setmetatable(c, base)
        c.super = base
        c.__new = function(...)
            local b = getmetatable(c)
            local s = b.__new(...)
            setmetatable(s, c)
            local init = rawget(c, 'init')
            if type(init) == 'function' then init(s, ...) end
            return s
        end
        c.new = function(...)
            local s = c.__new(...)
            local postInit = s.postInit
            if type(postInit) == 'function' then postInit(s, ...) end
            return s
        end
        return c
    end
)";

// Each test gets its own state on the pool allocator. The "Object" metatable becomes both a global
// and the root class, so classes registered without a base get it as their metatable.
class Binder : public testing::Test
{
protected:
    void SetUp() override
    {
        s_destroyed = 0;
        L = lua_newstate(luaPoolAlloc, nullptr);
        luastate_openlibs(L);
        luaL_newmetatable(L, "Object");
        lua_setglobal(L, "Object");

        LuaBinder binder(L);
        const luaL_Reg counterFunctions[] = {{"get", counterGet}, {"add", counterAdd}, {nullptr, nullptr}};
        binder.createClass("Counter", nullptr, counterCreate, counterDestroy, counterFunctions);
        const luaL_Reg labelledFunctions[] = {{"label", labelledLabel}, {nullptr, nullptr}};
        // Labelled names Counter as its base and reuses counterDestroy, which handles it through
        // the virtual destructor.
        binder.createClass("Labelled", "Counter", labelledCreate, counterDestroy, labelledFunctions);
        const luaL_Reg gadgetFunctions[] = {{"sum", gadgetSum}, {"reset", gadgetReset}, {nullptr, nullptr}};
        binder.createClass("Gadget", nullptr, gadgetCreate, gadgetDestroy, gadgetFunctions);
        // The helper defines Object.__new/new and Core.class, which the subclass tests use. Setup
        // must leave the stack empty.
        ASSERT_EQ(runLua(L, kClassHelper), "");
        ASSERT_EQ(lua_gettop(L), 0);
    }

    // Closing the state finalises the instances still alive, so their destructors run here.
    void TearDown() override { lua_close(L); }

    lua_State* L = nullptr;
};

} // namespace

TEST_F(Binder, ClassesAndInstances)
{
    ASSERT_EQ(runLua(L, R"(
        local c = Counter.new(5)
        c:add(2)
        assert(c:get() == 7)
        assert(getmetatable(c) == Counter and Counter.__index == Counter)
        assert(getmetatable(Counter) == Object and getmetatable(Labelled) == Counter)
        assert(type(c.__userdata) == 'userdata')
        assert(getmetatable(c.__userdata) == Counter)

        local l = Labelled.new('tag')
        assert(l:label() == 'tag' and l:get() == 0)   -- inherited method
        assert(Counter.get(l) == 0)                    -- subclass passes as its base
        assert(Counter.new(-1) == nil)                  -- declined: no postInit
    )"), "");

    // Index -1 is the pushed nil, not the class table, so the check gives 0.
    lua_getglobal(L, "Counter");
    lua_pushnil(L);
    EXPECT_EQ(binder_isInstanceOf(L, "Counter", -1), 0);
    lua_pop(L, 2);
    // An instance pushed with a null pointer still carries Labelled's class, so it passes as
    // itself, as its base Counter and as the root Object, but not as Gadget or as an unknown name.
    binder_pushInstance(L, "Labelled", nullptr);
    EXPECT_TRUE(binder_isInstanceOf(L, "Labelled", -1));
    EXPECT_TRUE(binder_isInstanceOf(L, "Counter", -1));
    EXPECT_TRUE(binder_isInstanceOf(L, "Object", -1));
    EXPECT_FALSE(binder_isInstanceOf(L, "Gadget", -1));
    EXPECT_FALSE(binder_isInstanceOf(L, "NoSuchClass", -1));
    EXPECT_EQ(lua_gettop(L), 1);
}

// The instance's own fields change where "__userdata" sits in its table:
// every size still finds it, and finds it gone or replaced.
TEST_F(Binder, InstancesOfEveryTableSizeResolve)
{
    // Sizes 0, 7, 14 and so on up to 294 add n named fields and n array entries. Each size must
    // still find the userdata, refuse a Gadget's, report a missing one and accept the original
    // once it is restored.
    ASSERT_EQ(runLua(L, R"(
        for n = 0, 300, 7 do
            local c = Counter.new(n)
            for i = 1, n do c['field' .. i] = i; c[i] = i end
            assert(c:get() == n and Counter.get(c) == n)
            local u = c.__userdata
            c.__userdata = Gadget.new().__userdata
            assert(not pcall(c.get, c))
            c.__userdata = nil
            local ok, e = pcall(c.get, c)
            assert(not ok and e:find("index '__userdata' cannot be found", 1, true))
            c.__userdata = u
            assert(c:get() == n)
        end
    )"), "");
}

// postInit gets the instance and every argument: Counter.new(3, 'x') gives n == 2. It is cleared
// afterwards so later chunks are unaffected.
TEST_F(Binder, NewCallsPostInitWithTheArguments)
{
    ASSERT_EQ(runLua(L, R"(
        local seen
        function Counter:postInit(...) seen = {self = self, n = select('#', ...), ...} end
        local c = Counter.new(3, 'x')
        assert(seen.self == c and seen.n == 2 and seen[1] == 3 and seen[2] == 'x')
        Counter.postInit = nil
    )"), "");
}

// "a.b.Thing" creates the tables a and a.b on the way, "existing.Other" keeps the fields already
// in existing, and registering Gadget a second time adds "extra" to the same class table.
TEST_F(Binder, DottedNamesAndRepeatedRegistration)
{
    ASSERT_EQ(runLua(L, "existing = { keep = true }"), "");
    binder_createClass(L, "a.b.Thing", nullptr, nullptr, nullptr, nullptr);
    binder_createClass(L, "existing.Other", nullptr, gadgetCreate, gadgetDestroy, nullptr);
    const luaL_Reg more[] = {{"extra", gadgetSum}, {nullptr, nullptr}};
    binder_createClass(L, "Gadget", nullptr, gadgetCreate, gadgetDestroy, more);
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(runLua(L, R"(
        assert(type(a) == 'table' and type(a.b) == 'table' and a.b.Thing ~= nil)
        assert(rawget(a.b.Thing, 'new') == nil)  -- no constructor, no new
        assert(existing.keep and existing.Other.new ~= nil)
        local g = Gadget.new()
        assert(g:sum() == 4 and g:extra() == 4)  -- same table, functions added
    )"), "");
    // The registry keeps the class under its full dotted name.
    lua_getfield(L, LUA_REGISTRYINDEX, "a.b.Thing");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pop(L, 1);
}

// A direct call names the function ('get'), a call through pcall shows '?', and a method call on
// the wrong object reports "bad self". Any foreign or non-userdata value in __userdata is reported
// as the instance's own type, "table". reset gives its own message for a non-userdata.
TEST_F(Binder, MisuseRaisesTheTypeErrors)
{
    struct Case { const char* code; const char* message; };
    const Case cases[] = {
        {"return Counter.get(5)", "bad argument #1 to 'get' (Counter expected, got number)"},
        {"local ok, e = pcall(Counter.get, 5); error(e, 0)", "bad argument #1 to '?' (Counter expected, got number)"},
        {"local g = Gadget.new(); g.get = Counter.get; return g:get()",
         "calling 'get' on bad self (Counter expected, got table)"},
        {"return Labelled.label(Counter.new())", "(Labelled expected, got table)"},
        {"local c = Counter.new(); c.__userdata = nil; return c:get()", "index '__userdata' cannot be found"},
        {"return Counter.get(setmetatable({}, Counter))", "index '__userdata' cannot be found"},
        // A script moving another class's userdata into an instance.
        {"local c = Counter.new(); c.__userdata = Gadget.new().__userdata; return c:get()",
         "(Counter expected, got table)"},
        {"local c = Counter.new(); c.__userdata = 12345; return c:get()", "(Counter expected, got table)"},
        {"local c = Counter.new(); c.__userdata = newproxy(true); return c:get()",
         "(Counter expected, got table)"},
        {"local c = Counter.new(); c.__userdata = io.stdout; return c:get()", "(Counter expected, got table)"},
        {"local g = Gadget.new(); g.__userdata = 'x'; return g:reset()", "is not a native instance"},
    };
    // Each error only has to contain its message. The stack must be back to empty after every
    // case.
    for (const Case& c : cases) {
        std::string error = runLua(L, c.code);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << "\n -> " << error;
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

// Even with type checking off, the userdata's own class is still checked, while any plain table
// holding a Counter userdata passes as a Counter.
TEST_F(Binder, UserdataIsCheckedEvenWithTypeCheckingDisabled)
{
    binder_disableTypeChecking();
    std::string error = runLua(L, "local c = Counter.new(); c.__userdata = Gadget.new().__userdata; return c:get()");
    EXPECT_NE(error.find("Counter expected"), std::string::npos) << error;
    // Any table carrying the right userdata is accepted then.
    EXPECT_EQ(runLua(L, "local g = Gadget.new(); local t = {__userdata = Counter.new(9).__userdata};"
                        "assert(Counter.get(t) == 9)"), "");
    // Turned back on because the switch takes no state, so it would otherwise still be off for
    // later tests.
    binder_enableTypeChecking();
}

// A Lua subclass of Labelled runs its init with the constructor's arguments and passes as a
// Counter. A Core.class with no base sits on Object and has no userdata, so Counter.get refuses
// it.
TEST_F(Binder, LuaSubclassesPassAsTheNativeClass)
{
    ASSERT_EQ(runLua(L, R"(
        local Special = Core.class(Labelled)
        function Special:init(label) self.initialised = label end
        local s = Special.new('sub')
        assert(s.initialised == 'sub')
        assert(s:label() == 'sub' and s:get() == 0)
        assert(Counter.get(s) == 0)
        local Plain = Core.class()
        local p = Plain.new()
        assert(getmetatable(p) == Plain and getmetatable(Plain) == Object)
        assert(not pcall(Counter.get, p))
    )"), "");
}

TEST_F(Binder, SetInstanceRepointsTheUserdata)
{
    ASSERT_EQ(runLua(L, "g = Gadget.new()"), "");
    lua_getglobal(L, "g");
    // The pointer is kept so the test can free the Gadget itself once reset has cleared it from
    // the userdata.
    auto* gadget = static_cast<Gadget*>(binder_getInstance(L, "Gadget", -1));
    ASSERT_NE(gadget, nullptr);
    lua_pop(L, 1);

    ASSERT_EQ(runLua(L, "g:reset()"), "");
    lua_getglobal(L, "g");
    EXPECT_EQ(binder_getInstance(L, "Gadget", -1), nullptr);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pop(L, 1);
    delete gadget; // the userdata no longer owns it
}

// Two collections free the dropped counter once. The finalizer guard was up during the destructor
// and is down again afterwards.
TEST_F(Binder, DestructorRunsUnderTheFinalizerGuard)
{
    ASSERT_EQ(runLua(L, "do local c = Counter.new(1) end collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_TRUE(s_destroyedInFinalizer);
    EXPECT_FALSE(luastate_inFinalizer(L));
}

TEST_F(Binder, ReportErrorReachesTheApplication)
{
    // With no application attached, the report returns 0 and has no effect. Once one is attached,
    // the message reaches setError.
    EXPECT_EQ(binder_reportError(L, "no application yet"), 0); // ignored, no crash
    Application app;
    luautil_setApplication(L, &app);
    EXPECT_EQ(luautil_getApplication(L), &app);
    EXPECT_EQ(binder_reportError(L, "plugin failed"), 0);
    EXPECT_TRUE(app.isErrorSet());
    EXPECT_EQ(app.getError(), "plugin failed");
}

// The class lookup is remembered per state; these cases make it see other
// states, coroutines, reused name buffers and more names than it keeps.
TEST_F(Binder, ClassLookupStaysRightAcrossStatesAndNames)
{
    lua_register(L, "namedGet", namedGet);
    std::strcpy(s_className, "Counter");
    // Checks pass or fail depending on the buffer's text at the time of the call, not on its
    // address.
    ASSERT_EQ(runLua(L, "c = Counter.new(4); g = Gadget.new(); assert(namedGet(c))"), "");
    // Same pointer, other text: the remembered class must not answer.
    std::strcpy(s_className, "Gadget");
    EXPECT_NE(runLua(L, "namedGet(c)").find("(Gadget expected, got table)"), std::string::npos);
    EXPECT_EQ(runLua(L, "assert(namedGet(g))"), "");

    // From a coroutine, with the same checks.
    EXPECT_EQ(runLua(L, R"(
        local co = coroutine.wrap(function()
            assert(c:get() == 4)
            assert(not pcall(Counter.get, g))
            coroutine.yield()
            assert(Labelled.new('x'):get() == 0)
        end)
        co() co()
    )"), "");

    // Many class names: every one still resolves to its own class.
    lua_newtable(L);
    // Forty classes, Many0 to Many39, each under Counter with no constructor. Each one's instance
    // is pushed directly with value i and stored at list[i + 1].
    for (int i = 0; i < 40; ++i) {
        const std::string name = "Many" + std::to_string(i);
        binder_createClass(L, name.c_str(), "Counter", nullptr, counterDestroy, nullptr);
        auto* counter = new Counter;
        counter->value = i;
        binder_pushInstance(L, name.c_str(), counter);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setglobal(L, "list");
    for (int round = 0; round < 2; ++round) {
        // Each instance must pass under its own name and fail under its neighbour's. For i = 39
        // that means list[40] passes and list[1] fails. The second round checks again once every
        // name has been looked up.
        for (int i = 0; i < 40; ++i) {
            std::strcpy(s_className, ("Many" + std::to_string(i)).c_str());
            const std::string code = "assert(namedGet(list[" + std::to_string(i + 1) + "]))"
                                     " assert(not pcall(namedGet, list[" + std::to_string((i + 1) % 40 + 1) + "]))"
                                     " assert(list[" + std::to_string(i + 1) + "]:get() == " + std::to_string(i) + ")";
            EXPECT_EQ(runLua(L, code), "") << s_className;
        }
    }

    // Another state alive at once, then a state opened after one closed
    // (possibly at the same address): each sees its own classes.
    for (int i = 0; i < 3; ++i) {
        // The other state registers only Counter. Between its calls, L's instances must still
        // resolve against L's own classes.
        lua_State* other = lua_newstate(luaPoolAlloc, nullptr);
        luastate_openlibs(other);
        luaL_newmetatable(other, "Object");
        lua_setglobal(other, "Object");
        const luaL_Reg functions[] = {{"get", counterGet}, {nullptr, nullptr}};
        binder_createClass(other, "Counter", nullptr, counterCreate, counterDestroy, functions);
        EXPECT_EQ(runLua(other, "local c = Counter.new(7); assert(c:get() == 7)"), "");
        EXPECT_EQ(runLua(L, "assert(c:get() == 4); assert(not pcall(Counter.get, g))"), "");
        EXPECT_EQ(runLua(other, "assert(Counter.new(8):get() == 8)"), "");
        lua_close(other);
    }
    EXPECT_EQ(runLua(L, "assert(c:get() == 4)"), "");
    EXPECT_EQ(lua_gettop(L), 0);
}

// A class finds its bases' native methods in its own table. What a script
// changes in a base later (an override, a new method, one taken away, the
// chain itself) shows below it at once, and again once the copies are made
// afresh between frames.
TEST_F(Binder, InheritedMethodsFollowWhatScriptsChange)
{
    // Deep sits two levels below Counter. Bare has no constructor, finalizer or methods of its
    // own, so it only receives copies.
    binder_createClass(L, "Deep", "Labelled", deepCreate, counterDestroy, nullptr);
    binder_createClass(L, "Bare", "Counter", nullptr, nullptr, nullptr);
    ASSERT_EQ(runLua(L, R"(
        c, l, d = Counter.new(1), Labelled.new('x'), Deep.new()
        nativeGet, nativeAdd = Counter.get, Counter.add
        keptGet = Deep.get
        Sub = Core.class(Deep)
        s = Sub.new()
        assert(rawget(Labelled, 'get') and rawget(Deep, 'add') and rawget(Deep, 'label'))
        -- Only methods: no constructor, finalizer or "__index" comes down.
        assert(rawget(Bare, 'get') and rawget(Bare, 'new') == nil and rawget(Bare, '__gc') == nil)
        assert(rawget(Bare, '__index') == Bare)
        assert(d:get() == 0 and s:label() == 'deep')
    )"), "");
    struct Step { const char* change; const char* check; };
    // keptGet holds the copy Deep had before the override, so it still answers 0. Each check runs
    // both before and after binder_refreshClasses remakes the copies.
    const Step steps[] = {
        {"function Counter:get() return nativeGet(self) + 100 end",
         "assert(c:get() == 101 and l:get() == 100 and d:get() == 100 and Deep.get(d) == 100 and s:get() == 100)"
         " assert(keptGet(d) == 0)"},
        {"function Labelled:get() return -1 end", "assert(c:get() == 101 and l:get() == -1 and d:get() == -1)"},
        {"Labelled.get = nil; Counter.get = nativeGet", "assert(c:get() == 1 and l:get() == 0 and d:get() == 0)"},
        {"function Counter:twice() return 2 * self:get() end", "assert(c:twice() == 2 and d:twice() == 0)"},
        {"Counter.add = nil",
         "local ok, e = pcall(function() d:add(1) end)"
         " assert(not ok and e:find(\"attempt to call method 'add' (a nil value)\", 1, true), e)"},
        {"Counter.add = nativeAdd",
         "d:add(3); assert(d:get() == 3); d:add(-3)"
         " local _, a = pcall(function() c:add('x') end)"
         " local _, b = pcall(function() d:add('x') end)"
         " assert(a == b and a:find(\"bad argument #1 to 'add'\", 1, true), b)"},
        {"Other = {get = function() return 'other' end}; Other.__index = Other; setmetatable(Labelled, Other)",
         "assert(l:get() == 'other' and d:get() == 'other' and c:get() == 1)"},
        {"setmetatable(Labelled, Counter)", "assert(d:get() == 0 and s:get() == 0)"},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(runLua(L, step.change), "") << step.change;
        EXPECT_EQ(runLua(L, step.check), "") << step.change << " (copies not yet made again)";
        binder_refreshClasses(L);
        EXPECT_EQ(runLua(L, step.check), "") << step.change << " (copies made again)";
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

// A script that writes a class table frame after frame costs a round of
// copies each time: the engine gives them up, and lookups walk the chain.
// Writes with quiet frames between them (a level loaded now and then) never
// add up to that.
TEST_F(Binder, CopiesAreGivenUpForClassesThatKeepChanging)
{
    // Eighty frames with a write on every other one make 40 writes, yet Labelled keeps its copied
    // get.
    ASSERT_EQ(runLua(L, "l = Labelled.new('x'); assert(rawget(Labelled, 'get'))"), "");
    for (int frame = 0; frame < 80; ++frame) {
        if (frame % 2 == 0) {
            ASSERT_EQ(runLua(L, "Counter.level = (Counter.level or 0) + 1"), "");
        }
        binder_refreshClasses(L);
    }
    ASSERT_EQ(runLua(L, "assert(rawget(Labelled, 'get'))"), "");
    // A write in each of 40 frames in a row makes the engine drop the copies. l:get then walks the
    // chain and returns the 40 adds, and an override on Counter shows through at once.
    for (int frame = 0; frame < 40; ++frame) {
        ASSERT_EQ(runLua(L, "Counter.frames = (Counter.frames or 0) + 1; l:add(1)"), "");
        binder_refreshClasses(L);
    }
    EXPECT_EQ(runLua(L, "assert(rawget(Labelled, 'get') == nil and l:get() == 40)"
                        " function Counter:get() return 'changed' end assert(l:get() == 'changed')"),
              "");
}
