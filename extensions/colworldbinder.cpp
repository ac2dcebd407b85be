/*
 * Exposes ColWorld to Lua as the class registered at the end of the file. create makes a world,
 * and addSprite and removeSprite keep the script tables of a world and its sprites pointing at
 * each other. updateWorld runs the native update and then each listed sprite's script callbacks,
 * holding the world and those sprites in an UpdateScope until the callbacks end. The query
 * functions read groups, coordinates, a range table and optional masks from the stack through
 * shared readers. They then call the matching world query and push a Lua array, a sprite table or
 * nil.
 */
#include "colworldbinder.h"

#include <string>
#include <vector>

#include "application.h"
#include "binderutil.h"
#include "colsprite.h"
#include "colspritebinder.h"
#include "colutil.h"
#include "colworld.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luautil.h"
#include "spritebinder.h"
#include "valuestore.h"

namespace {

// Degrees-to-radians factor: range tables give rotations and sector openings in degrees, while
// ColRange keeps radians, so 90 becomes about 1.5708.
const double kDegrees = 0.017453292519943;

int create(lua_State* L)
{
    // The guard expects one more value on the stack on return, the new world's table.
    LuaStackGuard guard(L, "ColWorldBinder::create", 1);
    Application* application = binderutil_application(L);
    LuaBinder(L).pushInstance("ColWorld", new ColWorld(application));
    return 1;
}

int addSprite(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::addSprite");
    ColWorld* world = binderutil_check<ColWorld>(L, 1);
    ColSprite* sprite = binderutil_check<ColSprite>(L, 2);
    // A sprite already linked to this world is only passed to the world again; its table links and
    // callback flags stay as they are.
    if (sprite->world() == world) {
        world->addSprite(sprite);
        return 0;
    }

    // Stores the world's table in the sprite's table under __world.
    lua_pushvalue(L, 1);
    lua_setfield(L, 2, "__world");
    {
        LuaStackGuard children(L, "createChildrenTable", 1);
        // Created on first need, also in place of a non-table a script put
        // there.
        lua_getfield(L, 1, "__children");
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, 1, "__children");
        }
    }
    // Keys the sprite's table by its native pointer inside __children; the pop then drops the
    // children table that the block left on the stack.
    lua_pushvalue(L, 2);
    luautil_rawSetByPointer(L, -2, sprite);
    lua_pop(L, 1);
    world->addSprite(sprite);

    // Each callback method found on the sprite's table sets its bit, ORed into the sprite's
    // existing flags; onShown sets a pending bit rather than a has-method bit.
    uint32_t flags = sprite->callbackFlags();
    if (colutil_hasMethod(L, 2, "onShown"))
        flags |= ColSprite::kOnShownPending;
    if (colutil_hasMethod(L, 2, "onUpdateOnScreen"))
        flags |= ColSprite::kHasOnUpdateOnScreen;
    if (colutil_hasMethod(L, 2, "onUpdateOffScreen"))
        flags |= ColSprite::kHasOnUpdateOffScreen;
    sprite->setCallbackFlags(flags);
    return 0;
}

int removeSprite(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::removeSprite");
    ColWorld* world = binderutil_check<ColWorld>(L, 1);
    ColSprite* sprite = binderutil_check<ColSprite>(L, 2);
    // Undoes addSprite's links before the native removal; without a __children table only the
    // __world field is cleared.
    lua_pushnil(L);
    lua_setfield(L, 2, "__world");
    lua_getfield(L, 1, "__children");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        luautil_rawSetByPointer(L, -2, sprite);
    }
    lua_pop(L, 1);
    world->removeSprite(sprite);
    return 0;
}

// What an update's callbacks stand on. The world is marked busy, so that a
// callback cannot update it again and refill the lists being walked; the
// world and every listed sprite are held by an unref pool, so that a
// callback removing or dropping one frees nothing still to be visited. A Lua
// error out of a callback unwinds through here too.
class UpdateScope
{
public:
    // Opens the unref pool first, then marks the world busy and holds it, so the world's own extra
    // reference is given back only when the pool closes.
    explicit UpdateScope(ColWorld* world)
        : world_(world), application_(world->application()), pool_(application_->pushUnrefPool())
    {
        world_->setUpdating(true);
        hold(world_);
    }

    ~UpdateScope()
    {
        // Before the pool closes: that may release the world.
        world_->setUpdating(false);
        application_->popUnrefPools(pool_);
    }

    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

    // Takes one extra reference, given back when the destructor pops this scope's pool.
    void hold(GReferenced* object)
    {
        object->ref();
        application_->deferUnref(object);
    }

    void hold(const std::vector<ColSprite*>& sprites)
    {
        for (ColSprite* s : sprites)
            hold(s);
    }

private:
    ColWorld* world_;
    Application* application_;
    UnrefPools::Pool* pool_;
};

int updateWorld(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::updateWorld");
    ColWorld* world = binderutil_check<ColWorld>(L, 1);
    auto* rel = binderutil_check<Sprite>(L, 2);
    const float dt = static_cast<float>(binderutil_checkNumber(L, 3));
    // Checked before any scope is built, so the error leaves the running update's busy mark and
    // pool untouched.
    if (world->updating())
        return luautil_error(L, "ColWorld:updateWorld() cannot run inside a callback of the same world's update");

    UpdateScope scope(world);
    // The native pass fills the three lists read below; holding their members before any script
    // runs keeps each one alive to the end of the scope, even if a callback removes it from the
    // world.
    world->updateWorld(rel);
    std::vector<ColSprite*>& shown = world->newlyShownList();
    const std::vector<ColSprite*>& on = world->onScreenList();
    const std::vector<ColSprite*>& off = world->offScreenList();
    scope.hold(shown);
    scope.hold(on);
    scope.hold(off);

    // A sprite whose table is gone (removed by an earlier callback and
    // collected) has no method to call.
    for (size_t i = 0, n = shown.size(); i < n; ++i) {
        getvp(L, shown[i]);
        if (!lua_isnil(L, -1))
            colutil_callMethod(L, -1, "onShown", true);
        lua_pop(L, 1);
    }
    // Emptied only after every onShown call, so callbacks walk a stable list; the busy mark stops
    // another update from refilling it meanwhile.
    shown.clear();
    // dt, the third argument, goes to each on-screen and off-screen callback as a number.
    for (size_t i = 0, n = on.size(); i < n; ++i) {
        getvp(L, on[i]);
        if (!lua_isnil(L, -1))
            colutil_callMethodNumber(L, -1, "onUpdateOnScreen", dt, true);
        lua_pop(L, 1);
    }
    for (size_t i = 0, n = off.size(); i < n; ++i) {
        getvp(L, off[i]);
        colutil_callMethodNumber(L, -1, "onUpdateOffScreen", dt, true);
        lua_pop(L, 1);
    }
    return 0;
}

int setAllCollisionGroupToGroup(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::setAllCollisionGroupToGroup");
    // lua_toboolean reads nil or a missing argument as false.
    binderutil_check<ColWorld>(L, 1)->setAllCollisionGroupToGroup(lua_toboolean(L, 2));
    return 0;
}

// lua_tointeger's value, with numbers beyond int's range as no group.
int toGroup(lua_State* L, int index)
{
    // For a value it cannot convert, lua_tointeger yields 0, so such an argument names group 0; 32
    // or -1 both become -1.
    const lua_Integer g = lua_tointeger(L, index);
    return g >= 0 && g < ColWorld::kGroups ? static_cast<int>(g) : -1;
}

int enableCollisionGroupToGroup(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::enableCollisionGroupToGroup");
    binderutil_check<ColWorld>(L, 1)->enableCollisionGroupToGroup(toGroup(L, 2), toGroup(L, 3), lua_toboolean(L, 4));
    return 0;
}

// The group argument (2), read into one list that every query reuses (main
// thread only; the queries run no script). An empty list raises the method's
// message.
const std::vector<int>& checkGroups(lua_State* L, const char* method)
{
    static std::vector<int> groups;
    colutil_getIndexList(L, 2, &groups);
    if (groups.empty())
        colutil_error(L, "%s group index array or index number needed.", method);
    return groups;
}

ColRange checkRange(lua_State* L, int index)
{
    binderutil_checkType(L, index, LUA_TTABLE);
    ColRange range;
    // Without a type field the range is a radius; a rectangle takes its width and height from the
    // fields x and y and its rotation from rotation, and a sector takes its opening from angle,
    // all angles in degrees.
    const std::string type = colutil_getStringField(L, index, "type", "radius");
    if (type == "radius") {
        range.type = ColRange::kRadius;
        range.radius = static_cast<float>(colutil_getNumberField(L, index, "radius", 0));
    } else if (type == "rectangle") {
        range.type = ColRange::kRectangle;
        range.angle = static_cast<float>(colutil_getNumberField(L, index, "rotation", 0) * kDegrees);
        range.width = static_cast<float>(colutil_getNumberField(L, index, "x", 0));
        range.height = static_cast<float>(colutil_getNumberField(L, index, "y", 0));
    } else if (type == "sector") {
        range.type = ColRange::kSector;
        range.angle = static_cast<float>(colutil_getNumberField(L, index, "angle", 0) * kDegrees);
        range.radius = static_cast<float>(colutil_getNumberField(L, index, "radius", 0));
        range.dir = colutil_getPointField(L, index, "dir", Point2d());
    } else {
        colutil_error(L, "unknown range type [%s]", type.c_str());
    }
    return range;
}

float checkFloat(lua_State* L, int index)
{
    return static_cast<float>(binderutil_checkNumber(L, index));
}

void pushSprites(lua_State* L, const std::vector<ColSprite*>& sprites)
{
    // Presizes the array part and stores members at 1..n in the world's order, copying the world's
    // result list before another query can reuse it.
    lua_createtable(L, static_cast<int>(sprites.size()), 0);
    for (size_t i = 0; i < sprites.size(); ++i) {
        getvp(L, sprites[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

// The arguments of the range queries: groups, x, y, range [, include [,
// exclude]].
struct RangeQuery
{
    const std::vector<int>* groups;
    float x, y;
    ColRange range;
    uint32_t include, exclude;
};

RangeQuery checkRangeQuery(lua_State* L, const char* method)
{
    RangeQuery q;
    // Points at checkGroups' shared list, valid for this call until the next checkGroups.
    q.groups = &checkGroups(L, method);
    q.x = checkFloat(L, 3);
    q.y = checkFloat(L, 4);
    q.range = checkRange(L, 5);
    // The masks follow the range at arguments 6 and 7; by the world's rule a mask of 0 filters
    // nothing.
    q.include = colutil_getBitMask(L, 6);
    q.exclude = colutil_getBitMask(L, 7);
    return q;
}

int getInRange(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::getInRange", 1);
    ColWorld* world = binderutil_check<ColWorld>(L, 1);
    const RangeQuery q = checkRangeQuery(L, "getInRange");
    pushSprites(L, world->getInRange(*q.groups, q.x, q.y, q.range, q.include, q.exclude));
    return 1;
}

int getInRect(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::getInRect", 1);
    ColWorld* world = binderutil_check<ColWorld>(L, 1);
    const std::vector<int>& groups = checkGroups(L, "getInRect");
    const float minX = checkFloat(L, 3);
    const float minY = checkFloat(L, 4);
    const float maxX = checkFloat(L, 5);
    const float maxY = checkFloat(L, 6);
    const uint32_t include = colutil_getBitMask(L, 7);
    const uint32_t exclude = colutil_getBitMask(L, 8);
    pushSprites(L, world->getInRect(groups, minX, minY, maxX, maxY, include, exclude));
    return 1;
}

int getInScreen(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::getInScreen", 1);
    ColWorld* world = binderutil_check<ColWorld>(L, 1);
    const std::vector<int>& groups = checkGroups(L, "getInScreen");
    const uint32_t include = colutil_getBitMask(L, 3);
    const uint32_t exclude = colutil_getBitMask(L, 4);
    // Uses the view as set rather than the classification rectangle grown by 200, though the group
    // lists hold what the last update classified as on screen.
    const float* v = world->view();
    pushSprites(L, world->getInRect(groups, v[0], v[1], v[2], v[3], include, exclude));
    return 1;
}

int getNearestInRange(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::getNearestInRange", 1);
    ColWorld* world = binderutil_check<ColWorld>(L, 1);
    const RangeQuery q = checkRangeQuery(L, "getNearestInRange");
    getvpOrNil(L, world->getNearestInRange(*q.groups, q.x, q.y, q.range, q.include, q.exclude));
    return 1;
}

int getNearestInScreen(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::getNearestInScreen", 1);
    ColWorld* world = binderutil_check<ColWorld>(L, 1);
    const std::vector<int>& groups = checkGroups(L, "getNearestInScreen");
    const float x = checkFloat(L, 3);
    const float y = checkFloat(L, 4);
    const uint32_t include = colutil_getBitMask(L, 5);
    const uint32_t exclude = colutil_getBitMask(L, 6);
    // getNearest takes no range, so the on-screen membership of the group lists is the only limit
    // on distance.
    getvpOrNil(L, world->getNearest(groups, x, y, include, exclude));
    return 1;
}

int raycast(lua_State* L)
{
    ColWorld* world = binderutil_check<ColWorld>(L, 1);
    const std::vector<int>& groups = checkGroups(L, "raycast");
    const float x1 = checkFloat(L, 3);
    const float y1 = checkFloat(L, 4);
    const float x2 = checkFloat(L, 5);
    const float y2 = checkFloat(L, 6);
    const uint32_t include = colutil_getBitMask(L, 7);
    const uint32_t exclude = colutil_getBitMask(L, 8);
    const ColRaycastHit hit = world->raycast(groups, x1, y1, x2, y2, include, exclude);
    // A miss returns false alone; a hit returns six values: true, the sprite's table or nil, the
    // hit point and the surface normal.
    if (!hit.hit) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, 1);
    getvpOrNil(L, hit.sprite);
    lua_pushnumber(L, hit.hitX);
    lua_pushnumber(L, hit.hitY);
    lua_pushnumber(L, hit.normalX);
    lua_pushnumber(L, hit.normalY);
    return 6;
}

int checkInRange(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::checkInRange", 1);
    binderutil_check<ColWorld>(L, 1);
    const float cx = checkFloat(L, 2);
    const float cy = checkFloat(L, 3);
    const float width = checkFloat(L, 4);
    const float height = checkFloat(L, 5);
    const float x = checkFloat(L, 6);
    const float y = checkFloat(L, 7);
    const ColRange range = checkRange(L, 8);
    // cx and cy give the box's centre: cx 100 with width 40 gives minX 80 and maxX 120. The world
    // argument is only type-checked, as testRange is static.
    const float minX = cx - width / 2, minY = cy - height / 2;
    lua_pushboolean(L, ColWorld::testRange(minX, minY, minX + width, minY + height, x, y, range));
    return 1;
}

int setView(lua_State* L)
{
    LuaStackGuard guard(L, "ColWorldBinder::setView");
    ColWorld* world = binderutil_check<ColWorld>(L, 1);
    const float minX = checkFloat(L, 2);
    const float minY = checkFloat(L, 3);
    const float maxX = checkFloat(L, 4);
    const float maxY = checkFloat(L, 5);
    world->setView(minX, minY, maxX, maxY);
    return 0;
}

// Kept for scripts that call it; it measures nothing and returns nothing.
int getAllCheckTime(lua_State*)
{
    return 0;
}

} // namespace

ColWorldBinder::ColWorldBinder(lua_State* L)
{
    // The method names as scripts call them on a ColWorld.
    static const luaL_Reg functions[] = {
        {"addSprite", addSprite},
        {"removeSprite", removeSprite},
        {"updateWorld", updateWorld},
        {"setAllCollisionGroupToGroup", setAllCollisionGroupToGroup},
        {"enableCollisionGroupToGroup", enableCollisionGroupToGroup},
        {"getInRange", getInRange},
        {"getInRect", getInRect},
        {"getInScreen", getInScreen},
        {"getNearestInRange", getNearestInRange},
        {"getNearestInScreen", getNearestInScreen},
        {"raycast", raycast},
        {"checkInRange", checkInRange},
        {"setView", setView},
        {"getAllCheckTime", getAllCheckTime},
        {nullptr, nullptr},
    };
    // Registers create as the constructor and binderutil_unrefFinalizer as the finalizer, with
    // EventDispatcher as the base class.
    LuaBinder(L).createClass("ColWorld", "EventDispatcher", create, binderutil_unrefFinalizer, functions);
}

void colworldbinder_bind(lua_State* L)
{
    // Constructing the binder performs the whole registration; the object keeps no state.
    ColWorldBinder binder(L);
}
