#pragma once

#include <box2d/box2d.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "eventdispatcher.h"

struct lua_State;
class b2DebugDraw;
class b2WorldED;

// Clears the Lua tables of the joints and fixtures that the engine destroys
// along with their body, so that scripts holding them get "already
// destroyed" instead of a dangling pointer.
class DestructionListener : public b2DestructionListener
{
public:
    explicit DestructionListener(b2WorldED* world) : world_(world) {}

    void SayGoodbye(b2Joint* joint) override;
    void SayGoodbye(b2Fixture* fixture) override;

private:
    b2WorldED* world_;
};

// Turns the engine's contact reports into the world's "beginContact",
// "endContact", "preSolve" and "postSolve" events. Listener errors are kept
// as the world's pending error: none may unwind through the engine.
class EventContactListener : public b2ContactListener
{
public:
    explicit EventContactListener(b2WorldED* world) : world_(world) {}

    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    void dispatchEvent(int kind, b2Contact* contact, float maxImpulse);

    b2WorldED* world_;
};

// What a joint keeps beyond the engine's joint: for a mouse, weld or wheel
// joint, the spring as scripts give it (frequency and damping ratio,
// converted to the engine's stiffness and damping before every step, as the
// effective masses change); for a rope, which the engine's distance joint
// carries (b2joints23.h), its type.
struct JointExtra
{
    bool spring = false;
    float frequencyHz = 0;
    float dampingRatio = 0;
    bool rope = false;
};

// The native world of a script's b2.World: the physics world and the
// dispatcher of its contact events.
class b2WorldED : public b2World, public EventDispatcher
{
public:
    explicit b2WorldED(const b2Vec2& gravity);
    ~b2WorldED() override;

    b2WorldED(const b2WorldED&) = delete;
    b2WorldED& operator=(const b2WorldED&) = delete;

    // Busy while the engine steps (its own lock) and while a call that may
    // run script code in the middle of the engine's work is in progress: a
    // destroying call (end-contact listeners), a ray cast (its listener).
    // Calls that change the world's structure are refused meanwhile: they
    // would free or move what the outer call is walking.
    bool isBusy() const { return busy_ > 0 || IsLocked(); }

    // The Lua state of the innermost busy call; listeners reach Lua through
    // it. Null while the world is idle.
    lua_State* callState() const { return callState_; }

    // An error of a contact-event listener, raised by step once the step is
    // over (a listener's error must not unwind the engine).
    std::string& pendingError() { return pendingError_; }

    // Scratch list of a box query, kept so that queries allocate once.
    std::vector<b2Fixture*>& queryFixtures() { return queryFixtures_; }

    // Attaches the draw (null detaches): a draw serves one world at a time,
    // and the world holds a reference on it while attached.
    void SetDebugDraw(b2DebugDraw* draw);
    b2DebugDraw* debugDraw() const { return debugDraw_; }

    // The extra record of a joint, or null.
    JointExtra* jointExtra(b2Joint* joint);
    void setJointExtra(b2Joint* joint, const JointExtra& extra);
    void forgetJointExtra(b2Joint* joint);
    // The keys of its fixtures and joints in the object map (physicsutil.h):
    // serials given as they are first stored, not their addresses, which
    // change from run to run. 0 for one without (made when `make`).
    uint64_t objectKey(const void* object, bool make);
    void forgetObjectKey(const void* object);
    // Brings the engine's stiffness and damping of every sprung joint in
    // line with its frequency, damping ratio and the bodies' masses now.
    void updateSprings();

    // One step of the engine. Contacts are reported only while a script
    // listens for a contact event: otherwise the engine gets no listener,
    // which spares it the impulse report of every contact. Once the world
    // has a chain, its contacts are ordered first (chainpair_faceContactsFirst).
    void step(float timeStep, int velocityIterations, int positionIterations);
    void noteChainPair() { chainPairs_ = true; }

private:
    friend class b2WorldBusy;

    std::string pendingError_;
    DestructionListener destructionListener_;
    EventContactListener contactListener_;
    b2DebugDraw* debugDraw_ = nullptr;
    std::unordered_map<b2Joint*, JointExtra> jointExtras_;
    std::unordered_map<const void*, uint64_t> objectKeys_;
    int busy_ = 0;
    bool chainPairs_ = false;
    lua_State* callState_ = nullptr;
    std::vector<b2Fixture*> queryFixtures_;
};

// Marks the world busy for a scope, on every way out (a listener's Lua
// error unwinds through it).
class b2WorldBusy
{
public:
    b2WorldBusy(b2WorldED* world, lua_State* L) : world_(world), previous_(world->callState_)
    {
        ++world_->busy_;
        world_->callState_ = L;
    }
    ~b2WorldBusy()
    {
        --world_->busy_;
        world_->callState_ = previous_;
    }

    b2WorldBusy(const b2WorldBusy&) = delete;
    b2WorldBusy& operator=(const b2WorldBusy&) = delete;

private:
    b2WorldED* world_;
    lua_State* previous_;
};
