#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "eventdispatcher.h"

namespace {

std::vector<std::string> calls;

// A dispatcher that counts changes to its listener table.
class Counting : public EventDispatcher
{
public:
    int changes = 0;
    void eventListenersChanged() override { ++changes; }
};

// A listener whose handlers log their name and then run an optional action.
class Listener : public EventDispatcher
{
public:
    explicit Listener(std::string name) : name(std::move(name)) {}

    void onEvent(Event* e)
    {
        calls.push_back(name);
        lastTarget = e->target();
        if (action)
            action(e);
    }
    void onOther(Event*) { calls.push_back(name + ".other"); }
    void onTimer(TimerEvent*) { calls.push_back(name + ".timer"); }

    std::string name;
    std::function<void(Event*)> action;
    EventDispatcher* lastTarget = nullptr;
};

const Event::Type& kType = Event::APPLICATION_START;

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
    auto* d = new Counting;
    auto* a = new Listener("a");
    auto* b = new Listener("b");

    d->addEventListener(kType, a, &Listener::onEvent);
    d->addEventListener(kType, a, &Listener::onEvent);
    EXPECT_EQ(d->changes, 1);
    d->addEventListener(kType, b, &Listener::onEvent);
    d->addEventListener(kType, a, &Listener::onOther); // another member: a second slot
    EXPECT_EQ(d->changes, 3);
    EXPECT_TRUE(d->hasEventListener(kType));
    EXPECT_FALSE(d->hasEventListener(Event::APPLICATION_EXIT));

    fire(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a.other"}));
    EXPECT_EQ(a->lastTarget, d);

    // Another type reaches nobody.
    calls.clear();
    fire(d, Event::APPLICATION_EXIT);
    EXPECT_TRUE(calls.empty());

    d->unref();
    a->unref();
    b->unref();
}

TEST_F(EventDispatcherTest, RemoveUnknownChangesNothing)
{
    auto* d = new Counting;
    auto* a = new Listener("a");
    d->removeEventListener(kType, a, &Listener::onEvent);
    EXPECT_EQ(d->changes, 0);

    d->addEventListener(kType, a, &Listener::onEvent);
    d->removeEventListener(kType, a, &Listener::onOther);
    d->removeEventListener(Event::APPLICATION_EXIT, a, &Listener::onEvent);
    EXPECT_EQ(d->changes, 1);

    d->removeEventListener(kType, a, &Listener::onEvent);
    EXPECT_EQ(d->changes, 2);
    EXPECT_FALSE(d->hasEventListener(kType));
    fire(d);
    EXPECT_TRUE(calls.empty());

    d->unref();
    a->unref();
}

TEST_F(EventDispatcherTest, ListenerRemovesALaterListener)
{
    auto* d = new EventDispatcher;
    auto* a = new Listener("a");
    auto* b = new Listener("b");
    auto* c = new Listener("c");
    a->action = [&](Event*) { d->removeEventListener(kType, b, &Listener::onEvent); };
    d->addEventListener(kType, a, &Listener::onEvent);
    d->addEventListener(kType, b, &Listener::onEvent);
    d->addEventListener(kType, c, &Listener::onEvent);

    fire(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));

    a->action = nullptr;
    calls.clear();
    fire(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));

    d->unref();
    a->unref();
    b->unref();
    c->unref();
}

TEST_F(EventDispatcherTest, ListenerAddedDuringDispatchWaitsForTheNext)
{
    auto* d = new EventDispatcher;
    auto* a = new Listener("a");
    auto* b = new Listener("b");
    a->action = [&](Event*) { d->addEventListener(kType, b, &Listener::onEvent); };
    d->addEventListener(kType, a, &Listener::onEvent);

    fire(d);
    EXPECT_EQ(calls, std::vector<std::string>{"a"});
    calls.clear();
    fire(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

    d->unref();
    a->unref();
    b->unref();
}

TEST_F(EventDispatcherTest, RemovedAndAddedAgainDuringDispatchIsNotCalled)
{
    auto* d = new EventDispatcher;
    auto* a = new Listener("a");
    auto* b = new Listener("b");
    a->action = [&](Event*) {
        d->removeEventListener(kType, b, &Listener::onEvent);
        d->addEventListener(kType, b, &Listener::onEvent);
    };
    d->addEventListener(kType, a, &Listener::onEvent);
    d->addEventListener(kType, b, &Listener::onEvent);

    fire(d);
    EXPECT_EQ(calls, std::vector<std::string>{"a"});

    // Registered once, at the end.
    a->action = nullptr;
    calls.clear();
    fire(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

    d->unref();
    a->unref();
    b->unref();
}

TEST_F(EventDispatcherTest, NestedDispatchMissesNobody)
{
    // x removes itself, then a dispatches again from inside: the outer
    // dispatch must still reach b.
    auto* d = new EventDispatcher;
    auto* x = new Listener("x");
    auto* a = new Listener("a");
    auto* b = new Listener("b");
    int depth = 0;
    x->action = [&](Event*) { d->removeEventListener(kType, x, &Listener::onEvent); };
    a->action = [&](Event*) {
        if (depth++ == 0)
            fire(d);
    };
    d->addEventListener(kType, x, &Listener::onEvent);
    d->addEventListener(kType, a, &Listener::onEvent);
    d->addEventListener(kType, b, &Listener::onEvent);

    fire(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"x", "a", "a", "b", "b"}));

    calls.clear();
    depth = 1;
    fire(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

    d->unref();
    x->unref();
    a->unref();
    b->unref();
}

TEST_F(EventDispatcherTest, DestroyedListenerIsNeverCalledAgain)
{
    auto* d1 = new EventDispatcher;
    auto* d2 = new EventDispatcher;
    auto* a = new Listener("a");
    auto* b = new Listener("b");
    d1->addEventListener(kType, b, &Listener::onEvent);
    d1->addEventListener(Event::APPLICATION_EXIT, b, &Listener::onEvent);
    d2->addEventListener(kType, b, &Listener::onEvent);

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
    a->action = [&](Event*) { c->unref(); };
    d1->addEventListener(kType, a, &Listener::onEvent);
    d1->addEventListener(kType, c, &Listener::onEvent);
    fire(d1);
    EXPECT_EQ(calls, std::vector<std::string>{"a"});

    d1->unref();
    d2->unref();
    a->unref();
}

TEST_F(EventDispatcherTest, DestroyedDispatcherLeavesItsListeners)
{
    auto* d = new EventDispatcher;
    auto* a = new Listener("a");
    d->addEventListener(kType, a, &Listener::onEvent);
    d->unref();
    // a must not reach back into the dead dispatcher when it goes.
    a->unref();
    SUCCEED();
}

TEST_F(EventDispatcherTest, RemoveEventListenersOfOneObjectOrAll)
{
    auto* d = new Counting;
    auto* a = new Listener("a");
    auto* b = new Listener("b");
    d->addEventListener(kType, a, &Listener::onEvent);
    d->addEventListener(kType, a, &Listener::onOther);
    d->addEventListener(Event::APPLICATION_EXIT, a, &Listener::onEvent);
    d->addEventListener(kType, b, &Listener::onEvent);

    const int before = d->changes;
    d->removeEventListeners(a);
    EXPECT_EQ(d->changes, before + 1);
    fire(d);
    fire(d, Event::APPLICATION_EXIT);
    EXPECT_EQ(calls, std::vector<std::string>{"b"});

    d->removeEventListeners();
    calls.clear();
    fire(d);
    EXPECT_TRUE(calls.empty());

    // The relations are gone both ways: destroying either side is safe.
    a->unref();
    b->unref();
    d->unref();
}

TEST_F(EventDispatcherTest, TypedListener)
{
    auto* d = new EventDispatcher;
    auto* a = new Listener("a");
    d->addEventListener(TimerEvent::TIMER, a, &Listener::onTimer);
    TimerEvent e(TimerEvent::TIMER);
    d->dispatchEvent(&e);
    EXPECT_EQ(calls, std::vector<std::string>{"a.timer"});
    d->removeEventListener(TimerEvent::TIMER, a, &Listener::onTimer);
    EXPECT_FALSE(d->hasEventListener(TimerEvent::TIMER));
    d->unref();
    a->unref();
}

TEST_F(EventDispatcherTest, ThrowingListenerStopsTheDispatch)
{
    auto* d = new EventDispatcher;
    auto* a = new Listener("a");
    auto* b = new Listener("b");
    auto* c = new Listener("c");
    bool armed = true;
    a->action = [&](Event*) { d->removeEventListener(kType, c, &Listener::onEvent); };
    b->action = [&](Event*) {
        if (armed)
            throw std::runtime_error("listener failed");
    };
    d->addEventListener(kType, a, &Listener::onEvent);
    d->addEventListener(kType, b, &Listener::onEvent);
    d->addEventListener(kType, c, &Listener::onEvent);

    EXPECT_THROW(fire(d), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

    armed = false;
    calls.clear();
    fire(d);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

    d->unref();
    a->unref();
    b->unref();
    c->unref();
}

TEST_F(EventDispatcherTest, Broadcast)
{
    const Event::Type& type = Event::MEMORY_WARNING;
    auto* a = new Listener("a");
    auto* b = new Listener("b");
    auto* victim = new Listener("victim");
    Listener* late = nullptr;

    // a drops the last reference to victim and creates a new dispatcher;
    // the broadcast keeps victim alive and skips the newcomer.
    a->action = [&](Event*) {
        if (!late) {
            victim->unref();
            late = new Listener("late");
            late->addEventListener(type, late, &Listener::onEvent);
        }
    };
    for (Listener* l : {a, b, victim})
        l->addEventListener(type, l, &Listener::onEvent);

    Event e(type);
    EventDispatcher::broadcastEvent(&e);
    std::vector<std::string> sorted = calls;
    std::sort(sorted.begin(), sorted.end());
    // Address order decides whether victim comes before or after a; either
    // way it is still alive for its turn.
    EXPECT_EQ(sorted, (std::vector<std::string>{"a", "b", "victim"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "late"), 0);
    EXPECT_EQ(a->refCount(), 1);

    calls.clear();
    EventDispatcher::broadcastEvent(&e);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "late"}));

    // A throwing listener: every reference is given back.
    b->action = [](Event*) { throw std::runtime_error("broadcast"); };
    EXPECT_THROW(EventDispatcher::broadcastEvent(&e), std::runtime_error);
    EXPECT_EQ(a->refCount(), 1);
    EXPECT_EQ(b->refCount(), 1);
    EXPECT_EQ(late->refCount(), 1);

    a->unref();
    b->unref();
    late->unref();
}
