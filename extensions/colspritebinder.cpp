/*
 * Exposes ColSprite objects to Lua as the class "ColSprite", derived from "Sprite". create makes
 * the object and records its Lua instance in a value store keyed by the object. C++ can then push
 * that same table from a bare pointer, as pushResultArray does for each contact's other sprite.
 * destroy drops that entry before the usual unref finalizer runs. Setters that touch collision
 * state go through the sprite's ColWorld when it has one, so the world's group lists follow the
 * change, and fall back to the sprite itself otherwise. Collision results come back as arrays of
 * small tables, optionally sorted by distance.
 */
#include "colspritebinder.h"

#include <algorithm>
#include <strings.h>
#include <vector>

#include "binderutil.h"
#include "colgeom.h"
#include "colsprite.h"
#include "colworld.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "valuestore.h"

namespace {

// A group or bit number; values beyond int's range count as none.
int checkNumber(lua_State* L, int index)
{
    return binderutil_checkInt(L, index, -1);
}

int create(lua_State* L)
{
    LuaStackGuard guard(L, "ColSpriteBinder::create", 1);
    Application* application = binderutil_application(L);
    auto* sprite = new ColSprite(application);
    LuaBinder(L).pushInstance("ColSprite", sprite);
    // The key is the object and the value a copy of the new instance; after setvp the instance is
    // left as the single result the guard expects.
    luautil_pushObjectKey(L, sprite);
    lua_pushvalue(L, -2);
    setvp(L);
    return 1;
}

int destroy(lua_State* L)
{
    // Only a userdata block holding exactly one non-null pointer is taken as a live object;
    // anything else skips straight to the finalizer.
    void** slot = static_cast<void**>(lua_touserdata(L, 1));
    if (slot && lua_objlen(L, 1) == sizeof(void*) && *slot) {
        luautil_pushObjectKey(L, static_cast<GReferenced*>(*slot));
        // Setting nil under the object's key forgets the instance, so getvp will not hand back a
        // table for an object being collected.
        lua_pushnil(L);
        setvp(L);
    }
    return binderutil_unrefFinalizer(L);
}

int setDebuggingDraw(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::setDebuggingDraw");
    binderutil_check<ColSprite>(L, 1)->setDebugDraw(lua_toboolean(L, 2));
    return 0;
}

int getWorld(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::getWorld", 1);
    binderutil_check<ColSprite>(L, 1);
    // removeFromWorld clears this field, so a sprite taken out that way reads as nil here.
    lua_getfield(L, 1, "__world");
    return 1;
}

int removeFromWorld(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::removeFromWorld");
    ColSprite* sprite = binderutil_check<ColSprite>(L, 1);
    if (ColWorld* world = sprite->world()) {
        // The field is cleared before the world drops its reference in removeSprite; a sprite in
        // no world is left alone.
        lua_pushnil(L);
        lua_setfield(L, 1, "__world");
        world->removeSprite(sprite);
    }
    return 0;
}

int setCollision(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::setCollision");
    ColSprite* sprite = binderutil_check<ColSprite>(L, 1);
    const bool on = lua_toboolean(L, 2);
    // Through the world the flag and the group lists change together; the world ignores the call
    // if the value is already set.
    if (ColWorld* world = sprite->world())
        world->setSpriteCollision(sprite, on);
    else
        sprite->setCollisionEnabled(on);
    return 0;
}

int setCollisionGroup(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::setCollisionGroup");
    ColSprite* sprite = binderutil_check<ColSprite>(L, 1);
    const int group = checkNumber(L, 2);
    // ColWorld::setSpriteGroup does nothing while collision is off, so in a world a disabled
    // sprite keeps its old group.
    if (ColWorld* world = sprite->world())
        world->setSpriteGroup(sprite, group);
    else
        sprite->setCollisionGroup(group);
    return 0;
}

int setCollisionGroupMask(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::setCollisionGroupMask");
    ColSprite* sprite = binderutil_check<ColSprite>(L, 1);
    const int group = checkNumber(L, 2);
    const bool on = lua_toboolean(L, 3);
    if (ColWorld* world = sprite->world())
        world->setSpriteGroupMask(sprite, group, on);
    else
        sprite->setCollisionGroupMaskBit(group, on);
    return 0;
}

int setAllCollisionGroupMask(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::setAllCollisionGroupMask");
    ColSprite* sprite = binderutil_check<ColSprite>(L, 1);
    const bool on = lua_toboolean(L, 2);
    // Without a world the mask becomes all 32 bits or none.
    if (ColWorld* world = sprite->world())
        world->setSpriteAllGroupMask(sprite, on);
    else
        sprite->setCollisionGroupMask(on ? 0xFFFFFFFFu : 0);
    return 0;
}

int setStaticBounds(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::setStaticBounds");
    binderutil_check<ColSprite>(L, 1)->setStaticBounds(lua_toboolean(L, 2));
    return 0;
}

int isCollisionEnabled(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::isCollisionEnabled", 1);
    lua_pushboolean(L, binderutil_check<ColSprite>(L, 1)->collisionEnabled());
    return 1;
}

int getCollisionGroup(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::getCollisionGroup", 1);
    lua_pushinteger(L, binderutil_check<ColSprite>(L, 1)->collisionGroup());
    return 1;
}

int getCollisionGroupMask(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::getCollisionGroupMask", 1);
    lua_pushnumber(L, binderutil_check<ColSprite>(L, 1)->collisionGroupMask());
    return 1;
}

// Pushes the array of the entries that name both sprites, in the given
// order: {other's table, x, y [, normalX, normalY]}.
template <class Entries>
void pushResultArray(lua_State* L, const Entries& entries, int count)
{
    // Sized for every result, but entries missing either sprite are skipped and k counts only the
    // kept ones, so the array stays dense from 1: with three results where the second lacks its
    // other sprite, the kept two land at 1 and 2.
    lua_createtable(L, count, 0);
    int k = 0;
    for (int i = 0; i < count; ++i) {
        const ColResult& r = entries(i);
        if (!r.other || !r.self)
            continue;
        // Slots 4 and 5 exist only when the result carries a normal, so an entry has length 5 with
        // a normal and 3 without.
        lua_createtable(L, r.hasNormal ? 5 : 3, 0);
        // Pushes the other sprite's own Lua instance from the value store that create filled.
        getvp(L, r.other);
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, r.x);
        lua_rawseti(L, -2, 2);
        lua_pushnumber(L, r.y);
        lua_rawseti(L, -2, 3);
        if (r.hasNormal) {
            lua_pushnumber(L, r.normalX);
            lua_rawseti(L, -2, 4);
            lua_pushnumber(L, r.normalY);
            lua_rawseti(L, -2, 5);
        }
        lua_rawseti(L, -2, ++k);
    }
}

int getCollisionResultArray(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::getCollisionResultArray", 1);
    const ColSprite* sprite = binderutil_check<ColSprite>(L, 1);
    const int count = sprite->collisionResultCount();
    // No results gives nil, not an empty table; results that are all skipped give an empty table
    // instead.
    if (count == 0) {
        lua_pushnil(L);
        return 1;
    }
    pushResultArray(L, [&](int i) -> const ColResult& { return sprite->getCollisionResult(i); }, count);
    return 1;
}

int getCollisionResultArrayDistSorted(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::getCollisionResultArrayDistSorted", 1);
    const ColSprite* sprite = binderutil_check<ColSprite>(L, 1);
    // Any non-string second argument means ascending; the match is case-insensitive, so "DESC" and
    // "desc" both sort farthest first, while "asc" or any other text sorts nearest first.
    const char* order = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    const bool descending = order && strcasecmp(order, "desc") == 0;
    const int count = sprite->collisionResultCount();
    if (count == 0) {
        lua_pushnil(L);
        return 1;
    }

    // Main thread only, and nothing below re-enters: one scratch list.
    static std::vector<ColResultSortItem> items;
    // Cleared on each call; being static, it keeps its capacity between calls.
    items.clear();
    // Distances run from the sprite's own position to each contact point, squared, which keeps the
    // same order as true distance without a square root.
    const float x = sprite->transform().x(), y = sprite->transform().y();
    for (int i = 0; i < count; ++i) {
        const ColResult& r = sprite->getCollisionResult(i);
        // Each item keeps the address of a result held by the sprite, so the sort moves only
        // pointer and distance pairs.
        items.push_back({&r, colgeom_distanceSquared(x, y, r.x, r.y)});
    }
    // std::sort is not stable, so contacts at equal distance may come out in any order.
    std::sort(items.begin(), items.end(),
              descending ? ColResultSortItem::sortDistDesc : ColResultSortItem::sortDistAsc);
    pushResultArray(L, [&](int i) -> const ColResult& { return *items[i].entry; }, count);
    return 1;
}

int clearCollisionResult(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::clearCollisionResult");
    binderutil_check<ColSprite>(L, 1)->clearCollisionResults();
    return 0;
}

int setRectBound(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::setRectBound");
    ColSprite* sprite = binderutil_check<ColSprite>(L, 1);
    const float cx = binderutil_checkFloat(L, 2);
    const float cy = binderutil_checkFloat(L, 3);
    const float w = binderutil_checkFloat(L, 4);
    const float h = binderutil_checkFloat(L, 5);
    sprite->setRectBound(cx, cy, w, h);
    return 0;
}

int setSweepLineBound(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::setSweepLineBound");
    ColSprite* sprite = binderutil_check<ColSprite>(L, 1);
    // Only a real number is used; nil, a missing argument or even a numeric string gives an
    // extension of 0.
    const float extension = lua_type(L, 2) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, 2)) : 0;
    sprite->setSweepLineBound(extension);
    return 0;
}

int setCustomProperty(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::setCustomProperty");
    ColSprite* sprite = binderutil_check<ColSprite>(L, 1);
    const int bit = checkNumber(L, 2);
    sprite->setCustomProperty(bit, lua_toboolean(L, 3));
    return 0;
}

int checkCustomProperty(lua_State* L)
{
    LuaStackGuard guard(L, "ColSprite::getCustomProperty", 1);
    ColSprite* sprite = binderutil_check<ColSprite>(L, 1);
    const int bit = checkNumber(L, 2);
    // The number is turned into a one-bit mask, e.g. 3 gives 8; numbers outside 0 to 31 give an
    // empty mask.
    lua_pushboolean(L, sprite->hasCustomProperty(colutil_bit(bit)));
    return 1;
}

} // namespace

ColSpriteBinder::ColSpriteBinder(lua_State* L)
{
    // The list ends with a null pair, which marks its end for the class registration.
    static const luaL_Reg functions[] = {
        {"setDebuggingDraw", setDebuggingDraw},
        {"getWorld", getWorld},
        {"removeFromWorld", removeFromWorld},
        {"setCollision", setCollision},
        {"setCollisionGroup", setCollisionGroup},
        {"setCollisionGroupMask", setCollisionGroupMask},
        {"setAllCollisionGroupMask", setAllCollisionGroupMask},
        {"setStaticBounds", setStaticBounds},
        {"isCollisionEnabled", isCollisionEnabled},
        {"getCollisionGroup", getCollisionGroup},
        {"getCollisionGroupMask", getCollisionGroupMask},
        {"getCollisionResultArray", getCollisionResultArray},
        {"getCollisionResultArrayDistSorted", getCollisionResultArrayDistSorted},
        {"clearCollisionResult", clearCollisionResult},
        {"setRectBound", setRectBound},
        {"setSweepLineBound", setSweepLineBound},
        {"setCustomProperty", setCustomProperty},
        {"checkCustomProperty", checkCustomProperty},
        {nullptr, nullptr},
    };
    // Registers the class with "Sprite" as its base and create and destroy as constructor and
    // finalizer, then sets up the value store that setvp and getvp use.
    LuaBinder(L).createClass("ColSprite", "Sprite", create, destroy, functions);
    valuestore_create(L);
}

void colspritebinder_bind(lua_State* L)
{
    // Constructing the binder does all the registration; the object holds no state and is dropped
    // at once.
    ColSpriteBinder binder(L);
}
