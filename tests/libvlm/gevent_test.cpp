/*
 * Checks the event queue and its helpers. Events are enqueued with a group id, callback, type,
 * record, free flag and user data. gevent_tick delivers them in order, framed by global callbacks
 * that get type 0 before each drain and type 1 after it. The tests cover removal by group id,
 * freeing flagged records on every path, owned user data, events queued from callbacks and other
 * threads, and queue growth. They also cover the layout of event records with copied strings,
 * deferred changes to a callback list, and the id counter.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gevent.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Set when built with AddressSanitizer, detected by the GCC macro or by __has_feature; the cleanup
// test then skips its byte counts.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Call
{
    int type;
    void* event;
    void* udata;
    // Compares all three fields, so the tests check the record and user data pointers as well as
    // the type.
    bool operator==(const Call&) const = default;
};

std::vector<Call> calls;

void record(int type, void* event, void* udata)
{
    calls.push_back({type, event, udata});
}

// Behaves like record but is a different function, so matching by callback pointer tells them
// apart.
void record2(int type, void* event, void* udata)
{
    record(type, event, udata);
}

// A heap record holding one int.
void* intRecord(int value)
{
    // Allocated with malloc so it can be handed to the queue with the free flag set.
    auto* p = static_cast<int*>(std::malloc(sizeof(int)));
    *p = value;
    return p;
}

class GEventTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        calls.clear();
        gevent_init();
    }
    void TearDown() override { gevent_cleanup(); }
};

} // namespace

TEST_F(GEventTest, GlobalCallbacksFrameEveryDrain)
{
    int tag;
    const g_id id = gevent_addCallback(record, &tag);
    EXPECT_GT(id, 0);

    gevent_tick();
    // Even with nothing queued, the global callback runs twice: type 0 before the drain and type 1
    // after.
    EXPECT_EQ(calls, (std::vector<Call>{{0, nullptr, &tag}, {1, nullptr, &tag}}));

    calls.clear();
    int a;
    // gid 3, callback record2, type 42, record &a, free flag 0 and udata &a, so the call seen is
    // {42, &a, &a} between the framing calls.
    gevent_enqueueEvent(3, record2, 42, &a, 0, &a);
    gevent_tick();
    EXPECT_EQ(calls, (std::vector<Call>{{0, nullptr, &tag}, {42, &a, &a}, {1, nullptr, &tag}}));

    calls.clear();
    gevent_removeCallbackWithGid(id);
    gevent_tick();
    EXPECT_TRUE(calls.empty());

    // Removal by function and user data works like removal by the id addCallback returned.
    gevent_addCallback(record, &tag);
    gevent_removeCallback(record, &tag);
    gevent_tick();
    EXPECT_TRUE(calls.empty());
}

TEST_F(GEventTest, DeliversInOrderAndFreesFlaggedRecords)
{
    int u1, u2;
    void* r1 = intRecord(1);
    void* r2 = intRecord(2);
    int plain;
    gevent_enqueueEvent(1, record, 10, r1, 1, &u1);
    // With no callback, a flagged record is not delivered but is still freed.
    gevent_enqueueEvent(2, nullptr, 11, r2, 1, &u2); // dropped, still freed
    gevent_enqueueEvent(1, record, 12, &plain, 0, &u2);
    // A null record with the flag set is still delivered, with a null event.
    gevent_enqueueEvent(1, record, 13, nullptr, 1, nullptr);
    gevent_tick();
    EXPECT_EQ(calls, (std::vector<Call>{{10, r1, &u1}, {12, &plain, &u2}, {13, nullptr, nullptr}}));

    calls.clear();
    // Delivered events leave the queue, so a second tick calls nothing.
    gevent_tick();
    EXPECT_TRUE(calls.empty());
}

namespace {
void enqueueFollowUp(int type, void* event, void* udata)
{
    record(type, event, udata);
    // Only type 1 enqueues, so the type 2 follow-up, handled by record, does not enqueue again.
    if (type == 1)
        gevent_enqueueEvent(5, record, 2, nullptr, 0, nullptr);
}
} // namespace

TEST_F(GEventTest, EventQueuedByACallbackIsDeliveredInTheSameTick)
{
    int tag;
    gevent_addCallback(record2, &tag);
    gevent_enqueueEvent(5, enqueueFollowUp, 1, nullptr, 0, nullptr);
    gevent_tick();
    // The follow-up runs before the closing type 1 call, so a drain keeps going until the queue is
    // empty, not only through the events present at its start.
    EXPECT_EQ(calls, (std::vector<Call>{{0, nullptr, &tag}, {1, nullptr, nullptr}, {2, nullptr, nullptr}, {1, nullptr, &tag}}));
}

namespace {
void enqueueFromAnotherThread(int type, void* event, void* udata)
{
    record(type, event, udata);
    // Would deadlock if the queue's lock were held during callbacks.
    std::thread t([] { gevent_enqueueEvent(9, record, 2, nullptr, 0, nullptr); });
    t.join();
    // Removal by gid is also called from inside a callback; 12345 matches nothing.
    gevent_removeEventsWithGid(12345);
}
} // namespace

TEST_F(GEventTest, NoLockHeldDuringCallbacks)
{
    gevent_enqueueEvent(9, enqueueFromAnotherThread, 1, nullptr, 0, nullptr);
    gevent_tick();
    // The event posted from the other thread is delivered in the same tick.
    EXPECT_EQ(calls, (std::vector<Call>{{1, nullptr, nullptr}, {2, nullptr, nullptr}}));
}

TEST_F(GEventTest, RemoveByGid)
{
    int keep;
    void* plain = intRecord(0);
    gevent_enqueueEvent(7, record, 1, intRecord(1), 1, nullptr);
    gevent_enqueueEvent(8, record, 2, &keep, 0, nullptr);
    gevent_enqueueEvent(7, record, 3, plain, 0, nullptr);
    gevent_enqueueEvent(9, record, 4, &keep, 0, nullptr);
    // All three gid 7 events are removed together, the flagged records among them freed; the two
    // under gids 8 and 9 remain.
    gevent_enqueueEvent(7, nullptr, 5, intRecord(5), 1, nullptr);

    gevent_removeEventsWithGid(7);
    gevent_removeEventsWithGid(70); // nothing queued under it
    gevent_tick();
    EXPECT_EQ(calls, (std::vector<Call>{{2, &keep, nullptr}, {4, &keep, nullptr}}));
    // Records queued without the flag stay the producer's.
    std::free(plain);
}

namespace {
void collectInt(int type, void*, void* udata)
{
    static_cast<std::vector<int>*>(udata)->push_back(type);
}
} // namespace

TEST_F(GEventTest, OrderSurvivesGrowthWrapAndRemoval)
{
    std::vector<int> got;
    std::vector<int> want;
    // Leave the queue's start somewhere in the middle, then grow it while
    // its contents wrap around.
    for (int i = 0; i < 50; ++i)
        gevent_enqueueEvent(1, collectInt, i, nullptr, 0, &got);
    gevent_tick();
    got.clear();
    for (int i = 0; i < 300; ++i) {
        // Every third event (i = 0, 3, 6, ...) goes under gid 2 with a flagged record. The others,
        // under gid 1, are the expected ones: 1, 2, 4, 5, 7, and so on.
        const g_id gid = i % 3 == 0 ? 2 : 1;
        gevent_enqueueEvent(gid, collectInt, i, gid == 2 ? intRecord(i) : nullptr, gid == 2, &got);
        if (gid == 1)
            want.push_back(i);
    }
    gevent_removeEventsWithGid(2);
    gevent_tick();
    EXPECT_EQ(got, want);
}

namespace {
void throwing(int, void*, void*)
{
    throw std::runtime_error("consumer failed");
}
} // namespace

TEST_F(GEventTest, FlaggedRecordIsFreedWhenTheCallbackThrows)
{
    gevent_enqueueEvent(1, throwing, 1, intRecord(1), 1, nullptr);
    gevent_enqueueEvent(1, record, 2, nullptr, 0, nullptr);
    // The exception leaves gevent_tick. The thrower's flagged record is still freed, and the type
    // 2 event stays queued.
    EXPECT_THROW(gevent_tick(), std::runtime_error);
    // The rest stays queued for the next tick.
    gevent_tick();
    // Only the second event appears, since throwing records nothing.
    EXPECT_EQ(calls, (std::vector<Call>{{2, nullptr, nullptr}}));
}

TEST(GEventCleanup, FreesOnlyFlaggedRecords)
{
    // Records this large are mapped for themselves and unmapped the moment
    // they are freed, which the allocator's count of mapped bytes shows. (The
    // sanitizers' allocator keeps no such count: there, it checks the frees
    // itself.)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const size_t size = 1 << 20;
    gevent_init();
    void* plain = std::malloc(size);
    void* flagged = std::malloc(size);
    std::memset(plain, 7, size);
    size_t mapped = mallinfo2().hblkhd;
    gevent_enqueueEvent(1, record, 1, flagged, 1, nullptr);
    gevent_enqueueEvent(1, record, 2, plain, 0, nullptr);
    gevent_cleanup();
    if (!kSanitized) {
        // At least one block released shows the flagged record was freed; less than two shows the
        // plain one was not.
        const size_t released = mapped - mallinfo2().hblkhd;
        EXPECT_GE(released, size) << "the flagged record was not freed";
        EXPECT_LT(released, 2 * size) << "the plain record was freed too";
    }
    // The plain record still holds the bytes written before cleanup.
    EXPECT_EQ(static_cast<unsigned char*>(plain)[size - 1], 7);
    std::free(plain);

    // Without a queue, a flagged record is released at once.
    flagged = std::malloc(size);
    mapped = mallinfo2().hblkhd;
    gevent_enqueueEvent(1, record, 3, flagged, 1, nullptr);
    if (!kSanitized) {
        // No queue exists after cleanup, so the flagged record is freed during the enqueue call
        // itself.
        EXPECT_GE(mapped - mallinfo2().hblkhd, size);
    }
    gevent_tick();
}

namespace {
// Owned user data: a heap int (a leak shows under the sanitizers) that
// logs its release.
void releaseOwned(void* udata)
{
    int* value = static_cast<int*>(udata);
    // Logs type -1 with the int's value in the udata slot, so a release shows in calls as {-1,
    // nullptr, 7}.
    calls.push_back({-1, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(*value))});
    delete value;
}
} // namespace

// Owned user data is released once however the event ends, after the
// callback when delivered; dropped events are never delivered.
TEST(GEventOwnedEvent, ReleasedOnceHoweverItEnds)
{
    const auto tag = [](intptr_t value) { return reinterpret_cast<void*>(value); };
    enum End { Delivered, RemovedByGid, QueueShutDown, NoQueue };
    // Delivered ticks the event. RemovedByGid drops it by its gid 4, QueueShutDown leaves it to
    // cleanup, and NoQueue enqueues with no queue at all. Every path must produce exactly one
    // release call.
    for (const End end : {Delivered, RemovedByGid, QueueShutDown, NoQueue}) {
        SCOPED_TRACE(end);
        calls.clear();
        if (end != NoQueue)
            gevent_init();
        int* owned = new int(7);
        // gid 4, type 1, a flagged record, and owned as user data, released by releaseOwned.
        gevent_enqueueOwnedEvent(4, record, 1, intRecord(1), 1, owned, releaseOwned);
        if (end == Delivered)
            gevent_tick();
        if (end == RemovedByGid)
            gevent_removeEventsWithGid(4);
        if (end != NoQueue)
            gevent_cleanup();
        std::vector<Call> want{{-1, nullptr, tag(7)}};
        // Only a delivered event reaches record, and its call comes before the release.
        if (end == Delivered)
            want.insert(want.begin(), Call{1, nullptr, owned});
        // The record's address is not kept: it was freed.
        for (Call& c : calls)
            c.event = nullptr;
        EXPECT_EQ(calls, want);
    }
}

namespace {
struct Tagged
{
    int thread;
    int seq;
};

// Copies the record's contents, since the record is flagged for the queue to free.
void collect(int, void* event, void* udata)
{
    auto* out = static_cast<std::vector<Tagged>*>(udata);
    out->push_back(*static_cast<Tagged*>(event));
}

// Posts count events of one producer thread, numbered from 0.
void produce(int thread, int count, std::vector<Tagged>* got)
{
    for (int i = 0; i < count; ++i) {
        auto* t = static_cast<Tagged*>(std::malloc(sizeof(Tagged)));
        *t = {thread, i};
        // The gid is the thread number. udata is the shared output vector, written only by collect
        // inside gevent_tick.
        gevent_enqueueEvent(thread, collect, 0, t, 1, got);
    }
}
} // namespace

TEST_F(GEventTest, TwoProducerThreads)
{
    const int perThread = 2000;
    std::vector<Tagged> got;
    std::thread a(produce, 0, perThread, &got);
    std::thread b(produce, 1, perThread, &got);
    a.join();
    b.join();

    gevent_tick();
    ASSERT_EQ(got.size(), 2u * perThread);
    int next[2] = {0, 0};
    for (const Tagged& t : got) {
        // Producers may interleave, but each thread's events must arrive in the order it posted
        // them: seq 0, 1, 2 and so on.
        ASSERT_EQ(t.seq, next[t.thread]) << "thread " << t.thread;
        ++next[t.thread];
    }
}

TEST_F(GEventTest, ProducersRacingTheDrain)
{
    const int perThread = 500;
    std::vector<Tagged> got;
    std::thread a(produce, 0, perThread, &got);
    std::thread b(produce, 1, perThread, &got);
    // Drains while producers still post. collect runs within gevent_tick on this thread, so got is
    // read and written only here.
    while (got.size() < 2u * perThread)
        gevent_tick();
    a.join();
    b.join();
    int next[2] = {0, 0};
    for (const Tagged& t : got) {
        ASSERT_EQ(t.seq, next[t.thread]);
        ++next[t.thread];
    }
}

TEST(GEventCreateEventStruct, Layout)
{
    struct One
    {
        int value;
        const char* text;
    };
    auto* a = static_cast<One*>(gevent_createEventStruct1(sizeof(One), offsetof(One, text), "abc"));
    ASSERT_NE(a, nullptr);
    // The string is copied into the same allocation right after the struct, so one free releases
    // both.
    EXPECT_EQ(a->text, reinterpret_cast<const char*>(a) + sizeof(One));
    EXPECT_STREQ(a->text, "abc");
    std::free(a);

    auto* n = static_cast<One*>(gevent_createEventStruct1(sizeof(One), offsetof(One, text), nullptr));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text, nullptr);
    n->value = 1; // the whole struct is ours
    std::free(n);

    struct Two
    {
        const char* first;
        int value;
        const char* second;
    };
    auto* t = static_cast<Two*>(gevent_createEventStruct2(sizeof(Two), offsetof(Two, first), "key", offsetof(Two, second), "value"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->first, reinterpret_cast<const char*>(t) + sizeof(Two));
    // Strings are packed one after another with their terminators; "key" takes 4 bytes, so the
    // second starts 4 bytes after the first.
    EXPECT_EQ(t->second, t->first + 4);
    EXPECT_STREQ(t->first, "key");
    EXPECT_STREQ(t->second, "value");
    std::free(t);

    t = static_cast<Two*>(gevent_createEventStruct2(sizeof(Two), offsetof(Two, first), nullptr, offsetof(Two, second), "v"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->first, nullptr);
    // A null first string takes no room, so the second is copied straight after the struct.
    EXPECT_EQ(t->second, reinterpret_cast<const char*>(t) + sizeof(Two));
    std::free(t);

    t = static_cast<Two*>(gevent_createEventStruct2(sizeof(Two), offsetof(Two, first), "k", offsetof(Two, second), nullptr));
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->first, "k");
    EXPECT_EQ(t->second, nullptr);
    std::free(t);

    // A pointer field that does not fit in the struct.
    EXPECT_EQ(gevent_createEventStruct1(sizeof(One), sizeof(One), "x"), nullptr);
}

namespace {

struct ListProbe
{
    gevent_CallbackList* list;
    std::vector<std::string>* log;
    std::string name;
    // Runs inside the callback, so a test can change the list in the middle of a dispatch.
    std::function<void()> action;
};

void listCallback(int, void*, void* udata)
{
    auto* p = static_cast<ListProbe*>(udata);
    p->log->push_back(p->name);
    if (p->action)
        p->action();
}

} // namespace

TEST(GEventCallbackList, DeferredChanges)
{
    gevent_CallbackList list;
    std::vector<std::string> log;
    ListProbe a{&list, &log, "a", nullptr};
    ListProbe b{&list, &log, "b", nullptr};
    ListProbe c{&list, &log, "c", nullptr};

    // Dispatch calls the callbacks in the order they were added.
    list.addCallback(listCallback, &a);
    const g_id idB = list.addCallback(listCallback, &b);
    list.dispatchEvent(0, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));

    // Removed during a dispatch: still called in it, gone after.
    log.clear();
    a.action = [&] { list.removeCallbackWithGid(idB); };
    list.dispatchEvent(0, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    log.clear();
    a.action = nullptr;
    list.dispatchEvent(0, nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"a"});

    // Added during a dispatch: first called at the next one.
    log.clear();
    bool added = false;
    a.action = [&] {
        if (!added)
            list.addCallback(listCallback, &c);
        added = true;
    };
    list.dispatchEvent(0, nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    log.clear();
    list.dispatchEvent(0, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    a.action = nullptr;

    // Removal by function and user data matches both.
    log.clear();
    // Removal needs both the function and the user data to match; b is already gone, so this call
    // changes nothing.
    list.removeCallback(listCallback, &b); // not registered any more
    list.removeCallback(listCallback, &a);
    list.dispatchEvent(0, nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"c"});
}

TEST(GEventCallbackList, ReentrantDispatch)
{
    gevent_CallbackList list;
    std::vector<std::string> log;
    ListProbe a{&list, &log, "a", nullptr};
    ListProbe b{&list, &log, "b", nullptr};
    const g_id idA = list.addCallback(listCallback, &a);
    list.addCallback(listCallback, &b);
    list.dispatchEvent(0, nullptr);
    log.clear();

    // b removes a and dispatches again from inside: the inner dispatch
    // applies the removal and the outer one ends cleanly.
    bool nested = false;
    b.action = [&] {
        if (nested)
            return;
        nested = true;
        list.removeCallbackWithGid(idA);
        list.dispatchEvent(0, nullptr);
    };
    list.dispatchEvent(0, nullptr);
    // The outer dispatch runs a, then b. b removes a and dispatches again, which calls b alone.
    // The nested flag stops a third level, and the outer dispatch then returns without calling
    // anything more.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "b"}));
}

TEST(GidNext, CountsFromOne)
{
    // The threadsafe style runs the statement in a freshly started copy of the test program, where
    // no id has been taken yet, so the first three calls must give 1, 2 and 3.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int a = gid_next();
            const int b = gid_next();
            const int c = gid_next();
            std::exit(a == 1 && b == 2 && c == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GidNext, UniqueAcrossThreads)
{
    const int perThread = 5000;
    std::vector<g_id> ids[2];
    auto take = [&](int i) {
        for (int k = 0; k < perThread; ++k)
            ids[i].push_back(gid_next());
    };
    std::thread a(take, 0);
    std::thread b(take, 1);
    a.join();
    b.join();
    std::set<g_id> all(ids[0].begin(), ids[0].end());
    all.insert(ids[1].begin(), ids[1].end());
    ASSERT_EQ(all.size(), 2u * perThread);
    // 10000 distinct ids spanning 9999 means they are consecutive, with none skipped or repeated.
    EXPECT_EQ(*all.rbegin() - *all.begin(), 2 * perThread - 1);
    EXPECT_GT(*all.begin(), 0);
}
