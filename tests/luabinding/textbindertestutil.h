#pragma once

#include <memory>
#include <string>

#include "bindertestutil.h"
#include "fixtures/images/imagefixtures.h"
#include "fontbasebinder.h"
#include "fontbinder.h"
#include "glsurface.h"
#include "gtexture.h"
#include "sprite.h"
#include "textfield.h"
#include "textfieldbinder.h"
#include "tttextfield.h"
#include "ttfontbinder.h"

// The text classes on top of the engine's, with a live texture registry on a
// headless surface and the fonts' fixtures as globals of the state.
class TextBinderTest : public BinderTest
{
protected:
    void SetUp() override
    {
        std::string error;
        surface_ = glsurface_createHeadless(16, 16, &error);
        ASSERT_TRUE(surface_) << error;
        gtexture_init();
        BinderTest::SetUp();
        lua_getglobal(L, "TextField");
        const bool bound = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!bound) {
            FontBaseBinder fontBase(L);
            FontBinder font(L);
            TTFontBinder ttFont(L);
            TextFieldBinder textField(L);
        }
        const std::string fonts = std::string(VELMORA_FIXTURES) + "/fonts/";
        ASSERT_EQ(run("TINY_FNT = '" + fonts + "tiny.fnt' TINY_PNG = '" + fonts + "tiny.png' " +
                      "DEJAVU = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'"),
                  "");
    }

    void TearDown() override
    {
        BinderTest::TearDown(); // closes the state: every texture is released
        EXPECT_EQ(gtexture_textureCount(), 0);
        gtexture_cleanup();
        surface_.reset();
    }

    // The native sprite of the Lua global name.
    Sprite* spriteOf(const char* name)
    {
        lua_getglobal(L, name);
        lua_getfield(L, -1, "__userdata");
        void* object = *static_cast<void**>(lua_touserdata(L, -1));
        lua_pop(L, 2);
        return static_cast<Sprite*>(object);
    }

    imagefixtures::Drives drives_{"textbinder"};
    std::unique_ptr<GLSurface> surface_;
};
