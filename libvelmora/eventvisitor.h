#pragma once

class Event;
class EnterFrameEvent;
class MouseEvent;
class TouchEvent;
class TimerEvent;
class StageOrientationEvent;
class ErrorEvent;
class ProgressEvent;
class KeyboardEvent;
class CompleteEvent;
class SpineSpriteEvent;
class SpineTextureEvent;
class SpineUserEvent;
class LuaEvent;

// Double dispatch over the event classes: Event::apply calls the visit
// operation of the event's own class. The order of the operations is the
// numbering of the event classes that the Lua event binding relies on.
class EventVisitor
{
public:
    virtual void visit(Event* v) = 0;                 // 0
    virtual void visit(EnterFrameEvent* v) = 0;       // 1
    virtual void visit(MouseEvent* v) = 0;            // 2
    virtual void visit(TouchEvent* v) = 0;            // 3
    virtual void visit(TimerEvent* v) = 0;            // 4
    virtual void visitUnused() = 0;                   // 5: no event class selects it
    virtual void visit(StageOrientationEvent* v) = 0; // 6
    virtual void visit(ErrorEvent* v) = 0;            // 7
    virtual void visit(ProgressEvent* v) = 0;         // 8
    virtual void visit(KeyboardEvent* v) = 0;         // 9
    virtual void visit(CompleteEvent* v) = 0;         // 10
    virtual void visit(SpineSpriteEvent* v) = 0;      // 11
    virtual void visit(SpineTextureEvent* v) = 0;     // 12
    virtual void visit(SpineUserEvent* v) = 0;        // 13
    virtual void visit(LuaEvent* v) = 0;              // 14

protected:
    ~EventVisitor() = default;
};
