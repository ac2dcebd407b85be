// Runs a particle system of about 10,000 live particles (one emitter, key
// frames for speed, turn, colour and scale) and prints the microseconds per
// frame of the update, of the update with the drawing's array building (no
// GL context current, so every GL call is a no-op) and of both with GL, and
// the allocations per frame once warm.
//
//   particle_step [frames]

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "allocationcounter.h"
#include "application.h"
#include "benchutil.h"
#include "bitmapdata.h"
#include "grendertarget.h"
#include "gtexture.h"
#include "particlesyssprite.h"

namespace {

constexpr float kDt = 1.0f / 60;

ParticleSysSprite* build(Application* app, BitmapData* region)
{
    auto* ps = new ParticleSysSprite(app);
    ps->addTextureFrame(region, 0.5f, 0.5f);
    ParticleSysSprite::Emitter e;
    e.emitPerSec = 5000;
    e.lifeTime = {1.9f, 2.1f};
    e.x = {140, 180};
    e.y = {220, 260};
    e.initVelAngle = {0, 6.28f};
    e.red = {0.5f, 1};
    e.scaleX = e.scaleY = {0.5f, 1.5f};
    e.rotation = {0, 3.14f};
    e.frameAniTime = {0.1f, 0.2f};
    ps->setEmitter(e);
    ParticleSysSprite::KeyFrame flags;
    flags.time = flags.speed = flags.alpha = flags.scaleX = flags.scaleY = flags.velAngle = flags.rotation = 1;
    ParticleSysSprite::KeyFrame k;
    for (float t : {0.0f, 0.5f, 1.0f}) {
        k.time = t;
        k.speed = 40 + 80 * t;
        k.alpha = 1 - t;
        k.scaleX = k.scaleY = 1 + t;
        k.velAngle = t;
        k.rotation = 2 * t;
        ps->setKeyFrame(k, flags, -1);
    }
    return ps;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    std::unique_ptr<GLSurface> surface = benchutil_surface("particle_step", 320, 480);
    if (!surface)
        return 1;
    gtexture_init();

    Application app;
    if (!allocationsCounted())
        std::printf("(allocations are not counted in sanitizer builds)\n");
    auto* target = new GRenderTarget(&app, 8, 8, false, true);
    target->clear(0xFFFFFF, 1);
    auto* region = new BitmapData(target);
    target->unref();

    std::printf("%-34s %10s %12s %14s\n", "case", "particles", "us/frame", "allocs/frame");
    struct Case
    {
        const char* name;
        bool draw, gl;
    };
    const Case cases[] = {
        {"update", false, false},
        {"update + arrays (GL calls no-op)", true, false},
        {"update + draw with GL", true, true},
    };
    for (const Case& c : cases) {
        ParticleSysSprite* ps = build(&app, region);
        if (c.gl)
            surface->makeCurrent();
        else
            surface->release();
        // Three seconds of warm-up: the population and the arrays reach their
        // steady size.
        long allocations = 0;
        const double ms = benchutil_measure(180, frames, [&] {
            ps->update(kDt);
            if (c.draw)
                benchutil_drawFrame(c.gl, [&] { ps->draw(Matrix(), 0, 0, 320, 480); });
        }, &allocations);
        std::printf("%-34s %10d %12.1f %14.2f\n", c.name, ps->particleCount(), ms * 1000,
                    static_cast<double>(allocations) / frames);
        surface->makeCurrent();
        ps->unref();
    }
    region->unref();
    gtexture_cleanup();
    return 0;
}
