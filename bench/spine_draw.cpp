// Advances and draws 50 skeletal clips of the test fixture (five slots with
// region, mesh and bounding-box attachments, a looping walk with a user
// event), in atlas mode and in texture-name mode with every texture given,
// and prints the milliseconds per frame of advancing and drawing alone (no
// GL context current, so every GL call is a no-op) and with GL, and the
// allocations per frame once warm.
//
//   spine_draw [frames]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "allocationcounter.h"
#include "application.h"
#include "benchutil.h"
#include "gpath.h"
#include "gtexture.h"
#include "spineclip.h"
#include "texture.h"

namespace {

constexpr int kClips = 50;

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    std::unique_ptr<GLSurface> surface = benchutil_surface("spine_draw", 320, 480);
    if (!surface)
        return 1;
    gtexture_init();
    gpath_init();
    gpath_setAbsolutePathFlags(GPATH_RO | GPATH_REAL);

    Application app;
    if (!allocationsCounted())
        std::printf("(allocations are not counted in sanitizer builds)\n");
    // The atlas page: a delayed 64 x 32 texture (its pixels do not matter).
    auto* texture = new Texture(&app, 64, 32, "hero.png", 1, 0, 0, false, 0);
    const std::string skeleton = std::string(VELMORA_FIXTURES) + "/spine/hero.json";
    const std::string atlas = std::string(VELMORA_FIXTURES) + "/spine/hero.atlas";

    std::vector<std::pair<std::string, Texture*>> named;
    for (const char* name : {"body", "glow", "hand", "cape"})
        named.emplace_back(std::string(name) + ".png",
                           new Texture(&app, 4, 4, (std::string(name) + ".png").c_str(), 1, 0, 0, false, 0));

    std::printf("%-40s %12s %14s\n", "case", "ms/frame", "allocs/frame");
    for (int run = 0; run < 4; ++run) {
        const bool gl = run % 2;
        const bool names = run >= 2;
        Sprite* root = new Sprite(&app);
        std::vector<SpineClip*> clips;
        for (int n = 0; n < kClips; ++n) {
            auto* clip = names ? new SpineClip(&app, skeleton.c_str())
                               : new SpineClip(&app, skeleton.c_str(), atlas.c_str());
            clip->addAtlasTexture(texture);
            clip->loadAttachmentNames();
            clip->loadSkeleton(false);
            clip->collectSpriteSlots();
            if (names) {
                for (const auto& [file, t] : named)
                    clip->addTextureByName(file, t);
                auto* hand = new Sprite(&app);
                clip->addSpriteBySlotName("#hand sword \"big blade\" -left", hand, 0, 0, 0, 0, false);
                hand->unref();
            }
            clip->setTimeStep(1.0f / 60 * static_cast<float>(1 + n % 3));
            clip->setAnimation(0, "walk", true);
            if (n % 2)
                clip->setMix("walk", "jump", 0.2f);
            clip->play();
            clip->transform().setXY(static_cast<float>(n % 10) * 32 + 16, static_cast<float>(n / 10) * 96 + 48);
            root->addChild(clip);
            clips.push_back(clip);
            clip->unref();
        }
        if (gl)
            surface->makeCurrent();
        else
            surface->release();
        long allocations = 0;
        const double ms = benchutil_measure(120, frames, [&] {
            for (SpineClip* c : clips)
                c->onEnterFrame(nullptr);
            benchutil_drawFrame(gl, [&] { root->draw(Matrix(), 0, 0, 320, 480); });
        }, &allocations);
        const std::string label = std::string(names ? "texture names: " : "atlas: ") +
                                  (gl ? "advance + draw + GL" : "advance + draw (GL no-op)");
        std::printf("%-40s %12.3f %14.2f\n", label.c_str(), ms, static_cast<double>(allocations) / frames);
        surface->makeCurrent();
        root->unref();
    }
    texture->unref();
    for (const auto& entry : named)
        entry.second->unref();
    gpath_cleanup();
    gtexture_cleanup();
    return 0;
}
