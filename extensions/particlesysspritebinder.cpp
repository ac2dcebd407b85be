/*
 * Exposes ParticleSysSprite to Lua as the class "ParticleSysSprite" with base "Sprite". Each
 * function checks the sprite in argument 1, converts script values (1-based frame positions,
 * degrees, optional emitter indices, field tables at argument 2) and calls the sprite; getters
 * build tables back with angles in degrees. Tables are read field by field, and an absent field
 * keeps the C++ default or, for key frames, is flagged so that setKeyFrame leaves the existing
 * value.
 */
#include "particlesysspritebinder.h"

#include <climits>
#include <cstdio>

#include "binderutil.h"
#include "bitmapdata.h"
#include "colutil.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "particlesyssprite.h"
#include "texturebase.h"

namespace {

using Emitter = ParticleSysSprite::Emitter;
using KeyFrame = ParticleSysSprite::KeyFrame;
using Range = ParticleSysSprite::Range;

// Angles cross the binding in degrees and are stored in radians; getters convert back.
constexpr double kDegToRad = 0.017453292519943;
constexpr double kRadToDeg = 57.295779513082;

// Prints the message and raises it at the script's line.
[[noreturn]] void raiseMessage(lua_State* L, const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    binderutil_raiseText(L, message);
}

// The optional emitter index: read when the argument exists at all.
int optEmitterIndex(lua_State* L, int index)
{
    // A missing argument gives -1, which getKeyFrameList maps to the sprite's own key frames.
    return lua_gettop(L) >= index ? binderutil_checkInt(L, index, -1) : -1;
}

// An index from a script table, narrowed to int; below int's range it asks
// for a new index.
int narrowIndex(lua_Integer value)
{
    // E.g. 2^40 gives INT_MAX and -2^40 gives -1, which setEmitter treats as a request for a new
    // index.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return -1;
    return static_cast<int>(value);
}

// t[name] of the table at index 2 when it is not nil.
bool readNumber(lua_State* L, const char* name, float* out, double factor = 1)
{
    // Reads only from the table at argument 2; a present value that is not numeric becomes 0, as
    // lua_tonumber returns, and still counts as present.
    lua_getfield(L, 2, name);
    const bool present = !lua_isnil(L, -1);
    if (present)
        *out = static_cast<float>(lua_tonumber(L, -1) * factor);
    lua_pop(L, 1);
    return present;
}

// A range: {min, max} (each end only when given) or one number for both.
void readRange(lua_State* L, const char* name, Range* range, double factor = 1)
{
    lua_getfield(L, 2, name);
    // E.g. {nil, 3} keeps the default min and sets max to 3, while a plain 5 sets both ends to 5.
    if (lua_istable(L, -1)) {
        float* ends[2] = {&range->min, &range->max};
        for (int i = 0; i < 2; ++i) {
            lua_rawgeti(L, -1, i + 1);
            if (!lua_isnil(L, -1))
                *ends[i] = static_cast<float>(lua_tonumber(L, -1) * factor);
            lua_pop(L, 1);
        }
    } else if (!lua_isnil(L, -1)) {
        range->min = range->max = static_cast<float>(lua_tonumber(L, -1) * factor);
    }
    lua_pop(L, 1);
}

void pushRange(lua_State* L, const char* name, const Range& range, double factor = 1)
{
    // {min, max} as array entries 1 and 2, stored under name in the table on top of the stack.
    lua_createtable(L, 2, 0);
    lua_pushnumber(L, range.min * factor);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, range.max * factor);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -2, name);
}

void pushNumber(lua_State* L, const char* name, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
}

int create(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSpriteBinder::create", 1);
    Application* application = binderutil_application(L);
    LuaBinder(L).pushInstance("ParticleSysSprite", new ParticleSysSprite(application));
    return 1;
}

int addTextureFrame(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::addTextureFrame", 1);
    ParticleSysSprite* sprite = binderutil_check<ParticleSysSprite>(L, 1);
    auto* region = static_cast<BitmapData*>(LuaBinder(L).getInstance("TextureRegion", 2));
    // Anchors default to 0.5 each, centring the padded region on the particle.
    const float anchorX = lua_isnoneornil(L, 3) ? 0.5f : static_cast<float>(lua_tonumber(L, 3));
    const float anchorY = lua_isnoneornil(L, 4) ? 0.5f : static_cast<float>(lua_tonumber(L, 4));
    // Checked before addTextureFrame takes its reference, since it reads the region's texture.
    if (!region || !region->texture || !region->texture->data)
        raiseMessage(L, "ParticleSysSpriteBinder::addFrame accept only valid texture region.");
    // +1: scripts see frame positions from 1.
    lua_pushinteger(L, sprite->addTextureFrame(region, anchorX, anchorY) + 1);
    return 1;
}

int removeTextureFrame(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::removeTextureFrame");
    ParticleSysSprite* sprite = binderutil_check<ParticleSysSprite>(L, 1);
    sprite->removeTextureFrame(binderutil_checkIndex(L, 2));
    return 0;
}

int clearAllTextureFrame(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::clearAllTextureFrame");
    binderutil_check<ParticleSysSprite>(L, 1)->clearAllTextureFrame();
    return 0;
}

int getTextureFrameCount(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::getTextureFrameCount", 1);
    lua_pushinteger(L, binderutil_check<ParticleSysSprite>(L, 1)->textureFrameCount());
    return 1;
}

int clearAllParticle(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::clearAllParticle");
    binderutil_check<ParticleSysSprite>(L, 1)->clearAllParticle();
    return 0;
}

int getParticleCount(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::getParticleCount", 1);
    lua_pushinteger(L, binderutil_check<ParticleSysSprite>(L, 1)->particleCount());
    return 1;
}

int updateSprite(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::updateSprite");
    ParticleSysSprite* sprite = binderutil_check<ParticleSysSprite>(L, 1);
    // A zero, negative or NaN step makes update return without changing anything.
    sprite->update(static_cast<float>(binderutil_checkNumber(L, 2)));
    return 0;
}

int setKeyFrame(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::setKeyFrame");
    ParticleSysSprite* sprite = binderutil_check<ParticleSysSprite>(L, 1);
    // Key frames come only from a table at argument 2.
    if (!lua_istable(L, 2))
        raiseMessage(L, "ParticleSysSpriteBinder::setKeyFrame accept only table.");
    // Argument 3 selects an emitter's list; absent, the sprite's own.
    const int emitter = optEmitterIndex(L, 3);

    // A frame without "time" is placed as if at 0; its own time stays.
    KeyFrame values;
    KeyFrame flags;
    struct Field
    {
        const char* name;
        float KeyFrame::*member;
        double factor;
    };
    // Angles are read in degrees; every other field is taken as given.
    static const Field fields[] = {
        {"time", &KeyFrame::time, 1},       {"speed", &KeyFrame::speed, 1},
        {"rotation", &KeyFrame::rotation, kDegToRad}, {"red", &KeyFrame::red, 1},
        {"green", &KeyFrame::green, 1},     {"blue", &KeyFrame::blue, 1},
        {"alpha", &KeyFrame::alpha, 1},     {"scaleX", &KeyFrame::scaleX, 1},
        {"scaleY", &KeyFrame::scaleY, 1},   {"velAngle", &KeyFrame::velAngle, kDegToRad},
    };
    for (const Field& f : fields)
        flags.*f.member = readNumber(L, f.name, &(values.*f.member), f.factor) ? 1.0f : -1.0f;
    sprite->setKeyFrame(values, flags, emitter);
    return 0;
}

int clearKeyFrames(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::clearKeyFrames");
    ParticleSysSprite* sprite = binderutil_check<ParticleSysSprite>(L, 1);
    sprite->clearKeyFrames(optEmitterIndex(L, 2));
    return 0;
}

int getKeyFrameCount(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::getKeyFrameCount", 1);
    ParticleSysSprite* sprite = binderutil_check<ParticleSysSprite>(L, 1);
    // For a freed emitter's index this is always 0, because getKeyFrameList empties that list.
    lua_pushinteger(L, static_cast<lua_Integer>(sprite->getKeyFrameList(optEmitterIndex(L, 2)).size()));
    return 1;
}

int getKeyFrame(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::getKeyFrame", 1);
    ParticleSysSprite* sprite = binderutil_check<ParticleSysSprite>(L, 1);
    const int i = binderutil_checkInt(L, 2, 0);
    const std::vector<KeyFrame>& list = sprite->getKeyFrameList(optEmitterIndex(L, 3));
    // 1-based: e.g. with 3 frames positions 1 to 3 work, and 4 raises with 3 in the message.
    if (i < 1 || static_cast<size_t>(i) > list.size()) {
        char message[96];
        // In 64 bits: i may be the int range's lowest value.
        std::snprintf(message, sizeof message, "ParticleSysSpriteBinder::getKeyFrame(%lld) failed.",
                      static_cast<long long>(i) - 1);
        raiseMessage(L, message);
    }
    const KeyFrame& k = list[static_cast<size_t>(i) - 1];
    // Ten fields, with angles converted back to degrees.
    lua_createtable(L, 0, 10);
    pushNumber(L, "time", k.time);
    pushNumber(L, "speed", k.speed);
    pushNumber(L, "rotation", k.rotation * kRadToDeg);
    pushNumber(L, "red", k.red);
    pushNumber(L, "green", k.green);
    pushNumber(L, "blue", k.blue);
    pushNumber(L, "alpha", k.alpha);
    pushNumber(L, "scaleX", k.scaleX);
    pushNumber(L, "scaleY", k.scaleY);
    pushNumber(L, "velAngle", k.velAngle * kRadToDeg);
    return 1;
}

int setEmitter(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::setEmitter", 1);
    ParticleSysSprite* sprite = binderutil_check<ParticleSysSprite>(L, 1);
    // A non-table argument returns nil instead of raising.
    if (!lua_istable(L, 2)) {
        lua_pushnil(L);
        return 1;
    }
    // Absent fields keep Emitter's defaults, not the values of an existing emitter with that
    // index, since setEmitter replaces an active one whole.
    Emitter e;
    lua_getfield(L, 2, "index");
    if (!lua_isnil(L, -1))
        e.index = narrowIndex(lua_tointeger(L, -1));
    lua_pop(L, 1);
    readNumber(L, "emitPerSec", &e.emitPerSec);
    readRange(L, "x", &e.x);
    readRange(L, "y", &e.y);
    readRange(L, "emissionTime", &e.emissionTime);
    readRange(L, "initVelAngle", &e.initVelAngle, kDegToRad);
    readRange(L, "lifeTime", &e.lifeTime);
    readRange(L, "frameAniTime", &e.frameAniTime);
    readRange(L, "red", &e.red);
    readRange(L, "green", &e.green);
    readRange(L, "blue", &e.blue);
    readRange(L, "alpha", &e.alpha);
    readRange(L, "scaleX", &e.scaleX);
    readRange(L, "scaleY", &e.scaleY);
    readRange(L, "rotation", &e.rotation, kDegToRad);
    lua_getfield(L, 2, "oneTime");
    // Lua truthiness applies: any value but nil and false, 0 included, makes it one-time.
    if (!lua_isnil(L, -1))
        e.oneTime = lua_toboolean(L, -1);
    lua_pop(L, 1);
    // Returns the index actually used, new or given.
    lua_pushinteger(L, sprite->setEmitter(e));
    return 1;
}

int removeEmitter(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::getEmitter");
    ParticleSysSprite* sprite = binderutil_check<ParticleSysSprite>(L, 1);
    // The emitter moves to the finished list, so getEmitter no longer returns it.
    sprite->removeEmitter(binderutil_checkInt(L, 2, -1));
    return 0;
}

int getEmitter(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::getEmitter", 1);
    ParticleSysSprite* sprite = binderutil_check<ParticleSysSprite>(L, 1);
    // Only active emitters are reported; finished and freed ones give nil.
    const Emitter* e = sprite->activeEmitter(binderutil_checkInt(L, 2, -1));
    if (!e) {
        lua_pushnil(L);
        return 1;
    }
    // emittedUntil and the emitter's key frames are not included.
    lua_createtable(L, 0, 17);
    lua_pushinteger(L, e->index);
    lua_setfield(L, -2, "index");
    pushNumber(L, "emitPerSec", e->emitPerSec);
    pushNumber(L, "timePassed", e->timePassed);
    pushRange(L, "emissionTime", e->emissionTime);
    pushRange(L, "x", e->x);
    pushRange(L, "y", e->y);
    pushRange(L, "initVelAngle", e->initVelAngle, kRadToDeg);
    pushRange(L, "lifeTime", e->lifeTime);
    pushRange(L, "frameAniTime", e->frameAniTime);
    pushRange(L, "red", e->red);
    pushRange(L, "green", e->green);
    pushRange(L, "blue", e->blue);
    pushRange(L, "alpha", e->alpha);
    pushRange(L, "scaleX", e->scaleX);
    pushRange(L, "scaleY", e->scaleY);
    pushRange(L, "rotation", e->rotation, kRadToDeg);
    lua_pushboolean(L, e->oneTime);
    lua_setfield(L, -2, "oneTime");
    return 1;
}

int clearAllEmitter(lua_State* L)
{
    LuaStackGuard guard(L, "ParticleSysSprite::clearAllEmitter");
    binderutil_check<ParticleSysSprite>(L, 1)->clearAllEmitter();
    return 0;
}

} // namespace

ParticleSysSpriteBinder::ParticleSysSpriteBinder(lua_State* L)
{
    // The pair of nulls ends the list, as luaL_Reg arrays require.
    static const luaL_Reg functions[] = {
        {"addTextureFrame", addTextureFrame},
        {"removeTextureFrame", removeTextureFrame},
        {"clearAllTextureFrame", clearAllTextureFrame},
        {"getTextureFrameCount", getTextureFrameCount},
        {"clearAllParticle", clearAllParticle},
        {"getParticleCount", getParticleCount},
        {"updateSprite", updateSprite},
        {"setKeyFrame", setKeyFrame},
        {"clearKeyFrames", clearKeyFrames},
        {"getKeyFrameCount", getKeyFrameCount},
        {"getKeyFrame", getKeyFrame},
        {"setEmitter", setEmitter},
        {"removeEmitter", removeEmitter},
        {"getEmitter", getEmitter},
        {"clearAllEmitter", clearAllEmitter},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("ParticleSysSprite", "Sprite", create, binderutil_unrefFinalizer, functions);
}

void particlesysspritebinder_bind(lua_State* L)
{
    // Constructing the binder registers the class.
    ParticleSysSpriteBinder binder(L);
}
