#include "cppluabridge.h"

#include <exception>
#include <vector>

#include "luaapplication.h"
#include "luaevent.h"
#include "luastackguard.h"
#include "luastatelink.h"
#include "luautil.h"
#include "pusheventvisitor.h"

namespace {

// Events being delivered right now, innermost last. Grows to the deepest
// nesting once; steady delivery allocates nothing.
std::vector<const Event*>& delivering()
{
    static std::vector<const Event*> events;
    return events;
}

class Delivering
{
public:
    explicit Delivering(const Event* event) { delivering().push_back(event); }
    ~Delivering() { delivering().pop_back(); }
};

// A listener may remove its own registration, which destroys the bridge:
// it lives on until its delivery returns.
class Hold
{
public:
    explicit Hold(GReferenced* object) : object_(object) { object_->ref(); }
    ~Hold() { object_->unref(); }

private:
    GReferenced* object_;
};

// The number of the event's class (the slot its apply selects).
class EventTypeVisitor : public EventVisitor
{
public:
    int type = -1;

    void visit(Event*) override { type = 0; }
    void visit(EnterFrameEvent*) override { type = 1; }
    void visit(MouseEvent*) override { type = 2; }
    void visit(TouchEvent*) override { type = 3; }
    void visit(TimerEvent*) override { type = 4; }
    void visitUnused() override { type = 5; }
    void visit(StageOrientationEvent*) override { type = 6; }
    void visit(ErrorEvent*) override { type = 7; }
    void visit(ProgressEvent*) override { type = 8; }
    void visit(KeyboardEvent*) override { type = 9; }
    void visit(CompleteEvent*) override { type = 10; }
    void visit(SpineSpriteEvent*) override { type = 11; }
    void visit(SpineTextureEvent*) override { type = 12; }
    void visit(SpineUserEvent*) override { type = 13; }
    void visit(LuaEvent*) override { type = 14; }
};

} // namespace

CppLuaBridge::CppLuaBridge(lua_State* L) : link_(LuaStateLink::of(L))
{
    if (link_)
        link_->ref();
}

CppLuaBridge::~CppLuaBridge()
{
    // While a Lua error unwinds, the state is not to be used; the stale
    // entry is harmless (its values are weak) and is overwritten when the
    // address comes back.
    lua_State* L = luaState();
    if (L && std::uncaught_exceptions() == 0) {
        luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kBridgeTable);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            luautil_rawSetByPointer(L, -2, this);
        }
        lua_pop(L, 1);
    }
    if (link_)
        link_->unref();
}

lua_State* CppLuaBridge::luaState() const
{
    return link_ ? link_->state() : nullptr;
}

bool CppLuaBridge::isDelivering(const Event* event)
{
    for (const Event* e : delivering())
        if (e == event)
            return true;
    return false;
}

void CppLuaBridge::luaEvent(Event* event)
{
    lua_State* L = luaState();
    if (!L)
        return;
    lua_State* co = luautil_runningCoroutine(L);
    if (!co) {
        deliver(L, event);
        return;
    }
    // A binder called inside a coroutine: an error (a yield too) raised on
    // the main state would unwind frames that belong to the coroutine. The
    // delivery runs protected and its error is raised again on the
    // coroutine, where the script can catch it.
    const int top = lua_gettop(L);
    lua_pushlightuserdata(L, this);
    lua_pushlightuserdata(L, event);
    lua_pushcclosure(L, deliverProtected, 2);
    // A script event's table, which dispatchEvent left on top.
    if (top > 0)
        lua_pushvalue(L, top);
    else
        lua_pushnil(L);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        lua_xmove(L, co, 1);
        lua_settop(L, top);
        lua_error(co);
    }
}

int CppLuaBridge::deliverProtected(lua_State* L)
{
    auto* self = static_cast<CppLuaBridge*>(lua_touserdata(L, lua_upvalueindex(1)));
    self->deliver(L, static_cast<Event*>(lua_touserdata(L, lua_upvalueindex(2))));
    return 0;
}

void CppLuaBridge::deliver(lua_State* L, Event* event)
{
    LuaStackGuard guard(L, "CppLuaBridge::luaEvent");
    Hold hold(this);
    Delivering current(event);

    EventTypeVisitor type;
    event->apply(&type);

    if (type.type == 14) {
        // dispatchEvent left the script's event table on top.
        const int table = lua_gettop(L);
        luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kBridgeTable);
        luautil_rawGetByPointer(L, -1, this);
        lua_remove(L, -2);
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        lua_pushvalue(L, table);
        lua_call(L, 1, 0);
        return;
    }

    PushEventVisitor push(L, this);
    event->apply(&push);
}
