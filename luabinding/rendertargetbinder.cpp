/*
 * Exposes a native render target to Lua as class "RenderTarget", derived from "TextureBase". The
 * constructor checks the requested size, builds the native target and wraps it. The clear and draw
 * methods take the target as argument 1 and forward to it. Collected instances are released
 * through binderutil_unrefFinalizer.
 */
#include "rendertargetbinder.h"

#include "binderutil.h"
#include "grendertarget.h"
#include "gtexture.h"
#include "luabinder.h"
#include "sprite.h"
#include "spritebinder.h"
#include "texturebasebinder.h"

namespace {

int create(lua_State* L)
{
    const lua_Integer width = binderutil_checkInteger(L, 1);
    const lua_Integer height = binderutil_checkInteger(L, 2);
    const bool filtering = lua_toboolean(L, 3);
    const bool pixelExact = lua_toboolean(L, 4);
    Application* application = binderutil_application(L);
    // Checked before anything is allocated: sizes come from scripts.
    if (width < 1 || height < 1 || width > GRenderTarget::kMaxPixelSize * 16 ||
        height > GRenderTarget::kMaxPixelSize * 16 ||
        !GRenderTarget::isValidSize(application, static_cast<int>(width), static_cast<int>(height), pixelExact))
        return luautil_error(L, "render target size must be from 1 to %d pixels a side", GRenderTarget::kMaxPixelSize);

    // The texture memory in use before this target exists is passed on to
    // binderutil_gcTextureMemory once the new instance has been pushed.
    const int64_t textureMemory = gtexture_getMemoryUsage();
    auto* target = new GRenderTarget(application, static_cast<int>(width), static_cast<int>(height), filtering,
                                     pixelExact);
    // The padded size is read before unref gives up this function's only reference, so the error
    // message can still report it.
    if (!target->isMade()) {
        const int pw = target->data->paddedWidth, ph = target->data->paddedHeight;
        target->unref();
        return luautil_error(L, "not enough memory for a render target of %dx%d pixels", pw, ph);
    }
    LuaBinder(L).pushInstance("RenderTarget", target);
    binderutil_gcTextureMemory(L, textureMemory);
    return 1;
}

int clear(lua_State* L)
{
    GRenderTarget* target = binderutil_check<GRenderTarget>(L, 1);
    const auto color = static_cast<unsigned int>(binderutil_checkInteger(L, 2));
    // Alpha defaults to 1 when argument 3 is absent, and argument 2 is taken as an unsigned
    // colour.
    const float alpha = binderutil_optFloat(L, 3, 1);
    target->clear(color, alpha);
    return 0;
}

int draw(lua_State* L)
{
    GRenderTarget* target = binderutil_check<GRenderTarget>(L, 1);
    auto* sprite = binderutil_check<Sprite>(L, 2);
    target->draw(sprite);
    return 0;
}

} // namespace

RenderTargetBinder::RenderTargetBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"clear", clear},
        {"draw", draw},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("RenderTarget", "TextureBase", create, binderutil_unrefFinalizer, functions);
}
