#include "cppluabridge.h"

#include <exception>
#include <vector>

#include "luaapplication.h"
#include "luaevent.h"
#include "luastackguard.h"
#include "luastatelink.h"
#include "luautil.h"
#include "outofmemory.h"
#include "pusheventvisitor.h"
#include "refptr.h"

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

// The event's class (the slot its apply selects).
enum class EventKind
{
    Unknown,
    Plain,
    EnterFrame,
    Mouse,
    Touch,
    Timer,
    Unused,
    StageOrientation,
    Error,
    Progress,
    Keyboard,
    Complete,
    SpineSprite,
    SpineTexture,
    SpineUser,
    Lua,
};

class EventTypeVisitor : public EventVisitor
{
public:
    EventKind kind = EventKind::Unknown;

    void visit(Event*) override { kind = EventKind::Plain; }
    void visit(EnterFrameEvent*) override { kind = EventKind::EnterFrame; }
    void visit(MouseEvent*) override { kind = EventKind::Mouse; }
    void visit(TouchEvent*) override { kind = EventKind::Touch; }
    void visit(TimerEvent*) override { kind = EventKind::Timer; }
    void visitUnused() override { kind = EventKind::Unused; }
    void visit(StageOrientationEvent*) override { kind = EventKind::StageOrientation; }
    void visit(ErrorEvent*) override { kind = EventKind::Error; }
    void visit(ProgressEvent*) override { kind = EventKind::Progress; }
    void visit(KeyboardEvent*) override { kind = EventKind::Keyboard; }
    void visit(CompleteEvent*) override { kind = EventKind::Complete; }
    void visit(SpineSpriteEvent*) override { kind = EventKind::SpineSprite; }
    void visit(SpineTextureEvent*) override { kind = EventKind::SpineTexture; }
    void visit(SpineUserEvent*) override { kind = EventKind::SpineUser; }
    void visit(LuaEvent*) override { kind = EventKind::Lua; }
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
    if (outofmemory_pcallText(L, 1, 0, 0) != 0) {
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
    // A listener may remove its own registration, which destroys the
    // bridge: it lives on until its delivery returns.
    const RefPtr<CppLuaBridge> hold = RefPtr<CppLuaBridge>::take(this);
    Delivering current(event);

    EventTypeVisitor type;
    event->apply(&type);

    if (type.kind == EventKind::Lua) {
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
