#pragma once

#include <box2d/box2d.h>

#include <string>
#include <vector>

#include "eventdispatcher.h"

struct lua_State;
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

private:
    friend class b2WorldBusy;

    std::string pendingError_;
    DestructionListener destructionListener_;
    int busy_ = 0;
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
