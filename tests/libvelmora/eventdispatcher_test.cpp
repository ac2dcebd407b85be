/*
 * Exercises EventDispatcher through gtest cases that register Listener member functions on
 * dispatchers and fire events, recording each handler call by name in the shared calls log.
 * Counting tallies eventListenersChanged calls, so tests can tell when the listener table counts
 * as changed. Recycled and Placed override operator new to fix addresses, letting a test reuse a
 * dead dispatcher's address or make creation order differ from address order. The cases cover
 * duplicate adds, removal and addition during a dispatch, nested and throwing dispatches,
 * destruction of either side, typed handlers and broadcast order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "eventdispatcher.h"
#include "refptr.h"

namespace {

// Shared log of handler calls in the order they ran; every test compares it with an expected list,
// so SetUp must clear it before each case.
std::vector<std::string> calls;

// A dispatcher that counts changes to its listener table.
class Counting : public EventDispatcher
{
public:
    int changes = 0;
    // Tests read changes to tell a real add or remove, which raises the count, from a duplicate
    // add or a removal of something never registered, which must leave it unchanged.
    void eventListenersChanged() override { ++changes; }
};

// Every instance lives in the same storage, so that a dispatcher made after
// another one died takes its address.
class Recycled : public Counting
{
public:
    // Always hands back the one static buffer, so a Recycled made after another was deleted gets
    // the same address; objects larger than the buffer throw bad_alloc.
    static void* operator new(std::size_t size)
    {
        if (size > sizeof(storage))
            throw std::bad_alloc();
        return storage;
    }
    // Nothing to free because the storage is static; the next new simply reuses it.
    static void operator delete(void*) {}

private:
    alignas(std::max_align_t) static inline unsigned char storage[1024];
};

// A listener whose handlers log their name and then run an optional action.
class Listener : public EventDispatcher
{
public:
    explicit Listener(std::string name) : name(std::move(name)) {}

    // Logs the name before running action, so an action that removes, adds or destroys listeners
    // runs after this call is already recorded.
    void onEvent(Event* e)
    {
        calls.push_back(name);
        // Kept so a test can check which dispatcher the event reported as its target.
        lastTarget = e->target();
        if (action)
            action(e);
    }
    // A second member function of the same object, which the dispatcher keeps in a separate slot
    // from onEvent.
    void onOther(Event*) { calls.push_back(name + ".other"); }
    // Takes TimerEvent* rather than Event*, so it only works with a registration typed to the
    // derived event.
    void onTimer(TimerEvent*) { calls.push_back(name + ".timer"); }

    std::string name;
    std::function<void(Event*)> action;
    EventDispatcher* lastTarget = nullptr;
};

// A listener made where the test says (slot), so that the order of making
// and the order of addresses differ whatever the allocator does.
class Placed : public Listener
{
public:
    Placed(std::string name) : Listener(std::move(name)) {}

    // Returns the row chosen by slot, which the test sets before each new; a slot past the last
    // row or an object over 512 bytes throws bad_alloc.
    static void* operator new(std::size_t size)
    {
        if (size > sizeof(storage[0]) || slot >= std::size(storage))
            throw std::bad_alloc();
        return storage[slot];
    }
    static void operator delete(void*) {}

    // Never advanced here, so it must be set before every new Placed.
    static inline std::size_t slot = 0;

private:
    alignas(std::max_align_t) static inline unsigned char storage[4][512];
};

const Event::Type& kType = Event::APPLICATION_START;

// Builds a fresh Event on the stack each time and dispatches it synchronously, so nested fire
// calls each have their own event.
void fire(EventDispatcher* d, const Event::Type& type = kType)
{
    Event e(type);
    d->dispatchEvent(&e);
}

class EventDispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override { calls.clear(); }
};

} // namespace

TEST_F(EventDispatcherTest, AddsOnceAndCallsInOrder)
{
    auto d = adoptRef(new Counting);
    auto a = adoptRef(new Listener("a"));
    auto b = adoptRef(new Listener("b"));

    d->addEventListener(kType, a.get(), &Listener::onEvent);
    // The same object and member under the same type a second time leaves the count at 1, so the
    // duplicate was dropped.
    d->addEventListener(kType, a.get(), &Listener::onEvent);
    EXPECT_EQ(d->changes, 1);
    d->addEventListener(kType, b.get(), &Listener::onEvent);
    d->addEventListener(kType, a.get(), &Listener::onOther); // another member: a second slot
    // One change each for a, b and a's onOther makes 3; the duplicate added none.
    EXPECT_EQ(d->changes, 3);
    EXPECT_TRUE(d->hasEventListener(kType));
    EXPECT_FALSE(d->hasEventListener(Event::APPLICATION_EXIT));

    fire(d);
    // Handlers run in registration order, so a's second slot comes last even though a itself was
    // registered first.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a.other"}));
    // The target is the dispatcher that fired, not the listener receiving the event.
    EXPECT_EQ(a->lastTarget, d);

    // Another type reaches nobody.
    calls.clear();
    fire(d, Event::APPLICATION_EXIT);
    EXPECT_TRUE(calls.empty());
}

// A listener new to the dispatcher is added without looking for itself; one
// that was there and left by any way is found again once it comes back.
TEST_F(EventDispatcherTest, AddsOnceAfterEveryWayOfLeaving)
{
    auto d = adoptRef(new Counting);
    auto a = adoptRef(new Listener("a"));
    const std::function<void()> leave[] = {
        [&] { d->removeEventListener(kType, a.get(), &Listener::onEvent); },
        [&] { d->removeEventListeners(a.get()); },
        [&] { d->removeEventListeners(); },
    };
    // Keeps a registered under another type, so a stays known to d while its kType slot comes and
    // goes; the third round's removeEventListeners() clears this too.
    d->addEventListener(Event::APPLICATION_EXIT, a.get(), &Listener::onEvent);
    for (const auto& away : leave) {
        d->addEventListener(kType, a.get(), &Listener::onEvent);
        d->addEventListener(kType, a.get(), &Listener::onEvent);
        // Snapshot after two adds: in every round, a third add must not change the count.
        const int changes = d->changes;
        d->addEventListener(kType, a.get(), &Listener::onEvent);
        EXPECT_EQ(d->changes, changes);
        calls.clear();
        fire(d);
        // Exactly one call proves the repeated adds left a single slot.
        EXPECT_EQ(calls, std::vector<std::string>{"a"});
        away();
        // Each way of leaving must empty kType before the next round adds a again.
        EXPECT_FALSE(d->hasEventListener(kType));
    }
}

TEST_F(EventDispatcherTest, RemoveUnknownChangesNothing)
{
    auto d = adoptRef(new Counting);
    auto a = adoptRef(new Listener("a"));
    // Removing from an empty table must not signal a change.
    d->removeEventListener(kType, a.get(), &Listener::onEvent);
    EXPECT_EQ(d->changes, 0);

    d->addEventListener(kType, a.get(), &Listener::onEvent);
    // Same object but another member, then same member under another type: neither matches, so the
    // count stays at 1.
    d->removeEventListener(kType, a.get(), &Listener::onOther);
    d->removeEventListener(Event::APPLICATION_EXIT, a.get(), &Listener::onEvent);
    EXPECT_EQ(d->changes, 1);

    d->removeEventListener(kType, a.get(), &Listener::onEvent);
    EXPECT_EQ(d->changes, 2);
    EXPECT_FALSE(d->hasEventListener(kType));
    fire(d);
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventDispatcherTest, ListenerRemovesALaterListener)
{
    auto d = adoptRef(new EventDispatcher);
    auto a = adoptRef(new Listener("a"));
    auto b = adoptRef(new Listener("b"));
    auto c = adoptRef(new Listener("c"));
    // a removes b while the dispatch is running and before b's turn.
    a->action = [&](Event*) { d->removeEventListener(kType, b.get(), &Listener::onEvent); };
    d->addEventListener(kType, a.get(), &Listener::onEvent);
    d->addEventListener(kType, b.get(), &Listener::onEvent);
    d->addEventListener(kType, c.get(), &Listener::onEvent);

    fire(d);
    // b is skipped in the current dispatch, and c, after it, still runs.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));

    a->action = nullptr;
    calls.clear();
    fire(d);
    // The removal lasts: with the action gone, b is still not called.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
}

TEST_F(EventDispatcherTest, ListenerAddedDuringDispatchWaitsForTheNext)
{
    auto d = adoptRef(new EventDispatcher);
    auto a = adoptRef(new Listener("a"));
    auto b = adoptRef(new Listener("b"));
    a->action = [&](Event*) { d->addEventListener(kType, b.get(), &Listener::onEvent); };
    d->addEventListener(kType, a.get(), &Listener::onEvent);

    fire(d);
    // b, added by a mid-dispatch, is not called in that same dispatch.
    EXPECT_EQ(calls, std::vector<std::string>{"a"});
    calls.clear();
    fire(d);
    // b runs from the next dispatch on, after a.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventDispatcherTest, RemovedAndAddedAgainDuringDispatchIsNotCalled)
{
    auto d = adoptRef(new EventDispatcher);
    auto a = adoptRef(new Listener("a"));
    auto b = adoptRef(new Listener("b"));
    a->action = [&](Event*) {
        d->removeEventListener(kType, b.get(), &Listener::onEvent);
        d->addEventListener(kType, b.get(), &Listener::onEvent);
    };
    d->addEventListener(kType, a.get(), &Listener::onEvent);
    d->addEventListener(kType, b.get(), &Listener::onEvent);

    fire(d);
    // The re-added b counts as new, so this dispatch skips it like any other listener added during
    // a dispatch.
    EXPECT_EQ(calls, std::vector<std::string>{"a"});

    // Registered once, at the end.
    a->action = nullptr;
    calls.clear();
    fire(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventDispatcherTest, NestedDispatchMissesNobody)
{
    // x removes itself, then a dispatches again from inside: the outer
    // dispatch must still reach b.
    auto d = adoptRef(new EventDispatcher);
    auto x = adoptRef(new Listener("x"));
    auto a = adoptRef(new Listener("a"));
    auto b = adoptRef(new Listener("b"));
    // Only a's first call starts a nested dispatch; without this guard the nesting would never
    // end.
    int depth = 0;
    x->action = [&](Event*) { d->removeEventListener(kType, x.get(), &Listener::onEvent); };
    a->action = [&](Event*) {
        if (depth++ == 0)
            fire(d);
    };
    d->addEventListener(kType, x.get(), &Listener::onEvent);
    d->addEventListener(kType, a.get(), &Listener::onEvent);
    d->addEventListener(kType, b.get(), &Listener::onEvent);

    fire(d);
    // Outer: x removes itself, then a starts the inner dispatch, which calls a and b without x;
    // back in the outer one, b runs again, giving five calls.
    EXPECT_EQ(calls, (std::vector<std::string>{"x", "a", "a", "b", "b"}));

    calls.clear();
    // depth is already past 0, so a no longer nests, and x stays removed.
    depth = 1;
    fire(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventDispatcherTest, DestroyedListenerIsNeverCalledAgain)
{
    auto d1 = adoptRef(new EventDispatcher);
    auto d2 = adoptRef(new EventDispatcher);
    auto a = adoptRef(new Listener("a"));
    // A raw pointer, so the test can drop b's last reference itself while b is registered on two
    // dispatchers under two types.
    auto* b = new Listener("b");
    d1->addEventListener(kType, b, &Listener::onEvent);
    d1->addEventListener(Event::APPLICATION_EXIT, b, &Listener::onEvent);
    d2->addEventListener(kType, b, &Listener::onEvent);

    // Dropping b's last reference must clear every registration it had, on both dispatchers.
    b->unref();
    EXPECT_FALSE(d1->hasEventListener(kType));
    EXPECT_FALSE(d1->hasEventListener(Event::APPLICATION_EXIT));
    EXPECT_FALSE(d2->hasEventListener(kType));
    fire(d1);
    fire(d1, Event::APPLICATION_EXIT);
    fire(d2);
    EXPECT_TRUE(calls.empty());

    // Destroyed by an earlier listener in the middle of a dispatch.
    auto* c = new Listener("c");
    // a drops c's last reference during the dispatch, before c's turn, and c must not be called.
    a->action = [&](Event*) { c->unref(); };
    d1->addEventListener(kType, a.get(), &Listener::onEvent);
    d1->addEventListener(kType, c, &Listener::onEvent);
    fire(d1);
    EXPECT_EQ(calls, std::vector<std::string>{"a"});
}

TEST_F(EventDispatcherTest, DestroyedDispatcherLeavesItsListeners)
{
    // A Recycled, so the next Recycled is placed at this same address.
    auto* d = new Recycled;
    const auto deadAddress = reinterpret_cast<std::uintptr_t>(d);
    auto a = adoptRef(new Listener("a"));
    d->addEventListener(kType, a.get(), &Listener::onEvent);
    // d dies while a is still registered on it.
    d->unref();

    // A newcomer at the dead one's address hears of it if a still reaches
    // back there when it goes.
    auto newcomer = adoptRef(new Recycled);
    // Checks the premise: if the address differed, the check below would prove nothing.
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(newcomer.get()), deadAddress);
    const int changes = newcomer->changes;
    // Destroying a must not notify whatever now lives at d's old address, so a keeps no link to
    // the dead dispatcher.
    a.reset();
    EXPECT_EQ(newcomer->changes, changes);
}

TEST_F(EventDispatcherTest, RemoveEventListenersOfOneObjectOrAll)
{
    auto d = adoptRef(new Counting);
    auto a = adoptRef(new Listener("a"));
    auto b = adoptRef(new Listener("b"));
    d->addEventListener(kType, a.get(), &Listener::onEvent);
    d->addEventListener(kType, a.get(), &Listener::onOther);
    d->addEventListener(Event::APPLICATION_EXIT, a.get(), &Listener::onEvent);
    d->addEventListener(kType, b.get(), &Listener::onEvent);

    const int before = d->changes;
    // Takes the RefPtr itself; a's three slots across two types go at once and count as a single
    // change.
    d->removeEventListeners(a);
    EXPECT_EQ(d->changes, before + 1);
    fire(d);
    fire(d, Event::APPLICATION_EXIT);
    EXPECT_EQ(calls, std::vector<std::string>{"b"});

    // Without an argument every listener goes, b's included.
    d->removeEventListeners();
    calls.clear();
    fire(d);
    EXPECT_TRUE(calls.empty());

    // The relations are gone both ways: destroying either side is safe.
}

TEST_F(EventDispatcherTest, TypedListener)
{
    auto d = adoptRef(new EventDispatcher);
    auto a = adoptRef(new Listener("a"));
    d->addEventListener(TimerEvent::TIMER, a.get(), &Listener::onTimer);
    TimerEvent e(TimerEvent::TIMER);
    d->dispatchEvent(&e);
    EXPECT_EQ(calls, std::vector<std::string>{"a.timer"});
    d->removeEventListener(TimerEvent::TIMER, a.get(), &Listener::onTimer);
    // Removing the typed registration with the same type and member empties that type.
    EXPECT_FALSE(d->hasEventListener(TimerEvent::TIMER));
}

TEST_F(EventDispatcherTest, ThrowingListenerStopsTheDispatch)
{
    auto d = adoptRef(new EventDispatcher);
    auto a = adoptRef(new Listener("a"));
    auto b = adoptRef(new Listener("b"));
    auto c = adoptRef(new Listener("c"));
    bool armed = true;
    // a removes c before b throws; the test checks that the removal survives the exception.
    a->action = [&](Event*) { d->removeEventListener(kType, c.get(), &Listener::onEvent); };
    b->action = [&](Event*) {
        if (armed)
            throw std::runtime_error("listener failed");
    };
    d->addEventListener(kType, a.get(), &Listener::onEvent);
    d->addEventListener(kType, b.get(), &Listener::onEvent);
    d->addEventListener(kType, c.get(), &Listener::onEvent);

    // The exception leaves dispatchEvent, so c, after b, is never reached.
    EXPECT_THROW(fire(d), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

    armed = false;
    calls.clear();
    fire(d);
    // c is still absent after the throw, and the dispatcher keeps working.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventDispatcherTest, BroadcastGoesInTheOrderDispatchersWereMade)
{
    const Event::Type& type = Event::MEMORY_WARNING;
    // Made a, b, victim, each below the one before: by address the
    // broadcast would run backwards.
    auto place = [](std::size_t slot, const char* name) {
        Placed::slot = slot;
        return new Placed(name);
    };
    auto a = adoptRef<Listener>(place(2, "a"));
    auto b = adoptRef<Listener>(place(1, "b"));
    // A raw pointer, because a drops victim's only reference during the broadcast.
    Listener* victim = place(0, "victim");
    Listener* late = nullptr;

    // a drops the last reference to victim and makes a new dispatcher;
    // the broadcast keeps victim alive and skips the newcomer.
    a->action = [&](Event*) {
        // late doubles as the flag, so the action runs once.
        if (!late) {
            victim->unref();
            late = place(3, "late");
            late->addEventListener(type, late, &Listener::onEvent);
        }
    };
    // Each listener registers on itself, so each is a dispatcher with a listener for the broadcast
    // to reach.
    for (Listener* l : {victim, b.get(), a.get()})
        l->addEventListener(type, l, &Listener::onEvent);

    Event e(type);
    EventDispatcher::broadcastEvent(&e);
    // Creation order: a, b, victim; victim still hears the event although a released it, and late,
    // made mid-broadcast, is skipped.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "victim"}));
    // The reference the broadcast took on a has been given back.
    EXPECT_EQ(a->refCount(), 1);

    calls.clear();
    EventDispatcher::broadcastEvent(&e);
    // victim is gone, and late now takes part, after the older dispatchers.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "late"}));

    // A throwing listener: every reference is given back.
    b->action = [](Event*) { throw std::runtime_error("broadcast"); };
    EXPECT_THROW(EventDispatcher::broadcastEvent(&e), std::runtime_error);
    EXPECT_EQ(a->refCount(), 1);
    EXPECT_EQ(b->refCount(), 1);
    EXPECT_EQ(late->refCount(), 1);

    // late was never adopted, so the test releases it itself.
    late->unref();
}
