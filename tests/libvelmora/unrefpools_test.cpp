/*
 * Checks the pools that defer dropping references. defer hands an object's reference to the
 * innermost open pool, and pop releases what was deferred since the matching push: inner pools
 * first, each in insertion order. Named logs its destruction into deaths and can defer another
 * object from its own destructor, which shows releases that start while a pool is closing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refptr.h"
#include "unrefpools.h"

namespace {

// Shared by all tests; each test clears it first.
std::vector<std::string> deaths;

class Named : public GReferenced
{
public:
    explicit Named(std::string name, UnrefPools* pools = nullptr, GReferenced* deferOnDeath = nullptr)
        : name_(std::move(name)), pools_(pools), deferOnDeath_(deferOnDeath) {}
    ~Named() override
    {
        deaths.push_back(name_);
        // pools_ must be set whenever deferOnDeath is.
        if (deferOnDeath_)
            pools_->defer(deferOnDeath_);
    }

private:
    std::string name_;
    UnrefPools* pools_;
    GReferenced* deferOnDeath_;
};

TEST(UnrefPools, ReleasesInInsertionOrderWhenThePoolCloses)
{
    deaths.clear();
    UnrefPools pools;
    UnrefPools::Pool* pool = pools.push();
    auto* a = new Named("a");
    auto* b = new Named("b");
    pools.defer(a); // the creator's reference goes to the pool
    pools.defer(b);
    EXPECT_TRUE(deaths.empty());
    pools.pop(pool);
    EXPECT_EQ(deaths, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(pools.empty());
}

TEST(UnrefPools, ObjectsDeferredWhileClosingAreReleasedInTheSamePass)
{
    deaths.clear();
    UnrefPools pools;
    UnrefPools::Pool* pool = pools.push();
    auto* child = new Named("child");
    // parent's destructor defers child into the pool being closed; child still dies in this pop,
    // after parent.
    pools.defer(new Named("parent", &pools, child));
    pools.pop(pool);
    EXPECT_EQ(deaths, (std::vector<std::string>{"parent", "child"}));
}

TEST(UnrefPools, PoppingAnOuterPoolClosesTheInnerOnesAndAClosedPoolEmptiesAll)
{
    deaths.clear();
    UnrefPools pools;
    UnrefPools::Pool* outer = pools.push();
    pools.defer(new Named("outer"));
    pools.push();
    pools.defer(new Named("inner"));
    pools.pop(outer);
    EXPECT_EQ(deaths, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_TRUE(pools.empty());

    // A pool that is not open (here: closed above) empties every open pool.
    deaths.clear();
    pools.push();
    pools.defer(new Named("x"));
    pools.push();
    pools.defer(new Named("y"));
    // outer was closed above, so both open pools empty, innermost first: y before x.
    pools.pop(outer);
    EXPECT_EQ(deaths, (std::vector<std::string>{"y", "x"}));
    EXPECT_TRUE(pools.empty());
}

TEST(UnrefPools, ReferencedObjectOutlivesTheDeliveryThatDropsIt)
{
    deaths.clear();
    UnrefPools pools;
    auto* sprite = new Named("sprite");
    UnrefPools::Pool* pool = pools.push();
    sprite->ref();
    // The pool takes over the reference from ref(), so the count stays 1 after the outside unref
    // and the object dies only at pop.
    pools.defer(sprite);
    sprite->unref(); // a listener drops the last outside reference
    EXPECT_TRUE(deaths.empty());
    EXPECT_EQ(sprite->refCount(), 1);
    pools.pop(pool);
    EXPECT_EQ(deaths, (std::vector<std::string>{"sprite"}));
}

} // namespace
