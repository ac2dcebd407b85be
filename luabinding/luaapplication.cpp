#include "luaapplication.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "accelerometerbinder.h"
#include "application.h"
#include "alertdialogbinder.h"
#include "applicationbinder.h"
#include "audiobinder.h"
#include "bitmapbinder.h"
#include "bindplaces.h"
#include "bitmapdatabinder.h"
#include "dibbinder.h"
#include "eventbinder.h"
#include "eventdispatcherbinder.h"
#include "event.h"
#include "font.h"
#include "fontbasebinder.h"
#include "fontbinder.h"
#include "geolocationbinder.h"
#include "gclock.h"
#include "gdevice.h"
#include "gevent.h"
#include "ginput.h"
#include "ggplugin.h"
#include "gprint.h"
#include "gyroscopebinder.h"
#include "gstatus.h"
#include "gworkers.h"
#include "hostservices.h"
#include "luapool.h"
#include "luaprologue.h"
#include "luastate.h"
#include "luastackguard.h"
#include "luautil.h"
#include "matrixbinder.h"
#include "memoryrelease.h"
#include "meshbinder.h"
#include "movieclipbinder.h"
#include "ogl.h"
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
#include "ttfontbinder.h"
#include "timerbinder.h"
#include "urlloaderbinder.h"

// Registry keys: only their addresses matter.
char LuaApplication::kTickClosure;
char LuaApplication::kEnterFrameClosure;
char LuaApplication::kEventTables[LuaApplication::EventTableCount];
char LuaApplication::kBridgeTable;
char LuaApplication::kFrameEventTable;
char LuaApplication::kTouchTable;
char LuaApplication::kTimerTable;
char LuaApplication::kPhysicsWeakTable;

namespace {

int tickClosure(lua_State*)
{
    gevent_tick();
    return 0;
}

int enterFrameClosure(lua_State* L)
{
    LuaStackGuard guard(L, "enterFrame");
    lua_pushlightuserdata(L, &LuaApplication::kFrameEventTable);
    lua_rawget(L, LUA_REGISTRYINDEX);
    luautil_clearTable(L, -1);
    lua_pop(L, 1);

    gevent_tick();

    for (GGPlugin& plugin : ggplugin_plugins())
        if (plugin.enterFrame)
            plugin.enterFrame(L);

    auto* app = static_cast<LuaApplication*>(luautil_getApplication(L));
    app->getApplication()->enterFrame();
    return 0;
}

int callFile(lua_State* L)
{
    LuaStackGuard guard(L, "callFile", -1);
    lua_pushlightuserdata(L, &LuaApplication::kFrameEventTable);
    lua_rawget(L, LUA_REGISTRYINDEX);
    luautil_clearTable(L, -1);
    lua_pop(L, 1);
    lua_call(L, 0, 0);
    return 0;
}

int osTimer(lua_State* L)
{
    lua_pushnumber(L, clockSeconds());
    return 1;
}

// Until the physics module is built, requiring it says so instead of
// failing to find a module.
int box2dUnavailable(lua_State* L)
{
    return luautil_error(L, "module 'box2d' is not available in this build");
}

void newRegistryTable(lua_State* L, void* key, bool weak)
{
    if (weak)
        luautil_newWeakTable(L);
    else
        lua_newtable(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, key);
}

int bindAll(lua_State* L)
{
    auto* application = static_cast<Application*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    LuaStackGuard guard(L, "bindAll");

    newRegistryTable(L, &LuaApplication::kTouchTable, false);
    newRegistryTable(L, &LuaApplication::kBridgeTable, false);
    newRegistryTable(L, &LuaApplication::kFrameEventTable, false);
    newRegistryTable(L, &LuaApplication::kPhysicsWeakTable, true);
    newRegistryTable(L, &LuaApplication::kTimerTable, false);

    luaL_newmetatable(L, "Object");
    lua_setglobal(L, "Object");

    // The engine's classes, bases before the classes built on them. The
    // ones still missing join in their places as they are built.
    EventBinder eventBinder(L);
    EventDispatcherBinder eventDispatcherBinder(L);
    TimerBinder timerBinder(L);
    MatrixBinder matrixBinder(L);
    SpriteBinder spriteBinder(L);
    TextureBaseBinder textureBaseBinder(L);
    TextureBinder textureBinder(L);
    TexturePackBinder texturePackBinder(L);
    BitmapDataBinder bitmapDataBinder(L);
    BitmapBinder bitmapBinder(L);
    StageBinder stageBinder(L, application);
    FontBaseBinder fontBaseBinder(L);
    FontBinder fontBinder(L);
    TTFontBinder ttFontBinder(L);
    TextFieldBinder textFieldBinder(L);
    AccelerometerBinder accelerometerBinder(L);

    if (bindplaces_run(L, BIND_PLACE_PHYSICS) == 0) {
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        lua_pushcfunction(L, box2dUnavailable);
        lua_setfield(L, -2, "box2d");
        lua_pop(L, 2);
    }

    DibBinder dibBinder(L);
    TileMapBinder tileMapBinder(L);
    ApplicationBinder applicationBinder(L);
    ShapeBinder shapeBinder(L);
    MovieClipBinder movieClipBinder(L);
    UrlLoaderBinder urlLoaderBinder(L);
    GeolocationBinder geolocationBinder(L);
    GyroscopeBinder gyroscopeBinder(L);
    AlertDialogBinder alertDialogBinder(L);
    TextInputDialogBinder textInputDialogBinder(L);
    MeshBinder meshBinder(L);
    AudioBinder audioBinder(L);
    RenderTargetBinder renderTargetBinder(L);
    bindplaces_run(L, BIND_PLACE_SPINE);

    for (GGPlugin& plugin : ggplugin_plugins())
        ggplugin_call(plugin, L, GGPLUGIN_START);

    EventBinder::createClassEventTables(L);

    luaprologue_runAll(L);

    static const struct { const char* name; int code; } keys[] = {
        {"BACK", 301}, {"SEARCH", 302}, {"MENU", 303}, {"CENTER", 304}, {"SELECT", 305}, {"START", 306},
        {"L1", 307},   {"R1", 308},     {"LEFT", 37},  {"UP", 38},      {"RIGHT", 39},   {"DOWN", 40},
    };
    lua_newtable(L);
    for (const auto& k : keys) {
        lua_pushinteger(L, k.code);
        lua_setfield(L, -2, k.name);
    }
    char name[8];
    for (int c = 'A'; c <= 'Z'; ++c) {
        name[0] = static_cast<char>(c);
        name[1] = '\0';
        lua_pushinteger(L, c);
        lua_setfield(L, -2, name);
    }
    for (int d = 0; d <= 9; ++d) {
        std::snprintf(name, sizeof(name), "NUM_%d", d);
        lua_pushinteger(L, 48 + d);
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, "KeyCode");

    lua_getglobal(L, "os");
    lua_pushcfunction(L, osTimer);
    lua_setfield(L, -2, "timer");
    lua_pop(L, 1);

    // The game classes, after everything else.
    bindplaces_run(L, BIND_PLACE_GAME_CLASSES);
    return 0;
}

} // namespace

namespace {

// Set once operator new has failed: a std::bad_alloc that escapes a binder
// reaches Lua's protected call only as an unknown exception.
std::atomic<bool> s_newFailed{false};

void onNewFailure()
{
    s_newFailed = true;
    throw std::bad_alloc();
}

} // namespace

namespace {

// The state interruptScripts reaches: the one made last, until it closes.
std::mutex s_interruptMutex;
lua_State* s_interruptible = nullptr;
// The step the last interrupt was meant for, and the caller's counter of
// steps. Written before the hook is set; the hook reads them on the thread
// that advances the counter.
std::atomic<const std::atomic<uint64_t>*> s_interruptSteps{nullptr};
std::atomic<uint64_t> s_interruptStep{0};

void interruptHook(lua_State* L, lua_Debug*)
{
    lua_sethook(L, nullptr, 0, 0);
    // Set for a step that has ended since: the script now running is not
    // the one found stuck.
    const std::atomic<uint64_t>* steps = s_interruptSteps.load();
    if (steps && steps->load(std::memory_order_relaxed) != s_interruptStep.load())
        return;
    // Level 0 is the running function (a call hook may fire on entering a
    // native one: the script's position is further up).
    luautil_location(L, 0);
    lua_pushliteral(L, "interrupted");
    lua_concat(L, 2);
    lua_error(L);
}

void setInterruptible(lua_State* L, lua_State* expected)
{
    std::lock_guard<std::mutex> lock(s_interruptMutex);
    if (s_interruptible == expected)
        s_interruptible = L;
}

} // namespace

void LuaApplication::interruptScripts(const std::atomic<uint64_t>& steps, uint64_t step)
{
    std::lock_guard<std::mutex> lock(s_interruptMutex);
    if (!s_interruptible)
        return;
    s_interruptSteps.store(&steps);
    s_interruptStep.store(step);
    lua_sethook(s_interruptible, interruptHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

LuaApplication::LuaApplication() : printFunc_(lua_defaultoutput)
{
    std::set_new_handler(onNewFailure);
    ginput_addCallback(callback_s, this);
    gdevice_addCallback(callback_s, this);
}

LuaApplication::~LuaApplication()
{
    if (L_)
        deinitialize();
    ginput_removeCallback(callback_s, this);
    gdevice_removeCallback(callback_s, this);
}

void LuaApplication::setPrintFunc(PrintFunc func, void* data)
{
    printFunc_ = func ? func : lua_defaultoutput;
    printData_ = data;
    if (L_)
        lua_setoutputfunc(L_, printFunc_, printData_);
}

void LuaApplication::setError(const char* error)
{
    error_ = error ? error : "";
}

bool LuaApplication::isErrorSet() const
{
    return !error_.empty();
}

const std::string& LuaApplication::getError() const
{
    return error_;
}

void LuaApplication::clearError()
{
    error_.clear();
}

void LuaApplication::initialize()
{
    oglReset();
    clearError();
    physicsScale_ = 30;

    application_ = new Application;
    application_->setHardwareOrientation(hardwareOrientation_);
    application_->setResolution(width_, height_);
    application_->setContentScale(scale_);

    failedAt_[0] = '\0';
    L_ = lua_newstate(luaPoolAlloc, &poolWatch_);

    lua_pushlightuserdata(L_, &kTickClosure);
    lua_pushcfunction(L_, tickClosure);
    lua_rawset(L_, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L_, &kEnterFrameClosure);
    lua_pushcfunction(L_, enterFrameClosure);
    lua_rawset(L_, LUA_REGISTRYINDEX);

    application_->initialize();

    lua_setoutputfunc(L_, printFunc_, printData_);
    luautil_setApplication(L_, this);
    luastate_openlibs(L_);

    // Registration errors end the process, as they leave no usable state;
    // the message is printed first so the cause is not lost.
    lua_pushcfunction(L_, bindAll);
    lua_pushlightuserdata(L_, application_);
    if (lua_pcall(L_, 1, 0, 0) != 0) {
        const char* message = lua_tostring(L_, -1);
        gprint_error("error while registering the engine's classes: %s",
                     message ? message : "(error object is not a string)");
        gworkers_stopAll();
        std::exit(EXIT_FAILURE);
    }
    {
        std::lock_guard<std::mutex> lock(s_interruptMutex);
        s_interruptible = L_;
    }
}

void LuaApplication::deinitialize()
{
    if (!L_)
        return;
    setInterruptible(nullptr, L_);
    application_->deinitialize();
    for (GGPlugin& plugin : ggplugin_plugins())
        ggplugin_call(plugin, L_, GGPLUGIN_UNLOAD);
    lua_close(L_);
    L_ = nullptr;
    delete application_;
    application_ = nullptr;
    clearError();
}

void LuaApplication::setHardwareOrientation(int orientation)
{
    hardwareOrientation_ = orientation;
    if (application_)
        application_->setHardwareOrientation(orientation);
}

void LuaApplication::setResolution(int width, int height)
{
    width_ = width;
    height_ = height;
    if (application_)
        application_->setResolution(width, height);
}

void LuaApplication::setViewportScale(float scale)
{
    scale_ = scale > 0 ? scale : 1;
    if (application_)
        application_->setContentScale(scale_);
}

void LuaApplication::setLogicalDimensions(int width, int height)
{
    application_->setLogicalDimensions(width, height);
}

void LuaApplication::setLogicalScaleMode(int mode)
{
    application_->setLogicalScaleMode(mode);
}

void LuaApplication::setImageScales(const std::vector<std::pair<std::string, float>>& scales)
{
    application_->setImageScales(scales);
}

void LuaApplication::setOrientation(int orientation)
{
    application_->setOrientation(orientation);
}

int LuaApplication::orientation() const
{
    return application_->getOrientation();
}

int LuaApplication::getLogicalWidth() const
{
    return application_->getLogicalWidth();
}

int LuaApplication::getLogicalHeight() const
{
    return application_->getLogicalHeight();
}

int LuaApplication::getHardwareWidth() const
{
    return application_->getDeviceWidth();
}

int LuaApplication::getHardwareHeight() const
{
    return application_->getDeviceHeight();
}

float LuaApplication::getLogicalTranslateX() const
{
    return application_->getLogicalTranslateX();
}

float LuaApplication::getLogicalTranslateY() const
{
    return application_->getLogicalTranslateY();
}

float LuaApplication::getLogicalScaleX() const
{
    return application_->getLogicalScaleX();
}

float LuaApplication::getLogicalScaleY() const
{
    return application_->getLogicalScaleY();
}

void LuaApplication::allocationFailed(void* self)
{
    auto* app = static_cast<LuaApplication*>(self);
    app->failedAt_[0] = '\0';
    lua_State* L = app->L_;
    if (!L)
        return; // the state is being made
    // Reads what every runtime error reads for its position; the frames
    // are whole while a request fails (Lua grows them only once the memory
    // is there). In a coroutine, this is where the script resumed it.
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            std::snprintf(app->failedAt_, sizeof(app->failedAt_), "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
    }
}

// The scripts took all the memory there is: building the error's text, the
// status or the error display would need more. The state's memory goes back
// first, then the run ends with Lua's message.
void LuaApplication::endOutOfMemory(const char* where)
{
    // Copied before the state goes: its own failures may still come.
    char position[sizeof(failedAt_)];
    std::snprintf(position, sizeof(position), "%s", where);
    setInterruptible(nullptr, L_);
    lua_close(L_);
    L_ = nullptr;
    gprint_error("%snot enough memory", position);
    host_exit(1);
    std::exit(1); // an exit handler must not come back here
}

void LuaApplication::storeError(GStatus* status, int result)
{
    // Lua reports its own allocation failures; other exceptions that escape
    // a binder come back as an unknown status.
    if (result == LUA_ERRMEM)
        endOutOfMemory(failedAt_);
    if (result < 0 && s_newFailed)
        endOutOfMemory("");
    // A non-string error value would otherwise leave no text at all.
    const char* message = lua_tostring(L_, -1);
    std::string text;
    if (!message) {
        text = std::string("(error object is a ") + luaL_typename(L_, -1) + " value)";
        message = text.c_str();
    }
    if (exceptionsEnabled_ && status)
        *status = GStatus(1, message);
    lua_pop(L_, 1);
}

void LuaApplication::loadFile(const char* path, GStatus* status)
{
    LuaStackGuard guard(L_, "loadFile");
    UnrefPools::Pool* pool = application_->pushUnrefPool();

    lua_pushcfunction(L_, callFile);
    if (const int loaded = luastate_loadfile(L_, path)) {
        storeError(status, loaded);
        lua_pop(L_, 1);  // callFile
    } else if (const int result = luautil_pcallTraceback(L_, 1, 0)) {
        storeError(status, result);
    }

    application_->popUnrefPools(pool);
}

void LuaApplication::runClosure(void* key, const char* tag, GStatus* status)
{
    LuaStackGuard guard(L_, tag);
    UnrefPools::Pool* pool = application_->pushUnrefPool();
    lua_pushlightuserdata(L_, key);
    lua_rawget(L_, LUA_REGISTRYINDEX);
    if (const int result = luautil_pcallTraceback(L_, 0, 0))
        storeError(status, result);
    application_->popUnrefPools(pool);
}

void LuaApplication::tick(GStatus* status)
{
    runClosure(&kTickClosure, "tick", status);
}

void LuaApplication::enterFrame(GStatus* status)
{
    runClosure(&kEnterFrameClosure, "enterFrame", status);
}

void LuaApplication::clearBuffers()
{
    application_->clearBuffers();
}

void LuaApplication::renderScene()
{
    application_->renderScene();
}

void LuaApplication::callback_s(int type, void* event, void* udata)
{
    static_cast<LuaApplication*>(udata)->callback(type, event);
}

namespace {

void broadcast(Application* app, const Event::Type& type)
{
    Event event(type);
    app->broadcastEvent(&event);
}

} // namespace

void LuaApplication::callback(int type, void* event)
{
    if (!L_)
        return;
    auto& plugins = ggplugin_plugins();
    switch (type) {
    case GAPPLICATION_OPEN_URL_EVENT: {
        const char* url = static_cast<const gdevice_OpenUrlEvent*>(event)->url;
        for (GGPlugin& plugin : plugins)
            if (plugin.openUrl)
                plugin.openUrl(L_, url);
        break;
    }
    case GAPPLICATION_START_EVENT:
        broadcast(application_, Event::APPLICATION_START);
        break;
    case GAPPLICATION_EXIT_EVENT:
        broadcast(application_, Event::APPLICATION_EXIT);
        break;
    case GAPPLICATION_PAUSE_EVENT:
        for (GGPlugin& plugin : plugins)
            if (plugin.suspend)
                plugin.suspend(L_);
        broadcast(application_, Event::APPLICATION_SUSPEND);
        break;
    case GAPPLICATION_RESUME_EVENT:
        for (GGPlugin& plugin : plugins)
            if (plugin.resume)
                plugin.resume(L_);
        broadcast(application_, Event::APPLICATION_RESUME);
        break;
    case GAPPLICATION_BACKGROUND_EVENT:
        for (GGPlugin& plugin : plugins)
            if (plugin.background)
                plugin.background(L_);
        broadcast(application_, Event::APPLICATION_BACKGROUND);
        break;
    case GAPPLICATION_FOREGROUND_EVENT:
        for (GGPlugin& plugin : plugins)
            if (plugin.foreground)
                plugin.foreground(L_);
        broadcast(application_, Event::APPLICATION_FOREGROUND);
        break;
    case GAPPLICATION_MEMORY_LOW_EVENT:
        broadcast(application_, Event::MEMORY_WARNING);
        luastate_gc(L_, LUA_GCCOLLECT, 0);
        luastate_gc(L_, LUA_GCCOLLECT, 0);
        // Whatever the collections freed and whenever the last release was.
        memoryrelease_request();
        break;
    case GAPPLICATION_ORIENTATION_CHANGE_EVENT: {
        StageOrientationEvent e(StageOrientationEvent::ORIENTATION_CHANGE, *static_cast<int*>(event));
        application_->broadcastEvent(&e);
        break;
    }
    case GINPUT_TOUCH_BEGIN_EVENT:
        application_->touchesBegin(static_cast<ginput_TouchEvent*>(event));
        break;
    case GINPUT_TOUCH_MOVE_EVENT:
        application_->touchesMove(static_cast<ginput_TouchEvent*>(event));
        break;
    case GINPUT_TOUCH_END_EVENT:
        application_->touchesEnd(static_cast<ginput_TouchEvent*>(event));
        break;
    case GINPUT_TOUCH_CANCEL_EVENT:
        application_->touchesCancel(static_cast<ginput_TouchEvent*>(event));
        break;
    case GINPUT_MOUSE_DOWN_EVENT: {
        const auto* e = static_cast<const ginput_MouseEvent*>(event);
        application_->mouseDown(e->x, e->y);
        break;
    }
    case GINPUT_MOUSE_MOVE_EVENT: {
        const auto* e = static_cast<const ginput_MouseEvent*>(event);
        application_->mouseMove(e->x, e->y);
        break;
    }
    case GINPUT_MOUSE_UP_EVENT: {
        const auto* e = static_cast<const ginput_MouseEvent*>(event);
        application_->mouseUp(e->x, e->y);
        break;
    }
    case GINPUT_KEY_DOWN_EVENT: {
        const auto* e = static_cast<const ginput_KeyEvent*>(event);
        application_->keyDown(e->keyCode, e->realCode);
        break;
    }
    case GINPUT_KEY_UP_EVENT: {
        const auto* e = static_cast<const ginput_KeyEvent*>(event);
        application_->keyUp(e->keyCode, e->realCode);
        break;
    }
    default:
        break;
    }
}

namespace {

// Builds the error text on the stage from the lines given (a table), the
// scale and the line step: one text field a line, near black, in a box at
// (10, 20).
const char kErrorDisplayChunk[] = R"(
local lines, scale, step = ...
local box = Sprite.new()
for i, line in ipairs(lines) do
    local text = TextField.new(nil, line)
    text:setTextColor(0x010101)
    text:setPosition(0, (i - 1) * step)
    box:addChild(text)
end
box:setScale(scale)
box:setPosition(10, 20)
stage:addChild(box)
)";

// The length of the UTF-8 sequence that starts at `i`.
size_t utf8Step(const std::string& text, size_t i)
{
    size_t next = i + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
        ++next;
    return next - i;
}

} // namespace

std::vector<std::string> LuaApplication::wrapErrorText(const std::string& text, FontBase* font, float width,
                                                       size_t maxLines)
{
    std::vector<std::string> lines;
    auto fits = [&](const std::string& piece) { return font->getAdvanceX(piece.c_str(), 0) <= width; };
    size_t from = 0;
    while (from <= text.size() && lines.size() < maxLines) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos)
            to = text.size();
        std::string rest;
        for (size_t i = from; i < to; ++i) {
            if (text[i] == '\t')
                rest += "  ";
            else if (text[i] != '\r')
                rest += text[i];
        }
        from = to + 1;
        // Greedy: the longest piece that fits, cut at its last space when
        // it has one; at least one character a line.
        while (lines.size() < maxLines) {
            if (fits(rest)) {
                lines.push_back(rest);
                break;
            }
            size_t end = 0;
            size_t space = std::string::npos;
            for (size_t i = 0; i < rest.size();) {
                const size_t next = i + utf8Step(rest, i);
                if (!fits(rest.substr(0, next)))
                    break;
                if (rest[i] == ' ')
                    space = i;
                i = end = next;
            }
            if (end == 0)
                end = utf8Step(rest, 0);
            const size_t cut = space != std::string::npos && space > 0 ? space : end;
            lines.push_back(rest.substr(0, cut));
            rest.erase(0, cut);
            rest.erase(0, rest.find_first_not_of(' '));
            if (rest.empty())
                break;
        }
    }
    return lines;
}

void LuaApplication::addErrorDisplay(const char* text)
{
    // The host has logged the error already: nothing is printed here.
    if (!L_ || !application_)
        return;
    const int top = lua_gettop(L_);

    // Wrapped to the stage's width; bigger on big stages, in whole steps so
    // the bitmap glyphs stay sharp.
    const int orientation = application_->getOrientation();
    const bool landscape = orientation == 1 || orientation == 3;
    const float contentWidth =
        static_cast<float>(landscape ? application_->getLogicalHeight() : application_->getLogicalWidth());
    const float contentHeight =
        static_cast<float>(landscape ? application_->getLogicalWidth() : application_->getLogicalHeight());
    const float scale = std::max(1.0f, std::floor(contentWidth / 320));
    FontBase* font = application_->getDefaultFont();
    const float step = font->getLineHeight();
    const float width = std::max(step, (contentWidth - 20) / scale);
    const size_t maxLines = static_cast<size_t>(std::max(1.0f, (contentHeight - 20) / (step * scale) + 1));
    const std::vector<std::string> lines = wrapErrorText(text ? text : "", font, width, maxLines);

    if (luaL_loadbuffer(L_, kErrorDisplayChunk, sizeof(kErrorDisplayChunk) - 1, "=addErrorDisplay") != 0) {
        gprint_error("addErrorDisplay failed.: %s", lua_tostring(L_, -1));
        lua_settop(L_, top);
        return;
    }
    lua_createtable(L_, static_cast<int>(lines.size()), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        lua_pushlstring(L_, lines[i].data(), lines[i].size());
        lua_rawseti(L_, -2, static_cast<int>(i + 1));
    }
    lua_pushnumber(L_, scale);
    lua_pushnumber(L_, step);
    if (lua_pcall(L_, 3, 0, 0) != 0) {
        const char* message = lua_tostring(L_, -1);
        gprint_error("addErrorDisplay failed.: %s", message ? message : "(error object is not a string)");
    }
    lua_settop(L_, top);
}
