/*
 * Registers the Lua class "TextureRegion" over native BitmapData. create, setRegion and getRegion
 * share Region and checkRegion, so all three use the same argument order: x, y, width, height,
 * then the paddings dx1, dy1, dx2, dy2. The class is registered with no parent class name and is
 * released through binderutil_unrefFinalizer.
 */
#include "bitmapdatabinder.h"

#include "binderutil.h"
#include "bitmapdata.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "texturebase.h"
#include "texturebasebinder.h"

namespace {

// The eight values, in the order the Lua functions take and return them.
struct Region
{
    int x, y, width, height, dx1, dy1, dx2, dy2;
};

// x, y, width, height required, the four paddings optional, from first on.
Region checkRegion(lua_State* L, int first)
{
    Region r;
    r.x = binderutil_checkClampedInt(L, first);
    r.y = binderutil_checkClampedInt(L, first + 1);
    r.width = binderutil_checkClampedInt(L, first + 2);
    r.height = binderutil_checkClampedInt(L, first + 3);
    // Each missing padding is 0. For example, new(tex, 0, 0, 64, 32) gives a 64 by 32 rectangle at
    // the origin with no padding.
    r.dx1 = binderutil_optClampedInt(L, first + 4, 0);
    r.dy1 = binderutil_optClampedInt(L, first + 5, 0);
    r.dx2 = binderutil_optClampedInt(L, first + 6, 0);
    r.dy2 = binderutil_optClampedInt(L, first + 7, 0);
    return r;
}

int create(lua_State* L)
{
    LuaStackGuard guard(L, "BitmapDataBinder::create", 1);
    auto* texture = binderutil_check<TextureBase>(L, 1);
    BitmapData* region;
    // With only the texture given, the one-argument constructor is used. Any further argument
    // makes all four of x, y, width and height required.
    if (lua_gettop(L) < 2) {
        region = new BitmapData(texture);
    } else {
        const Region r = checkRegion(L, 2);
        region = new BitmapData(texture, r.x, r.y, r.width, r.height, r.dx1, r.dy1, r.dx2, r.dy2);
    }
    LuaBinder(L).pushInstance("TextureRegion", region);
    return 1;
}

int setRegion(lua_State* L)
{
    auto* region = binderutil_check<BitmapData>(L, 1);
    // The region starts at 2 because index 1 holds the instance.
    const Region r = checkRegion(L, 2);
    region->setRegion(r.x, r.y, r.width, r.height, r.dx1, r.dy1, r.dx2, r.dy2);
    return 0;
}

int getRegion(lua_State* L)
{
    auto* region = binderutil_check<BitmapData>(L, 1);
    Region r;
    region->getRegion(&r.x, &r.y, &r.width, &r.height, &r.dx1, &r.dy1, &r.dx2, &r.dy2);
    // The pushed order is the order checkRegion reads, so getRegion's eight results can be passed
    // straight back to setRegion.
    for (int value : {r.x, r.y, r.width, r.height, r.dx1, r.dy1, r.dx2, r.dy2})
        lua_pushinteger(L, value);
    return 8;
}

} // namespace

BitmapDataBinder::BitmapDataBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"setRegion", setRegion},
        {"getRegion", getRegion},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("TextureRegion", nullptr, create, binderutil_unrefFinalizer, functions);
}
