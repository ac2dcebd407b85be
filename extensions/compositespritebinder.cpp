/*
 * Exposes CompositeSprite to Lua as the class "CompositeSprite", derived from "Sprite". Each
 * exported function opens a LuaStackGuard with the number of results it leaves, checks argument 1
 * as a CompositeSprite, reads the other arguments and then either calls the core or writes a
 * part's current pose fields directly. Part definition and key-frame tables are read field by
 * field: rotations in degrees become radians, and a "sprite" sub-table resolves to a shared image
 * through findImage and addImage. Most part functions look the part up by name and do nothing for
 * an unknown one. Script time advances through updateSprite at 30 units per second.
 */
#include "compositespritebinder.h"

#include <climits>
#include <cmath>
#include <string>
#include <string_view>

#include "binderutil.h"
#include "bitmapdata.h"
#include "colutil.h"
#include "compositesprite.h"
#include "luabinder.h"
#include "luastackguard.h"

namespace {

using Part = CompositeSprite::SpritePart;
using KeyFrame = CompositeSprite::SpriteKeyFrame;

// Rotations arrive from scripts in degrees; multiplying by this gives the radians the core stores.
constexpr double kDegToRad = 0.017453292519943;

// A name argument; the empty string raises message at the script's line.
// Names are looked up where they lie on the stack: a call allocates nothing.
std::string_view checkName(lua_State* L, int index, const char* message)
{
    size_t length = 0;
    // A non-string argument raises the usual argument error here. The view points into the Lua
    // string in its stack slot, so it stays valid only while that argument is on the stack, which
    // covers the call it is passed to.
    const char* text = binderutil_checkLString(L, index, &length);
    if (length == 0)
        binderutil_raiseText(L, message);
    return std::string_view(text, length);
}

// Unlike checkName, this accepts the empty string, and callers then look it up like any other
// name.
std::string_view checkString(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = binderutil_checkLString(L, index, &length);
    return std::string_view(text, length);
}

// An optional name argument: null when absent or nil; anything but a
// string (or number) raises the usual argument error.
const char* optName(lua_State* L, int index)
{
    return binderutil_optString(L, index, nullptr);
}

// The "sprite" field of the table at index: {name = ..., texture =
// TextureRegion}; null when the field, its name or its texture is missing.
CompositeSprite::SpriteImage* readImage(lua_State* L, CompositeSprite* composite, int index)
{
    CompositeSprite::SpriteImage* image = nullptr;
    lua_getfield(L, index, "sprite");
    if (lua_istable(L, -1)) {
        // The absolute index of the sprite table, so that the two pushes below do not shift it.
        const int t = lua_gettop(L);
        lua_getfield(L, t, "name");
        lua_getfield(L, t, "texture");
        // The name is at -2 and the texture at -1; either one nil leaves the image null.
        if (!lua_isnil(L, -2) && !lua_isnil(L, -1)) {
            size_t length = 0;
            // For a non-string, non-number name this gives null, which is read below as the empty
            // name.
            const char* text = lua_tolstring(L, -2, &length);
            // Named after the table argument: the value's own stack slot
            // would make a meaningless argument number.
            LuaBinder binder(L);
            if (!binder.isInstanceOf("TextureRegion", -1))
                luautil_argError(L, index, "'sprite.texture' must be a TextureRegion");
            // lua_gettop is the texture's slot, since nothing has been pushed above it since the
            // check.
            auto* region = static_cast<BitmapData*>(binder.getInstance("TextureRegion", lua_gettop(L)));
            const std::string_view name = text ? std::string_view(text, length) : std::string_view();
            // An image already registered under this name wins, so a different texture given under
            // that name is not used.
            image = composite->findImage(name);
            if (!image)
                image = composite->addImage(name, region);
        }
        // Pops the name and the texture. The pop below removes the "sprite" value in every case,
        // so the stack ends as it began.
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    return image;
}

// t[name] when it is not nil.
bool field(lua_State* L, int index, const char* name)
{
    // On true the value stays on the stack top for the caller to pop (popNumber and popInt do). On
    // false nothing is left behind.
    lua_getfield(L, index, name);
    if (!lua_isnil(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

float popNumber(lua_State* L, double factor = 1)
{
    // lua_tonumber gives 0 for a value that is not a number. The factor is applied in double
    // before narrowing, e.g. rotation 90 with kDegToRad gives about 1.5708.
    const float value = static_cast<float>(lua_tonumber(L, -1) * factor);
    lua_pop(L, 1);
    return value;
}

int popInt(lua_State* L)
{
    const lua_Integer value = lua_tointeger(L, -1);
    lua_pop(L, 1);
    // Clamps rather than wraps, e.g. 2^40 becomes INT_MAX.
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

CompositeSprite::PartDefinition readDefinition(lua_State* L, CompositeSprite* composite, int index)
{
    // Starts from the PartDefinition defaults, so a table without a field keeps, for example,
    // anchors of 0.5 and zOrder 100.
    CompositeSprite::PartDefinition d;
    struct Field
    {
        const char* name;
        float CompositeSprite::PartDefinition::*member;
    };
    // Member pointers let one loop read every plain float field, each with the same name in Lua
    // and in the struct.
    static const Field fields[] = {
        {"offsetX", &CompositeSprite::PartDefinition::offsetX},
        {"offsetY", &CompositeSprite::PartDefinition::offsetY},
        {"anchorX", &CompositeSprite::PartDefinition::anchorX},
        {"anchorY", &CompositeSprite::PartDefinition::anchorY},
        {"parentAnchorX", &CompositeSprite::PartDefinition::parentAnchorX},
        {"parentAnchorY", &CompositeSprite::PartDefinition::parentAnchorY},
        {"scaleX", &CompositeSprite::PartDefinition::scaleX},
        {"scaleY", &CompositeSprite::PartDefinition::scaleY},
    };
    for (const Field& f : fields)
        if (field(L, index, f.name))
            d.*f.member = popNumber(L);
    if (field(L, index, "zOrder"))
        d.zOrder = popInt(L);
    if (field(L, index, "rotation"))
        d.rotation = popNumber(L, kDegToRad);
    // Read as a number: a boolean counts as 0.
    if (field(L, index, "invisible"))
        d.invisible = popNumber(L) != 0;
    // Null when the table has no usable "sprite" field; the part then has no image.
    d.image = readImage(L, composite, index);
    return d;
}

KeyFrame readKeyFrame(lua_State* L, CompositeSprite* composite, int index)
{
    KeyFrame k;
    // A missing frame raises before any other field is read.
    if (!field(L, index, "frame"))
        binderutil_raiseText(L, "CompositeSpriteBinder::setPartKeyFrame keyFrame data must contain 'frame' (integer) field.");
    k.frame = popInt(L);
    struct Field
    {
        const char* name;
        uint32_t flag;
        float KeyFrame::*member;
        double factor;
    };
    // Every factor here is 1. Rotation is read separately because it is converted from degrees and
    // has its own flag.
    static const Field fields[] = {
        {"offsetX", CompositeSprite::kOffsetX, &KeyFrame::offsetX, 1},
        {"offsetY", CompositeSprite::kOffsetY, &KeyFrame::offsetY, 1},
        {"anchorX", CompositeSprite::kAnchorX, &KeyFrame::anchorX, 1},
        {"anchorY", CompositeSprite::kAnchorY, &KeyFrame::anchorY, 1},
        {"parentAnchorX", CompositeSprite::kParentAnchorX, &KeyFrame::parentAnchorX, 1},
        {"parentAnchorY", CompositeSprite::kParentAnchorY, &KeyFrame::parentAnchorY, 1},
        {"scaleX", CompositeSprite::kScaleX, &KeyFrame::scaleX, 1},
        {"scaleY", CompositeSprite::kScaleY, &KeyFrame::scaleY, 1},
    };
    // Each field that is present sets its flag. Absent fields keep the struct defaults, but their
    // flags stay clear, so the core can tell given values from defaults.
    for (const Field& f : fields)
        if (field(L, index, f.name)) {
            k.*f.member = popNumber(L, f.factor);
            k.flags |= f.flag;
        }
    if (field(L, index, "zOrder")) {
        k.zOrder = popInt(L);
        k.flags |= CompositeSprite::kZOrder;
    }
    if (field(L, index, "rotation")) {
        k.rotation = popNumber(L, kDegToRad);
        k.flags |= CompositeSprite::kRotation;
    }
    // Read as a truth value: any value but nil and false, 0 included.
    if (field(L, index, "invisible")) {
        k.invisible = lua_toboolean(L, -1);
        lua_pop(L, 1);
        k.flags |= CompositeSprite::kInvisible;
    }
    // The image flag is set only when readImage resolved an image.
    if ((k.image = readImage(L, composite, index)))
        k.flags |= CompositeSprite::kImage;
    return k;
}

int create(lua_State* L)
{
    // The guard expects exactly one value left, the new instance.
    LuaStackGuard guard(L, "CompositeSpriteBinder::create", 1);
    Application* application = binderutil_application(L);
    LuaBinder(L).pushInstance("CompositeSprite", new CompositeSprite(application));
    return 1;
}

// ---- states

int addState(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::addState");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    c->addState(checkName(L, 2, "CompositeSpriteBinder::addState accept only a valid string."));
    return 0;
}

int removeState(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::removeState");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    c->removeState(checkName(L, 2, "CompositeSpriteBinder::removeState accept only a valid string."));
    return 0;
}

int clearAllState(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::clearAllState");
    binderutil_check<CompositeSprite>(L, 1)->clearAllStates();
    return 0;
}

int setCurrentState(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setCurrentState", 1);
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const std::string_view name = checkName(L, 2, "CompositeSpriteBinder::setCurrentState accept only a valid string.");
    // Pushes whether the core accepted the name.
    lua_pushboolean(L, c->setCurrentState(name));
    return 1;
}

int getCurrentState(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::getCurrentState", 1);
    const CompositeSprite::SpriteState* state = binderutil_check<CompositeSprite>(L, 1)->currentState();
    if (state)
        lua_pushlstring(L, state->name.data(), state->name.size());
    else
        lua_pushnil(L);
    return 1;
}

int setPartKeyFrame(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartKeyFrame");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    // Both names may be empty here, unlike in addState and addPart.
    const std::string_view state = checkString(L, 2);
    const std::string_view part = checkString(L, 3);
    // A fourth argument that is not a table is ignored without error, and nothing is stored.
    if (lua_istable(L, 4))
        c->setPartKeyFrame(state, part, readKeyFrame(L, c, 4));
    return 0;
}

// ---- parts

int addPart(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::addPart");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const std::string_view name = checkName(L, 2, "CompositeSpriteBinder::addPart accept only a valid string.");
    CompositeSprite::PartDefinition d;
    // Without a definition table, the part gets the PartDefinition defaults.
    if (lua_gettop(L) > 2 && lua_istable(L, 3))
        d = readDefinition(L, c, 3);
    c->addPart(name, d);
    return 0;
}

int removePart(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::removePart");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    c->removePart(checkName(L, 2, "CompositeSpriteBinder::removePart accept only a valid string."));
    return 0;
}

int clearAllPart(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::clearAllPart");
    binderutil_check<CompositeSprite>(L, 1)->clearAllParts();
    return 0;
}

int getPartCount(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::getPartCount", 1);
    lua_pushinteger(L, binderutil_check<CompositeSprite>(L, 1)->partCount());
    return 1;
}

void setString(lua_State* L, const char* key, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

void setNumber(lua_State* L, const char* key, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

int getPartData(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::getPartData", 1);
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const Part* p = c->findPart(checkName(L, 2, "CompositeSpriteBinder::getPartData accept only a valid string."));
    lua_newtable(L);
    // An unknown name gives an empty table rather than nil.
    if (!p)
        return 1;
    setString(L, "name", p->name);
    if (p->parent)
        setString(L, "parent", p->parent->name);
    setNumber(L, "x", p->currentX);
    setNumber(L, "y", p->currentY);
    // Returned in radians, while the setters take degrees.
    setNumber(L, "rotation", p->currentRotation);
    setNumber(L, "scaleX", p->currentScaleX);
    setNumber(L, "scaleY", p->currentScaleY);
    // Returned as 0 or 1 rather than a boolean.
    setNumber(L, "invisible", p->currentInvisible ? 1 : 0);
    setNumber(L, "anchorX", p->currentAnchorX);
    setNumber(L, "anchorY", p->currentAnchorY);
    setNumber(L, "zOrder", p->currentZOrder);
    if (p->currentImage)
        setString(L, "sprite", p->currentImage->name);
    return 1;
}

// The part named by argument 2, or null: the part functions from here on do
// nothing for a name that is not a part.
Part* findPart(lua_State* L, CompositeSprite* c)
{
    // Any string is accepted here, including the empty one.
    return c->findPart(checkString(L, 2));
}

// A 1-based hint index as the 0-based one; every index below 1 (the int
// range's lowest too, where subtracting would overflow) is -1, no hint.
int hintIndexArgument(lua_State* L, int index)
{
    const int i = binderutil_checkInt(L, index, 0);
    // Example: 1 maps to 0, 3 to 2, and 0 or -5 to -1. Large indices pass through, and the core
    // ignores those from kMaxHints on.
    return i < 1 ? -1 : i - 1;
}

int setPartHintIndex(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartHintIndex");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const std::string_view name = checkString(L, 2);
    // A nil or missing index clears the part's hint index to -1.
    const int index = lua_isnoneornil(L, 3) ? -1 : hintIndexArgument(L, 3);
    if (Part* p = c->findPart(name))
        p->hintIndex = index;
    return 0;
}

int setHintRotation(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setHintRotation");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const int index = hintIndexArgument(L, 2);
    // Degrees are truncated before conversion, e.g. 45.7 becomes 45. setPartRotation keeps the
    // fraction.
    const double degrees = std::trunc(binderutil_checkNumber(L, 3));
    c->setHintRotation(index, static_cast<float>(degrees * kDegToRad));
    return 0;
}

int setHintOffset(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setHintOffset");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const int index = hintIndexArgument(L, 2);
    const float x = binderutil_checkFloat(L, 3);
    const float y = binderutil_checkFloat(L, 4);
    c->setHintOffset(index, x, y);
    return 0;
}

// A pose setter taking two numbers after the name.
int setPartPair(lua_State* L, void (*apply)(CompositeSprite*, Part*, float, float))
{
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const std::string_view name = checkString(L, 2);
    // Both numbers are checked before the lookup, so bad arguments raise even when the name is not
    // a part.
    const float a = binderutil_checkFloat(L, 3);
    const float b = binderutil_checkFloat(L, 4);
    if (Part* p = c->findPart(name))
        apply(c, p, a, b);
    return 0;
}

int setPartPosition(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartPosition");
    return setPartPair(L, [](CompositeSprite*, Part* p, float x, float y) {
        // Written straight into the pose, so it lasts only until the next update recomputes it.
        p->currentX = x;
        p->currentY = y;
    });
}

int setPartPositionRatio(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartPositionRatio");
    return setPartPair(L, [](CompositeSprite* c, Part* p, float x, float y) {
        // Passes the part's stored name back into the core, which looks it up again.
        c->setPartPositionRatio(p->name, x, y);
    });
}

int setPartPinToParent(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartPinToParent");
    return setPartPair(L, [](CompositeSprite* c, Part* p, float x, float y) {
        c->setPartPinToParent(p->name, x, y);
    });
}

int setPartAnchorPoint(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartAnchorPoint");
    return setPartPair(L, [](CompositeSprite*, Part* p, float x, float y) {
        p->currentAnchorX = x;
        p->currentAnchorY = y;
    });
}

int setPartParent(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartParent");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    Part* p = findPart(L, c);
    // Read before the part check, so a parent argument of the wrong type raises even for an
    // unknown part.
    const char* parent = optName(L, 3);
    if (!p)
        return 0;
    // A null or empty parent skips this check and is handed on unchanged. Any other name must
    // already be a part.
    if (parent && *parent && !c->findPart(parent))
        binderutil_raiseText(
            L, "CompositeSpriteBinder::setPartParent cannot find such parent (add parent part before setting it).");
    c->setPartParent(p->name, parent);
    return 0;
}

int setPartRotation(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartRotation");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const std::string_view name = checkString(L, 2);
    const double degrees = binderutil_checkNumber(L, 3);
    if (Part* p = c->findPart(name))
        p->currentRotation = static_cast<float>(degrees * kDegToRad);
    return 0;
}

int setPartScale(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartScale");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    if (Part* p = findPart(L, c)) {
        // A missing x keeps the current x scale, and a missing y copies x. For example,
        // setPartScale(name, 2) gives (2, 2), and setPartScale(name) copies the current x into y.
        // A non-numeric value reads as 0.
        const float sx = lua_isnoneornil(L, 3) ? p->currentScaleX : static_cast<float>(lua_tonumber(L, 3));
        const float sy = lua_isnoneornil(L, 4) ? sx : static_cast<float>(lua_tonumber(L, 4));
        p->currentScaleX = sx;
        p->currentScaleY = sy;
    }
    return 0;
}

int setPartScaleX(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartScaleX");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    Part* p = findPart(L, c);
    if (p && !lua_isnoneornil(L, 3))
        p->currentScaleX = static_cast<float>(lua_tonumber(L, 3));
    return 0;
}

int setPartScaleY(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartScaleY");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    Part* p = findPart(L, c);
    if (p && !lua_isnoneornil(L, 3))
        p->currentScaleY = static_cast<float>(lua_tonumber(L, 3));
    return 0;
}

int setPartVisible(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartVisible");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    if (Part* p = findPart(L, c))
        p->currentInvisible = !lua_toboolean(L, 3);
    return 0;
}

int setPartZOrder(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::setPartZOrder");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const std::string_view name = checkString(L, 2);
    const lua_Integer z = binderutil_checkInteger(L, 3);
    if (Part* p = c->findPart(name)) {
        // Clamped like popInt, e.g. 2^40 becomes INT_MAX.
        p->currentZOrder = z > INT_MAX ? INT_MAX : z < INT_MIN ? INT_MIN : static_cast<int>(z);
        // The new z order takes effect only after the parts are re-sorted, and this flag requests
        // that.
        c->markSortNeeded();
    }
    return 0;
}

int getPartPosition(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSprite::getPartPosition", 2);
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    if (const Part* p = findPart(L, c)) {
        lua_pushnumber(L, p->currentX);
        lua_pushnumber(L, p->currentY);
    } else {
        // An unknown part gives two nils, so both results are always present.
        lua_pushnil(L);
        lua_pushnil(L);
    }
    return 2;
}

// ---- the composite's transform

int setPosition(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSpriteBinder::setPosition");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const float x = binderutil_checkFloat(L, 2);
    const float y = binderutil_checkFloat(L, 3);
    // A null or empty name sets the base position, and any other name sets that named offset.
    c->setPosition(x, y, optName(L, 4));
    return 0;
}

int getPosition(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSpriteBinder::getPosition", 2);
    float x, y;
    binderutil_check<CompositeSprite>(L, 1)->getPosition(optName(L, 2), &x, &y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

int setScale(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSpriteBinder::setScale");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const float x = binderutil_checkFloat(L, 2);
    // A single number scales both axes equally.
    const float y = binderutil_optFloat(L, 3, x);
    c->setScale(x, y, optName(L, 4));
    return 0;
}

int getScale(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSpriteBinder::getScale", 2);
    float x, y;
    binderutil_check<CompositeSprite>(L, 1)->getScale(optName(L, 2), &x, &y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

// setScaleX and setScaleY: one axis of the named (or base) scale.
int setScaleAxis(lua_State* L, bool xAxis)
{
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const float value = binderutil_checkFloat(L, 2);
    const char* name = optName(L, 3);
    float x, y;
    // Read, change one axis, write back under the same name. For example, setScaleX(2, "walk")
    // with "walk" at (1, 3) gives (2, 3).
    c->getScale(name, &x, &y);
    c->setScale(xAxis ? value : x, xAxis ? y : value, name);
    return 0;
}

int getScaleAxis(lua_State* L, bool xAxis)
{
    float x, y;
    binderutil_check<CompositeSprite>(L, 1)->getScale(optName(L, 2), &x, &y);
    lua_pushnumber(L, xAxis ? x : y);
    return 1;
}

int setScaleX(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSpriteBinder::setScaleX");
    return setScaleAxis(L, true);
}

int getScaleX(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSpriteBinder::getScaleX", 1);
    return getScaleAxis(L, true);
}

int setScaleY(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSpriteBinder::setScaleY");
    return setScaleAxis(L, false);
}

int getScaleY(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSpriteBinder::getScaleY", 1);
    return getScaleAxis(L, false);
}

int updateSprite(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSpriteBinder::updateSprite");
    CompositeSprite* c = binderutil_check<CompositeSprite>(L, 1);
    const float seconds = static_cast<float>(binderutil_checkNumber(L, 2));
    // Each second adds 30 time units, e.g. 0.5 seconds adds 15. A negative number moves time back.
    c->setTime(c->time() + seconds * 30);
    return 0;
}

int resetSprite(lua_State* L)
{
    LuaStackGuard guard(L, "CompositeSpriteBinder::resetSprite");
    // Zero restarts the key frames from their first frame at the next update.
    binderutil_check<CompositeSprite>(L, 1)->setTime(0);
    return 0;
}

} // namespace

CompositeSpriteBinder::CompositeSpriteBinder(lua_State* L)
{
    // The null pair ends the list, as luaL_Reg arrays require.
    static const luaL_Reg functions[] = {
        {"addState", addState},
        {"removeState", removeState},
        {"clearAllState", clearAllState},
        {"setCurrentState", setCurrentState},
        {"getCurrentState", getCurrentState},
        {"setPartKeyFrame", setPartKeyFrame},
        {"addPart", addPart},
        {"removePart", removePart},
        {"clearAllPart", clearAllPart},
        {"getPartCount", getPartCount},
        {"getPartData", getPartData},
        {"setPartHintIndex", setPartHintIndex},
        {"setHintRotation", setHintRotation},
        {"setHintOffset", setHintOffset},
        {"setPartPosition", setPartPosition},
        {"setPartPositionRatio", setPartPositionRatio},
        {"setPartPinToParent", setPartPinToParent},
        {"setPartParent", setPartParent},
        {"setPartRotation", setPartRotation},
        {"setPartScale", setPartScale},
        {"setPartScaleX", setPartScaleX},
        {"setPartScaleY", setPartScaleY},
        {"setPartVisible", setPartVisible},
        {"setPartAnchorPoint", setPartAnchorPoint},
        {"setPartZOrder", setPartZOrder},
        {"getPartPosition", getPartPosition},
        {"setPosition", setPosition},
        {"getPosition", getPosition},
        {"setScale", setScale},
        {"getScale", getScale},
        {"setScaleX", setScaleX},
        {"getScaleX", getScaleX},
        {"setScaleY", setScaleY},
        {"getScaleY", getScaleY},
        {"updateSprite", updateSprite},
        {"resetSprite", resetSprite},
        {nullptr, nullptr},
    };
    // Registers the class as a subclass of "Sprite", with create as its constructor and
    // binderutil_unrefFinalizer run when the Lua object is collected.
    LuaBinder(L).createClass("CompositeSprite", "Sprite", create, binderutil_unrefFinalizer, functions);
}

void compositespritebinder_bind(lua_State* L)
{
    // Registration happens in the constructor, so making the binder is all this needs to do.
    CompositeSpriteBinder binder(L);
}
