/*
 * Declares the engine's event classes: a base Event holding a copied type name and id, the
 * dispatching target, a stop-propagation flag and a serial, plus one subclass per payload. Each
 * subclass has its own EventType constants, which tie an event name to the class its listeners
 * receive. EventDispatcher::dispatchEvent sets the target before calling the listeners. apply
 * routes an event to the EventVisitor operation of its own class, which is how a handler learns
 * the concrete type behind an Event pointer. The three skeletal-clip events split their text into
 * SpineEventData words while being constructed.
 */
#pragma once

#include <string>
#include <vector>

#include "eventtype.h"
#include "eventvisitor.h"
#include "keycode.h"
#include "orientation.h"

// Both are only held by pointer here, so declarations are enough in place of their headers.
class EventDispatcher;
struct ginput_TouchEvent;

// Events are built on the stack of whoever dispatches them. Each takes the
// next value of a process-wide serial number, which the Lua side uses to
// share one event table between the listeners of one dispatch.
class Event
{
public:
    // The constants declared below are typed on Event itself, the class their listeners receive.
    typedef EventType<Event> Type;

    static const Type ENTER_FRAME;
    static const Type SOUND_COMPLETE;
    static const Type ADDED_TO_STAGE;
    static const Type REMOVED_FROM_STAGE;
    static const Type MEMORY_WARNING;
    static const Type APPLICATION_START;
    static const Type APPLICATION_EXIT;
    static const Type APPLICATION_SUSPEND;
    static const Type APPLICATION_RESUME;
    static const Type APPLICATION_BACKGROUND;
    static const Type APPLICATION_FOREGROUND;
    static const Type APPLICATION_RESIZE;

    explicit Event(const EventTypeBase& type);
    virtual ~Event() = default;

    // Overload resolution on the static type of this picks visit(Event*). Every subclass overrides
    // apply with the same body so that its own overload is chosen instead.
    virtual void apply(EventVisitor* v) { v->visit(this); }

    const char* type() const { return type_.name(); }
    // The id is resolved through StringId on the first call for this event's copy of the type, and
    // cached there.
    int id() const { return type_.id(); }

    EventDispatcher* target() const { return target_; }
    // dispatchEvent sets this on every call, so during a broadcast it names each dispatcher in
    // turn as the event reaches it.
    void setTarget(EventDispatcher* target) { target_ = target; }

    void stopPropagation() { stopPropagation_ = true; }
    bool propagationStopped() const { return stopPropagation_; }

    int serial() const { return serial_; }

private:
    bool stopPropagation_;
    // Held by value: an id already cached in the type constant comes along with the copy. One not
    // yet resolved is looked up again for this event and is not written back to the constant.
    EventTypeBase type_;
    EventDispatcher* target_;
    int serial_;
};

class EnterFrameEvent : public Event
{
public:
    typedef EventType<EnterFrameEvent> Type;
    static const Type ENTER_FRAME;

    EnterFrameEvent(const Type& type, int frameCount, double time, double deltaTime)
        : Event(type), frameCount(frameCount), time(time), deltaTime(deltaTime) {}

    void apply(EventVisitor* v) override { v->visit(this); }

    int frameCount;
    double time;      // seconds since the first enter-frame
    double deltaTime; // seconds since the previous one
};

// x and y are hardware pixels; the logical position is
// (x - translateX) / scaleX, (y - translateY) / scaleY.
class MouseEvent : public Event
{
public:
    typedef EventType<MouseEvent> Type;
    static const Type MOUSE_UP;
    static const Type MOUSE_DOWN;
    static const Type MOUSE_MOVE;

    MouseEvent(const Type& type, int x, int y, float scaleX, float scaleY, float translateX, float translateY)
        : Event(type), x(x), y(y), scaleX(scaleX), scaleY(scaleY), translateX(translateX), translateY(translateY) {}

    void apply(EventVisitor* v) override { v->visit(this); }

    // Example: x = 300 with translateX = 20 and scaleX = 2 gives a logical x of (300 - 20) / 2 =
    // 140.
    int x, y;
    float scaleX, scaleY;
    float translateX, translateY;
};

class TouchEvent : public Event
{
public:
    typedef EventType<TouchEvent> Type;
    static const Type TOUCHES_BEGIN;
    static const Type TOUCHES_MOVE;
    static const Type TOUCHES_END;
    static const Type TOUCHES_CANCEL;

    TouchEvent(const Type& type, ginput_TouchEvent* event, float scaleX, float scaleY, float translateX, float translateY)
        : Event(type), event(event), scaleX(scaleX), scaleY(scaleY), translateX(translateX), translateY(translateY) {}

    void apply(EventVisitor* v) override { v->visit(this); }

    ginput_TouchEvent* event; // not owned; valid during the dispatch only
    float scaleX, scaleY;
    float translateX, translateY;
};

class KeyboardEvent : public Event
{
public:
    typedef EventType<KeyboardEvent> Type;
    static const Type KEY_DOWN;
    static const Type KEY_UP;

    // realCode is kept beside the mapped KeyCode as a plain int, unchanged by this class.
    KeyboardEvent(const Type& type, KeyCode keyCode, int realCode) : Event(type), keyCode(keyCode), realCode(realCode) {}

    void apply(EventVisitor* v) override { v->visit(this); }

    KeyCode keyCode;
    int realCode;
};

class TimerEvent : public Event
{
public:
    typedef EventType<TimerEvent> Type;
    static const Type TIMER;
    static const Type TIMER_COMPLETE;

    // No payload: listeners tell which timer fired by target(), which the dispatch sets.
    explicit TimerEvent(const Type& type) : Event(type) {}

    void apply(EventVisitor* v) override { v->visit(this); }
};

class CompleteEvent : public Event
{
public:
    typedef EventType<CompleteEvent> Type;
    static const Type COMPLETE;

    explicit CompleteEvent(const Type& type) : Event(type) {}

    void apply(EventVisitor* v) override { v->visit(this); }
};

class ErrorEvent : public Event
{
public:
    typedef EventType<ErrorEvent> Type;
    static const Type ERROR;

    explicit ErrorEvent(const Type& type) : Event(type) {}

    void apply(EventVisitor* v) override { v->visit(this); }
};

class ProgressEvent : public Event
{
public:
    typedef EventType<ProgressEvent> Type;
    static const Type PROGRESS;

    // Both counts are passed through as given, and the event does no division of its own. A
    // listener computing progress divides them itself, e.g. 512 of 2048 bytes is 0.25, and a zero
    // total reaches it as is.
    ProgressEvent(const Type& type, int bytesLoaded, int bytesTotal)
        : Event(type), bytesLoaded(bytesLoaded), bytesTotal(bytesTotal) {}

    void apply(EventVisitor* v) override { v->visit(this); }

    int bytesLoaded;
    int bytesTotal;
};

class StageOrientationEvent : public Event
{
public:
    typedef EventType<StageOrientationEvent> Type;
    static const Type ORIENTATION_CHANGE;

    StageOrientationEvent(const Type& type, Orientation orientation) : Event(type), orientation(orientation) {}

    void apply(EventVisitor* v) override { v->visit(this); }

    Orientation orientation; // an Orientation (orientation.h)
};

// The words of a skeletal clip's event text: params, and opts (the words
// that began with the option mark, stored without it).
struct SpineEventData
{
    std::vector<std::string> params;
    std::vector<std::string> opts;

    // Splits text at separator; a span between two quote characters is one
    // word with its separators kept.
    void parseEventString(const std::string& text, char separator, char quote, char mark);
};

class SpineSpriteEvent : public Event
{
public:
    typedef EventType<SpineSpriteEvent> Type;
    static const Type SPINE_SPRITE;

    SpineSpriteEvent(const Type& type, const std::string& slotName, const std::string& text, char separator,
                     char quote, char mark)
        : Event(type), slotName(slotName)
    {
        // Parsing in the constructor means every listener of one dispatch reads the same split
        // words and none re-parses the text.
        data.parseEventString(text, separator, quote, mark);
    }

    void apply(EventVisitor* v) override { v->visit(this); }

    // Held as its own copy, so the caller's string need not outlive the event.
    std::string slotName;
    SpineEventData data;
};

class SpineTextureEvent : public Event
{
public:
    typedef EventType<SpineTextureEvent> Type;
    static const Type SPINE_TEXTURE;

    // Same parsing as SpineSpriteEvent, without a slot name.
    SpineTextureEvent(const Type& type, const std::string& text, char separator, char quote, char mark)
        : Event(type)
    {
        data.parseEventString(text, separator, quote, mark);
    }

    void apply(EventVisitor* v) override { v->visit(this); }

    SpineEventData data;
};

class SpineUserEvent : public Event
{
public:
    typedef EventType<SpineUserEvent> Type;
    static const Type SPINE_USER;

    SpineUserEvent(const Type& type, const std::string& text, char separator, char quote, char mark)
        : Event(type)
    {
        data.parseEventString(text, separator, quote, mark);
    }

    void apply(EventVisitor* v) override { v->visit(this); }

    SpineEventData data;
};
