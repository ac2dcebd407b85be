/*
 * Registers the Lua class "Bitmap" with "Sprite" passed as its parent class name, and forwards its
 * script calls to the native Bitmap. create chooses the native constructor by the kind of argument
 * 1 and pushes the new instance. Every other function checks the instance at argument 1 and then
 * calls the matching native method. Instances are released through binderutil_unrefFinalizer.
 */
#include "bitmapbinder.h"

#include "binderutil.h"
#include "bitmap.h"
#include "bitmapdata.h"
#include "bitmapdatabinder.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "texturebase.h"
#include "texturebasebinder.h"

namespace {

int create(lua_State* L)
{
    // The guard's last argument matches the count of values the function returns: 1 here, 2 in
    // getAnchorPoint, none in setAnchorPoint.
    LuaStackGuard guard(L, "BitmapBinder::create", 1);
    Application* application = binderutil_application(L);
    LuaBinder binder(L);
    Bitmap* bitmap;
    // The class of argument 1 picks the constructor; a value of neither class, such as a number,
    // raises a type error naming both classes.
    if (binder.isInstanceOf("TextureBase", 1)) {
        auto* texture = binderutil_check<TextureBase>(L, 1);
        bitmap = new Bitmap(application, texture);
    } else if (binder.isInstanceOf("TextureRegion", 1)) {
        auto* region = binderutil_check<BitmapData>(L, 1);
        bitmap = new Bitmap(application, region);
    } else {
        return luautil_typeError(L, 1, "TextureBase or TextureRegion");
    }
    binder.pushInstance("Bitmap", bitmap);
    return 1;
}

int getAnchorPoint(lua_State* L)
{
    LuaStackGuard guard(L, "BitmapBinder::getAnchorPoint", 2);
    float x, y;
    // The native getter fills x and y through out pointers, and they are pushed in that order.
    binderutil_check<Bitmap>(L, 1)->getAnchorPoint(&x, &y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

int setAnchorPoint(lua_State* L)
{
    LuaStackGuard guard(L, "BitmapBinder::setAnchorPoint");
    Bitmap* bitmap = binderutil_check<Bitmap>(L, 1);
    const float x = binderutil_checkFloat(L, 2);
    const float y = binderutil_checkFloat(L, 3);
    bitmap->setAnchorPoint(x, y);
    return 0;
}

int setTexture(lua_State* L)
{
    Bitmap* bitmap = binderutil_check<Bitmap>(L, 1);
    auto* texture = binderutil_check<TextureBase>(L, 2);
    bitmap->setTexture(texture);
    return 0;
}

int setTextureRegion(lua_State* L)
{
    Bitmap* bitmap = binderutil_check<Bitmap>(L, 1);
    auto* region = binderutil_check<BitmapData>(L, 2);
    bitmap->setTextureRegion(region);
    return 0;
}

} // namespace

BitmapBinder::BitmapBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getAnchorPoint", getAnchorPoint},
        {"setAnchorPoint", setAnchorPoint},
        {"setTexture", setTexture},
        {"setTextureRegion", setTextureRegion},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("Bitmap", "Sprite", create, binderutil_unrefFinalizer, functions);
}
