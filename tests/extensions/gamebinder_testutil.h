#pragma once

#include "bitmapdatabinder.h"
#include "compositespritebinder.h"
#include "luabinding/geometrybinder_testutil.h"
#include "particlerandom.h"
#include "particlesysspritebinder.h"

// The script host with a headless GL context, render targets and texture
// regions for textures, and the particle and composite classes.
class GameBinderTest : public GeometryBinderTest
{
protected:
    void SetUp() override
    {
        GeometryBinderTest::SetUp();
        if (isNil("TextureRegion"))
            BitmapDataBinder binder(L);
        compositespritebinder_bind(L);
        particlesysspritebinder_bind(L);
        initParticleRandom();
        MTRand_int32::setSeed(5489);
    }
};
