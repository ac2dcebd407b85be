/*
 * Checks that functions added to bindplaces run at their places while the host binds its classes.
 * The fixture adds them before the base SetUp creates and initializes the application. Each one
 * appends its name to a global, so the script can print the order.
 */
#include "bindertestutil.h"
#include "bindplaces.h"

namespace {

void markPhysics(lua_State* L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, [](lua_State* L) -> int {
        lua_pushstring(L, "physics module");
        return 1;
    });
    lua_setfield(L, -2, "box2d");
    lua_pop(L, 2);
}

void appendOrder(lua_State* L, const char* what)
{
    lua_getglobal(L, "bindOrder");
    // On the first call the global is still nil, so the list starts empty.
    const char* before = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pushfstring(L, "%s%s;", before, what);
    lua_setglobal(L, "bindOrder");
    lua_pop(L, 1);
}

void first(lua_State* L) { appendOrder(L, "first"); }
void second(lua_State* L) { appendOrder(L, "second"); }
void spine(lua_State* L)
{
    // Runs after RenderTarget, before the game classes.
    lua_getglobal(L, "RenderTarget");
    // Records whether RenderTarget is already bound when this place runs.
    appendOrder(L, lua_isnil(L, -1) ? "spine-early" : "spine");
    lua_pop(L, 1);
}

} // namespace

class BindPlacesTest : public BinderTest
{
protected:
    void SetUp() override
    {
        bindplaces_clear();
        bindplaces_add(BIND_PLACE_PHYSICS, markPhysics);
        bindplaces_add(BIND_PLACE_SPINE, spine);
        bindplaces_add(BIND_PLACE_GAME_CLASSES, first);
        bindplaces_add(BIND_PLACE_GAME_CLASSES, second);
        // Adding `first` a second time to the same place does not run it twice: the expected order
        // is "spine;first;second;".
        bindplaces_add(BIND_PLACE_GAME_CLASSES, first); // kept once
        BinderTest::SetUp();
    }
    void TearDown() override
    {
        BinderTest::TearDown();
        // Cleared after the base teardown so that other tests start with no places.
        bindplaces_clear();
    }
};

TEST_F(BindPlacesTest, PlacesRunInBindOrder)
{
    EXPECT_EQ(output("print(bindOrder)"), "spine;first;second;\n");
    EXPECT_EQ(output("print(require 'box2d')"), "physics module\n");
}

TEST_F(BinderTest, PhysicsPlaceholderWithoutPhysics)
{
    // With no physics place registered, `require` fails with this build's message.
    EXPECT_NE(run("require 'box2d'").find("module 'box2d' is not available in this build"), std::string::npos);
}
