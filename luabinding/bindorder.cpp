#include "bindorder.h"

#include <lua.hpp>

#include "accelerometerbinder.h"
#include "alertdialogbinder.h"
#include "applicationbinder.h"
#include "audiobinder.h"
#include "bindplaces.h"
#include "bitmapbinder.h"
#include "bitmapdatabinder.h"
#include "dibbinder.h"
#include "eventbinder.h"
#include "eventdispatcherbinder.h"
#include "fontbasebinder.h"
#include "fontbinder.h"
#include "geolocationbinder.h"
#include "gyroscopebinder.h"
#include "luautil.h"
#include "matrixbinder.h"
#include "meshbinder.h"
#include "movieclipbinder.h"
#include "rendertargetbinder.h"
#include "shapebinder.h"
#include "spritebinder.h"
#include "stagebinder.h"
#include "textfieldbinder.h"
#include "textinputdialogbinder.h"
#include "texturebasebinder.h"
#include "texturebinder.h"
#include "texturepackbinder.h"
#include "tilemapbinder.h"
#include "timerbinder.h"
#include "ttfontbinder.h"
#include "urlloaderbinder.h"

namespace {

using BindStep = void (*)(lua_State* L, Application* application);

// A binder registers its class as it is made.
template <class Binder>
void bindClass(lua_State* L, Application*)
{
    Binder binder(L);
}

void bindStage(lua_State* L, Application* application)
{
    StageBinder binder(L, application);
}

// Until the physics module is built, requiring it says so instead of
// failing to find a module.
int box2dUnavailable(lua_State* L)
{
    return luautil_error(L, "module 'box2d' is not available in this build");
}

void bindPhysics(lua_State* L, Application*)
{
    if (bindplaces_run(L, BIND_PLACE_PHYSICS) == 0) {
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        lua_pushcfunction(L, box2dUnavailable);
        lua_setfield(L, -2, "box2d");
        lua_pop(L, 2);
    }
}

void bindSpine(lua_State* L, Application*)
{
    bindplaces_run(L, BIND_PLACE_SPINE);
}

const BindStep kBindOrder[] = {
    bindClass<EventBinder>,            // "Event"
    bindClass<EventDispatcherBinder>,  // "EventDispatcher"
    bindClass<TimerBinder>,            // "Timer"
    bindClass<MatrixBinder>,           // "Matrix"
    bindClass<SpriteBinder>,           // "Sprite"
    bindClass<TextureBaseBinder>,      // "TextureBase"
    bindClass<TextureBinder>,          // "Texture"
    bindClass<TexturePackBinder>,      // "TexturePack"
    bindClass<BitmapDataBinder>,       // "TextureRegion"
    bindClass<BitmapBinder>,           // "Bitmap"
    bindStage,                         // "Stage" and the global stage
    bindClass<FontBaseBinder>,         // "FontBase"
    bindClass<FontBinder>,             // "Font"
    bindClass<TTFontBinder>,           // "TTFont"
    bindClass<TextFieldBinder>,        // "TextField"
    bindClass<AccelerometerBinder>,    // "Accelerometer"
    bindPhysics,                       // package.preload "box2d"
    bindClass<DibBinder>,              // "Dib"
    bindClass<TileMapBinder>,          // "TileMap"
    bindClass<ApplicationBinder>,      // "Application" and the global application
    bindClass<ShapeBinder>,            // "Shape"
    bindClass<MovieClipBinder>,        // "MovieClip"
    bindClass<UrlLoaderBinder>,        // "UrlLoader"
    bindClass<GeolocationBinder>,      // "Geolocation"
    bindClass<GyroscopeBinder>,        // "Gyroscope"
    bindClass<AlertDialogBinder>,      // "AlertDialog"
    bindClass<TextInputDialogBinder>,  // "TextInputDialog"
    bindClass<MeshBinder>,             // "Mesh"
    bindClass<AudioBinder>,            // "Sound", "SoundChannel"
    bindClass<RenderTargetBinder>,     // "RenderTarget"
    bindSpine,                         // "SpineClip"
};

} // namespace

void bindorder_bindEngineClasses(lua_State* L, Application* application)
{
    for (BindStep step : kBindOrder)
        step(L, application);
}
