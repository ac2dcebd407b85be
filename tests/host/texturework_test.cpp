// Texture work goes with the frames: logic records uploads, updates and
// deletions and the render thread runs them around the frame's draws. A
// text change, a texture update and a deletion (with a new texture made in
// the same frame) show in that frame and the next.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "application.h"
#include "bitmap.h"
#include "dib.h"
#include "glsurface.h"
#include "gstatus.h"
#include "gtexture.h"
#include "hosttestutil.h"
#include "luaapplication.h"
#include "playerhost.h"
#include "stage.h"
#include "texturebase.h"
#include "texturemanager.h"
#include "ttfont.h"
#include "tttextfield.h"

namespace {

const std::string kFont = std::string(VELMORA_FIXTURES) + "/../../examples/showcase/DejaVuSans.ttf";

// A texture of one opaque colour, made from pixels: 8x8, or side x side.
class ColorTexture : public TextureBase
{
public:
    ColorTexture(Application* application, uint32_t rgb, int side = 8) : TextureBase(application)
    {
        Dib dib(application, side, side, true);
        fill(dib.data(), rgb, side * side);
        data = application->getTextureManager()->createTextureFromDib(dib, TextureParameters());
    }

    // New pixels through the texture manager's in-place update.
    void update(uint32_t rgb)
    {
        unsigned char pixels[8 * 8 * 4];
        fill(pixels, rgb, 64);
        gtexture_update(data->id, 0, 0, 8, 8, pixels);
    }

private:
    static void fill(unsigned char* pixels, uint32_t rgb, int count)
    {
        for (int i = 0; i < count; ++i) {
            pixels[i * 4] = static_cast<unsigned char>(rgb >> 16);
            pixels[i * 4 + 1] = static_cast<unsigned char>(rgb >> 8);
            pixels[i * 4 + 2] = static_cast<unsigned char>(rgb);
            pixels[i * 4 + 3] = 255;
        }
    }
};

uint32_t rgbAt(const GLImage& image, int x, int y)
{
    return image.rgbaAt(x, y) >> 8;
}

// The pixels of a column of the frame that are not the white background.
int inkIn(const GLImage& image, int x0, int x1, int y0, int y1)
{
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            ink += rgbAt(image, x, y) != 0xffffff;
    return ink;
}

} // namespace

TEST(TextureWork, ChangesOfOneFrameShowInThatFrameAndTheNext)
{
    std::string error;
    std::unique_ptr<GLSurface> surface = glsurface_createHeadless(64, 64, &error);
    ASSERT_NE(surface, nullptr) << error;
    surface->release();
    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", "");
    host_Directories dirs{project.path(), documents.path(), temp.path()};
    host_init(surface.get(), 1, 64, 64, false, dirs);
    PlayerHost* host = host_get();
    Application* application = host->application()->getApplication();
    Stage* stage = application->getStage();

    // Left: a texture updated in place; middle: a texture deleted and a new
    // one made in the same frame; right: text.
    auto* updated = new ColorTexture(application, 0xff0000);
    auto* first = new Bitmap(application, updated);
    stage->addChild(first);
    first->unref();
    auto* doomed = new ColorTexture(application, 0x00ff00);
    auto* second = new Bitmap(application, doomed);
    second->set("x", 16);
    stage->addChild(second);
    second->unref();
    GStatus status;
    auto* font = new TTFont(application, kFont.c_str(), 12, false, &status);
    ASSERT_FALSE(status.error()) << status.errorString();
    auto* text = new TTTextField(application, font, ".");
    text->set("x", 32);
    text->set("y", 20);
    stage->addChild(text);
    text->unref();

    host->resume();
    const auto frame = [host] {
        GLImage image;
        host->view()->requestCapture();
        host->drawFrame();
        host->waitForDrawing();
        EXPECT_TRUE(host->view()->takeCapture(&image));
        return image;
    };
    const GLImage before = frame();
    EXPECT_EQ(rgbAt(before, 4, 4), 0xff0000u);
    EXPECT_EQ(rgbAt(before, 20, 4), 0x00ff00u);
    const int dotInk = inkIn(before, 32, 64, 0, 32);
    EXPECT_GT(dotInk, 0);

    // One frame's logic: the update, the deletion with a new texture right
    // after it (it may take the deleted one's handle no earlier than its GL
    // texture is gone; a large one, whose pixels are kept apart from the
    // small records around them), and a text of glyphs not drawn before.
    const int texturesBefore = gtexture_textureCount();
    updated->update(0x0000ff);
    stage->removeChild(second); // gone, and its reference to the texture
    doomed->unref();            // the last one: the texture is deleted
    auto* fresh = new ColorTexture(application, 0xffff00, 1024);
    auto* third = new Bitmap(application, fresh);
    third->set("x", 16);
    third->set("scaleX", 8.0f / 1024);
    third->set("scaleY", 8.0f / 1024);
    stage->addChild(third);
    third->unref();
    text->setText("WM");
    EXPECT_EQ(gtexture_textureCount(), texturesBefore) << "one texture deleted, one made";

    for (int f = 0; f < 2; ++f) {
        const GLImage after = frame();
        EXPECT_EQ(rgbAt(after, 4, 4), 0x0000ffu) << "frame " << f;
        EXPECT_EQ(rgbAt(after, 20, 4), 0xffff00u) << "frame " << f;
        EXPECT_EQ(rgbAt(after, 28, 4), 0xffffffu) << "frame " << f << ": the large one drawn 8 pixels wide";
        EXPECT_GT(inkIn(after, 32, 64, 0, 32), dotInk * 4) << "frame " << f << ": the new glyphs were drawn";
    }

    host->suspend();
    font->unref();
    updated->unref();
    fresh->unref();
    host_cleanup();
    surface->makeCurrent();
}
