/*
 * Checks how scene textures become GL textures. It covers the mapping of scene parameters to
 * platform codes, and sharing of one GL texture among loads keyed by name, filtering and, for
 * documents, modification time. It also covers premultiplied, power-of-two padded uploads,
 * resolution variants, load errors, delayed placeholder textures, and coverage textures built
 * straight through TextureManager. Each SceneTexture test writes its image files through `drives`,
 * wraps every Texture in Held so its reference is dropped at scope end, and relies on TearDown to
 * prove that no texture or texture memory outlived the test. Pixels come back through
 * testutil::readTexture, or by drawing into an attachable RGBA texture when the format cannot be
 * attached.
 */
#include "texture.h"
#include "texturemanager.h"

#include "application.h"
#include "dib.h"
#include "fixtures/images/imagefixtures.h"
#include "gloes.h"
#include "glsurface.h"
#include "testutil/gltexture.h"
#include "velmoraexception.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace imagefixtures;

namespace {

// A texture's pixels as GL holds them, rows in upload order (top first).
std::vector<uint8_t> readTexture(const TextureData* data)
{
    // Asks for the whole padded size, so padding columns and rows come back too; callers must
    // index with paddedWidth, not width.
    return testutil::readTexture(data->getInternalId(), data->paddedWidth, data->paddedHeight);
}

// A texture that cannot be attached (luminance and alpha) drawn 1:1 into
// one that can and read from there: as RGBA, rows in upload order.
std::vector<uint8_t> readThroughDrawing(const TextureData* data)
{
    // The target has the source's padded size and no initial data, so one drawn pixel stands for
    // one texel.
    const int w = data->paddedWidth, h = data->paddedHeight;
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint fbo = 0;
    glGenFramebuffersOES(1, &fbo);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, target, 0);
    std::vector<uint8_t> pixels;
    // When the framebuffer is incomplete the result stays empty, and callers ASSERT that it is
    // not.
    if (glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES) {
        // The strip covers clip space -1..1 while the uvs run 0..1. With the viewport set to w×h,
        // texel centres land on pixel centres, so even linear filtering returns exact texel
        // values. Since uv (0,0) sits at the bottom-left, where glReadPixels starts, row 0 of the
        // result is the first uploaded row.
        const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        const GLfloat uvs[] = {0, 0, 1, 0, 0, 1, 1, 1};
        glViewport(0, 0, w, h);
        // Identity matrices keep earlier GL state from moving the corners off the viewport.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Blending off and GL_REPLACE make each pixel the texture's own colour, with neither the
        // target's undefined contents nor the current colour mixed in.
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        // The handle is turned into its GL name for binding.
        glBindTexture(GL_TEXTURE_2D, gtexture_glName(data->getInternalId()));
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, corners);
        glTexCoordPointer(2, GL_FLOAT, 0, uvs);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        // RGBA bytes: w*h*4.
        pixels.resize(static_cast<size_t>(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    // Unbinding before deleting returns later drawing to the default framebuffer.
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    glDeleteFramebuffersOES(1, &fbo);
    glDeleteTextures(1, &target);
    return pixels;
}

// Four bytes at (y*paddedWidth + x)*4; for example x=3, y=1 on a padded width of 4 gives (4+3)*4 =
// 28.
std::vector<uint8_t> texel(const std::vector<uint8_t>& pixels, int paddedWidth, int x, int y)
{
    const size_t at = (static_cast<size_t>(y) * paddedWidth + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

// Releases a scene texture at the end of a scope.
struct Held
{
    // Takes over one reference. When load throws, no Held is constructed and nothing is unreffed.
    explicit Held(TextureBase* t) : texture(t) {}
    ~Held() { if (texture) texture->unref(); }
    TextureBase* operator->() const { return texture; }
    TextureBase* texture;
};

class SceneTexture : public testutil::HeadlessTextures
{
protected:
    // Runs after the test body's Held objects are gone, so a non-zero count or usage means some
    // reference was not released.
    void TearDown() override
    {
        EXPECT_EQ(gtexture_textureCount(), 0) << "every texture was released";
        EXPECT_EQ(gtexture_getMemoryUsage(), 0);
        HeadlessTextures::TearDown();
    }

    // Wrap is always clamp; the trailing arguments are fixed at false and 0, and format 0 is the
    // default.
    Texture* load(const char* name, int filtering = TextureParameters::eNearest, int format = 0)
    {
        return new Texture(&application, name, filtering, TextureParameters::eClamp, format, false, 0);
    }

    // Test images are written through resource() and documents() of this drive layout.
    Drives drives{"texture"};
    Application application;
};

} // namespace

// The scene's numbering of formats, wraps and filters meets the platform's
// in one table.
TEST(TextureLayout, SceneParametersMapToPlatformCodes)
{
    struct Case { int format; int glFormat; int glType; };
    const Case formats[] = {
        {TextureParameters::eRGBA8888, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE},
        {TextureParameters::eRGB888, GTEXTURE_RGB, GTEXTURE_UNSIGNED_BYTE},
        {TextureParameters::eRGB565, GTEXTURE_RGB, GTEXTURE_UNSIGNED_SHORT_5_6_5},
        {TextureParameters::eRGBA4444, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_SHORT_4_4_4_4},
        {TextureParameters::eRGBA5551, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_SHORT_5_5_5_1},
        {5, GTEXTURE_ALPHA, GTEXTURE_UNSIGNED_BYTE},
        {-1, GTEXTURE_ALPHA, GTEXTURE_UNSIGNED_BYTE},
    };
    for (const auto& c : formats) {
        TextureParameters p;
        p.format = c.format;
        const TexturePlatformLayout layout = texturePlatformLayout(p);
        EXPECT_EQ(layout.format, c.glFormat) << c.format;
        EXPECT_EQ(layout.type, c.glType) << c.format;
    }
    struct Option { int scene; int platform; };
    // Only 0 means clamp: 1 and 7 both repeat.
    for (const Option o : {Option{0, GTEXTURE_CLAMP}, Option{1, GTEXTURE_REPEAT}, Option{7, GTEXTURE_REPEAT}}) {
        TextureParameters p;
        p.wrap = o.scene;
        EXPECT_EQ(texturePlatformLayout(p).wrap, o.platform) << "wrap " << o.scene;
    }
    // Only 1 means linear: 0 and 2 are both nearest.
    for (const Option o : {Option{1, GTEXTURE_LINEAR}, Option{0, GTEXTURE_NEAREST}, Option{2, GTEXTURE_NEAREST}}) {
        TextureParameters p;
        p.filtering = o.scene;
        EXPECT_EQ(texturePlatformLayout(p).filter, o.platform) << "filtering " << o.scene;
    }
}

TEST_F(SceneTexture, OneFileLoadedTwiceSharesOneGLTexture)
{
    // 3×2 RGB image: 18 bytes, all 40.
    ASSERT_TRUE(writeRgbPng(drives.resource("a.png"), 3, 2, std::vector<uint8_t>(18, 40)));
    Held first(load("a.png"));
    Held second(load("|R|a.png"));
    Held same(load("a.png"));
    // Each Texture gets its own TextureData, yet both point at one GL texture.
    EXPECT_NE(first->data->id, same->data->id);
    EXPECT_EQ(first->data->getInternalId(), same->data->getInternalId());
    EXPECT_EQ(same->data->width, 3);
    // Width 3 pads to the next power of two, 4.
    EXPECT_EQ(same->data->paddedWidth, 4);
    EXPECT_EQ(same->data->baseHeight, 2);
    EXPECT_EQ(gtexture_textureCount(), 2) << "\"|R|a.png\" is another name";

    // Filtering is part of the key, so a linear load of the same file is a third GL texture.
    Held linear(load("a.png", TextureParameters::eLinear));
    EXPECT_NE(linear->data->getInternalId(), first->data->getInternalId());
    EXPECT_EQ(gtexture_textureCount(), 3);

    // While one holder lives, the file is not read again.
    std::filesystem::remove(drives.resource("a.png"));
    // Served from the shared texture even though the file is gone.
    Held again(load("a.png"));
    EXPECT_EQ(again->data->getInternalId(), first->data->getInternalId());
}

TEST_F(SceneTexture, PixelsArePremultipliedAndPaddedToPowersOfTwo)
{
    // 100×60 pixels, each 200,100,50 with alpha 128.
    std::vector<uint8_t> rgba = testutil::rgbaPixels(100 * 60, 200, 100, 50, 128);
    // Red byte of pixel (99,59), the bottom-right content pixel.
    rgba[(59 * 100 + 99) * 4] = 10; // last content pixel differs
    ASSERT_TRUE(writeRgbaPng(drives.resource("b.png"), 100, 60, rgba));
    Held texture(load("b.png"));
    const TextureData* data = texture->data;
    EXPECT_EQ(data->width, 100);
    EXPECT_EQ(data->height, 60);
    EXPECT_EQ(data->paddedWidth, 128);
    EXPECT_EQ(data->paddedHeight, 64);
    EXPECT_EQ(data->baseWidth, 100);
    // No resolution variant, so no scaling.
    EXPECT_FLOAT_EQ(texture->uvScaleX, 1.0f);
    EXPECT_FLOAT_EQ(texture->sizeScaleX, 1.0f);

    const auto pixels = readTexture(data);
    ASSERT_FALSE(pixels.empty());
    // Premultiplied by 128/255: 200→100, 100→50, 50→25, alpha kept.
    EXPECT_EQ(texel(pixels, 128, 0, 0), (std::vector<uint8_t>{100, 50, 25, 128}));
    // Column 127 lies in the padding, yet it shows the row's edge pixel.
    EXPECT_EQ(texel(pixels, 128, 127, 0), (std::vector<uint8_t>{100, 50, 25, 128}));
    // Corner (127,63) is padding and repeats the modified pixel (99,59): red 10*128/255 → 5. The
    // padding therefore copies the last column and the last row outward.
    EXPECT_EQ(texel(pixels, 128, 127, 63), (std::vector<uint8_t>{5, 50, 25, 128}));
    EXPECT_EQ(texel(pixels, 128, 99, 63), (std::vector<uint8_t>{5, 50, 25, 128}));
}

TEST_F(SceneTexture, FormatsUploadTheirLayout)
{
    // 2×1 RGBA: opaque red, then opaque blue.
    ASSERT_TRUE(writeRgbaPng(drives.resource("c.png"), 2, 1, {255, 0, 0, 255, 0, 0, 255, 255}));
    // Full-scale primaries and zeros survive each format's bit depth, so every format expects the
    // same bytes back.
    for (int format : {TextureParameters::eRGB888, TextureParameters::eRGB565, TextureParameters::eRGBA4444,
                       TextureParameters::eRGBA5551}) {
        Held texture(load("c.png", TextureParameters::eNearest, format));
        const auto pixels = readTexture(texture->data);
        ASSERT_FALSE(pixels.empty()) << format;
        EXPECT_EQ(texel(pixels, 2, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255})) << format;
        EXPECT_EQ(texel(pixels, 2, 1, 0), (std::vector<uint8_t>{0, 0, 255, 255})) << format;
    }
}

// Files that may change are keyed with their modification time; resource
// files are not.
TEST_F(SceneTexture, RewrittenDocumentIsANewTexture)
{
    ASSERT_TRUE(writeRgbPng(drives.documents("save.png"), 1, 1, {255, 0, 0}));
    Held before(load("|D|save.png"));
    // Keep the first write's time so the rewrite can be dated strictly later.
    const auto firstTime = std::filesystem::last_write_time(drives.documents("save.png"));
    ASSERT_TRUE(writeRgbPng(drives.documents("save.png"), 1, 1, {0, 255, 0}));
    // As a later rewrite would have it, whatever the clock's granularity.
    std::filesystem::last_write_time(drives.documents("save.png"), firstTime + std::chrono::seconds(1));
    Held after(load("|D|save.png"));
    // The new key makes a new GL texture, while the first holder keeps the old red pixels.
    EXPECT_NE(before->data->getInternalId(), after->data->getInternalId());
    EXPECT_EQ(texel(readTexture(after->data), 1, 0, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(texel(readTexture(before->data), 1, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));

    const std::string key = TextureManager::signature("|D|save.png", TextureParameters());
    // The first 13 bytes are the 11-character name, a NUL and a zero byte, which the message
    // attributes to filtering.
    EXPECT_EQ(key.compare(0, 13, std::string("|D|save.png\0", 12) + '\0'), 0) << "name and filtering";
    // The document key carries more bytes than the resource key, where the modification time is
    // added.
    EXPECT_GT(key.size(), TextureManager::signature("save.png", TextureParameters()).size());

    ASSERT_TRUE(writeRgbPng(drives.resource("r.png"), 1, 1, {255, 0, 0}));
    Held resource(load("r.png"));
    ASSERT_TRUE(writeRgbPng(drives.resource("r.png"), 1, 1, {0, 0, 255}));
    Held resourceAgain(load("r.png"));
    // Resource keys have no time, so the rewrite goes unseen while the first texture lives.
    EXPECT_EQ(resource->data->getInternalId(), resourceAgain->data->getInternalId());
}

// With an "@2x" variant at scale 2 the texture holds the variant's pixels and
// keeps the logical size of the plain image.
TEST_F(SceneTexture, ResolutionVariantSetsTheUvScale)
{
    // An "@2x" suffix maps to scale 2; the resolution and scale mode here make the variant apply.
    application.setImageScales({{"@2x", 2.0f}});
    application.setResolution(640, 960);
    application.setLogicalScaleMode(3);
    ASSERT_TRUE(writeRgbPng(drives.resource("icon@2x.png"), 20, 12, std::vector<uint8_t>(20 * 12 * 3, 7)));
    ASSERT_TRUE(writeRgbPng(drives.resource("icon.png"), 8, 5, std::vector<uint8_t>(8 * 5 * 3, 7)));
    Held texture(load("icon.png"));
    EXPECT_EQ(texture->data->width, 20);
    EXPECT_EQ(texture->data->height, 12);
    EXPECT_EQ(texture->data->paddedWidth, 32);
    EXPECT_EQ(texture->data->paddedHeight, 16);
    EXPECT_EQ(texture->data->baseWidth, 8);
    EXPECT_EQ(texture->data->baseHeight, 5);
    // uvScale is variant size over plain size: 20/8 = 2.5 and 12/5 = 2.4. The data is padded from
    // the variant, 20×12 → 32×16.
    EXPECT_FLOAT_EQ(texture->uvScaleX, 2.5f);
    EXPECT_FLOAT_EQ(texture->uvScaleY, 2.4f);
}

TEST_F(SceneTexture, ImageErrorsLeaveNothingBehind)
{
    // A PNG-like first byte followed by junk, so decoding fails rather than opening.
    writeFile(drives.resource("bad.png"), {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5});
    struct Case { const char* name; int code; };
    // A missing file gives 6000 and an undecodable one 6005; both messages name the file.
    for (const Case c : {Case{"nothing.png", 6000}, Case{"bad.png", 6005}}) {
        try {
            Held texture(load(c.name));
            // Reached only when no exception was thrown.
            ADD_FAILURE() << c.name;
        } catch (const VelmoraException& e) {
            EXPECT_EQ(e.status().errorCode(), c.code) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos);
        }
    }
    // A failed load registers no texture.
    EXPECT_EQ(gtexture_textureCount(), 0);
}

TEST_F(SceneTexture, DelayedTextureFilledByLoadOrCopy)
{
    ASSERT_TRUE(writeRgbaPng(drives.resource("full.png"), 4, 2, testutil::rgbaPixels(4 * 2, 0, 0, 255, 255)));
    // Delayed texture: a 3×2 size and a file name, but no pixels read.
    Held delayed(new Texture(&application, 3, 2, "full.png", 0, 0, 0, false, 0));
    EXPECT_EQ(delayed->data->width, 3);
    EXPECT_EQ(delayed->data->paddedWidth, 4);
    EXPECT_EQ(delayed->data->baseWidth, 3);
    // A placeholder holds no texture memory.
    EXPECT_EQ(gtexture_getMemoryUsage(), 0);
    // Kept to show that filling swaps in a new handle and that later delayed textures get this
    // one.
    const gtexture_handle placeholder = delayed->data->getInternalId();

    delayed->loadFromFile("full.png", 0, 0, 0, false, 0);
    EXPECT_NE(delayed->data->getInternalId(), placeholder);
    EXPECT_EQ(delayed->data->width, 4);
    // (3,1) is the file's last pixel on padded width 4, blue.
    EXPECT_EQ(texel(readTexture(delayed->data), 4, 3, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
    // Another delayed texture of the name is one of its own: the size asked,
    // nothing shown until it is filled itself.
    Held again(new Texture(&application, 1, 1, "full.png", 0, 0, 0, false, 0));
    // A second delayed texture gets the shared placeholder, not the filled texture.
    EXPECT_EQ(again->data->getInternalId(), placeholder);
    EXPECT_EQ(again->data->width, 1);
    EXPECT_EQ(again->data->paddedWidth, 1);
    EXPECT_EQ(again->data->baseWidth, 1);
    // A plain load reads the file itself.
    Held shared(load("full.png"));
    EXPECT_NE(shared->data->getInternalId(), delayed->data->getInternalId());

    // A delayed 4×2 texture that receives pixels by copy instead of from its file.
    Held other(new Texture(&application, 4, 2, "other.png", 0, 0, 0, false, 0));
    other->copyContentFrom(shared.texture);
    EXPECT_EQ(texel(readTexture(other->data), 4, 0, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
    other->copyContentFrom(nullptr); // an error line, no change

    // A copy into a texture that has pixels is refused and changes nothing,
    // not even what later sharers of its file are told.
    ASSERT_TRUE(writeRgbaPng(drives.resource("small.png"), 1, 1, {9, 9, 9, 255}));
    // small.png has real pixels, so the copy below must be refused.
    Held small(load("small.png"));
    small->copyContentFrom(shared.texture);
    EXPECT_EQ(small->data->width, 1);
    // The refused copy did not alter what the cache hands a new sharer: still 1×1.
    Held smallAgain(load("small.png"));
    EXPECT_EQ(smallAgain->data->width, 1);
    EXPECT_EQ(smallAgain->data->paddedWidth, 1);

    // A delayed texture that never gets pixels is released like any other.
    Held unused(new Texture(&application, 16, 16, "unused.png", 0, 0, 0, false, 0));
}

// A plain load reads its file whatever delayed texture bears its name, and
// a delayed texture is a placeholder of its own size whatever load of the
// file exists.
TEST_F(SceneTexture, DelayedTexturesAndLoadsOfTheirFileAreApart)
{
    ASSERT_TRUE(writeRgbaPng(drives.resource("full.png"), 4, 2, testutil::rgbaPixels(4 * 2, 0, 0, 255, 255)));
    Held loaded(load("full.png"));
    Held delayed(new Texture(&application, 3, 2, "full.png", 0, 0, 0, false, 0));
    // A delayed texture does not pick up an existing load of its file.
    EXPECT_NE(delayed->data->getInternalId(), loaded->data->getInternalId());
    EXPECT_EQ(delayed->data->width, 3);
    // Placeholder pixels read as transparent black, on padded width 4 for width 3.
    EXPECT_EQ(texel(readTexture(delayed->data), 4, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0})) << "the placeholder";

    Held again(load("full.png"));
    // The delayed texture in between does not break sharing between plain loads.
    EXPECT_EQ(again->data->getInternalId(), loaded->data->getInternalId()) << "loads of the file share";
    EXPECT_EQ(again->data->width, 4);
    EXPECT_EQ(again->data->height, 2);
    EXPECT_EQ(texel(readTexture(again->data), 4, 3, 1), (std::vector<uint8_t>{0, 0, 255, 255}));

    // A delayed texture of a missing file does not make that name loadable: the load below still
    // throws 6000.
    Held missing(new Texture(&application, 4, 4, "missing.png", 0, 0, 0, false, 0));
    try {
        Held texture(load("missing.png"));
        ADD_FAILURE() << "a load of a missing file after a delayed texture of its name";
    } catch (const VelmoraException& e) {
        EXPECT_EQ(e.status().errorCode(), 6000);
    }
}

// Delayed textures of one file at two sizes keep theirs, and filling one
// fills no other.
TEST_F(SceneTexture, DelayedTexturesOfOneFileAreEachTheirOwn)
{
    ASSERT_TRUE(writeRgbaPng(drives.resource("full.png"), 4, 2, testutil::rgbaPixels(4 * 2, 0, 0, 255, 255)));
    Held small(new Texture(&application, 3, 2, "full.png", 0, 0, 0, false, 0));
    Held large(new Texture(&application, 20, 12, "full.png", 0, 0, 0, false, 0));
    // Same file, different sizes: separate TextureData.
    EXPECT_NE(small->data->id, large->data->id);
    EXPECT_EQ(small->data->width, 3);
    EXPECT_EQ(small->data->height, 2);
    EXPECT_EQ(large->data->width, 20);
    EXPECT_EQ(large->data->height, 12);
    // 20 pads to 32.
    EXPECT_EQ(large->data->paddedWidth, 32);

    const gtexture_handle placeholder = large->data->getInternalId();
    small->loadFromFile("full.png", 0, 0, 0, false, 0);
    EXPECT_EQ(texel(readTexture(small->data), 4, 3, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
    // Filling `small` leaves `large` on the placeholder.
    EXPECT_EQ(large->data->getInternalId(), placeholder);
    EXPECT_EQ(large->data->width, 20);
    Held later(new Texture(&application, 8, 8, "full.png", 0, 0, 0, false, 0));
    EXPECT_EQ(later->data->getInternalId(), placeholder) << "a texture made after one was filled shows nothing";
    EXPECT_EQ(later->data->width, 8);
    // 4×2 RGBA with no padding (both powers of two) is 32 bytes; the placeholders add nothing.
    EXPECT_EQ(gtexture_getMemoryUsage(), 4 * 2 * 4) << "only the filled one holds pixels";
}

// Loading another file into a shared texture gives it pixels of its own;
// the other holders and later loads of the first file keep the first file's.
TEST_F(SceneTexture, ReloadingAFileDoesNotLeakIntoSharers)
{
    ASSERT_TRUE(writeRgbPng(drives.resource("red.png"), 1, 1, {255, 0, 0}));
    ASSERT_TRUE(writeRgbPng(drives.resource("green.png"), 1, 1, {0, 255, 0}));
    Held a(load("red.png"));
    Held b(load("red.png"));
    // `a` gets its own green texture; the one it shared with `b` stays red.
    a->loadFromFile("green.png", 0, 0, 0, false, 0);
    EXPECT_EQ(texel(readTexture(a->data), 1, 0, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(texel(readTexture(b->data), 1, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
    // A later load of red.png still finds the red shared texture, untouched by a's reload.
    Held c(load("red.png"));
    EXPECT_EQ(texel(readTexture(c->data), 1, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));

    // A failed load changes nothing.
    EXPECT_THROW(a->loadFromFile("nothing.png", 0, 0, 0, false, 0), VelmoraException);
    EXPECT_EQ(texel(readTexture(a->data), 1, 0, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(SceneTexture, TextureFromImageBufferIsNeverShared)
{
    // 3×3 image buffer filled with 200,100,50 and alpha 128.
    Dib dib(&application, 3, 3, true);
    dib.fill(200, 100, 50, 128);
    TextureManager manager(&application);
    TextureData* first = manager.createTextureFromDib(dib, TextureParameters());
    TextureData* second = manager.createTextureFromDib(dib, TextureParameters());
    // Buffer-made textures never share a GL texture, even from one buffer and parameters.
    EXPECT_NE(first->getInternalId(), second->getInternalId());
    EXPECT_EQ(first->paddedWidth, 4);
    // (2,2) is the last content pixel, premultiplied as 100,50,25,128.
    EXPECT_EQ(texel(readTexture(first), 4, 2, 2), (std::vector<uint8_t>{100, 50, 25, 128}));
    // Premultiplication works on a copy; the buffer keeps 200.
    EXPECT_EQ(dib.pixel(0, 0)[0], 200) << "the buffer itself is left straight";
    // These came from the manager, not Held, so they are destroyed by hand before TearDown counts.
    manager.destroyTexture(first);
    manager.destroyTexture(second);
}

// Glyph images: coverage only, two bytes a pixel, sampled as premultiplied
// white; filled in strips of rows, every one in its place.
TEST_F(SceneTexture, CoverageTextureIsWhiteWithCoverageAlpha)
{
    TextureManager manager(&application);
    const int w = 300, h = 200, pw = 512, ph = 256;
    // The source has the padded stride, one byte per pixel, for both content and padding.
    std::vector<uint8_t> coverage(static_cast<size_t>(pw) * ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            coverage[static_cast<size_t>(y) * pw + x] = uint8_t(x * 7 + y * 13);
    TextureParameters parameters;
    parameters.filtering = TextureParameters::eLinear;
    TextureData* data = manager.createCoverageTexture(w, h, coverage.data(), parameters);
    EXPECT_EQ((std::vector<int>{data->width, data->height, data->paddedWidth, data->paddedHeight, data->baseWidth}),
              (std::vector<int>{w, h, pw, ph, w}));
    EXPECT_EQ(data->parameters.filtering, TextureParameters::eLinear);
    // Two bytes per padded pixel: 512*256*2 = 262144.
    EXPECT_EQ(gtexture_getMemoryUsage(), pw * ph * 2);
    // Luminance-alpha cannot be attached, so it is read by drawing.
    std::vector<uint8_t> pixels = readThroughDrawing(data);
    ASSERT_FALSE(pixels.empty());
    int wrong = 0;
    // Every padded texel is checked, so padding must come from the source as given. Counting
    // mismatches keeps one failure line instead of thousands.
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const uint8_t c = coverage[static_cast<size_t>(y) * pw + x];
            // Premultiplied white with coverage c reads as c in all four channels.
            wrong += texel(pixels, pw, x, y) != std::vector<uint8_t>{c, c, c, c};
        }
    EXPECT_EQ(wrong, 0);
    manager.destroyTexture(data);

    // No coverage: transparent throughout.
    data = manager.createCoverageTexture(w, h, nullptr, parameters);
    // A null source gives an all-zero texture.
    pixels = readThroughDrawing(data);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0));
    manager.destroyTexture(data);
}
