#pragma once

#include <memory>

#include "bindertestutil.h"
#include "dibbinder.h"
#include "glsurface.h"
#include "gtexture.h"
#include "luabinder.h"
#include "meshbinder.h"
#include "rendertargetbinder.h"
#include "shapebinder.h"
#include "texturebasebinder.h"
#include "tilemapbinder.h"

// The script host with a headless GL context and the geometry classes
// registered (render targets serve as textures, no files needed).
class GeometryBinderTest : public BinderTest
{
protected:
    void SetUp() override
    {
        std::string error;
        surface = glsurface_createHeadless(64, 64, &error);
        ASSERT_TRUE(surface) << error;
        gtexture_init();
        BinderTest::SetUp();
        // Until the host's class list runs them, in its order.
        if (isNil("TextureBase"))
            TextureBaseBinder binder(L);
        if (isNil("Shape"))
            ShapeBinder binder(L);
        if (isNil("Mesh"))
            MeshBinder binder(L);
        if (isNil("TileMap"))
            TileMapBinder binder(L);
        if (isNil("Dib"))
            DibBinder binder(L);
        if (isNil("RenderTarget"))
            RenderTargetBinder binder(L);
    }

    void TearDown() override
    {
        BinderTest::TearDown();
        EXPECT_EQ(gtexture_renderTargetCount(), 0) << "every render target was released";
        gtexture_cleanup();
        surface.reset();
    }

    bool isNil(const char* global) { return luaGlobalIsNil(L, global); }

    // The native object of a global holding an instance.
    template <class T>
    T* native(const char* global, const char* classname)
    {
        return luaGlobalInstance<T>(L, global, classname);
    }

    std::unique_ptr<GLSurface> surface;
};
