/*
 * Prepares each SpineClip binder test in order: the Lua state from BinderTest, then the texture
 * system and the three bindings. It then fills a fresh drive with the copied skeleton files and
 * generated PNGs. Helpers write further images and text files into that drive and fetch the native
 * clip behind a global. Teardown collects script garbage before the native side and shuts the
 * texture system down last, after the base teardown.
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/images/imagefixtures.h"
#include "gtexture.h"
#include "luabinding/bindertestutil.h"
#include "spineclip.h"
#include "spineclipbinder.h"
#include "texturebasebinder.h"
#include "texturebinder.h"

// A script host with the texture classes and "SpineClip", on drives that
// hold the fixture skeleton ("hero.json", "hero.atlas") and small images:
// "hero.png" (64 x 32, the atlas page) and one image per attachment.
class SpineClipTest : public BinderTest
{
protected:
    SpineClipTest() : drives("spineclip") {}

    void SetUp() override
    {
        BinderTest::SetUp();
        gtexture_init();
        // Both binders are made only for their effect on L; nothing keeps them.
        TextureBaseBinder textureBaseBinder(L);
        TextureBinder textureBinder(L);
        spineclipbinder_bind(L);
        // overwrite_existing lets a copy replace one left from an earlier run.
        for (const char* name : {"hero.json", "hero.atlas"})
            std::filesystem::copy_file(std::string(VELMORA_FIXTURES) + "/spine/" + name, drives.resource(name),
                                       std::filesystem::copy_options::overwrite_existing);
        image("hero.png", 64, 32);
        for (const char* name : {"body.png", "glow.png", "hand.png", "cape.png"})
            image(name, 4, 4);
    }

    void TearDown() override
    {
        run("collectgarbage()");
        collect();
        BinderTest::TearDown();
        gtexture_cleanup();
    }

    void image(const std::string& name, int w, int h, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255)
    {
        // Every byte starts at 255, so alpha stays opaque while the loop rewrites only red, green
        // and blue. A 4 by 4 image takes 64 bytes.
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 255);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = r;
            rgba[i + 1] = g;
            rgba[i + 2] = b;
        }
        ASSERT_TRUE(imagefixtures::writeRgbaPng(drives.resource(name), w, h, rgba));
    }

    void text(const std::string& name, const std::string& content)
    {
        imagefixtures::writeFile(drives.resource(name), std::vector<uint8_t>(content.begin(), content.end()));
    }

    // The native clip of a global.
    SpineClip* clip(const char* global)
    {
        lua_getglobal(L, global);
        // The lookup reads the value on top of the stack. The pop then removes it, so the stack is
        // left as it was found.
        auto* c = static_cast<SpineClip*>(binder_getInstance(L, "SpineClip", -1));
        lua_pop(L, 1);
        return c;
    }

    imagefixtures::Drives drives;
};
