#pragma once

#include <string>

#include "bitmap_testutil.h"
#include "graphicsbase.h"
#include "gstatus.h"

// The bitmap scene with the fonts' fixtures at hand; the default font the
// tests make is released before the texture count is checked.
class FontScene : public BitmapScene
{
protected:
    explicit FontScene(const char* drivesName) : BitmapScene(drivesName) {}

    void TearDown() override
    {
        app.deinitialize();
        BitmapScene::TearDown();
    }

    static std::string fixture(const char* name) { return std::string(VELMORA_FIXTURES) + "/fonts/" + name; }
    static const char* dejaVu() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

    // Corner i of quad q of a laid-out batch.
    static Point2<float> corner(const GraphicsBase& g, int q, int i) { return g.vertices[q * 4 + i]; }
};
