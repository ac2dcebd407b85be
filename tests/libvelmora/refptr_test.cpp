/*
 * Tests GReferenced reference counting and attached data, RefPtr ownership, and the pairing of
 * GProxy and GEventDispatcherProxy with the object each creates. Probe logs its name when
 * destroyed, so tests can check when and in what order objects die. Snapshots of instanceCount
 * taken at the start confirm that every object made in a test is gone by its end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "eventdispatcher.h"
#include "geventdispatcherproxy.h"
#include "gproxy.h"
#include "refptr.h"

namespace {

// Records its own destruction under a name.
class Probe : public GReferenced
{
public:
    // log_ may be null when the test wants no record.
    Probe(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    ~Probe() override
    {
        if (log_)
            log_->push_back(name_);
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

} // namespace

TEST(GReferenced, CountLifecycle)
{
    std::vector<std::string> log;
    // A snapshot of the live count, so the checks below are relative to it.
    const int live = GReferenced::instanceCount();

    auto* p = new Probe(&log, "p");
    // A new object starts with one reference, held by its creator.
    EXPECT_EQ(p->refCount(), 1);
    EXPECT_EQ(GReferenced::instanceCount(), live + 1);

    p->ref();
    EXPECT_EQ(p->refCount(), 2);
    p->unref();
    EXPECT_EQ(p->refCount(), 1);
    EXPECT_TRUE(log.empty());

    p->unref();
    EXPECT_EQ(log, std::vector<std::string>{"p"});
    EXPECT_EQ(GReferenced::instanceCount(), live);
}

TEST(GReferenced, AttachedData)
{
    std::vector<std::string> log;
    // Only the addresses of k1 and k2 serve as keys; their values are never read.
    int k1, k2;
    auto* owner = new Probe(&log, "owner");
    auto* a = new Probe(&log, "a");
    auto* b = new Probe(&log, "b");

    EXPECT_EQ(owner->data(&k1), nullptr);

    // The same object twice under one key: the map holds one reference.
    owner->setData(&k1, a);
    owner->setData(&k1, a);
    // Two references, the creator's and the map's: the second set under the same key added none.
    EXPECT_EQ(a->refCount(), 2);
    a->unref();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(owner->data(&k1), a);

    // Replacing releases the old object; null only removes.
    owner->setData(&k1, b);
    // Replacing a under k1 released the map's reference, which was a's last.
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    b->unref();
    // Null removes b from the map and drops its last reference.
    owner->setData(&k1, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(owner->data(&k1), nullptr);

    // Null under a key that holds nothing just leaves it empty.
    owner->setData(&k2, nullptr);
    EXPECT_EQ(owner->data(&k2), nullptr);
    owner->unref();
}

TEST(GReferenced, OwnerReleasesAttachedInKeyOrder)
{
    std::vector<std::string> log;
    // Adjacent array elements give ascending key addresses, keys[0] first.
    char keys[3];
    auto* owner = new Probe(&log, "owner");
    // Attached out of order; released by ascending key.
    const int order[] = {2, 0, 1};
    for (int i : order) {
        auto* p = new Probe(&log, std::to_string(i));
        owner->setData(&keys[i], p);
        p->unref();
    }
    owner->unref();
    // owner's own destructor logs first, then the attached objects are released by ascending key
    // address, not in the insertion order 2, 0, 1.
    EXPECT_EQ(log, (std::vector<std::string>{"owner", "0", "1", "2"}));
}

TEST(GReferenced, CascadingRelease)
{
    std::vector<std::string> log;
    int key;
    auto* root = new Probe(&log, "root");
    auto* mid = new Probe(&log, "mid");
    auto* leaf = new Probe(&log, "leaf");
    mid->setData(&key, leaf);
    leaf->unref();
    root->setData(&key, mid);
    mid->unref();
    root->unref();
    // Each object is held only as data of the one before, so releasing root destroys root, then
    // mid, then leaf.
    EXPECT_EQ(log, (std::vector<std::string>{"root", "mid", "leaf"}));
}

// A copy holds a reference of its own: the object lives until the last
// holder, a std::function's captured one included, lets it go.
TEST(RefPtr, CopiesHoldTheirOwnReference)
{
    std::vector<std::string> log;
    auto a = adoptRef(new Probe(&log, "a"));
    std::function<int()> keep;
    {
        const RefPtr<Probe> copy = a;
        EXPECT_EQ(a->refCount(), 2);
        // Capturing copy by value adds a third reference, owned by the std::function.
        keep = [copy] { return copy->refCount(); };
        EXPECT_EQ(a->refCount(), 3);
    }
    RefPtr<Probe> b = adoptRef(new Probe(&log, "b"));
    b = a; // the old object goes, the new one gains a holder
    EXPECT_EQ(log, std::vector<std::string>{"b"});
    const RefPtr<Probe>& alias = b;
    b = alias; // assigned itself: nothing released
    // Still 3: a, b and the captured copy.
    EXPECT_EQ(keep(), 3);
    a.reset();
    b.reset();
    // keep's captured copy still holds the object.
    EXPECT_EQ(log, std::vector<std::string>{"b"});
    keep = nullptr;
    // Clearing the function releases the last reference, so a dies only now.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));

    RefPtr<Probe> empty;
    RefPtr<Probe> alsoEmpty = empty;
    // Copying and assigning empty pointers must touch no object.
    alsoEmpty = empty;
    EXPECT_EQ(alsoEmpty.get(), nullptr);
}

TEST(GReferencedDeathTest, DeletingAHeldObjectStops)
{
    // Deleting an object that still has a second reference trips the assertion, whose text the
    // death test matches.
    EXPECT_DEATH(
        {
            auto* p = new Probe(nullptr, "held");
            p->ref();
            delete p;
        },
        "refcount_ == 1");
}

TEST(GProxy, TypeZeroOwnsAnObject)
{
    const int live = GReferenced::instanceCount();
    // GTYPE_OBJECT makes the proxy create an Object that points back at it, with the proxy holding
    // its only reference.
    auto* proxy = new GProxy(GTYPE_OBJECT);
    ASSERT_NE(proxy->object(), nullptr);
    EXPECT_NE(dynamic_cast<Object*>(proxy->object()), nullptr);
    EXPECT_EQ(proxy->object()->proxy(), proxy);
    EXPECT_EQ(proxy->object()->refCount(), 1);
    // Releasing the proxy frees both it and its object.
    proxy->unref();
    EXPECT_EQ(GReferenced::instanceCount(), live);
}

TEST(GProxy, OtherTypesOwnNothing)
{
    const int live = GReferenced::instanceCount();
    auto* proxy = new GProxy(5);
    EXPECT_EQ(proxy->object(), nullptr);
    proxy->unref();
    EXPECT_EQ(GReferenced::instanceCount(), live);
}

TEST(GProxy, ObjectOutlivingItsProxyForgetsIt)
{
    auto* proxy = new GProxy(GTYPE_OBJECT);
    GReferenced* object = proxy->object();
    // An extra reference keeps the object alive after its proxy dies.
    object->ref();
    proxy->unref();
    // The dying proxy cleared the object's back pointer.
    EXPECT_EQ(object->proxy(), nullptr);
    object->unref();
}

TEST(GProxy, ObjectPointingAtAnotherProxyKeepsIt)
{
    auto* first = new GProxy(GTYPE_OBJECT);
    auto* second = new GProxy(5);
    GReferenced* object = first->object();
    object->ref();
    // Repointed to second, so the first proxy's death must leave the object's pointer alone.
    object->setProxy(second);
    first->unref();
    EXPECT_EQ(object->proxy(), second);
    object->unref();
    second->unref();
}

TEST(GEventDispatcherProxy, ObjectPerType)
{
    const int live = GReferenced::instanceCount();

    auto* d = new GEventDispatcherProxy(GTYPE_EVENTDISPATCHER);
    auto* dispatcher = dynamic_cast<EventDispatcher*>(d->object());
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_EQ(dispatcher->proxy(), d);
    d->unref();

    auto* o = new GEventDispatcherProxy(GTYPE_OBJECT);
    EXPECT_NE(dynamic_cast<Object*>(o->object()), nullptr);
    // GTYPE_OBJECT gives a plain Object here, not a dispatcher.
    EXPECT_EQ(dynamic_cast<EventDispatcher*>(o->object()), nullptr);
    o->unref();

    auto* n = new GEventDispatcherProxy(2);
    // Any other type leaves object() null.
    EXPECT_EQ(n->object(), nullptr);
    n->unref();

    EXPECT_EQ(GReferenced::instanceCount(), live);
}
