// Poses and draws 100 composite sprites of 20 parts each (a tree of parts on
// one texture, every part animated by a looping state of three key frames)
// and prints the milliseconds per frame of posing and batch building alone
// (no GL context current, so every GL call is a no-op) and with GL, the
// batches per composite and the allocations per frame once warm.
//
//   composite_draw [frames]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "allocationcounter.h"
#include "application.h"
#include "benchutil.h"
#include "bitmapdata.h"
#include "compositesprite.h"
#include "grendertarget.h"
#include "gtexture.h"

namespace {

constexpr int kComposites = 100;
constexpr int kParts = 20;

// Four roots, each with a chain of four parts below it.
CompositeSprite* build(Application* app, const std::vector<BitmapData*>& regions, int n)
{
    auto* cs = new CompositeSprite(app);
    for (size_t i = 0; i < regions.size(); ++i)
        cs->addImage("img" + std::to_string(i), regions[i]);
    cs->addState("walk");
    for (int p = 0; p < kParts; ++p) {
        CompositeSprite::PartDefinition d;
        d.image = cs->findImage("img" + std::to_string(p % regions.size()));
        d.zOrder = p % 3;
        d.parentAnchorX = 1;
        const std::string name = "part" + std::to_string(p);
        cs->addPart(name, d);
        if (p % 5)
            cs->setPartParent(name, ("part" + std::to_string(p - 1)).c_str());
        for (int f : {0, 15, 30}) {
            CompositeSprite::SpriteKeyFrame k;
            k.frame = f;
            k.rotation = 0.3f * static_cast<float>(f % 30) / 15;
            k.offsetX = static_cast<float>(f % 30) / 3;
            k.flags = CompositeSprite::kRotation | CompositeSprite::kOffsetX;
            cs->setPartKeyFrame("walk", name, k);
        }
    }
    cs->setCurrentState("walk");
    cs->setPosition(static_cast<float>(n % 10) * 32, static_cast<float>(n / 10) * 48, nullptr);
    return cs;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    std::unique_ptr<GLSurface> surface = benchutil_surface("composite_draw", 320, 480);
    if (!surface)
        return 1;
    gtexture_init();

    Application app;
    if (!allocationsCounted())
        std::printf("(allocations are not counted in sanitizer builds)\n");
    auto* target = new GRenderTarget(&app, 64, 64, false, true);
    target->clear(0xFFFFFF, 1);
    std::vector<BitmapData*> regions;
    for (int i = 0; i < 4; ++i)
        regions.push_back(new BitmapData(target, (i % 2) * 32, (i / 2) * 32, 8 + 4 * i, 8, 0, 0, 0, 0));
    target->unref();

    std::printf("%-28s %12s %16s %14s\n", "case", "ms/frame", "batches/sprite", "allocs/frame");
    for (bool gl : {false, true}) {
        Sprite* root = new Sprite(&app);
        std::vector<CompositeSprite*> composites;
        for (int n = 0; n < kComposites; ++n) {
            CompositeSprite* cs = build(&app, regions, n);
            root->addChild(cs);
            composites.push_back(cs);
            cs->unref();
        }
        if (gl)
            surface->makeCurrent();
        else
            surface->release();
        long allocations = 0;
        const double ms = benchutil_measure(60, frames, [&] {
            for (CompositeSprite* cs : composites)
                cs->setTime(cs->time() + 0.5f);
            benchutil_drawFrame(gl, [&] { root->draw(Matrix(), 0, 0, 320, 480); });
        }, &allocations);
        std::printf("%-28s %12.3f %16d %14.2f\n", gl ? "pose + batches + GL" : "pose + batches (GL no-op)", ms,
                    composites.front()->batchCount(), static_cast<double>(allocations) / frames);
        surface->makeCurrent();
        root->unref();
    }
    for (BitmapData* r : regions)
        r->unref();
    gtexture_cleanup();
    return 0;
}
