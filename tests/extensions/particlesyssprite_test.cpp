#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "drawtestutil.h"
#include "particlerandom.h"
#include "particlesyssprite.h"

namespace {

using PS = ParticleSysSprite;

// A long-lived emitter at a fixed place.
PS::Emitter emitter(float rate, float start = 0, float end = 1e30f)
{
    PS::Emitter e;
    e.emitPerSec = rate;
    e.emissionTime = {start, end};
    e.lifeTime = {100, 100};
    return e;
}

PS::KeyFrame flagsFor(std::initializer_list<float PS::KeyFrame::*> set)
{
    PS::KeyFrame flags;
    for (float PS::KeyFrame::*m : {&PS::KeyFrame::time, &PS::KeyFrame::speed, &PS::KeyFrame::rotation,
                                   &PS::KeyFrame::red, &PS::KeyFrame::green, &PS::KeyFrame::blue,
                                   &PS::KeyFrame::alpha, &PS::KeyFrame::scaleX, &PS::KeyFrame::scaleY,
                                   &PS::KeyFrame::velAngle})
        flags.*m = -1;
    for (float PS::KeyFrame::*m : set)
        flags.*m = 1;
    return flags;
}

// Sets a key frame giving time and the listed fields of values.
void key(PS& ps, PS::KeyFrame values, std::initializer_list<float PS::KeyFrame::*> set, int emitterIndex = -1)
{
    ps.setKeyFrame(values, flagsFor(set), emitterIndex);
}

const PS::Particle* firstLive(const PS& ps)
{
    for (const PS::Particle& p : ps.particles())
        if (p.active)
            return &p;
    return nullptr;
}

class ParticleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initParticleRandom();
        MTRand_int32::setSeed(5489);
    }
    Application app;
};

} // namespace

TEST_F(ParticleTest, SharedGeneratorIsTheReferenceTwister)
{
    // The reference MT19937 outputs for seed 5489.
    EXPECT_EQ(MTRand_int32::rand_int32(), 3499211612u);
    EXPECT_EQ(MTRand_int32::rand_int32(), 581869302u);
    EXPECT_EQ(MTRand_int32::rand_int32(), 3890346734u);

    // A range draws min + (max - min) * r / 2^32; equal ends draw nothing.
    MTRand_int32::setSeed(5489);
    EXPECT_EQ(PS::randomInRange({7, 7}), 7);
    EXPECT_FLOAT_EQ(PS::randomInRange({10, 20}), 10 + 10 * (3499211612.0f / 4294967296.0f));
    EXPECT_FLOAT_EQ(PS::randomInRange({0, 1}), 581869302.0f / 4294967296.0f);

    // A second generator object does not reseed the shared state.
    MTRand_closed another;
    EXPECT_EQ(MTRand_int32::rand_int32(), 3890346734u);
}

TEST_F(ParticleTest, EmissionOverTime)
{
    PS* ps = new PS(&app);
    ps->setEmitter(emitter(8, 0, 1));
    for (int i = 1; i <= 8; ++i) {
        ps->update(0.125f);
        EXPECT_EQ(ps->particleCount(), i) << "update " << i;
        EXPECT_EQ(ps->activeEmitters().size(), 1u) << "update " << i;
    }
    ps->update(0.125f);
    EXPECT_EQ(ps->particleCount(), 8) << "nothing after the window";
    EXPECT_TRUE(ps->activeEmitters().empty());
    ASSERT_EQ(ps->finishedEmitters().size(), 1u);
    EXPECT_FLOAT_EQ(ps->finishedEmitters().front().timePassed, 1.125f);

    // A window that starts later emits from its start, not from 0.
    PS* late = new PS(&app);
    late->setEmitter(emitter(10, 0.5f, 10));
    late->update(0.4f);
    EXPECT_EQ(late->particleCount(), 0);
    late->update(0.4f);
    EXPECT_EQ(late->particleCount(), 3) << "0.3 s into the window at 10 per second";

    // One-time emitters emit their burst once; dt 0 changes nothing.
    PS* burst = new PS(&app);
    PS::Emitter b = emitter(5.9f);
    b.oneTime = true;
    burst->setEmitter(b);
    burst->update(0);
    EXPECT_EQ(burst->particleCount(), 0);
    EXPECT_FLOAT_EQ(burst->activeEmitters().front().timePassed, 0);
    burst->update(0.01f);
    EXPECT_EQ(burst->particleCount(), 5);
    EXPECT_TRUE(burst->activeEmitters().empty());
    burst->update(0.01f);
    EXPECT_EQ(burst->particleCount(), 5);

    // Particles die when their life is over; the slots are reused.
    PS* shortLived = new PS(&app);
    PS::Emitter s = emitter(4);
    s.lifeTime = {0.5f, 0.5f};
    shortLived->setEmitter(s);
    for (int i = 0; i < 40; ++i)
        shortLived->update(0.25f);
    EXPECT_EQ(shortLived->particleCount(), 2);
    EXPECT_EQ(shortLived->particles().size(), 64u);
    shortLived->clearAllParticle();
    EXPECT_EQ(shortLived->particleCount(), 0);
    EXPECT_TRUE(shortLived->particles().empty());

    for (PS* p : {ps, late, burst, shortLived})
        p->unref();
}

// Huge, infinite or undefined rates emit no more than the live cap and
// never convert an out-of-range count.
TEST_F(ParticleTest, EmissionIsBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float rate;
        bool oneTime;
        int want;
    };
    const Case cases[] = {
        {1e30f, true, PS::kMaxParticles},
        {inf, true, PS::kMaxParticles},
        {nan, true, 0},
        {3e9f, false, PS::kMaxParticles},
        {nan, false, 0},
        {-5, true, 0},
    };
    for (const Case& c : cases) {
        PS* ps = new PS(&app);
        PS::Emitter e = emitter(c.rate);
        e.oneTime = c.oneTime;
        e.lifeTime = {0.5f, 0.5f};
        ps->setEmitter(e);
        ps->update(0.5f);
        EXPECT_EQ(ps->particleCount(), c.want) << c.rate << " one-time " << c.oneTime;
        ps->update(0.5f);
        EXPECT_EQ(ps->particleCount(), 0) << "all died";
        ps->unref();
    }
}

TEST_F(ParticleTest, EmitterIdentity)
{
    PS* ps = new PS(&app);
    EXPECT_EQ(ps->setEmitter(emitter(1)), 1);
    PS::Emitter seven = emitter(2);
    seven.index = 7;
    EXPECT_EQ(ps->setEmitter(seven), 7);
    EXPECT_EQ(ps->setEmitter(emitter(3)), 8);

    // Overwriting an active emitter replaces every field, its clock too.
    ps->update(0.5f);
    PS::Emitter replaced = emitter(30);
    replaced.index = 7;
    EXPECT_EQ(ps->setEmitter(replaced), 7);
    ASSERT_NE(ps->activeEmitter(7), nullptr);
    EXPECT_EQ(ps->activeEmitter(7)->emitPerSec, 30);
    EXPECT_EQ(ps->activeEmitter(7)->timePassed, 0);

    // A removed emitter waits finished; set again it comes back unchanged.
    ps->removeEmitter(8);
    EXPECT_EQ(ps->activeEmitter(8), nullptr);
    PS::Emitter other = emitter(99);
    other.index = 8;
    EXPECT_EQ(ps->setEmitter(other), 8);
    ASSERT_NE(ps->activeEmitter(8), nullptr);
    EXPECT_EQ(ps->activeEmitter(8)->emitPerSec, 3);
    EXPECT_FLOAT_EQ(ps->activeEmitter(8)->timePassed, 0.5f);
    EXPECT_EQ(ps->activeEmitters().back().index, 8) << "moved to the end";

    // Clearing keeps the finished ones, which still count for new indices.
    ps->removeEmitter(8);
    ps->clearAllEmitter();
    EXPECT_TRUE(ps->activeEmitters().empty());
    EXPECT_EQ(ps->finishedEmitters().size(), 1u);
    EXPECT_EQ(ps->setEmitter(emitter(1)), 9);
    ps->unref();
}

TEST_F(ParticleTest, KeyFrameLists)
{
    PS* ps = new PS(&app);
    auto times = [](const std::vector<PS::KeyFrame>& list) {
        std::vector<float> t;
        for (const PS::KeyFrame& k : list)
            t.push_back(k.time);
        return t;
    };
    PS::KeyFrame v;
    v.time = 0;
    v.red = 0;
    key(*ps, v, {&PS::KeyFrame::time, &PS::KeyFrame::red});
    v.time = 1;
    v.red = 1;
    v.velAngle = 2;
    key(*ps, v, {&PS::KeyFrame::time, &PS::KeyFrame::red, &PS::KeyFrame::velAngle});
    // Inserted between: interpolated values, velAngle 0, then the given ones.
    v = PS::KeyFrame();
    v.time = 0.5f;
    v.speed = 7;
    key(*ps, v, {&PS::KeyFrame::time, &PS::KeyFrame::speed});
    std::vector<PS::KeyFrame>& own = ps->getKeyFrameList(-1);
    ASSERT_EQ(times(own), (std::vector<float>{0, 0.5f, 1}));
    EXPECT_FLOAT_EQ(own[1].red, 0.5f);
    EXPECT_EQ(own[1].velAngle, 0);
    EXPECT_EQ(own[1].speed, 7);

    // Within 1e-8 of a frame: that frame changes.
    v.time = 0.5f + 1e-9f;
    v.alpha = 0.25f;
    key(*ps, v, {&PS::KeyFrame::time, &PS::KeyFrame::alpha});
    EXPECT_EQ(own.size(), 3u);
    EXPECT_EQ(own[1].alpha, 0.25f);

    // After the last and before the first: copies of the end frames.
    v.time = 2;
    v.scaleX = 3;
    key(*ps, v, {&PS::KeyFrame::time, &PS::KeyFrame::scaleX});
    v.time = -1;
    key(*ps, v, {&PS::KeyFrame::time});
    ASSERT_EQ(times(own), (std::vector<float>{-1, 0, 0.5f, 1, 2}));
    EXPECT_EQ(own.back().scaleX, 3);
    EXPECT_EQ(own.back().red, 1);
    EXPECT_EQ(own.front().red, 0);

    // Without a time the frame is placed as at 0 and keeps its own time.
    PS* one = new PS(&app);
    v = PS::KeyFrame();
    v.time = 0.5f;
    key(*one, v, {&PS::KeyFrame::time});
    v.time = 0;
    v.speed = 9;
    key(*one, v, {&PS::KeyFrame::speed});
    std::vector<PS::KeyFrame>& l = one->getKeyFrameList(-1);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].time, 0.5f);
    EXPECT_EQ(l[0].speed, 9);
    EXPECT_EQ(l[1].speed, 0);

    // Emitters keep lists of their own; unknown indices use the sprite's.
    ps->setEmitter(emitter(1));
    key(*ps, v, {&PS::KeyFrame::speed}, 1);
    EXPECT_EQ(ps->getKeyFrameList(1).size(), 1u);
    EXPECT_EQ(&ps->getKeyFrameList(5), &own);
    ps->clearKeyFrames(1);
    EXPECT_TRUE(ps->getKeyFrameList(1).empty());
    EXPECT_EQ(own.size(), 5u);
    ps->unref();
    one->unref();
}

TEST_F(ParticleTest, ParticlesFollowTheKeyFrames)
{
    PS* ps = new PS(&app);
    PS::Emitter e;
    e.emitPerSec = 1;
    e.oneTime = true;
    e.lifeTime = {1, 1};
    e.x = {5, 5};
    e.initVelAngle = {static_cast<float>(M_PI / 2), static_cast<float>(M_PI / 2)};
    e.red = {0.5f, 0.5f};
    e.frameAniTime = {0.1f, 0.1f};
    ps->setEmitter(e);
    PS::KeyFrame v;
    v.time = 0;
    v.speed = 0;
    v.red = 1;
    key(*ps, v, {&PS::KeyFrame::time, &PS::KeyFrame::speed, &PS::KeyFrame::red});
    v.time = 1;
    v.speed = 100;
    v.red = 0;
    key(*ps, v, {&PS::KeyFrame::time, &PS::KeyFrame::speed, &PS::KeyFrame::red});

    ps->update(0.5f); // emitted at age 0
    const PS::Particle* p = firstLive(*ps);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->age, 0);
    ps->update(0.5f); // half its life: speed 50, straight down
    EXPECT_NEAR(p->x, 5, 1e-4);
    EXPECT_NEAR(p->y, 25, 1e-4);
    EXPECT_FLOAT_EQ(p->red, 0.25f);
    EXPECT_EQ(p->frame, 5);
    ps->unref();

    // Before the first of two frames: the next-to-last frame's values.
    PS* early = new PS(&app);
    e.initVelAngle = {0, 0};
    e.red = {1, 1};
    early->setEmitter(e);
    v.time = 0.2f;
    v.speed = 10;
    key(*early, v, {&PS::KeyFrame::time, &PS::KeyFrame::speed});
    v.time = 1;
    v.speed = 90;
    key(*early, v, {&PS::KeyFrame::time, &PS::KeyFrame::speed});
    early->update(0.05f);
    early->update(0.1f);
    // It moved in the update that emitted it too.
    EXPECT_NEAR(firstLive(*early)->x, 5 + 10 * 0.15f, 1e-4);
    early->unref();
}

// ---- drawing

namespace {

class ParticleDraw : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        MTRand_int32::setSeed(5489);
    }

    // A one-time burst of n particles at (x, y) living 10 s.
    static void burst(PS* ps, int n, float x, float y, float red = 1)
    {
        PS::Emitter e;
        e.emitPerSec = static_cast<float>(n);
        e.oneTime = true;
        e.lifeTime = {10, 10};
        e.x = {x, x};
        e.y = {y, y};
        e.red = {red, red};
        e.frameAniTime = {0, 0};
        ps->setEmitter(e);
    }
};

} // namespace

TEST_F(ParticleDraw, QuadsCentredAndAnchored)
{
    BitmapData* white = solidRegion(8, 8, 0xFFFFFF);
    PS* ps = new PS(&app);
    burst(ps, 1, 20, 20);
    ps->update(0.1f);
    render(ps);
    EXPECT_TRUE(pixelIs(20, 20, 0, 0, 0)) << "no texture frame: nothing drawn";

    EXPECT_EQ(ps->addTextureFrame(white, 0.5f, 0.5f), 0);
    render(ps);
    EXPECT_TRUE(pixelIs(16, 16, 255, 255, 255));
    EXPECT_TRUE(pixelIs(23, 23, 255, 255, 255));
    EXPECT_TRUE(pixelIs(15, 20, 0, 0, 0));
    EXPECT_TRUE(pixelIs(24, 20, 0, 0, 0));

    // Anchor (0, 0): the quad extends right and down from the particle.
    ps->clearAllTextureFrame();
    ps->addTextureFrame(white, 0, 0);
    render(ps);
    EXPECT_TRUE(pixelIs(20, 20, 255, 255, 255));
    EXPECT_TRUE(pixelIs(27, 27, 255, 255, 255));
    EXPECT_TRUE(pixelIs(19, 22, 0, 0, 0));
    ps->unref();
    white->unref();
}

// Colour factors from scripts beyond 0..1 are clamped to full or none;
// frame numbers wrap onto the frames whatever their sign.
TEST_F(ParticleDraw, ColoursClampedAndFramesWrapped)
{
    BitmapData* white = solidRegion(4, 4, 0xFFFFFF);
    PS* ps = new PS(&app);
    ps->addTextureFrame(white, 0.5f, 0.5f);
    burst(ps, 1, 10, 10, 1.5f);
    burst(ps, 1, 30, 10, -0.5f);
    ps->update(0.1f);
    render(ps);
    EXPECT_TRUE(pixelIs(10, 10, 255, 255, 255));
    EXPECT_TRUE(pixelIs(30, 10, 0, 255, 255));
    ps->unref();

    // Two frames of one texture, red and green; a frame time of 0.1 s at
    // age 0.5 shows frame 5 (the second), a negative one frame -5 (the
    // second too), 0.25 s frame 2 (the first).
    TextureBase* both = halves(8, 4);
    BitmapData* red = new BitmapData(both, 0, 0, 4, 4, 0, 0, 0, 0);
    BitmapData* green = new BitmapData(both, 4, 0, 4, 4, 0, 0, 0, 0);
    both->unref();
    struct Case
    {
        float frameTime;
        int r, g;
    };
    for (const Case& c : {Case{0.1f, 0, 255}, Case{-0.1f, 0, 255}, Case{0.25f, 255, 0}}) {
        PS* f = new PS(&app);
        f->addTextureFrame(red, 0.5f, 0.5f);
        f->addTextureFrame(green, 0.5f, 0.5f);
        PS::Emitter e;
        e.emitPerSec = 1;
        e.oneTime = true;
        e.lifeTime = {10, 10};
        e.x = e.y = {10, 10};
        e.frameAniTime = {c.frameTime, c.frameTime};
        f->setEmitter(e);
        key(*f, PS::KeyFrame(), {&PS::KeyFrame::time});
        f->update(0.1f);
        f->update(0.5f);
        render(f);
        EXPECT_TRUE(pixelIs(10, 10, c.r, c.g, 0)) << c.frameTime;
        f->unref();
    }
    red->unref();
    green->unref();
    white->unref();
}

// Removing the first frame leaves the draw with the next frame's texture,
// never with the released one.
TEST_F(ParticleDraw, RemovingTheFirstFrame)
{
    BitmapData* red = solidRegion(4, 4, 0xFF0000);
    BitmapData* green = solidRegion(4, 4, 0x00FF00);
    PS* ps = new PS(&app);
    ps->addTextureFrame(red, 0.5f, 0.5f);
    ps->addTextureFrame(green, 0.5f, 0.5f);
    red->unref();
    ps->removeTextureFrame(0);
    EXPECT_EQ(ps->textureFrameCount(), 1);
    ps->removeTextureFrame(5);
    burst(ps, 1, 10, 10);
    ps->update(0.1f);
    render(ps);
    EXPECT_TRUE(pixelIs(10, 10, 0, 255, 0));
    ps->unref();
    green->unref();
}

// More particles than 16-bit indices can address draw in several calls.
TEST_F(ParticleDraw, LargeDrawsAreSplit)
{
    BitmapData* white = solidRegion(2, 2, 0xFFFFFF);
    PS* ps = new PS(&app);
    ps->addTextureFrame(white, 0.5f, 0.5f);
    burst(ps, PS::kQuadsPerDraw, 10, 10);
    ps->update(0.1f);
    burst(ps, 3000, 50, 50, 0);
    ps->update(0.1f);
    ASSERT_EQ(ps->particleCount(), PS::kQuadsPerDraw + 3000);
    render(ps);
    EXPECT_TRUE(pixelIs(10, 10, 255, 255, 255));
    EXPECT_TRUE(pixelIs(50, 50, 0, 255, 255)) << "the quads past the first 16384";
    ps->unref();
    white->unref();
}

// A finished one-time emitter is freed at once; its index still counts for
// new ones, and using it again makes a new emitter.
TEST_F(ParticleTest, FinishedBurstsAreFreedAndTheirIndicesKept)
{
    PS* ps = new PS(&app);
    PS::Emitter burst = emitter(3);
    burst.oneTime = true;
    for (int i = 1; i <= 1000; ++i) {
        EXPECT_EQ(ps->setEmitter(burst), i);
        ps->update(0.01f);
        ASSERT_TRUE(ps->activeEmitters().empty()) << i;
        ASSERT_TRUE(ps->finishedEmitters().empty()) << i;
    }
    EXPECT_EQ(ps->particleCount(), 3000);
    EXPECT_TRUE(ps->wasFreed(1) && ps->wasFreed(500) && ps->wasFreed(1000));
    EXPECT_FALSE(ps->wasFreed(0) || ps->wasFreed(1001));

    // Its key frames go nowhere, never into the sprite's own.
    key(*ps, PS::KeyFrame{0.5f, 10}, {&PS::KeyFrame::time, &PS::KeyFrame::speed}, 500);
    EXPECT_TRUE(ps->getKeyFrameList(500).empty());
    EXPECT_TRUE(ps->getKeyFrameList(-1).empty());

    // Set again, the index takes the new emitter as given.
    PS::Emitter again = emitter(5);
    again.index = 500;
    EXPECT_EQ(ps->setEmitter(again), 500);
    ASSERT_NE(ps->activeEmitter(500), nullptr);
    EXPECT_EQ(ps->activeEmitter(500)->emitPerSec, 5);
    EXPECT_FALSE(ps->wasFreed(500));
    EXPECT_TRUE(ps->wasFreed(499) && ps->wasFreed(501));
    EXPECT_EQ(ps->setEmitter(emitter(1)), 1001);

    // Out of order, the runs join up.
    for (int index : {1010, 1012, 1011, 1003}) {
        burst.index = index;
        ps->setEmitter(burst);
        ps->update(0.01f);
    }
    for (int index : {1003, 1010, 1011, 1012})
        EXPECT_TRUE(ps->wasFreed(index)) << index;
    for (int index : {1002, 1004, 1009, 1013})
        EXPECT_FALSE(ps->wasFreed(index)) << index;
    ps->clearAllEmitter();
    EXPECT_EQ(ps->setEmitter(emitter(1)), 1013);
    ps->unref();
}
