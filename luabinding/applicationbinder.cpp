/*
 * Binds the Lua class Application: each function first calls getInstance on argument 1, finds the
 * host through the Lua state, and then reads or sets a value on the host's Application or calls a
 * platform function. Orientation and scale mode travel as strings, turned into codes and back
 * through the name lists, and colours as 0xRRGGBB integers. The constructor registers the
 * functions, adds the orientation constants and makes the one instance the global application.
 */
#include "applicationbinder.h"

#include <climits>
#include <string>
#include <vector>

#include "application.h"
#include "binderutil.h"
#include "gdevice.h"
#include "gtexture.h"
#include "hostservices.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "luastackguard.h"

namespace {

// Indexed by orientation code, 1 and 3 being the landscapes; the trailing null ends the list.
const char* const kOrientations[] = {"portrait", "landscapeLeft", "portraitUpsideDown", "landscapeRight", nullptr};
// Indexed by scale mode code 0 to 7, as setScaleMode and getScaleMode use them.
const char* const kScaleModes[] = {"noScale", "center",  "pixelPerfect", "letterbox", "crop",
                                   "stretch", "fitWidth", "fitHeight",   nullptr};

// The instance carries no pointer; the data comes from the state's host.
LuaApplication* hostOf(lua_State* L)
{
    // getInstance's result is not used; what it gives the functions is its call on argument 1.
    LuaBinder(L).getInstance("Application", 1);
    return binderutil_host(L);
}

Application* appOf(lua_State* L)
{
    return hostOf(L)->getApplication();
}

// Pushes the code's name, or nil when the code is outside 0 to count - 1; getOrientation passes 4,
// so codes 4 and -1 give nil.
void pushName(lua_State* L, const char* const* names, int count, int code)
{
    if (code >= 0 && code < count)
        lua_pushstring(L, names[code]);
    else
        lua_pushnil(L);
}

int openUrl(lua_State* L)
{
    // Called for its getInstance on argument 1 only; the URL is argument 2.
    hostOf(L);
    ::openUrl(binderutil_checkString(L, 2));
    return 0;
}

int canOpenUrl(lua_State* L)
{
    hostOf(L);
    lua_pushboolean(L, ::canOpenUrl(binderutil_checkString(L, 2)));
    return 1;
}

int getLogicalWidth(lua_State* L)
{
    lua_pushnumber(L, appOf(L)->getLogicalWidth());
    return 1;
}

int getLogicalHeight(lua_State* L)
{
    lua_pushnumber(L, appOf(L)->getLogicalHeight());
    return 1;
}

int getDeviceWidth(lua_State* L)
{
    lua_pushnumber(L, appOf(L)->getDeviceWidth());
    return 1;
}

int getDeviceHeight(lua_State* L)
{
    lua_pushnumber(L, appOf(L)->getDeviceHeight());
    return 1;
}

int vibrate(lua_State* L)
{
    hostOf(L);
    ::vibrate();
    return 0;
}

int getLocale(lua_State* L)
{
    hostOf(L);
    const std::string locale = ::getLocale();
    lua_pushlstring(L, locale.data(), locale.size());
    return 1;
}

int getLanguage(lua_State* L)
{
    hostOf(L);
    const std::string language = ::getLanguage();
    lua_pushlstring(L, language.data(), language.size());
    return 1;
}

int setKeepAwake(lua_State* L)
{
    hostOf(L);
    ::setKeepAwake(lua_toboolean(L, 2));
    return 0;
}

int getLogicalTranslateX(lua_State* L)
{
    lua_pushnumber(L, appOf(L)->getLogicalTranslateX());
    return 1;
}

int getLogicalTranslateY(lua_State* L)
{
    lua_pushnumber(L, appOf(L)->getLogicalTranslateY());
    return 1;
}

int getLogicalScaleX(lua_State* L)
{
    lua_pushnumber(L, appOf(L)->getLogicalScaleX());
    return 1;
}

int getLogicalScaleY(lua_State* L)
{
    lua_pushnumber(L, appOf(L)->getLogicalScaleY());
    return 1;
}

int getDeviceInfo(lua_State* L)
{
    hostOf(L);
    const std::vector<std::string> info = ::getDeviceInfo();
    // Makes room for one string per entry before pushing; a list too long for the stack raises
    // with the message too many results.
    luaL_checkstack(L, static_cast<int>(info.size()), "too many results");
    for (const std::string& s : info)
        lua_pushlstring(L, s.data(), s.size());
    return static_cast<int>(info.size());
}

bool landscape(const Application* application)
{
    const int o = application->getOrientation();
    // Codes 1 and 3 are landscapeLeft and landscapeRight in kOrientations.
    return o == 1 || o == 3;
}

int getContentWidth(lua_State* L)
{
    const Application* application = appOf(L);
    // In landscape the logical width and height trade places: logical 320 by 480 gives a content
    // width of 480.
    lua_pushnumber(L, landscape(application) ? application->getLogicalHeight() : application->getLogicalWidth());
    return 1;
}

int getContentHeight(lua_State* L)
{
    const Application* application = appOf(L);
    lua_pushnumber(L, landscape(application) ? application->getLogicalWidth() : application->getLogicalHeight());
    return 1;
}

int setBackgroundColor(lua_State* L)
{
    Application* application = appOf(L);
    const lua_Integer color = binderutil_checkInteger(L, 2);
    // The integer is read as 0xRRGGBB with bits above 24 ignored: 0xFF8000 sets red 1, green
    // 128/255, blue 0.
    application->setBackgroundColor(((color >> 16) & 255) / 255.0f, ((color >> 8) & 255) / 255.0f,
                                    (color & 255) / 255.0f);
    return 0;
}

// A colour component as a byte: times 256, truncated, at most 255 (and not
// below 0 for colours a script set out of range through the stage).
lua_Integer toByte(float c)
{
    const float v = c * 256;
    // Written as a negated test so a NaN also gives 0.
    if (!(v >= 0))
        return 0;
    // A component n/255 from setBackgroundColor gives n*256/255, which truncates back to n, and
    // 255 gives 256, clamped to 255, so a colour round-trips.
    return v >= 256 ? 255 : static_cast<lua_Integer>(v);
}

int getBackgroundColor(lua_State* L)
{
    float r, g, b;
    appOf(L)->getBackgroundColor(&r, &g, &b);
    // Packed back into 0xRRGGBB, the form setBackgroundColor takes.
    lua_pushinteger(L, toByte(r) << 16 | toByte(g) << 8 | toByte(b));
    return 1;
}

int setOrientation(lua_State* L)
{
    Application* application = appOf(L);
    // The option's index in kOrientations becomes the orientation code.
    application->setOrientation(binderutil_checkOption(L, 2, kOrientations, "orientation"));
    return 0;
}

int getOrientation(lua_State* L)
{
    pushName(L, kOrientations, 4, appOf(L)->getOrientation());
    return 1;
}

int setScaleMode(lua_State* L)
{
    Application* application = appOf(L);
    application->setLogicalScaleMode(binderutil_checkOption(L, 2, kScaleModes, "scaleMode"));
    return 0;
}

int getScaleMode(lua_State* L)
{
    pushName(L, kScaleModes, 8, appOf(L)->getLogicalScaleMode());
    return 1;
}

int setLogicalDimensions(lua_State* L)
{
    Application* application = appOf(L);
    const int width = binderutil_checkInt(L, 2, 0);
    const int height = binderutil_checkInt(L, 3, 0);
    application->setLogicalDimensions(width, height);
    return 0;
}

int setFps(lua_State* L)
{
    hostOf(L);
    const lua_Integer fps = binderutil_checkInteger(L, 2);
    // A negative rate raises; one above INT_MAX is clamped to INT_MAX.
    if (fps < 0)
        binderutil_raise(L, GStatus(2008, "fps"));
    ::setFps(fps > INT_MAX ? INT_MAX : static_cast<int>(fps));
    return 0;
}

int getFps(lua_State* L)
{
    hostOf(L);
    lua_pushinteger(L, ::getFps());
    return 1;
}

int exit(lua_State* L)
{
    hostOf(L);
    exitApplication();
    return 0;
}

int isPlayerMode(lua_State* L)
{
    lua_pushboolean(L, hostOf(L)->isPlayerMode());
    return 1;
}

int getApiVersion(lua_State* L)
{
    hostOf(L);
    // A fixed string, not read from the engine.
    lua_pushliteral(L, "2015.03");
    return 1;
}

int getTextureMemoryUsage(lua_State* L)
{
    hostOf(L);
    // The usage divided by 1024 as an unrounded number: 1536 gives 1.5.
    lua_pushnumber(L, gtexture_getMemoryUsage() / 1024.0);
    return 1;
}

int getScreenDensity(lua_State* L)
{
    hostOf(L);
    const int density = gdevice_getScreenDensity();
    // -1 from gdevice_getScreenDensity becomes nil.
    if (density == -1)
        lua_pushnil(L);
    else
        lua_pushinteger(L, density);
    return 1;
}

int getDeviceOrientation(lua_State* L)
{
    // The device orientation is named from the same list as the application's.
    pushName(L, kOrientations, 4, appOf(L)->getDeviceOrientation());
    return 1;
}

int showErrorInGL(lua_State* L)
{
    hostOf(L)->setShowErrorInGL(lua_toboolean(L, 2));
    return 0;
}

int setRestartAfterErrorFound(lua_State* L)
{
    hostOf(L)->setRestartAfterErrorFound(lua_toboolean(L, 2));
    return 0;
}

} // namespace

ApplicationBinder::ApplicationBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"openUrl", openUrl},
        {"canOpenUrl", canOpenUrl},
        {"getLogicalWidth", getLogicalWidth},
        {"getLogicalHeight", getLogicalHeight},
        {"getDeviceWidth", getDeviceWidth},
        {"getDeviceHeight", getDeviceHeight},
        {"vibrate", vibrate},
        {"getLocale", getLocale},
        {"getLanguage", getLanguage},
        {"setKeepAwake", setKeepAwake},
        {"getLogicalTranslateX", getLogicalTranslateX},
        {"getLogicalTranslateY", getLogicalTranslateY},
        {"getLogicalScaleX", getLogicalScaleX},
        {"getLogicalScaleY", getLogicalScaleY},
        {"getDeviceInfo", getDeviceInfo},
        {"getContentWidth", getContentWidth},
        {"getContentHeight", getContentHeight},
        {"setBackgroundColor", setBackgroundColor},
        {"getBackgroundColor", getBackgroundColor},
        {"setOrientation", setOrientation},
        {"getOrientation", getOrientation},
        {"setScaleMode", setScaleMode},
        {"getScaleMode", getScaleMode},
        {"setLogicalDimensions", setLogicalDimensions},
        {"setFps", setFps},
        {"getFps", getFps},
        {"exit", exit},
        {"isPlayerMode", isPlayerMode},
        {"getApiVersion", getApiVersion},
        {"getTextureMemoryUsage", getTextureMemoryUsage},
        {"getScreenDensity", getScreenDensity},
        {"getDeviceOrientation", getDeviceOrientation},
        {"showErrorInGL", showErrorInGL},
        {"setRestartAfterErrorFound", setRestartAfterErrorFound},
        {nullptr, nullptr},
    };
    LuaBinder binder(L);
    // Application gets no constructor or finalizer, only these functions.
    binder.createClass("Application", nullptr, nullptr, nullptr, functions);

    // Each constant's value is the option string itself, so Application.PORTRAIT passed to
    // setOrientation matches kOrientations.
    static const struct { const char* field; const char* value; } constants[] = {
        {"PORTRAIT", "portrait"},
        {"PORTRAIT_UPSIDE_DOWN", "portraitUpsideDown"},
        {"LANDSCAPE_LEFT", "landscapeLeft"},
        {"LANDSCAPE_RIGHT", "landscapeRight"},
    };
    // The class table is fetched as a global to take the constants, then popped.
    lua_getglobal(L, "Application");
    for (const auto& c : constants) {
        lua_pushstring(L, c.value);
        lua_setfield(L, -2, c.field);
    }
    lua_pop(L, 1);

    // The one instance carries a null pointer; the functions reach the application through the
    // host instead.
    binder.pushInstance("Application", nullptr);
    lua_setglobal(L, "application");
}
