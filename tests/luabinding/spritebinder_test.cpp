/*
 * Tests of the Lua Sprite binding on the BinderTest fixture, where output() runs a script and
 * returns what it printed and run() returns the error text, or "" on success. They cover the child
 * list that the Lua tables mirror, the error for each kind of misuse, children added from C++,
 * values kept as floats, the named parameters of set and get, geometry, and how a change to Sprite
 * reaches the classes below it.
 */
#include "bindertestutil.h"

#include "application.h"
#include "refptr.h"
#include "sprite.h"
#include "stage.h"

// Traced: a is added again and moves to the end, giving b, c, a. addChildAt(b, 1) on q takes b out
// of p, which leaves c, a, so c is at index 1. addChildAt(c, 2) with q holding one child appends,
// and p keeps only a. removeChildAt(1.9) acts as index 1, which empties p and clears a's parent. A
// sprite contains itself, so p:contains(p) is true.
TEST_F(BinderTest, SpriteTreeMirror)
{
    // Expected lines in order: count, move to the end and parent; index and contains; the move to
    // q; appending at count + 1; removing by a truncated index; removing by child and from the
    // parent.
    EXPECT_EQ(output(R"(
        local p = Sprite.new()
        local a, b, c = Sprite.new(), Sprite.new(), Sprite.new()
        a.name, b.name, c.name = "a", "b", "c"
        p:addChild(a) p:addChild(b) p:addChild(c)
        p:addChild(a)                          -- already a child: moves to the end
        print(p:getNumChildren(), p:getChildAt(3) == a, p:getChildAt(1).name, a:getParent() == p, a.name)
        print(p:getChildIndex(a), p:contains(a), p:contains(p), a:contains(p))

        local q = Sprite.new()
        q:addChildAt(b, 1)                     -- taken from p
        print(p:getNumChildren(), b:getParent() == q, p:getChildIndex(c))
        q:addChildAt(c, 2)                     -- count + 1 appends
        print(q:getChildAt(2) == c, p:getNumChildren())

        p:removeChildAt(1.9)                   -- truncated to 1
        print(p:getNumChildren(), a:getParent())
        q:removeChild(b)
        c:removeFromParent()
        c:removeFromParent()                   -- no parent: nothing
        print(q:getNumChildren(), b:getParent(), c:getParent())
    )"),
              "3\ttrue\tb\ttrue\ta\n3\ttrue\ttrue\tfalse\n2\ttrue\t1\ntrue\t1\n0\tnil\n0\tnil\tnil\n");
}

// The table that getChildAt returns is the one passed to addChild. Because the parent keeps it, a
// field set on it is still there after two full collections.
TEST_F(BinderTest, SpriteTreeKeepsChildTablesAlive)
{
    EXPECT_EQ(output(R"(
        local p = Sprite.new()
        p:addChild(Sprite.new())
        p:getChildAt(1).tag = "kept"
        collectgarbage() collectgarbage()
        print(p:getChildAt(1).tag)
    )"),
              "kept\n");
}

TEST_F(BinderTest, SpriteTreeErrors)
{
    // Each case is one-line code with the exact error that run() must return. The "test:1:" prefix
    // is the chunk name and line of the failing call.
    struct Case { const char* code; const char* error; };
    // Index checks cover 0, count + 2, 2^40, NaN and -2^53 as well as plain misses. Matrix and
    // Timer instances are tables but not Sprites. Removing "__userdata" fails on the index itself.
    // Pointing it at a Matrix's userdata fails as a bad self.
    const Case cases[] = {
        {"local s = Sprite.new() s:addChild(s)", "test:1: An object cannot be added as a child of itself."},
        {"local a, b = Sprite.new(), Sprite.new() a:addChild(b) b:addChild(a)",
         "test:1: An object cannot be added as a child to one of it's children (or children's children, etc.)."},
        {"local a, b, c = Sprite.new(), Sprite.new(), Sprite.new() a:addChild(b) b:addChild(c) c:addChildAt(a, 1)",
         "test:1: An object cannot be added as a child to one of it's children (or children's children, etc.)."},
        {"Sprite.new():addChildAt(Sprite.new(), 0)", "test:1: The supplied index is out of bounds."},
        {"Sprite.new():addChildAt(Sprite.new(), 2)", "test:1: The supplied index is out of bounds."},
        {"Sprite.new():addChildAt(Sprite.new(), 2^40)", "test:1: The supplied index is out of bounds."},
        {"Sprite.new():removeChild(Sprite.new())", "test:1: The supplied Sprite must be a child of the caller."},
        {"Sprite.new():getChildIndex(Sprite.new())", "test:1: The supplied Sprite must be a child of the caller."},
        {"local p = Sprite.new() p:addChild(Sprite.new()) p:removeChildAt(0)",
         "test:1: The supplied index is out of bounds."},
        {"local p = Sprite.new() p:addChild(Sprite.new()) p:removeChildAt(2)",
         "test:1: The supplied index is out of bounds."},
        {"Sprite.new():removeChildAt(0/0)", "test:1: The supplied index is out of bounds."},
        {"Sprite.new():getChildAt(1)", "test:1: The supplied index is out of bounds."},
        {"Sprite.new():getChildAt(-2^53)", "test:1: The supplied index is out of bounds."},
        {"Sprite.new():set('bogus', 1)", "test:1: Parameter 'param' must be one of the accepted values."},
        {"Sprite.new():get('scale')", "test:1: Parameter 'param' must be one of the accepted values."},
        {"Sprite.new():addChild()", "test:1: bad argument #1 to 'addChild' (Sprite expected, got no value)"},
        {"Sprite.new():addChild(Matrix.new())", "test:1: bad argument #1 to 'addChild' (Sprite expected, got table)"},
        {"Sprite.new():addChild(Timer.new(1))", "test:1: bad argument #1 to 'addChild' (Sprite expected, got table)"},
        {"Sprite.getX(1)", "test:1: bad argument #1 to 'getX' (Sprite expected, got number)"},
        {"Sprite.getX(EventDispatcher.new())", "test:1: bad argument #1 to 'getX' (Sprite expected, got table)"},
        {"local s = Sprite.new() s.__userdata = nil s:getX()", "test:1: index '__userdata' cannot be found"},
        {"local s = Sprite.new() s.__userdata = Matrix.new().__userdata s:getX()",
         "test:1: calling 'getX' on bad self (Sprite expected, got table)"},
        {"Sprite.new():setX('a')", "test:1: bad argument #1 to 'setX' (number expected, got string)"},
        {"Sprite.new():setPosition(1)", "test:1: bad argument #2 to 'setPosition' (number expected, got no value)"},
        {"Sprite.new():getBounds()", "test:1: bad argument #1 to 'getBounds' (Sprite expected, got no value)"},
        {"Sprite.new():setMatrix(Sprite.new())", "test:1: bad argument #1 to 'setMatrix' (Matrix expected, got table)"},
        {"Sprite.new():set('x')", "test:1: bad argument #2 to 'set' (number expected, got no value)"},
    };
    // The code is streamed with any failure so the failing case can be named.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.error) << c.code;

    // A failed call changes neither tree.
    EXPECT_EQ(output(R"(
        local a, b = Sprite.new(), Sprite.new()
        a:addChild(b)
        pcall(b.addChild, b, a)
        print(a:getNumChildren(), b:getNumChildren(), b:getParent() == a, a:getParent())
    )"),
              "1\t0\ttrue\tnil\n");
}

// Children added natively have no Lua table under their parent.
TEST_F(BinderTest, SpriteNativeChildren)
{
    // The stage holds the native child after the local reference is reset. Lua then sees the
    // count, 1, but no table at index 1.
    Application* application = app_->getApplication();
    auto child = adoptRef(new Sprite(application));
    application->getStage()->addChild(child);
    child.reset();
    EXPECT_EQ(output("print(stage:getNumChildren(), stage:getChildAt(1))"), "1\tnil\n");

    // Removing that child from Lua fails with no position prefix, and the stage keeps it.
    EXPECT_EQ(run("stage:removeChildAt(1)"), "attempt to index a nil value");
    EXPECT_EQ(output("print(stage:getNumChildren())"), "1\n");

    // A sprite with a native parent but no "__parent" cannot be moved by Lua.
    EXPECT_EQ(run(R"(
        local s = Sprite.new()
        stage:addChild(s)
        s.__parent = nil
        Sprite.new():addChild(s)
    )"), "attempt to index a nil value");
    // Both failed moves left the two children on the stage.
    EXPECT_EQ(output("print(stage:getNumChildren())"), "2\n");
}

// 0.1 comes back as the float 0.1000000015, so it is not equal to Lua's 0.1. 1e40 overflows a
// float to infinity, which equals math.huge. One scale argument, or nil as the second, sets both
// axes. set("scale", 5) does the same. Alpha 0.3 reads back within 1e-7.
TEST_F(BinderTest, SpriteValuesAreFloats)
{
    EXPECT_EQ(output(R"(
        local s = Sprite.new()
        s:setX(0.1)
        s:setPosition(0.1, 1e40)
        print(s:getX() == 0.1, string.format("%.10f", s:getX()), s:getY() == math.huge)
        s:setScale(2) print(s:getScale())
        s:setScale(2, nil) print(s:getScale())
        s:setScale(3, 4) print(s:getScaleX(), s:getScaleY())
        s:set("scale", 5) print(s:get("scaleX"), s:get("scaleY"))
        s:setAlpha(0.3) print(s:getAlpha() == 0.3, s:getAlpha() - 0.3 < 1e-7)
    )"),
              "false\t0.1000000015\ttrue\n2\t2\n2\t2\n3\t4\n5\t5\nfalse\ttrue\n");
}

// Name i is set to i / 4. The four multipliers are names 11 to 14, so the colour transform prints
// 2.75, 3, 3.25 and 3.5. setColorTransform(0.5) sets red and leaves the other three at 1.
TEST_F(BinderTest, SpriteNamedParameters)
{
    // Every accepted name reads back what was set (the multipliers through
    // the colour transform).
    EXPECT_EQ(output(R"(
        local s = Sprite.new()
        local names = {"x", "y", "rotation", "scaleX", "scaleY", "anchorX2", "anchorY2", "refX", "refY",
                       "alpha", "redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier"}
        local bad = {}
        for i, n in ipairs(names) do
            s:set(n, i / 4)
            if s:get(n) ~= i / 4 then bad[#bad + 1] = n end
        end
        print(#bad, table.concat(bad, ","))
        print(s:getColorTransform())
        s:setColorTransform(0.5)
        print(s:getColorTransform())
    )"),
              "0\t\n2.75\t3\t3.25\t3.5\n0.5\t1\t1\t1\n");
}

// The child's origin is 1 + 10, 2 + 20 = 11, 22 on the stage. An empty sprite has zero bounds and
// size, and misses a hit test. p's matrix carries only its translation 10, 20. The matrix (2, 0,
// 0, 3, 5, 6) reads back as position 5, 6 and scale 2, 3. setVisible follows Lua truth: nil hides
// the sprite and 0 shows it.
TEST_F(BinderTest, SpriteGeometry)
{
    EXPECT_EQ(output(R"(
        local p, s = Sprite.new(), Sprite.new()
        p:addChild(s)
        p:setPosition(10, 20)
        s:setPosition(1, 2)
        print(s:localToGlobal(0, 0))
        print(s:globalToLocal(11, 22))
        print(s:getBounds(p))
        print(s:getWidth(), s:getHeight(), s:hitTestPoint(11, 22))
        local m = p:getMatrix()
        print(m:getElements())
        local q = Sprite.new()
        q:setMatrix(Matrix.new(2, 0, 0, 3, 5, 6))
        print(q:getX(), q:getY(), q:getScaleX(), q:getScaleY())
        q:setRotation(90) print(q:getRotation())
        q:setVisible(nil) print(q:isVisible())
        q:setVisible(0) print(q:isVisible())
    )"),
              "11\t22\n0\t0\n0\t0\t0\t0\n0\t0\tfalse\n1\t0\t0\t1\t10\t20\n5\t6\t2\t3\n90\nfalse\ntrue\n");
}

// The engine's classes find Sprite's methods in their own tables; a script
// that changes Sprite (here a shape, before and after a frame) is still
// seen by every class below it, Lua subclasses too, and what the engine's
// own Lua took away from Sprite is gone below it as well.
TEST_F(BinderTest, SpriteChangesReachTheClassesBelow)
{
    // The rawget shows that Shape holds setPosition in its own table. Shape lacks setBlendFunc but
    // has setBlendMode. The override doubles both coordinates for the Shape and for the Core.class
    // subclass alike, and a method added to Sprite is found through both.
    EXPECT_EQ(output(R"(
        assert(rawget(Shape, 'setPosition') and Shape.setBlendFunc == nil and Shape.setBlendMode)
        shape = Shape.new()
        Wide = Core.class(Shape)
        wide = Wide.new()
        local native = Sprite.setPosition
        function Sprite:setPosition(x, y) native(self, x * 2, y * 2) end
        function Sprite:where() return self:getX() .. ',' .. self:getY() end
        shape:setPosition(1, 2) wide:setPosition(3, 4)
        print(shape:where(), wide:where())
    )"),
              "2,4\t6,8\n");
    // The override still applies after a frame: 5, 6 reads back as 10, 12.
    frameAt(1001);
    EXPECT_EQ(output("shape:setPosition(5, 6) wide:setPosition(7, 8) print(shape:where(), wide:where())"),
              "10,12\t14,16\n");
}
