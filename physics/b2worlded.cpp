/*
 * Implements the native world. Its destruction listener clears the script tables of joints and
 * fixtures that the engine destroys. Its contact listener turns engine reports into events, but
 * only while a busy call has supplied a Lua state and a script is listening. The world itself
 * keeps serial keys per object, extra joint records and a reference on its debug draw. Before
 * stepping, it attaches the contact listener only if one is needed.
 */
#include "b2worlded.h"

#include <lua.hpp>

#include "b2chainpair.h"
#include "b2debugdraw.h"
#include "b2jointsprings.h"
#include "luastackguard.h"
#include "physicsbinders.h"
#include "physicsutil.h"

void DestructionListener::SayGoodbye(b2Joint* joint)
{
    // The extra record is dropped even when no Lua state is available.
    world_->forgetJointExtra(joint);
    lua_State* L = world_->callState();
    // Without a busy call there is no Lua state, so the joint's table and its object key are both
    // left in place.
    if (!L)
        return;
    LuaStackGuard guard(L, "DestructionListener::SayGoodbye(b2Joint*)");
    getb2(L, joint);
    if (lua_istable(L, -1))
        physicsutil_forgetJoint(L, -1, world_, joint);
    lua_pop(L, 1);
    // The key is dropped after the table has been cleared, so clearing can still look the joint
    // up.
    world_->forgetObjectKey(joint);
}

void DestructionListener::SayGoodbye(b2Fixture* fixture)
{
    lua_State* L = world_->callState();
    if (!L)
        return;
    LuaStackGuard guard(L, "DestructionListener::SayGoodbye(b2Fixture*)");
    // A chain's two native fixtures say goodbye one by one; each clears its
    // own entry.
    getb2(L, fixture);
    if (lua_istable(L, -1))
        physicsutil_forgetFixture(L, -1, world_, fixture, nullptr);
    lua_pop(L, 1);
    world_->forgetObjectKey(fixture);
}

// Reports come only from inside a call that marked the world busy (step and
// the destroying calls), which gives the Lua state to dispatch in.
void EventContactListener::BeginContact(b2Contact* contact)
{
    dispatchEvent(b2contact_begin, contact, 0);
}

void EventContactListener::EndContact(b2Contact* contact)
{
    dispatchEvent(b2contact_end, contact, 0);
}

void EventContactListener::PreSolve(b2Contact* contact, const b2Manifold*)
{
    dispatchEvent(b2contact_preSolve, contact, 0);
}

void EventContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse)
{
    // The largest normal impulse over the manifold's points; it stays 0 when there are no points.
    float maxImpulse = 0;
    for (int i = 0; i < impulse->count; ++i)
        maxImpulse = b2Max(maxImpulse, impulse->normalImpulses[i]);
    dispatchEvent(b2contact_postSolve, contact, maxImpulse);
}

void EventContactListener::dispatchEvent(int kind, b2Contact* contact, float maxImpulse)
{
    lua_State* L = world_->callState();
    // With no Lua state or no listener for this kind of event, the report is dropped at no cost.
    if (!L || !world_->hasEventListener(b2contactbinder_eventType(kind)))
        return;
    b2contactbinder_dispatch(L, world_, kind, contact, maxImpulse);
}

b2WorldED::b2WorldED(const b2Vec2& gravity)
    : b2World(gravity), destructionListener_(this), contactListener_(this)
{
    // Both listeners are members of the world, so they live exactly as long as it does.
    SetDestructionListener(&destructionListener_);
    SetContactListener(&contactListener_);
}

// The engine's world is destroyed after this, and frees every body, fixture
// and joint without calling the listeners.
b2WorldED::~b2WorldED()
{
    // Detaching here drops the world's reference on the draw while the engine world still exists.
    SetDebugDraw(nullptr);
}

uint64_t b2WorldED::objectKey(const void* object, bool make)
{
    auto it = objectKeys_.find(object);
    if (it != objectKeys_.end())
        return it->second;
    // With `make` false, an unknown object gets 0, and no entry is added.
    if (!make)
        return 0;
    const uint64_t key = GReferenced::newSerial();
    objectKeys_.emplace(object, key);
    return key;
}

void b2WorldED::forgetObjectKey(const void* object)
{
    objectKeys_.erase(object);
}

void b2WorldED::SetDebugDraw(b2DebugDraw* draw)
{
    // Re-attaching the same draw returns early instead of unreferencing the draw and then
    // referencing it again.
    if (draw == debugDraw_)
        return;
    if (draw) {
        // The new draw is referenced before any detaching. It is then taken from any other world,
        // since a draw serves one world at a time.
        draw->ref();
        if (b2WorldED* other = draw->world())
            other->SetDebugDraw(nullptr);
        draw->setWorld(this);
    }
    if (debugDraw_) {
        debugDraw_->setWorld(nullptr);
        debugDraw_->unref();
    }
    debugDraw_ = draw;
    b2World::SetDebugDraw(draw);
}

JointExtra* b2WorldED::jointExtra(b2Joint* joint)
{
    auto it = jointExtras_.find(joint);
    return it == jointExtras_.end() ? nullptr : &it->second;
}

void b2WorldED::setJointExtra(b2Joint* joint, const JointExtra& extra)
{
    // An existing record for the joint is overwritten.
    jointExtras_[joint] = extra;
}

void b2WorldED::forgetJointExtra(b2Joint* joint)
{
    jointExtras_.erase(joint);
}

void b2WorldED::step(float timeStep, int velocityIterations, int positionIterations)
{
    bool listening = false;
    // The engine gets the listener only if some contact event has a script listener.
    for (int kind : {b2contact_begin, b2contact_end, b2contact_preSolve, b2contact_postSolve})
        listening = listening || hasEventListener(b2contactbinder_eventType(kind));
    b2World::SetContactListener(listening ? &contactListener_ : nullptr);
    if (chainPairs_)
        chainpair_faceContactsFirst(this);
    Step(timeStep, velocityIterations, positionIterations);
    // The listener is restored after the step, so the destroying calls still report end contacts.
    b2World::SetContactListener(&contactListener_);
}

void b2WorldED::updateSprings()
{
    // Only joints whose record has the spring flag are converted.
    for (auto& [joint, extra] : jointExtras_)
        if (extra.spring)
            jointsprings_apply(joint, extra.frequencyHz, extra.dampingRatio);
}
