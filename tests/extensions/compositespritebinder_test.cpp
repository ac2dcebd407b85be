/*
 * Tests the Lua binding of the composite sprite by running script chunks and comparing the text
 * they print, or the error they raise, with an expected string. The fixture adds a global pose
 * function that lays out the parts of the composite held in the script's global cs, as its next
 * draw would, so a script can read back computed part data in the middle of a run. After a chunk
 * runs, the C++ side can fetch that same composite from cs to check state that scripts cannot
 * print, such as its time and hint list.
 */
#include <string>

#include "compositesprite.h"
#include "gamebinder_testutil.h"

namespace {

class CompositeBinderTest : public GameBinderTest
{
protected:
    // Runs the chunk with the global "pose" set to a function that poses the
    // parts of the composite in "cs" as its next draw would.
    std::string posed(const std::string& code)
    {
        // The fixture pointer travels as upvalue 1 because the lambda must capture nothing to
        // convert to a plain Lua C function.
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(
            L,
            [](lua_State* L) {
                // Recovers the fixture from that upvalue on every call to pose.
                auto* self = static_cast<CompositeBinderTest*>(lua_touserdata(L, lua_upvalueindex(1)));
                // composite() looks up the global cs at call time, so a script must assign cs
                // before it calls pose.
                self->composite()->prepareBatches();
                // pose returns no values to the script.
                return 0;
            },
            1);
        // Installed again on every call to posed, before the chunk runs.
        lua_setglobal(L, "pose");
        return output(code);
    }

    // Looks up the script's global cs as a CompositeSprite, so it reflects whatever the last chunk
    // stored there.
    CompositeSprite* composite() { return luaGlobalInstance<CompositeSprite>(L, "cs", "CompositeSprite"); }
};

} // namespace

TEST_F(CompositeBinderTest, PartsAndTheirTables)
{
    // Reading the expected lines: the body, a root part, prints x and y of 0 despite offsetX 3.
    // The arm's 7, 8 from setPartPosition holds only until pose() restores the computed 10, 0.
    // setCurrentState returns true even when the state is already current. After clearAllState it
    // returns false for s.
    EXPECT_EQ(posed(R"(
        cs = CompositeSprite.new()
        local region = TextureRegion.new(RenderTarget.new(20, 10, false, true))
        -- invisible is read as a number: the boolean true reads as 0
        cs:addPart("body", {sprite = {name = "body", texture = region}, invisible = true, zOrder = 5,
                            rotation = 90, anchorX = 0, offsetX = 3})
        cs:addPart("arm")
        cs:setPartParent("arm", "body")
        print(cs:getPartCount(), next(cs:getPartData("nobody")))
        pose()
        local d = cs:getPartData("body")
        print(d.name, d.parent, d.x, d.y, math.abs(d.rotation - math.pi / 2) < 1e-6, d.scaleX, d.invisible,
              d.anchorX, d.zOrder, d.sprite)
        d = cs:getPartData("arm")
        print(d.name, d.parent, d.x, d.sprite)

        -- Pose setters last until the next draw.
        cs:setPartPosition("arm", 7, 8)
        print(cs:getPartPosition("arm"))
        pose()
        print(cs:getPartPosition("arm"))
        print(cs:getPartPosition("nobody"))
        cs:setPartScale("arm", 2)
        cs:setPartScaleY("arm", 5)
        cs:setPartVisible("arm", false)
        cs:setPartAnchorPoint("arm", 0, 1)
        cs:setPartZOrder("arm", 9)
        d = cs:getPartData("arm")
        print(d.scaleX, d.scaleY, d.invisible, d.anchorX, d.anchorY, d.zOrder)
        cs:setPartScale("arm")
        cs:setPartScaleX("arm")
        print(cs:getPartData("arm").scaleX, cs:getPartData("arm").scaleY)

        -- A key frame's invisible is a truth value: 0 hides.
        cs:addState("s")
        cs:setPartKeyFrame("s", "body", {frame = 0, invisible = 0})
        cs:setPartKeyFrame("s", "body", {frame = 30, x = 1})
        cs:setPartKeyFrame("s", "body", 5)
        print(cs:getCurrentState(), cs:setCurrentState("s"), cs:setCurrentState("s"), cs:getCurrentState())
        pose()
        print(cs:getPartData("body").invisible)

        cs:setPartParent("arm")
        print(cs:getPartData("arm").parent)
        cs:removePart("body")
        cs:clearAllPart()
        print(cs:getPartCount())
        cs:clearAllState()
        print(cs:getCurrentState(), cs:setCurrentState("s"))
    )"),
              "2\tnil\n"
              "body\tnil\t0\t0\ttrue\t1\t0\t0\t5\tbody\n"
              "arm\tbody\t10\tnil\n"
              "7\t8\n"
              "10\t0\n"
              "nil\tnil\n"
              "2\t5\t1\t0\t1\t9\n"
              "2\t2\n"
              "nil\ttrue\ttrue\ts\n"
              "1\n"
              "nil\n"
              "0\n"
              "nil\tfalse\n");
}

TEST_F(CompositeBinderTest, HintsTimeAndTransform)
{
    // Lua hint indices start at 1: index 1 is hints()[0], and index 2 carries the offset read back
    // as 3, 4. The 45.9 degrees is stored as whole degrees, 45, in radians. setPartHintIndex with
    // no index gives rotation 0. The last print line combines the unnamed and shake positions, 5 +
    // 1 = 6 and 6 + 1 = 7, and the scales, 2 * 4 = 8.
    EXPECT_EQ(posed(R"(
        cs = CompositeSprite.new()
        cs:addPart("p")
        cs:setHintRotation(1, 45.9)
        cs:setHintOffset(2, 3, 4)
        cs:setHintRotation(1e9, 1)
        -- The int range's lowest value is no index either.
        cs:setHintRotation(-2^31, 1)
        cs:setHintOffset(-2^31, 1, 1)
        cs:setPartHintIndex("p", -2^31)
        cs:setPartHintIndex("p", 2)
        pose()
        print(cs:getPartPosition("p"))
        cs:setPartHintIndex("p", 1)
        pose()
        print(math.abs(cs:getPartData("p").rotation - math.rad(45)) < 1e-6)
        cs:setPartHintIndex("p")
        pose()
        print(cs:getPartData("p").rotation)

        cs:setScale(2)
        cs:setScaleX(3)
        print(cs:getScale())
        cs:setScaleY(4, "pulse")
        print(cs:getScaleX("pulse"), cs:getScaleY("pulse"), cs:getScaleX(), cs:getScaleY())
        cs:setPosition(5, 6)
        cs:setPosition(1, 1, "shake")
        print(cs:getPosition())
        print(cs:getPosition("shake"))
        print(cs:getPosition("none"))
        print(cs:getX(), cs:getY(), Sprite.getScaleY(cs))

        cs:updateSprite(0.5)
        cs:updateSprite(0.25)
    )"),
              "3\t4\n"
              "true\n"
              "0\n"
              "3\t2\n"
              "1\t4\t3\t2\n"
              "5\t6\n"
              "1\t1\n"
              "0\t0\n"
              "6\t7\t8\n");
    // The Lua state outlives the chunk, so the composite made by the script is still reachable
    // here.
    CompositeSprite* cs = composite();
    // Updates of 0.5 and 0.25 seconds reach time 22.5, that is 30 time units per second.
    EXPECT_FLOAT_EQ(cs->time(), 22.5f);
    ASSERT_EQ(cs->hints().size(), 2u);
    // 1e9 and -2^31 add no hint, so only the two valid indices remain.
    EXPECT_FLOAT_EQ(cs->hints()[0].rotation, static_cast<float>(45 * 0.017453292519943));
    // An empty result means the call printed nothing and raised no error.
    ASSERT_EQ(run("cs:resetSprite()"), "");
    EXPECT_EQ(cs->time(), 0);
}

TEST_F(CompositeBinderTest, ArgumentRules)
{
    // A part p and a state s exist first, so the cases below fail on their arguments rather than
    // on unknown names.
    ASSERT_EQ(run("cs = CompositeSprite.new() cs:addPart('p') cs:addState('s')"), "");
    struct Case
    {
        // The chunk, run in the shared state.
        const char* code;
        // The whole expected result: the error text, or empty when the chunk runs silently.
        const char* error;
    };
    // setPartRotation('ghost') fails on its missing number even though the name is unknown, so
    // arguments are checked before any lookup.
    const Case cases[] = {
        // The binder's own messages, at the script's line as every error.
        {"cs:addState('')", "test:1: CompositeSpriteBinder::addState accept only a valid string."},
        {"cs:removeState('')", "test:1: CompositeSpriteBinder::removeState accept only a valid string."},
        {"cs:setCurrentState('')", "test:1: CompositeSpriteBinder::setCurrentState accept only a valid string."},
        {"cs:addPart('', {})", "test:1: CompositeSpriteBinder::addPart accept only a valid string."},
        {"cs:removePart('')", "test:1: CompositeSpriteBinder::removePart accept only a valid string."},
        {"cs:getPartData('')", "test:1: CompositeSpriteBinder::getPartData accept only a valid string."},
        {"cs:setPartKeyFrame('s', 'p', {x = 1})",
         "test:1: CompositeSpriteBinder::setPartKeyFrame keyFrame data must contain 'frame' (integer) field."},
        {"cs:setPartParent('p', 'ghost')",
         "test:1: CompositeSpriteBinder::setPartParent cannot find such parent (add parent part before setting it)."},
        // Names that are not found are silent.
        {"cs:setPartParent('ghost', 'p') cs:removeState('none') cs:setPartRotation('ghost', 1)", ""},
        // The checking functions' errors, with position.
        {"cs:addState({})", "test:1: bad argument #1 to 'addState' (string expected, got table)"},
        {"cs:setPartKeyFrame('s', nil, {frame = 1})",
         "test:1: bad argument #2 to 'setPartKeyFrame' (string expected, got nil)"},
        {"cs:setPartKeyFrame('s', 'p', {frame = 1, sprite = {name = 'x', texture = 5}})",
         "test:1: bad argument #3 to 'setPartKeyFrame' ('sprite.texture' must be a TextureRegion)"},
        {"cs:addPart('q', {sprite = {name = 'x', texture = Sprite.new()}})",
         "test:1: bad argument #2 to 'addPart' ('sprite.texture' must be a TextureRegion)"},
        {"cs:setHintRotation('x', 1)", "test:1: bad argument #1 to 'setHintRotation' (number expected, got string)"},
        {"cs:setHintOffset(1, 2)", "test:1: bad argument #3 to 'setHintOffset' (number expected, got no value)"},
        {"cs:setPartPosition('p', 1)", "test:1: bad argument #3 to 'setPartPosition' (number expected, got no value)"},
        {"cs:setPartRotation('ghost')", "test:1: bad argument #2 to 'setPartRotation' (number expected, got no value)"},
        {"cs:setPartZOrder('p', 'top')", "test:1: bad argument #2 to 'setPartZOrder' (number expected, got string)"},
        {"cs:setPartHintIndex('p', 'x')", "test:1: bad argument #2 to 'setPartHintIndex' (number expected, got string)"},
        {"cs:getPartPosition()", "test:1: bad argument #1 to 'getPartPosition' (string expected, got no value)"},
        {"cs:setPosition(1)", "test:1: bad argument #2 to 'setPosition' (number expected, got no value)"},
        {"cs:setScale()", "test:1: bad argument #1 to 'setScale' (number expected, got no value)"},
        {"cs:setScaleX('wide')", "test:1: bad argument #1 to 'setScaleX' (number expected, got string)"},
        {"cs:updateSprite()", "test:1: bad argument #1 to 'updateSprite' (number expected, got no value)"},
        {"CompositeSprite.getPartCount(Sprite.new())",
         "test:1: bad argument #1 to 'getPartCount' (CompositeSprite expected, got table)"},
    };
    // Cases run one after another in the same state; none of them adds or removes a part or a
    // state that a later case relies on.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.error) << c.code;
}
