#pragma once

#include <map>
#include <set>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "event.h"
#include "insertionlist.h"
#include "refptr.h"

class EventDispatcher;

// One registered listener: an object and one of its member functions.
class SlotBase
{
public:
    virtual ~SlotBase() = default;
    virtual void call(Event* event) = 0;
    virtual const std::type_info& objectType() const = 0;
    virtual const std::type_info& eventType() const = 0;
    virtual EventDispatcher* object() const = 0;
    virtual bool equals(const SlotBase& other) const = 0;
};

template <class T, class E>
class Slot : public SlotBase
{
public:
    typedef void (T::*Function)(E*);

    Slot(T* object, Function function) : object_(object), function_(function) {}

    void call(Event* event) override
    {
        // Nothing of this slot is touched after the call: the listener may
        // remove itself, which deletes the slot.
        (object_->*function_)(static_cast<E*>(event));
    }

    const std::type_info& objectType() const override { return typeid(T); }
    const std::type_info& eventType() const override { return typeid(E); }
    EventDispatcher* object() const override { return object_; }

    bool equals(const SlotBase& other) const override
    {
        if (objectType() != other.objectType() || eventType() != other.eventType())
            return false;
        return *this == static_cast<const Slot&>(other);
    }

    bool operator==(const Slot& other) const { return object_ == other.object_ && function_ == other.function_; }

private:
    T* object_;
    Function function_;
};

// Base of every object that others can listen to. Both directions of every
// listening relation are kept, so either side may be destroyed first. The
// relation holds no references.
class EventDispatcher : public GReferenced
{
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // Called after every change to the listener table.
    virtual void eventListenersChanged() {}

    template <class E, class T, class E2>
    void addEventListener(const EventType<E>& type, T* object, void (T::*function)(E2*))
    {
        static_assert(std::is_base_of_v<EventDispatcher, T>, "listeners are event dispatchers");
        Slot<T, E2> slot(object, function);
        if (containsSlot(type.id(), slot))
            return;
        insertSlot(type.id(), new Slot<T, E2>(slot), object);
    }

    template <class E, class T, class E2>
    void removeEventListener(const EventType<E>& type, T* object, void (T::*function)(E2*))
    {
        Slot<T, E2> slot(object, function);
        eraseSlot(type.id(), slot);
    }

    bool hasEventListener(const EventTypeBase& type) const;

    void dispatchEvent(Event* event);

    // Dispatches to every live dispatcher, in the order they were made, each
    // held by a reference for the duration of the broadcast; one made
    // meanwhile gets no call. Allocates nothing once warm.
    static void broadcastEvent(Event* event);

    // Removes every slot of this dispatcher whose listener is object.
    void removeEventListeners(EventDispatcher* object);
    // Removes every slot of this dispatcher.
    void removeEventListeners();

private:
    bool containsSlot(int id, const SlotBase& slot);
    void insertSlot(int id, SlotBase* slot, EventDispatcher* object);
    void eraseSlot(int id, const SlotBase& slot);
    // Every live dispatcher, in the order made.
    static InsertionList<EventDispatcher>& allDispatchers();

    // While a dispatch runs, removal nulls a slot in place and the list is
    // compacted when the outermost dispatch ends, so that no running
    // dispatch sees indices shift.
    std::map<int, std::vector<SlotBase*>> slots_;
    int dispatching_ = 0;
    std::set<EventDispatcher*> sources_;   // dispatchers this object listens to
    std::set<EventDispatcher*> observers_; // dispatchers listening to this object
    InsertionLink<EventDispatcher> made_;
};
