#pragma once

#include <lua.hpp>

#include "eventvisitor.h"

class CppLuaBridge;
struct SpineEventData;
struct ginput_Touch;

// Builds the Lua table of one native event for one bridge and calls the
// bridge's delivery closure with it. Frequent events reuse one table per
// event class (written once per event, so every listener of one event sees
// the same table); the rare ones get a table per event that lives until the
// next frame.
class PushEventVisitor : public EventVisitor
{
public:
    PushEventVisitor(lua_State* L, CppLuaBridge* bridge) : L(L), bridge_(bridge) {}

    void visit(Event* v) override;
    void visit(EnterFrameEvent* v) override;
    void visit(MouseEvent* v) override;
    void visit(TouchEvent* v) override;
    void visit(TimerEvent* v) override;
    void visitUnused() override {}
    void visit(StageOrientationEvent* v) override;
    void visit(ErrorEvent* v) override;
    void visit(ProgressEvent* v) override;
    void visit(KeyboardEvent* v) override;
    void visit(CompleteEvent* v) override;
    void visit(SpineSpriteEvent* v) override;
    void visit(SpineTextureEvent* v) override;
    void visit(SpineUserEvent* v) override;
    void visit(LuaEvent*) override {}

private:
    // Pushes the delivery closure; false (nothing pushed) when the bridge
    // has none.
    bool pushClosure();
    // Pushes the reused table of the class; true when it must be filled for
    // this event (type already written), false when it already holds it.
    bool pushClassTable(int table, Event* event);
    // Pushes the per-event table; true when it is new (type written).
    bool pushEventTable(Event* event);
    // Leaves the touch table of the record on the stack.
    void getOrCreateTouch(const ginput_Touch& touch, float sx, float sy, float tx, float ty);
    // "params" and "opts" of a skeletal clip's event, nil when empty.
    void setSpineWords(const SpineEventData& data);
    // Calls the closure below the table with it.
    void deliver();

    lua_State* L;
    CppLuaBridge* bridge_;
};
