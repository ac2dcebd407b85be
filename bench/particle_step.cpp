// Runs the particle system of bench/particles (5,000 particles a second
// living two seconds, about 10,000 live, drawn with bench/particles/ball.png;
// key frames for speed, turn, fade and size) without Lua and prints the
// microseconds per frame of the update, of the update with the drawing's
// array building (no GL context current, so every GL call is a no-op), and
// of both with GL: drawn straight as one draw, and recorded and replayed as
// the player's render thread does (in pieces). The GL rows finish every
// frame: they are the floor of the player's particles figure. Allocations
// per frame once warm too.
//
//   particle_step [frames]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "allocationcounter.h"
#include "application.h"
#include "benchutil.h"
#include "bitmapdata.h"
#include "gpath.h"
#include "gtexture.h"
#include "gvfs.h"
#include "ogl.h"
#include "particlesyssprite.h"
#include "texture.h"

namespace {

constexpr float kDt = 1.0f / 60;
constexpr float kDegToRad = 3.14159265f / 180;
constexpr float kWidth = 320, kHeight = 480;

// The same settings as bench/particles/main.lua.
ParticleSysSprite* build(Application* app, BitmapData* region)
{
    auto* ps = new ParticleSysSprite(app);
    ps->addTextureFrame(region, 0, 0);
    ParticleSysSprite::Emitter e;
    e.emitPerSec = 5000;
    e.lifeTime = {1.9f, 2.1f};
    e.x = {kWidth / 2 - 20, kWidth / 2 + 20};
    e.y = {kHeight / 2 - 20, kHeight / 2 + 20};
    e.initVelAngle = {0, 360 * kDegToRad};
    e.red = {0.5f, 1};
    e.scaleX = e.scaleY = {0.5f, 1};
    e.rotation = {0, 180 * kDegToRad};
    ps->setEmitter(e);
    ParticleSysSprite::KeyFrame flags;
    flags.time = flags.speed = flags.alpha = flags.scaleX = flags.scaleY = flags.velAngle = flags.rotation = 1;
    ParticleSysSprite::KeyFrame k;
    for (float t : {0.0f, 0.5f, 1.0f}) {
        k.time = t;
        k.speed = 40 + 80 * t;
        k.velAngle = 60 * t * kDegToRad;
        k.alpha = 1 - t;
        k.scaleX = k.scaleY = 1 + t;
        k.rotation = 120 * t * kDegToRad;
        ps->setKeyFrame(k, flags, -1);
    }
    return ps;
}

void drawScene(ParticleSysSprite* ps)
{
    benchutil_startFrame();
    ps->draw(Matrix(), 0, 0, kWidth, kHeight);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int warm = argc > 2 ? std::max(0, std::atoi(argv[2])) : 180;
    std::unique_ptr<GLSurface> surface = benchutil_surface("particle_step", static_cast<int>(kWidth),
                                                           static_cast<int>(kHeight));
    if (!surface)
        return 1;
    gtexture_init();
    gpath_init();
    gpath_setAbsolutePathFlags(GPATH_RO | GPATH_REAL);
    gvfs_init();

    Application app;
    if (!allocationsCounted())
        std::printf("(allocations are not counted in sanitizer builds)\n");
    const std::string image = std::string(VELMORA_BENCH_DIR) + "/particles/ball.png";
    auto* texture = new Texture(&app, image.c_str(), TextureParameters::eLinear, TextureParameters::eClamp,
                                TextureParameters::eRGBA8888, false, 0);
    auto* region = new BitmapData(texture);
    texture->unref();

    std::printf("%-40s %10s %12s %14s\n", "case", "particles", "us/frame", "allocs/frame");
    enum class Draw { None, Arrays, Straight, Replayed };
    struct Case
    {
        const char* name;
        Draw draw;
    };
    const Case cases[] = {
        {"update", Draw::None},
        {"update + arrays (GL calls no-op)", Draw::Arrays},
        {"update + draw with GL, one draw", Draw::Straight},
        {"update + draw with GL, recorded, replayed", Draw::Replayed},
    };
    OglRecording recording;
    for (const Case& c : cases) {
        ParticleSysSprite* ps = build(&app, region);
        const bool gl = c.draw == Draw::Straight || c.draw == Draw::Replayed;
        if (gl)
            surface->makeCurrent();
        else
            surface->release();
        // Three seconds of warm-up: the population and the arrays reach their
        // steady size.
        long allocations = 0;
        const double ms = benchutil_measure(warm, frames, [&] {
            ps->update(kDt);
            if (c.draw == Draw::Replayed) {
                recording.clear();
                oglRecordBegin(&recording);
                drawScene(ps);
                oglRecordEnd();
                recording.replay();
            } else if (c.draw != Draw::None) {
                drawScene(ps);
            }
            if (gl)
                glFinish();
        }, &allocations);
        std::printf("%-40s %10d %12.1f %14.2f\n", c.name, ps->particleCount(), ms * 1000,
                    static_cast<double>(allocations) / frames);
        surface->makeCurrent();
        ps->unref();
    }
    region->unref();
    gvfs_cleanup();
    gpath_cleanup();
    gtexture_cleanup();
    return 0;
}
