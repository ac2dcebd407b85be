/*
 * Binds the native Sprite to Lua as class "Sprite", derived from "EventDispatcher", and mirrors
 * the display tree in the sprites' Lua tables. A sprite table may hold "__parent", the parent's
 * table, and "__children", which maps each child's native pointer to the child's table, so a
 * child's Lua object stays reachable from its parent's. Tree methods run their checks first, then
 * update the mirror, then make the native change, so a failed check raises before anything has
 * changed. The other methods read or write the native transform and appearance, and the
 * constructor also publishes the global BlendFactor table.
 */
#include "spritebinder.h"

#include <cmath>

#include "binderutil.h"
#include "colortransform.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luautil.h"
#include "matrix.h"
#include "matrixbinder.h"
#include "sprite.h"

namespace {

// The tree mirror's fields are engine bookkeeping: raw access, so that
// class-level metamethods of script subclasses never see them.
void rawGetField(lua_State* L, int index, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, index);
}

// t[name] = top value (popped), raw; t is at an absolute index.
void rawSetField(lua_State* L, int index, const char* name)
{
    lua_pushstring(L, name);
    // This moves the key below the value, giving the key-then-value order that lua_rawset expects.
    // A relative index would be off by one after the key push, which is why the table's index must
    // be absolute.
    lua_insert(L, -2);
    lua_rawset(L, index);
}

// Pushes the "__children" table of the sprite table at index, or nil.
void pushChildren(lua_State* L, int index)
{
    rawGetField(L, index, "__children");
    // Any non-table value stored under "__children" is reported as nil, so callers only ever see a
    // table or nil.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// this."__children", created on first need (also in place of a non-table).
void createChildrenTable(lua_State* L, int index)
{
    rawGetField(L, index, "__children");
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    // One copy of the new table is stored in the sprite and the other stays on the stack as the
    // result.
    lua_pushvalue(L, -1);
    rawSetField(L, index, "__children");
}

// Removes the child's entry from the "__children" of the parent table on top
// (popped); a parent without such a table has nothing to remove.
void forgetChild(lua_State* L, Sprite* child)
{
    const int parent = lua_gettop(L);
    pushChildren(L, parent);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        // The nil pushed above is stored under the child's pointer, which removes its entry from
        // the parent's children.
        luautil_rawSetByPointer(L, -2, child);
    }
    // Resetting to below the parent pops the parent, the children table or nil left by
    // pushChildren, in both branches.
    lua_settop(L, parent - 1);
}

// Pushes the parent table that the child's "__parent" names; a missing one
// raises Lua's error for indexing nil, as the bookkeeping would.
void pushLuaParent(lua_State* L, int child)
{
    rawGetField(L, child, "__parent");
    // This only raises for nil. A non-nil value that is not a table is left for the caller to
    // reject.
    if (lua_isnil(L, -1))
        binderutil_raiseIndexNil(L);
}

// Mirror update of addChild/addChildAt, before the native insertion: the
// child at index `child` moves under the sprite at index 1.
void adoptChild(lua_State* L, Sprite* child, int childIndex)
{
    // The native parent decides, not the mirror. A child that has a native parent must also have a
    // parent table in the mirror, or the call raises before anything changes.
    if (child->parent()) {
        pushLuaParent(L, childIndex);
        if (!lua_istable(L, -1)) // a script put something else there
            binderutil_raiseIndexNil(L);
        // forgetChild pops the old parent table, so the stack is back at its level on entry.
        forgetChild(L, child);
    }
    lua_pushvalue(L, 1);
    // The child's "__parent" is pointed at the sprite at index 1, which replaces any earlier
    // parent.
    rawSetField(L, childIndex, "__parent");
    createChildrenTable(L, 1);
    lua_pushvalue(L, childIndex);
    // children[child pointer] = child table; the children table is then popped.
    luautil_rawSetByPointer(L, -2, child);
    lua_pop(L, 1);
}

int create(lua_State* L)
{
    LuaStackGuard guard(L, "Sprite", 1);
    LuaBinder(L).pushInstance("Sprite", new Sprite(binderutil_application(L)));
    return 1;
}

int addChild(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::addChild");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    Sprite* child = binderutil_check<Sprite>(L, 2);

    // binderutil_run reports a failed validation as a Lua error. A rejected child therefore
    // reaches neither the mirror nor the native tree.
    binderutil_run(L, [&](GStatus* status) { sprite->validateChild(child, status); });
    // A child already under this sprite already has its mirror entries. Only the native addChild
    // runs for it.
    if (child->parent() != sprite)
        adoptChild(L, child, 2);
    sprite->addChild(child);
    return 0;
}

int addChildAt(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::addChildAt");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    Sprite* child = binderutil_check<Sprite>(L, 2);
    const int index = binderutil_checkIndex(L, 3);

    binderutil_run(L, [&](GStatus* status) { sprite->validateChildAt(child, index, status); });
    if (child->parent() != sprite)
        adoptChild(L, child, 2);
    sprite->addChildAt(child, index);
    return 0;
}

int removeChild(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::removeChild");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    Sprite* child = binderutil_check<Sprite>(L, 2);

    int index = 0;
    // The index also serves as the membership check: a sprite that is not a child raises here,
    // before its "__parent" is cleared.
    binderutil_run(L, [&](GStatus* status) { index = sprite->getChildIndex(child, status); });
    lua_pushnil(L);
    rawSetField(L, 2, "__parent");
    // The parent table goes on top for forgetChild, which takes its own copy off the stack.
    lua_pushvalue(L, 1);
    forgetChild(L, child);
    // The index found above is reused, so the native tree is not searched a second time.
    sprite->removeChildByIndex(index);
    return 0;
}

int removeChildAt(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::removeChildAt");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    // The position is truncated toward zero, so 2.7 becomes 2 and -0.5 becomes 0, which is then
    // rejected.
    const double position = std::trunc(binderutil_checkNumber(L, 2));

    // Compared as a number, so that no value wraps into range.
    if (!(position >= 1 && position <= sprite->childCount()))
        binderutil_raise(L, GStatus(2006));
    // Lua positions start at 1 and native ones at 0. Position 1 becomes index 0.
    const int index = static_cast<int>(position) - 1;
    Sprite* child = sprite->getChildAt(index);

    // The child's table comes from the mirror; a child added natively has
    // none, and clearing its "__parent" then fails like indexing nil.
    pushChildren(L, 1);
    if (lua_isnil(L, -1))
        binderutil_raiseIndexNil(L);
    luautil_rawGetByPointer(L, -1, child);
    if (!lua_istable(L, -1))
        binderutil_raiseIndexNil(L);
    lua_pushnil(L);
    // The stack now holds the children table, the child table and nil, so the child table is one
    // below the top.
    rawSetField(L, lua_gettop(L) - 1, "__parent");
    lua_pop(L, 1);
    lua_pushnil(L);
    // After the child table is popped, the nil pushed here clears the child's entry in the
    // children table, which is then popped too.
    luautil_rawSetByPointer(L, -2, child);
    lua_pop(L, 1);

    // The native removal comes last, once the mirror has already dropped the child.
    sprite->removeChildAt(index);
    return 0;
}

int getNumChildren(lua_State* L)
{
    LuaStackGuard guard(L, "numChildren", 1);
    lua_pushinteger(L, binderutil_check<Sprite>(L, 1)->childCount());
    return 1;
}

int getChildAt(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::getChildAt", 1);
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const int index = binderutil_checkIndex(L, 2);

    Sprite* child = nullptr;
    binderutil_run(L, [&](GStatus* status) { child = sprite->getChildAt(index, status); });
    // With no children table, the nil pushed by pushChildren is the one value returned.
    pushChildren(L, 1);
    if (lua_isnil(L, -1))
        return 1;
    // A child that has no mirror entry comes back as nil. Removing the children table below it
    // leaves the child's table as the single result.
    luautil_rawGetByPointer(L, -1, child);
    lua_remove(L, -2);
    return 1;
}

int getParent(lua_State* L)
{
    LuaStackGuard guard(L, "getParent", 1);
    binderutil_check<Sprite>(L, 1);
    // Only the mirror is read. A sprite that has no "__parent" entry returns nil, whatever its
    // native parent is.
    rawGetField(L, 1, "__parent");
    return 1;
}

int contains(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::contains", 1);
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    Sprite* other = binderutil_check<Sprite>(L, 2);
    lua_pushboolean(L, sprite->contains(other));
    return 1;
}

int getChildIndex(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::getChildIndex", 1);
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    Sprite* child = binderutil_check<Sprite>(L, 2);
    int index = 0;
    binderutil_run(L, [&](GStatus* status) { index = sprite->getChildIndex(child, status); });
    // The native 0-based index is shifted to Lua's 1-based numbering, so the first child reports
    // 1.
    lua_pushinteger(L, index + 1);
    return 1;
}

int removeFromParent(lua_State* L)
{
    LuaStackGuard guard(L, "removeFromParent");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    Sprite* parent = sprite->parent();
    // A sprite without a native parent returns at once, leaving any "__parent" field untouched.
    if (!parent)
        return 0;
    pushLuaParent(L, 1);
    if (!lua_istable(L, -1))
        binderutil_raiseIndexNil(L);
    // The sprite's entry leaves the parent's "__children" before its own "__parent" is cleared and
    // the native removal runs.
    forgetChild(L, sprite);
    lua_pushnil(L);
    rawSetField(L, 1, "__parent");
    parent->removeChild(sprite);
    return 0;
}

// ---- transform

int getX(lua_State* L)
{
    LuaStackGuard guard(L, "getX", 1);
    lua_pushnumber(L, binderutil_check<Sprite>(L, 1)->transform().x());
    return 1;
}

int getY(lua_State* L)
{
    LuaStackGuard guard(L, "getY", 1);
    lua_pushnumber(L, binderutil_check<Sprite>(L, 1)->transform().y());
    return 1;
}

int getRotation(lua_State* L)
{
    LuaStackGuard guard(L, "getRotation", 1);
    lua_pushnumber(L, binderutil_check<Sprite>(L, 1)->transform().rotation());
    return 1;
}

int getScaleX(lua_State* L)
{
    LuaStackGuard guard(L, "getScaleX", 1);
    lua_pushnumber(L, binderutil_check<Sprite>(L, 1)->transform().scaleX());
    return 1;
}

int getScaleY(lua_State* L)
{
    LuaStackGuard guard(L, "getScaleY", 1);
    lua_pushnumber(L, binderutil_check<Sprite>(L, 1)->transform().scaleY());
    return 1;
}

int setX(lua_State* L)
{
    LuaStackGuard guard(L, "setX");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    sprite->transform().setX(binderutil_checkFloat(L, 2));
    return 0;
}

int setY(lua_State* L)
{
    LuaStackGuard guard(L, "setY");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    sprite->transform().setY(binderutil_checkFloat(L, 2));
    return 0;
}

int setRotation(lua_State* L)
{
    LuaStackGuard guard(L, "setRotation");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    sprite->setRotation(binderutil_checkFloat(L, 2));
    return 0;
}

int setScaleX(lua_State* L)
{
    LuaStackGuard guard(L, "setScaleX");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    sprite->transform().setScaleX(binderutil_checkFloat(L, 2));
    return 0;
}

int setScaleY(lua_State* L)
{
    LuaStackGuard guard(L, "setScaleY");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    sprite->transform().setScaleY(binderutil_checkFloat(L, 2));
    return 0;
}

int setPosition(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::setPosition");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const float x = binderutil_checkFloat(L, 2);
    const float y = binderutil_checkFloat(L, 3);
    sprite->transform().setXY(x, y);
    return 0;
}

int getPosition(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::getPosition", 2);
    const Sprite* sprite = binderutil_check<Sprite>(L, 1);
    lua_pushnumber(L, sprite->transform().x());
    lua_pushnumber(L, sprite->transform().y());
    return 2;
}

int setRefXY(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::setRefXY");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const float x = binderutil_checkFloat(L, 2);
    const float y = binderutil_checkFloat(L, 3);
    sprite->transform().setRefXY(x, y);
    return 0;
}

int getRefXY(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::getRefXY", 2);
    const Sprite* sprite = binderutil_check<Sprite>(L, 1);
    lua_pushnumber(L, sprite->transform().refX());
    lua_pushnumber(L, sprite->transform().refY());
    return 2;
}

int setAnchorPoint2(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::setAnchorPoint2");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const float x = binderutil_checkFloat(L, 2);
    const float y = binderutil_checkFloat(L, 3);
    sprite->setAnchorPoint2(x, y);
    return 0;
}

int getAnchorPoint2(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::getAnchorPoint2", 2);
    float x, y;
    binderutil_check<Sprite>(L, 1)->getAnchorPoint2(&x, &y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

int setScale(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::setScale");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const float sx = binderutil_checkFloat(L, 2);
    // When argument 3 is absent the y scale copies the x scale, so setScale(2) scales both axes by
    // 2.
    const float sy = binderutil_optFloat(L, 3, sx);
    sprite->transform().setScaleXY(sx, sy);
    return 0;
}

int getScale(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::getScale", 2);
    const Sprite* sprite = binderutil_check<Sprite>(L, 1);
    lua_pushnumber(L, sprite->transform().scaleX());
    lua_pushnumber(L, sprite->transform().scaleY());
    return 2;
}

int setScaleX2(lua_State* L)
{
    LuaStackGuard guard(L, "setScaleX");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    // The current y scale is passed unchanged, so only the x scale moves through setScale2.
    sprite->setScale2(binderutil_checkFloat(L, 2), sprite->transform().scaleY());
    return 0;
}

int setScaleY2(lua_State* L)
{
    LuaStackGuard guard(L, "setScaleY");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    // The current x scale is kept, and only the y scale comes from argument 2.
    sprite->setScale2(sprite->transform().scaleX(), binderutil_checkFloat(L, 2));
    return 0;
}

int setScale2(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::setScale");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const float sx = binderutil_checkFloat(L, 2);
    // As in setScale, a missing y factor equals the x factor.
    const float sy = binderutil_optFloat(L, 3, sx);
    sprite->setScale2(sx, sy);
    return 0;
}

int localToGlobal(lua_State* L)
{
    LuaStackGuard guard(L, "localToGlobal", 2);
    const Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const float x = binderutil_checkFloat(L, 2);
    const float y = binderutil_checkFloat(L, 3);
    float tx, ty;
    sprite->localToGlobal(x, y, &tx, &ty);
    lua_pushnumber(L, tx);
    lua_pushnumber(L, ty);
    return 2;
}

int globalToLocal(lua_State* L)
{
    LuaStackGuard guard(L, "globalToLocal", 2);
    const Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const float x = binderutil_checkFloat(L, 2);
    const float y = binderutil_checkFloat(L, 3);
    float tx, ty;
    sprite->globalToLocal(x, y, &tx, &ty);
    lua_pushnumber(L, tx);
    lua_pushnumber(L, ty);
    return 2;
}

// ---- appearance

int isVisible(lua_State* L)
{
    LuaStackGuard guard(L, "isVisible", 1);
    lua_pushboolean(L, binderutil_check<Sprite>(L, 1)->visible());
    return 1;
}

int setVisible(lua_State* L)
{
    LuaStackGuard guard(L, "setVisible");
    // lua_toboolean treats an absent argument or nil as false, so setVisible() hides the sprite.
    binderutil_check<Sprite>(L, 1)->setVisible(lua_toboolean(L, 2));
    return 0;
}

int getColorTransform(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::getColorTransform", 4);
    const ColorTransform& ct = binderutil_check<Sprite>(L, 1)->colorTransform();
    lua_pushnumber(L, ct.redMultiplier);
    lua_pushnumber(L, ct.greenMultiplier);
    lua_pushnumber(L, ct.blueMultiplier);
    lua_pushnumber(L, ct.alphaMultiplier);
    return 4;
}

int setColorTransform(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::setColorTransform");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    ColorTransform ct;
    // Each missing multiplier is 1. setColorTransform(0.5) halves red and leaves green, blue and
    // alpha at 1.
    ct.redMultiplier = binderutil_optFloat(L, 2, 1);
    ct.greenMultiplier = binderutil_optFloat(L, 3, 1);
    ct.blueMultiplier = binderutil_optFloat(L, 4, 1);
    ct.alphaMultiplier = binderutil_optFloat(L, 5, 1);
    sprite->setColorTransform(ct);
    return 0;
}

int hitTestPoint(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::hitTestPoint", 1);
    const Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const float x = binderutil_checkFloat(L, 2);
    const float y = binderutil_checkFloat(L, 3);
    lua_pushboolean(L, sprite->hitTestPoint(x, y));
    return 1;
}

int getWidth(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::getWidth", 1);
    lua_pushnumber(L, binderutil_check<Sprite>(L, 1)->getWidth());
    return 1;
}

int getHeight(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::getHeight", 1);
    lua_pushnumber(L, binderutil_check<Sprite>(L, 1)->getHeight());
    return 1;
}

int getMatrix(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::getMatrix", 1);
    const Matrix& m = binderutil_check<Sprite>(L, 1)->localMatrix();
    // The result is made by calling the global Matrix.new, looked up at call time, so the
    // script-side Matrix class builds the value.
    lua_getglobal(L, "Matrix");
    lua_getfield(L, -1, "new");
    // The Matrix table is dropped, which leaves new as the function below its six arguments.
    lua_remove(L, -2);
    lua_pushnumber(L, m.m11());
    lua_pushnumber(L, m.m12());
    lua_pushnumber(L, m.m21());
    lua_pushnumber(L, m.m22());
    lua_pushnumber(L, m.tx());
    lua_pushnumber(L, m.ty());
    // The six components are m11, m12, m21, m22, tx and ty in that order; the call keeps one
    // result, the new matrix.
    lua_call(L, 6, 1);
    return 1;
}

int setMatrix(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::setMatrix");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const auto* matrix = binderutil_check<Matrix>(L, 2);
    sprite->transform().setMatrix(*matrix);
    return 0;
}

int getAlpha(lua_State* L)
{
    LuaStackGuard guard(L, "getAlpha", 1);
    lua_pushnumber(L, binderutil_check<Sprite>(L, 1)->getAlpha());
    return 1;
}

int setAlpha(lua_State* L)
{
    LuaStackGuard guard(L, "setAlpha");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    sprite->setAlpha(binderutil_checkFloat(L, 2));
    return 0;
}

int getBounds(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::getBounds", 4);
    const Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const Sprite* target = binderutil_check<Sprite>(L, 2);
    float minx, miny, maxx, maxy;
    sprite->getBounds(target, &minx, &miny, &maxx, &maxy);
    // The function returns whatever count binderutil_pushBounds reports, and the guard is set for
    // four values.
    return binderutil_pushBounds(L, minx, miny, maxx, maxy);
}

int setBlendFunc(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::setBlendFunc");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const int src = binderutil_checkInt(L, 2, 0);
    const int dst = binderutil_checkInt(L, 3, 0);
    sprite->setBlendFunc(src, dst);
    return 0;
}

int clearBlendFunc(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::clearBlendFunc");
    binderutil_check<Sprite>(L, 1)->clearBlendFunc();
    return 0;
}

int set(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::set");
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const char* param = binderutil_checkString(L, 2);
    const float value = binderutil_checkFloat(L, 3);
    // Errors from the native set on an unknown parameter reach the script through the status that
    // binderutil_run checks.
    binderutil_run(L, [&](GStatus* status) { sprite->set(param, value, status); });
    return 0;
}

int get(lua_State* L)
{
    LuaStackGuard guard(L, "SpriteBinder::get", 1);
    Sprite* sprite = binderutil_check<Sprite>(L, 1);
    const char* param = binderutil_checkString(L, 2);
    float value = 0;
    // value stays 0 only if run raises, so a successful call always pushes the native result.
    binderutil_run(L, [&](GStatus* status) { value = sprite->get(param, status); });
    lua_pushnumber(L, value);
    return 1;
}

} // namespace

SpriteBinder::SpriteBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"addChild", addChild},
        {"addChildAt", addChildAt},
        {"removeChild", removeChild},
        {"removeChildAt", removeChildAt},
        {"getNumChildren", getNumChildren},
        {"getChildAt", getChildAt},
        {"getParent", getParent},
        {"contains", contains},
        {"getChildIndex", getChildIndex},
        {"removeFromParent", removeFromParent},
        {"getX", getX},
        {"getY", getY},
        {"getRotation", getRotation},
        {"getScaleX", getScaleX},
        {"getScaleY", getScaleY},
        {"setX", setX},
        {"setY", setY},
        {"setRotation", setRotation},
        {"setScaleX", setScaleX},
        {"setScaleY", setScaleY},
        {"setPosition", setPosition},
        {"getPosition", getPosition},
        {"setRefXY", setRefXY},
        {"getRefXY", getRefXY},
        {"setAnchorPoint2", setAnchorPoint2},
        {"getAnchorPoint2", getAnchorPoint2},
        {"setScale", setScale},
        {"getScale", getScale},
        {"setScaleX2", setScaleX2},
        {"setScaleY2", setScaleY2},
        {"setScale2", setScale2},
        {"localToGlobal", localToGlobal},
        {"globalToLocal", globalToLocal},
        {"isVisible", isVisible},
        {"setVisible", setVisible},
        {"getColorTransform", getColorTransform},
        {"setColorTransform", setColorTransform},
        {"hitTestPoint", hitTestPoint},
        {"getWidth", getWidth},
        {"getHeight", getHeight},
        {"getMatrix", getMatrix},
        {"setMatrix", setMatrix},
        {"getAlpha", getAlpha},
        {"setAlpha", setAlpha},
        {"getBounds", getBounds},
        {"setBlendFunc", setBlendFunc},
        {"clearBlendFunc", clearBlendFunc},
        {"set", set},
        {"get", get},
        {nullptr, nullptr},
    };
    // Instances are released through binderutil_unrefFinalizer, and methods not found here are
    // looked up in "EventDispatcher".
    LuaBinder(L).createClass("Sprite", "EventDispatcher", create, binderutil_unrefFinalizer, functions);

    static const struct { const char* name; int code; } factors[] = {
        {"ZERO", 1}, {"ONE", 2}, {"SRC_COLOR", 3}, {"ONE_MINUS_SRC_COLOR", 4}, {"DST_COLOR", 5},
        {"ONE_MINUS_DST_COLOR", 6}, {"SRC_ALPHA", 7}, {"ONE_MINUS_SRC_ALPHA", 8}, {"DST_ALPHA", 9},
        {"ONE_MINUS_DST_ALPHA", 10}, {"SRC_ALPHA_SATURATE", 11},
    };
    // A new table holds the names with the codes 1 through 11 in the listed order, and it replaces
    // any earlier global named BlendFactor.
    lua_newtable(L);
    for (const auto& f : factors) {
        lua_pushinteger(L, f.code);
        lua_setfield(L, -2, f.name);
    }
    lua_setglobal(L, "BlendFactor");
}
