// A game that bursts on every contact: one one-time emitter of 8 particles a
// frame for 30,000 frames, each frame's update included. Prints the
// microseconds per burst of each block of 5,000 (flat when finished bursts
// cost nothing later) and the emitters kept at the end.
//
//   particle_bursts [bursts]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "application.h"
#include "particlesyssprite.h"

int main(int argc, char** argv)
{
    const int bursts = argc > 1 ? std::max(5000, std::atoi(argv[1])) : 30000;
    constexpr int kBlock = 5000;
    Application app;
    auto* ps = new ParticleSysSprite(&app);
    ParticleSysSprite::Emitter e;
    e.oneTime = true;
    e.emitPerSec = 8;
    e.lifeTime = {0.2f, 0.4f};
    e.initVelAngle = {0, 6.28f};
    ParticleSysSprite::KeyFrame flags;
    flags.time = flags.speed = 1;
    ParticleSysSprite::KeyFrame k;
    k.speed = 100;
    ps->setKeyFrame(k, flags, -1);

    std::printf("%-16s %14s %10s\n", "bursts", "us/burst", "particles");
    auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= bursts; ++i) {
        e.x = e.y = {static_cast<float>(i % 320), static_cast<float>(i % 320)};
        ps->setEmitter(e);
        ps->update(1.0f / 60);
        if (i % kBlock == 0) {
            const auto now = std::chrono::steady_clock::now();
            std::printf("%7d - %-6d %14.2f %10d\n", i - kBlock + 1, i,
                        std::chrono::duration<double, std::micro>(now - start).count() / kBlock, ps->particleCount());
            start = now;
        }
    }
    std::printf("emitters kept: %zu active, %zu finished\n", ps->activeEmitters().size(),
                ps->finishedEmitters().size());
    ps->unref();
    return 0;
}
