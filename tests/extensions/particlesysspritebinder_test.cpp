/*
 * Drives ParticleSysSprite through its Lua binder, compares the printed results, and then reads
 * the native object to confirm what the script cannot see. Emitters and key frames go in as tables
 * and come back as tables. updateSprite advances the emitters, and the index and count queries
 * read back what the tables set. The last test gathers the binder's own error texts and the
 * library's argument-check messages. Each runs as a one-line chunk whose error string is compared
 * whole.
 */
#include <cmath>

#include "gamebinder_testutil.h"
#include "particlesyssprite.h"

// Emitter tables: ranges as numbers or pairs, each end optional, floats
// stored as floats, angles in degrees outside and radians inside.
TEST_F(GameBinderTest, ParticleEmitterTables)
{
    // A single number fills both ends of a range, so x = 10 reads back as 10, 10. A missing end
    // reads as 0, as y[1] does. Fractions come back through float, so 0.1 prints as
    // 0.10000000149012. oneTime = 0 counts as true because every Lua number is true, and a
    // non-number emitPerSec becomes 0. Untouched fields print their defaults: emissionTime ends
    // near 1e30 and frameAniTime is 1/30 as a float. setEmitter answers the emitter's index: 8 for
    // a table without one after 7, and nil for a non-table.
    EXPECT_EQ(output(R"(
        ps = ParticleSysSprite.new()
        print(ps:setEmitter({emitPerSec = 5, lifeTime = {1, 2}, x = 10}))
        local e = ps:getEmitter(1)
        print(e.index, e.emitPerSec, e.timePassed, e.oneTime)
        print(e.x[1], e.x[2], e.lifeTime[1], e.lifeTime[2], e.emissionTime[1], e.emissionTime[2])
        print(e.frameAniTime[1], e.red[1], e.scaleY[2], e.rotation[1])
        print(ps:setEmitter({index = 7, y = {[2] = 0.1}, initVelAngle = {90, -45}, rotation = 30,
                             oneTime = 0, emitPerSec = "many"}))
        e = ps:getEmitter(7)
        print(e.y[1], e.y[2], e.oneTime, e.emitPerSec)
        print(math.abs(e.initVelAngle[1] - 90) < 1e-4, math.abs(e.initVelAngle[2] + 45) < 1e-4,
              math.abs(e.rotation[1] - 30) < 1e-4)
        print(ps:setEmitter({}), ps:setEmitter(5), ps:getEmitter(99))
        ps:updateSprite(0.5)
        print(ps:getEmitter(1).timePassed, ps:getParticleCount())
        ps:removeEmitter(1)
        print(ps:getEmitter(1), ps:setEmitter({index = 1, emitPerSec = 99}), ps:getEmitter(1).emitPerSec)
        ps:clearAllEmitter()
        print(ps:getEmitter(1), ps:setEmitter({}))
    )"),
              "1\n"
              "1\t5\t0\tfalse\n"
              "10\t10\t1\t2\t0\t1.0000000150475e+30\n"
              "0.033333335071802\t1\t1\t0\n"
              "7\n"
              "0\t0.10000000149012\ttrue\t0\n"
              "true\ttrue\ttrue\n"
              "8\tnil\tnil\n"
              "0.5\t2\n"
              "nil\t1\t5\n"
              "nil\t8\n");
    // Emitter 7 (one-time, rate 0) finished in the update and was freed;
    // its index still counts: the new one after clearing is 8.
    auto* ps = luaGlobalInstance<ParticleSysSprite>(L, "ps", "ParticleSysSprite");
    // ASSERT stops the test before a missing global is dereferenced.
    ASSERT_NE(ps, nullptr);
    // Freeing a finished emitter leaves no entry behind in the finished list.
    EXPECT_TRUE(ps->finishedEmitters().empty());
    EXPECT_TRUE(ps->wasFreed(7));
}

TEST_F(GameBinderTest, ParticleAnglesAreRadiansInside)
{
    // run answers the error text, and an empty string when the chunk ran without one.
    ASSERT_EQ(run("ps = ParticleSysSprite.new() ps:setEmitter({initVelAngle = 180, rotation = {0, 90}}) "
                  "ps:setKeyFrame({time = 0.5, velAngle = -90, rotation = 45})"),
              "");
    auto* ps = luaGlobalInstance<ParticleSysSprite>(L, "ps", "ParticleSysSprite");
    // activeEmitter takes the same index the script got back from setEmitter, here 1.
    const ParticleSysSprite::Emitter* e = ps->activeEmitter(1);
    ASSERT_NE(e, nullptr);
    // 180 degrees is stored as pi; FLOAT_EQ allows the few ulps the float conversion brings.
    EXPECT_FLOAT_EQ(e->initVelAngle.min, static_cast<float>(M_PI));
    EXPECT_FLOAT_EQ(e->rotation.max, static_cast<float>(M_PI / 2));
    // -1 selects the sprite's own list, where a key frame set without an emitter index lands.
    const auto& k = ps->getKeyFrameList(-1);
    ASSERT_EQ(k.size(), 1u);
    EXPECT_FLOAT_EQ(k[0].velAngle, static_cast<float>(-M_PI / 2));
    EXPECT_FLOAT_EQ(k[0].rotation, static_cast<float>(M_PI / 4));
}

TEST_F(GameBinderTest, ParticleKeyFrameTables)
{
    // A new key frame fills its unset fields with defaults: 0 for speed and velAngle, and 1 for
    // the colours, alpha and scales. Frames stay ordered by time, so the frame at time 1 is third,
    // after the untimed copy and 0.5. An emitter index that names no emitter, such as 42, counts
    // the sprite's 3 frames. clearKeyFrames with an index empties only that emitter's list.
    EXPECT_EQ(output(R"(
        local ps = ParticleSysSprite.new()
        ps:setKeyFrame({time = 0.5, rotation = 90})
        local k = ps:getKeyFrame(1)
        print(k.time, math.abs(k.rotation - 90) < 1e-4, k.speed, k.red, k.green, k.blue, k.alpha, k.scaleX, k.scaleY, k.velAngle)
        ps:setKeyFrame({speed = 3})          -- no time: a copy placed first, as at 0, keeping 0.5
        print(ps:getKeyFrameCount(), ps:getKeyFrame(1).time, ps:getKeyFrame(1).speed, ps:getKeyFrame(2).speed)
        ps:setKeyFrame({time = 1, red = 0.3})
        print(ps:getKeyFrameCount(), ps:getKeyFrame(3).red)

        -- An emitter's own list; an unknown emitter index means the sprite's.
        ps:setEmitter({})
        ps:setKeyFrame({time = 0, alpha = 0}, 1)
        print(ps:getKeyFrameCount(1), ps:getKeyFrame(1, 1).alpha, ps:getKeyFrameCount(42))
        ps:clearKeyFrames(1)
        print(ps:getKeyFrameCount(1), ps:getKeyFrameCount())
        ps:clearKeyFrames()
        print(ps:getKeyFrameCount())
    )"),
              "0.5\ttrue\t0\t1\t1\t1\t1\t1\t1\t0\n"
              "2\t0.5\t3\t0\n"
              "3\t0.30000001192093\n"
              "1\t0\t3\n"
              "0\t3\n"
              "0\n");
}

TEST_F(GameBinderTest, ParticleTextureFramesAndErrors)
{
    // addTextureFrame answers the new frame count and ignores extra arguments. removeTextureFrame
    // with an index past the end, such as 9, changes nothing. The one-time emitter yields 2
    // particles within half a second, and clearAllParticle drops them at once.
    EXPECT_EQ(output(R"(
        local ps = ParticleSysSprite.new()
        local region = TextureRegion.new(RenderTarget.new(8, 8))
        print(ps:addTextureFrame(region), ps:addTextureFrame(region, 0, nil), ps:getTextureFrameCount())
        ps:removeTextureFrame(1)
        ps:removeTextureFrame(9)
        print(ps:getTextureFrameCount())
        ps:clearAllTextureFrame()
        print(ps:getTextureFrameCount())
        ps:setEmitter({emitPerSec = 2, oneTime = true, lifeTime = 1})
        ps:updateSprite(0.5)
        print(ps:getParticleCount())
        ps:clearAllParticle()
        print(ps:getParticleCount())
    )"),
              "1\t2\t2\n1\n0\n2\n0\n");

    // The binder's own messages, at the script's line as every error.
    struct Case
    {
        const char* code;
        const char* error;
    };
    // The index in getKeyFrame's message is the script's index minus one: 0 shows as -1, 2 as 1,
    // and -2^31 as -2147483649, so the subtraction is not done in 32 bits. Library messages number
    // arguments after self, so getKeyFrame('x') blames #1. Calling getParticleCount with a Sprite
    // as self names it #1 and reports it as a table.
    const Case cases[] = {
        {"ParticleSysSprite.new():setKeyFrame(5)", "test:1: ParticleSysSpriteBinder::setKeyFrame accept only table."},
        {"ParticleSysSprite.new():getKeyFrame(0)", "test:1: ParticleSysSpriteBinder::getKeyFrame(-1) failed."},
        {"ParticleSysSprite.new():getKeyFrame(-2^31)", "test:1: ParticleSysSpriteBinder::getKeyFrame(-2147483649) failed."},
        {"local p = ParticleSysSprite.new() p:setKeyFrame({}) p:getKeyFrame(2)",
         "test:1: ParticleSysSpriteBinder::getKeyFrame(1) failed."},
        {"ParticleSysSprite.new():addTextureFrame(5)",
         "test:1: bad argument #1 to 'addTextureFrame' (TextureRegion expected, got number)"},
        {"ParticleSysSprite.new():updateSprite('soon')",
         "test:1: bad argument #1 to 'updateSprite' (number expected, got string)"},
        {"ParticleSysSprite.new():getKeyFrame('x')",
         "test:1: bad argument #1 to 'getKeyFrame' (number expected, got string)"},
        {"ParticleSysSprite.new():getKeyFrameCount(nil)",
         "test:1: bad argument #1 to 'getKeyFrameCount' (number expected, got nil)"},
        {"ParticleSysSprite.getParticleCount(Sprite.new())",
         "test:1: bad argument #1 to 'getParticleCount' (ParticleSysSprite expected, got table)"},
    };
    // Each chunk must fail with exactly its message; the chunk text tags any mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.error) << c.code;
}
