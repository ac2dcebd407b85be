// Draws a tree of N plain sprites headless and prints the milliseconds per
// frame of the scene walk alone (no GL context current, so every GL call is
// a no-op) and of the walk with GL, and the allocations per frame once warm.
//
//   sprite_draw [frames]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "allocationcounter.h"
#include "application.h"
#include "benchutil.h"
#include "graphicsbase.h"
#include "sprite.h"

namespace {

// A sprite that draws one small quad, for the figure with real geometry.
class QuadSprite : public Sprite
{
public:
    explicit QuadSprite(Application* application) : Sprite(application)
    {
        graphics.vertices = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
        graphics.indices = {0, 1, 2, 0, 2, 3};
        graphics.setColor(1, 0.5f, 0.25f, 1);
    }
    void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const override
    {
        graphics.bounds(minx, miny, maxx, maxy);
    }
    void drawSelf(const Matrix&, float, float, float, float) override { graphics.draw(); }

private:
    GraphicsBase graphics;
};

// N sprites: N/100 groups of one group sprite and 99 leaves.
template <class Leaf>
Sprite* buildTree(Application* app, int n)
{
    Sprite* root = new Sprite(app);
    for (int g = 0; g < n / 100; ++g) {
        Sprite* group = new Sprite(app);
        group->transform().setXY(static_cast<float>(g % 10) * 30, static_cast<float>(g / 10 % 10) * 30);
        for (int i = 0; i < 99; ++i) {
            Sprite* leaf = new Leaf(app);
            leaf->transform().setXY(static_cast<float>(i % 10) * 3, static_cast<float>(i / 10) * 3);
            if (i % 10 == 0)
                leaf->setAlpha(0.5f);
            group->addChild(leaf);
            leaf->unref();
        }
        root->addChild(group);
        group->unref();
    }
    return root;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    std::unique_ptr<GLSurface> surface = benchutil_surface("sprite_draw", 320, 480);
    if (!surface)
        return 1;

    Application app;
    if (!allocationsCounted())
        std::printf("(allocations are not counted in sanitizer builds)\n");
    std::printf("%-8s %-28s %12s %14s\n", "N", "case", "ms/frame", "allocs/frame");
    for (int n : {1000, 10000}) {
        struct Case
        {
            const char* name;
            bool quads;
            bool gl;
        };
        const Case cases[] = {
            {"walk alone", false, false},
            {"walk + GL", false, true},
            {"walk + GL, a quad each", true, true},
        };
        for (const Case& c : cases) {
            Sprite* root = c.quads ? buildTree<QuadSprite>(&app, n) : buildTree<Sprite>(&app, n);
            if (c.gl)
                surface->makeCurrent();
            else
                surface->release();
            long allocations = 0;
            const double ms = benchutil_measure(5, frames, [&] {
                benchutil_drawFrame(c.gl, [&] { root->draw(Matrix(), 0, 0, 320, 480); });
            }, &allocations);
            std::printf("%-8d %-28s %12.3f %14.2f\n", n, c.name, ms, static_cast<double>(allocations) / frames);
            surface->makeCurrent();
            root->unref();
        }
    }
    return 0;
}
