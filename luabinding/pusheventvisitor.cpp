/*
 * Converts a C++ Event into the Lua table that a script's listener receives and calls the listener
 * with it. Each visit pushes the bridge's function from the registry and does nothing when there
 * is none; otherwise it pushes the event's table and calls the function with that one argument.
 * Tables are reused: a class table or a per-serial frame table is filled only the first time an
 * event serial is seen, so an event dispatched to many listeners is converted once. Touch tables
 * persist by touch id across events.
 */
#include "pusheventvisitor.h"

#include <cmath>

#include "cppluabridge.h"
#include "event.h"
#include "eventbinder.h"
#include "ginput.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luautil.h"
#include "orientationnames.h"

namespace {

void setNumber(lua_State* L, const char* name, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
}

void setInteger(lua_State* L, const char* name, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name);
}

// Hardware point to logical, in single precision as the scene computes it.
void logicalPoint(int x, int y, float sx, float sy, float tx, float ty, float* rx, float* ry)
{
    *rx = (static_cast<float>(x) - tx) / sx;
    *ry = (static_cast<float>(y) - ty) / sy;
}

lua_Integer floorInt(float v)
{
    // A zero scale gives no finite point; 0 then, rather than an undefined
    // conversion.
    return std::isfinite(v) ? static_cast<lua_Integer>(std::floor(v)) : 0;
}

// Empties the array field of the table on top, creating it when missing,
// and leaves it on the stack.
void pushEmptiedArray(lua_State* L, const char* name)
{
    // The same table object is kept and refilled, so a script that held the previous array sees
    // the new contents.
    lua_getfield(L, -1, name);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        // -3 is the owner table, under the new table and its copy; the copy stays on top as the
        // result.
        lua_setfield(L, -3, name);
        return;
    }
    // The length is read once, and entries are cleared from the last index down, so the array
    // stays a sequence at every step.
    for (int i = static_cast<int>(lua_objlen(L, -1)); i >= 1; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
}

} // namespace

bool PushEventVisitor::pushClosure()
{
    // The bridge's Lua function is kept in a registry table keyed by this bridge's pointer.
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kBridgeTable);
    luautil_rawGetByPointer(L, -1, bridge_);
    lua_remove(L, -2);
    if (lua_isfunction(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

bool PushEventVisitor::pushClassTable(int table, Event* event)
{
    EventBinder::pushClassEventTable(L, table);
    lua_getfield(L, -1, "__uniqueid");
    // The same serial means another listener of this dispatch already got this table, so false
    // tells the caller to skip writing its fields again.
    const bool same = lua_isnumber(L, -1) && lua_tointeger(L, -1) == event->serial();
    lua_pop(L, 1);
    if (same)
        return false;
    lua_pushinteger(L, event->serial());
    lua_setfield(L, -2, "__uniqueid");
    // One table per class is shared by every event of that class, so each new serial points it at
    // the current C++ event.
    binder_setInstance(L, -1, event);
    lua_pushstring(L, event->type());
    lua_setfield(L, -2, "type");
    return true;
}

bool PushEventVisitor::pushEventTable(Event* event)
{
    LuaStackGuard guard(L, "pushEventTable", 1);
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kFrameEventTable);
    // Events without a class table get a fresh Event.new table per serial, cached in the frame
    // table so later listeners of the same event get the same table.
    lua_rawgeti(L, -1, event->serial());
    if (lua_istable(L, -1)) {
        lua_remove(L, -2);
        return false;
    }
    lua_pop(L, 1);

    lua_getglobal(L, "Event");
    lua_getfield(L, -1, "new");
    lua_remove(L, -2);
    lua_pushlightuserdata(L, event);
    lua_call(L, 1, 1);
    lua_pushvalue(L, -1);
    // -3 is the frame table, under the new table and its copy.
    lua_rawseti(L, -3, event->serial());
    lua_remove(L, -2);
    lua_pushstring(L, event->type());
    lua_setfield(L, -2, "type");
    return true;
}

void PushEventVisitor::getOrCreateTouch(const ginput_Touch& touch, float sx, float sy, float tx, float ty)
{
    LuaStackGuard guard(L, "createTouch", 1);
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kTouchTable);
    // One table per touch id persists in the registry, so scripts get the same touch object across
    // begin, move and end.
    lua_rawgeti(L, -1, touch.id);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, touch.id);
    }
    lua_remove(L, -2);

    float rx, ry;
    logicalPoint(touch.x, touch.y, sx, sy, tx, ty, &rx, &ry);
    // Scripts see ids from 1: platform id 0 becomes 1.
    setInteger(L, "id", touch.id + 1);
    // With x = 110, translate 10 and scale 2, rx is 50; rx keeps any fraction, while x is floored.
    setInteger(L, "x", floorInt(rx));
    setInteger(L, "y", floorInt(ry));
    setNumber(L, "rx", rx);
    setNumber(L, "ry", ry);
}

void PushEventVisitor::deliver()
{
    // Pops the function and the one table above it; an error raised by the listener is not caught
    // here.
    lua_call(L, 1, 0);
}

void PushEventVisitor::visit(Event* v)
{
    LuaStackGuard guard(L, "visit(Event* v)");
    if (!pushClosure())
        return;
    pushEventTable(v);
    deliver();
}

void PushEventVisitor::visit(EnterFrameEvent* v)
{
    LuaStackGuard guard(L, "visit(EnterFrameEvent* v)");
    if (!pushClosure())
        return;
    if (pushClassTable(LuaApplication::EnterFrameEventTable, v)) {
        setInteger(L, "frameCount", v->frameCount);
        setNumber(L, "time", v->time);
        setNumber(L, "deltaTime", v->deltaTime);
    }
    deliver();
}

void PushEventVisitor::visit(MouseEvent* v)
{
    LuaStackGuard guard(L, "visit(MouseEvent* v)");
    if (!pushClosure())
        return;
    if (pushClassTable(LuaApplication::MouseEventTable, v)) {
        float rx, ry;
        logicalPoint(v->x, v->y, v->scaleX, v->scaleY, v->translateX, v->translateY, &rx, &ry);
        setInteger(L, "x", floorInt(rx));
        setInteger(L, "y", floorInt(ry));
        setNumber(L, "rx", rx);
        setNumber(L, "ry", ry);
    }
    deliver();
}

void PushEventVisitor::visit(TouchEvent* v)
{
    LuaStackGuard guard(L, "visit(TouchEvent* v)");
    if (!pushClosure())
        return;
    // A touch event without a platform record leaves the earlier touch fields of the shared table
    // as they were.
    if (pushClassTable(LuaApplication::TouchEventTable, v) && v->event) {
        const ginput_TouchEvent* te = v->event;
        getOrCreateTouch(te->touch, v->scaleX, v->scaleY, v->translateX, v->translateY);
        lua_setfield(L, -2, "touch");

        // touches holds only the touch this event is about, the same table as the touch field;
        // allTouches lists every current touch, reusing tables by id.
        pushEmptiedArray(L, "touches");
        // -2 is the event table, under the emptied array.
        lua_getfield(L, -2, "touch");
        lua_rawseti(L, -2, 1);
        lua_pop(L, 1);

        pushEmptiedArray(L, "allTouches");
        for (unsigned int i = 0; i < te->allTouchesCount; ++i) {
            getOrCreateTouch(te->allTouches[i], v->scaleX, v->scaleY, v->translateX, v->translateY);
            lua_rawseti(L, -2, static_cast<int>(i) + 1);
        }
        lua_pop(L, 1);
    }
    deliver();
}

void PushEventVisitor::visit(TimerEvent* v)
{
    LuaStackGuard guard(L, "visit(TimerEvent* v)");
    if (!pushClosure())
        return;
    // Timer and complete events carry only the type and the instance, so whether the table was
    // filled does not matter.
    pushClassTable(LuaApplication::TimerEventTable, v);
    deliver();
}

void PushEventVisitor::visit(StageOrientationEvent* v)
{
    LuaStackGuard guard(L, "visit(StageOrientationEvent* v)");
    if (!pushClosure())
        return;
    if (pushEventTable(v)) {
        // A value with no word leaves the fresh table without an orientation field.
        if (const char* name = orientationnames_name(v->orientation)) {
            lua_pushstring(L, name);
            lua_setfield(L, -2, "orientation");
        }
    }
    deliver();
}

void PushEventVisitor::visit(ErrorEvent* v)
{
    LuaStackGuard guard(L, "visit(ErrorEvent* v)");
    if (!pushClosure())
        return;
    pushEventTable(v);
    deliver();
}

void PushEventVisitor::visit(ProgressEvent* v)
{
    LuaStackGuard guard(L, "visit(ProgressEvent* v)");
    if (!pushClosure())
        return;
    if (pushEventTable(v)) {
        setInteger(L, "bytesLoaded", v->bytesLoaded);
        setInteger(L, "bytesTotal", v->bytesTotal);
    }
    deliver();
}

void PushEventVisitor::visit(KeyboardEvent* v)
{
    LuaStackGuard guard(L, "visit(KeyboardEvent* v)");
    if (!pushClosure())
        return;
    if (pushClassTable(LuaApplication::KeyboardEventTable, v)) {
        setInteger(L, "keyCode", static_cast<int>(v->keyCode));
        setInteger(L, "realCode", v->realCode);
    }
    deliver();
}

void PushEventVisitor::visit(CompleteEvent* v)
{
    LuaStackGuard guard(L, "visit(CompleteEvent* v)");
    if (!pushClosure())
        return;
    pushClassTable(LuaApplication::CompleteEventTable, v);
    deliver();
}

namespace {

void setWords(lua_State* L, const char* name, const std::vector<std::string>& words)
{
    // An empty list sets the field to nil, which removes a previous event's list from the reused
    // class table.
    if (words.empty()) {
        lua_pushnil(L);
    } else {
        lua_createtable(L, static_cast<int>(words.size()), 0);
        for (size_t i = 0; i < words.size(); ++i) {
            lua_pushlstring(L, words[i].data(), words[i].size());
            lua_rawseti(L, -2, static_cast<int>(i) + 1);
        }
    }
    lua_setfield(L, -2, name);
}

} // namespace

void PushEventVisitor::setSpineWords(const SpineEventData& data)
{
    setWords(L, "params", data.params);
    setWords(L, "opts", data.opts);
}

void PushEventVisitor::visit(SpineSpriteEvent* v)
{
    LuaStackGuard guard(L, "visit(SpineSpriteEvent* v)");
    if (!pushClosure())
        return;
    if (pushClassTable(LuaApplication::SpineSpriteEventTable, v)) {
        // Pushed with its length, so a name containing NUL bytes reaches the script whole.
        lua_pushlstring(L, v->slotName.data(), v->slotName.size());
        lua_setfield(L, -2, "slotName");
        setSpineWords(v->data);
    }
    deliver();
}

void PushEventVisitor::visit(SpineTextureEvent* v)
{
    LuaStackGuard guard(L, "visit(SpineTextureEvent* v)");
    if (!pushClosure())
        return;
    if (pushClassTable(LuaApplication::SpineTextureEventTable, v))
        setSpineWords(v->data);
    deliver();
}

void PushEventVisitor::visit(SpineUserEvent* v)
{
    LuaStackGuard guard(L, "visit(SpineUserEvent* v)");
    if (!pushClosure())
        return;
    if (pushClassTable(LuaApplication::SpineUserEventTable, v))
        setSpineWords(v->data);
    deliver();
}
