#include "eventdispatcher.h"

#include <algorithm>

#include "unrefpools.h"

namespace {

void compact(std::vector<SlotBase*>& list)
{
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
}

// The broadcasts' copies of the dispatchers, holding their references: a
// pool each, reused, so that a broadcast allocates nothing once warm, and
// one within another has its own. Never destroyed, as dispatchers held by
// other statics may go after it.
UnrefPools& broadcastPools()
{
    static auto* pools = new UnrefPools;
    return *pools;
}

} // namespace

InsertionList<EventDispatcher>& EventDispatcher::allDispatchers()
{
    // Trivially destroyed: dispatchers held by other statics may go after it.
    static InsertionList<EventDispatcher> dispatchers(&EventDispatcher::made_);
    return dispatchers;
}

EventDispatcher::EventDispatcher()
{
    allDispatchers().pushBack(this);
}

EventDispatcher::~EventDispatcher()
{
    // Unlink from every dispatcher this object listens to, so that none of
    // them keeps a slot whose object is gone. The set changes as we go.
    const std::vector<EventDispatcher*> sources(sources_.begin(), sources_.end());
    for (EventDispatcher* source : sources)
        source->removeEventListeners(this);

    removeEventListeners();

    allDispatchers().remove(this);
}

bool EventDispatcher::containsSlot(int id, const SlotBase& slot)
{
    std::vector<SlotBase*>& list = slots_[id];
    // An object that is no observer has no slot here: a new listener (every
    // Lua registration is one) is added without a walk over the list.
    if (observers_.count(slot.object()) == 0)
        return false;
    for (SlotBase* s : list)
        if (s && slot.equals(*s))
            return true;
    return false;
}

void EventDispatcher::insertSlot(int id, SlotBase* slot, EventDispatcher* object)
{
    slots_[id].push_back(slot);
    object->sources_.insert(this);
    observers_.insert(object);
    eventListenersChanged();
}

void EventDispatcher::eraseSlot(int id, const SlotBase& slot)
{
    std::vector<SlotBase*>& list = slots_[id];
    for (SlotBase*& s : list) {
        if (s && slot.equals(*s)) {
            delete s;
            s = nullptr;
            if (dispatching_ == 0)
                compact(list);
            eventListenersChanged();
            return;
        }
    }
}

bool EventDispatcher::hasEventListener(const EventTypeBase& type) const
{
    auto it = slots_.find(type.id());
    if (it == slots_.end())
        return false;
    for (SlotBase* s : it->second)
        if (s)
            return true;
    return false;
}

void EventDispatcher::dispatchEvent(Event* event)
{
    event->setTarget(this);

    auto it = slots_.find(event->id());
    if (it == slots_.end())
        return;

    // The map entry itself stays put (entries are never erased) while
    // listeners run; the vector may grow and reallocate, so index afresh.
    std::vector<SlotBase*>& list = it->second;
    const size_t n = list.size();

    // Compaction waits for the outermost dispatch, also when a listener
    // throws.
    struct Depth
    {
        int& depth;
        std::vector<SlotBase*>& list;
        explicit Depth(int& d, std::vector<SlotBase*>& l) : depth(d), list(l) { ++depth; }
        ~Depth()
        {
            if (--depth == 0)
                compact(list);
        }
    } depth(dispatching_, list);

    for (size_t i = 0; i < n && i < list.size(); ++i) {
        SlotBase* slot = list[i];
        if (slot)
            slot->call(event);
    }
}

void EventDispatcher::broadcastEvent(Event* event)
{
    // In the order made, not by address: the same every run.
    UnrefPools& pools = broadcastPools();
    UnrefPools::Pool* pool = pools.push();
    const InsertionList<EventDispatcher>& all = allDispatchers();
    const size_t count = all.size();
    for (EventDispatcher* d = all.first(); d; d = all.next(d)) {
        d->ref();
        pools.defer(d);
    }

    try {
        for (size_t i = 0; i < count; ++i)
            static_cast<EventDispatcher*>((*pool)[i])->dispatchEvent(event);
    } catch (...) {
        pools.pop(pool);
        throw;
    }
    pools.pop(pool);
}

void EventDispatcher::removeEventListeners(EventDispatcher* object)
{
    for (auto& entry : slots_) {
        for (SlotBase*& s : entry.second) {
            if (s && s->object() == object) {
                delete s;
                s = nullptr;
            }
        }
        if (dispatching_ == 0)
            compact(entry.second);
    }

    object->sources_.erase(this);
    observers_.erase(object);

    eventListenersChanged();
}

void EventDispatcher::removeEventListeners()
{
    for (auto& entry : slots_) {
        for (SlotBase*& s : entry.second) {
            delete s;
            s = nullptr;
        }
        if (dispatching_ == 0)
            entry.second.clear();
    }

    for (EventDispatcher* observer : observers_)
        observer->sources_.erase(this);
    observers_.clear();

    eventListenersChanged();
}
