/*
 * Implements the script host. initialize makes a fresh Application and a Lua state on the pool
 * allocator. It stores the tick and enter-frame functions in the registry under static key
 * addresses. It then runs bindAll in a protected call to register engine classes, plugins,
 * prologue scripts and KeyCode. loadFile, tick and enterFrame each run inside their own unref pool
 * under a traceback handler and pass failures to storeError. deinitialize undoes initialize, and
 * input and device events reach the state only while it exists.
 */
#include "luaapplication.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>

#include "application.h"
#include "bindorder.h"
#include "bindplaces.h"
#include "errordisplay.h"
#include "eventbinder.h"
#include "gclock.h"
#include "gdevice.h"
#include "gevent.h"
#include "ggplugin.h"
#include "ginput.h"
#include "gprint.h"
#include "gstatus.h"
#include "gworkers.h"
#include "keycodes.h"
#include "luabinder.h"
#include "luapool.h"
#include "luaprologue.h"
#include "luastackguard.h"
#include "luastate.h"
#include "luautil.h"
#include "ogl.h"
#include "outofmemory.h"
#include "platformevents.h"
#include "scriptinterrupt.h"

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

// Only the event tick, without the per-frame work of enterFrameClosure; it sits in the registry so
// that tick can call it in protected mode.
int tickClosure(lua_State*)
{
    gevent_tick();
    return 0;
}

// One frame's script step, in a fixed order: class copies refreshed, frame event table emptied,
// events ticked, plugin enterFrame hooks run, then the scene's enterFrame.
int enterFrameClosure(lua_State* L)
{
    LuaStackGuard guard(L, "enterFrame");
    // What scripts changed in the class tables since the last frame.
    binder_refreshClasses(L);
    // The table is cleared in place rather than replaced, so the registry entry stays the same
    // table for the state's life.
    luautil_pushPointerKey(L, &LuaApplication::kFrameEventTable);
    lua_rawget(L, LUA_REGISTRYINDEX);
    luautil_clearTable(L, -1);
    lua_pop(L, 1);

    gevent_tick();

    ggplugin_runHooks(&GGPlugin::enterFrame, L);

    // The host pointer was stored in the state by initialize through luautil_setApplication.
    auto* app = static_cast<LuaApplication*>(luautil_getApplication(L));
    app->getApplication()->enterFrame();
    return 0;
}

// Receives the loaded chunk as its one argument; the guard expects the stack to end one lower,
// since lua_call consumes the chunk.
int callFile(lua_State* L)
{
    LuaStackGuard guard(L, "callFile", -1);
    luautil_pushPointerKey(L, &LuaApplication::kFrameEventTable);
    lua_rawget(L, LUA_REGISTRYINDEX);
    luautil_clearTable(L, -1);
    lua_pop(L, 1);
    lua_call(L, 0, 0);
    return 0;
}

// Backs os.timer with the engine clock, in seconds as a Lua number.
int osTimer(lua_State* L)
{
    lua_pushnumber(L, clockSeconds());
    return 1;
}

// The registry entry is keyed by the key's address, not its contents, so each static char names
// one table.
void newRegistryTable(lua_State* L, void* key, bool weak)
{
    if (weak)
        luautil_newWeakTable(L);
    else
        lua_newtable(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, key);
}

// Runs inside initialize's lua_pcall, so any error raised while registering is caught there rather
// than escaping.
int bindAll(lua_State* L)
{
    auto* application = static_cast<Application*>(lua_touserdata(L, 1));
    // The Application argument is popped before the guard takes its baseline, so the function
    // starts and ends with an empty stack.
    lua_pop(L, 1);
    LuaStackGuard guard(L, "bindAll");

    newRegistryTable(L, &LuaApplication::kTouchTable, false);
    newRegistryTable(L, &LuaApplication::kBridgeTable, false);
    newRegistryTable(L, &LuaApplication::kFrameEventTable, false);
    newRegistryTable(L, &LuaApplication::kPhysicsWeakTable, true);
    newRegistryTable(L, &LuaApplication::kTimerTable, false);

    // Object must exist before any class: binder_createClass uses it as the metatable of every
    // class without a base.
    luaL_newmetatable(L, "Object");
    lua_setglobal(L, "Object");

    // The order counts: registry tables first, then engine classes, then plugins started, then
    // class event tables, prologue and KeyCode.
    bindorder_bindEngineClasses(L, application);

    for (GGPlugin& plugin : ggplugin_plugins())
        ggplugin_call(plugin, L, GGPLUGIN_START);

    EventBinder::createClassEventTables(L);

    luaprologue_runAll(L);

    keycodes_bind(L);

    // Assumes luastate_openlibs has already made the os table.
    lua_getglobal(L, "os");
    lua_pushcfunction(L, osTimer);
    lua_setfield(L, -2, "timer");
    lua_pop(L, 1);

    // The game classes, after everything else.
    bindplaces_run(L, BIND_PLACE_GAME_CLASSES);
    // The prologue and the binders' constants changed classes after
    // their copies were made.
    binder_refreshClasses(L);
    return 0;
}

} // namespace

// Registers for input and device callbacks at construction, so events can arrive before
// initialize; callback drops them while there is no state.
LuaApplication::LuaApplication() : printFunc_(lua_defaultoutput)
{
    outofmemory_watchNew();
    ginput_addCallback(callback_s, this);
    gdevice_addCallback(callback_s, this);
}

// Closes the state first, then unregisters the callbacks that carry this pointer.
LuaApplication::~LuaApplication()
{
    if (L_)
        deinitialize();
    ginput_removeCallback(callback_s, this);
    gdevice_removeCallback(callback_s, this);
}

// A null func restores Lua's default output. The hook is applied at once when a state exists;
// otherwise initialize applies it.
void LuaApplication::setPrintFunc(PrintFunc func, void* data)
{
    printFunc_ = func ? func : lua_defaultoutput;
    printData_ = data;
    if (L_)
        lua_setoutputfunc(L_, printFunc_, printData_);
}

// A null error clears the record, since isErrorSet only tests for an empty string.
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
    // The physics scale goes back to 30 on each initialize. The stored orientation, resolution and
    // scale are applied to the new Application, so settings made earlier take effect.
    physicsScale_ = 30;

    application_ = new Application;
    application_->setHardwareOrientation(hardwareOrientation_);
    application_->setResolution(width_, height_);
    application_->setContentScale(scale_);

    // The pool allocator reports failed requests through poolWatch_, which calls allocationFailed
    // with this host.
    L_ = lua_newstate(luaPoolAlloc, &poolWatch_);
    outofmemory_watchState(L_);

    // Both functions are stored before the bindings run. tick and enterFrame later find them only
    // by these keys' addresses.
    luautil_pushPointerKey(L_, &kTickClosure);
    lua_pushcfunction(L_, tickClosure);
    lua_rawset(L_, LUA_REGISTRYINDEX);
    luautil_pushPointerKey(L_, &kEnterFrameClosure);
    lua_pushcfunction(L_, enterFrameClosure);
    lua_rawset(L_, LUA_REGISTRYINDEX);

    application_->initialize();

    // Set before the libraries open and bindAll runs, so printing during registration already
    // reaches printFunc_.
    lua_setoutputfunc(L_, printFunc_, printData_);
    luautil_setApplication(L_, this);
    luastate_openlibs(L_);

    // Registration errors end the process, as they leave no usable state;
    // the message is printed first so the cause is not lost.
    lua_pushcfunction(L_, bindAll);
    lua_pushlightuserdata(L_, application_);
    if (lua_pcall(L_, 1, 0, 0) != 0) {
        // The error value may not be a string; a null message gets a placeholder text.
        const char* message = lua_tostring(L_, -1);
        gprint_error("error while registering the engine's classes: %s",
                     message ? message : "(error object is not a string)");
        gworkers_stopAll();
        std::exit(EXIT_FAILURE);
    }
    // The interrupt target is set only once registration has succeeded; deinitialize and
    // endOutOfMemory forget it before closing the state.
    scriptinterrupt_setTarget(L_);
}

// Undoes initialize. The scene is deinitialized and plugins unloaded while the state is still
// open. Then lua_close runs the state's finalizers before the Application is deleted.
void LuaApplication::deinitialize()
{
    if (!L_)
        return;
    scriptinterrupt_forget(L_);
    application_->deinitialize();
    for (GGPlugin& plugin : ggplugin_plugins())
        ggplugin_call(plugin, L_, GGPLUGIN_UNLOAD);
    outofmemory_watchState(nullptr);
    lua_close(L_);
    L_ = nullptr;
    delete application_;
    application_ = nullptr;
    clearError();
}

void LuaApplication::setHardwareOrientation(int orientation)
{
    // Stored so that initialize applies it to a later Application; forwarded at once when one
    // exists, as in setResolution.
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
    // Non-positive scales become 1, as in host_setScreenScale.
    scale_ = scale > 0 ? scale : 1;
    if (application_)
        application_->setContentScale(scale_);
}

// From here on the methods need a live Application: they dereference application_ without a null
// check.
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

void LuaApplication::setOrientation(Orientation orientation)
{
    application_->setOrientation(orientation);
}

Orientation LuaApplication::orientation() const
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

// Reached from the allocator through poolWatch_, with this host as self.
void LuaApplication::allocationFailed(void* self)
{
    // Null while the state is being made.
    outofmemory_notePosition(static_cast<LuaApplication*>(self)->L_);
}

// Ends in outofmemory_end, which the declaration marks noreturn, so nothing runs on the closed
// state afterwards.
void LuaApplication::endOutOfMemory(const char* where)
{
    // Copied before the state goes: its own failures may still come.
    char position[kOutOfMemoryPositionSize];
    std::snprintf(position, sizeof(position), "%s", where);
    // The interrupt target and the memory watch drop the state before lua_close, so neither of
    // them reaches a closed state.
    scriptinterrupt_forget(L_);
    outofmemory_watchState(nullptr);
    lua_close(L_);
    L_ = nullptr;
    outofmemory_end(position);
}

// Expects the error value on top of the stack and pops it; a LUA_ERRMEM result never comes back
// from endOutOfMemory.
void LuaApplication::storeError(GStatus* status, int result)
{
    // Lua's own allocation failures and the engine's (luautil_pcallTraceback).
    if (result == LUA_ERRMEM)
        endOutOfMemory(outofmemory_position());
    // A non-string error value would otherwise leave no text at all.
    const char* message = lua_tostring(L_, -1);
    std::string text;
    if (!message) {
        // For example, error({}) yields the text "(error object is a table value)".
        text = std::string("(error object is a ") + luaL_typename(L_, -1) + " value)";
        message = text.c_str();
    }
    // With exceptions off or no status, the message is only popped; error_ is left untouched
    // either way.
    if (exceptionsEnabled_ && status)
        *status = GStatus(1, message);
    lua_pop(L_, 1);
}

void LuaApplication::loadFile(const char* path, GStatus* status)
{
    LuaStackGuard guard(L_, "loadFile");
    // The unref pool spans both the load and the run, and is popped whatever the outcome.
    UnrefPools::Pool* pool = application_->pushUnrefPool();

    // callFile sits below the chunk, so a successful load lets luautil_pcallTraceback call
    // callFile with the chunk as its one argument.
    lua_pushcfunction(L_, callFile);
    // A load error leaves its message above callFile; storeError pops the message, and the next
    // line pops callFile.
    if (const int loaded = luastate_loadfile(L_, path)) {
        storeError(status, loaded);
        lua_pop(L_, 1);  // callFile
    } else if (const int result = luautil_pcallTraceback(L_, 1, 0)) {
        storeError(status, result);
    }

    application_->popUnrefPools(pool);
}

// Fetches the registry function by the key's address and calls it with no arguments under the
// traceback handler, inside its own unref pool.
void LuaApplication::runClosure(void* key, const char* tag, GStatus* status)
{
    LuaStackGuard guard(L_, tag);
    UnrefPools::Pool* pool = application_->pushUnrefPool();
    luautil_pushPointerKey(L_, key);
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
    if (L_)
        scriptinterrupt_stepEnded(L_);
}

void LuaApplication::clearBuffers()
{
    application_->clearBuffers();
}

void LuaApplication::renderScene()
{
    application_->renderScene();
}

// udata is the LuaApplication that the constructor registered.
void LuaApplication::callback_s(int type, void* event, void* udata)
{
    static_cast<LuaApplication*>(udata)->callback(type, event);
}

// Events that arrive with no state, before initialize or after deinitialize, are dropped.
void LuaApplication::callback(int type, void* event)
{
    if (L_)
        platformevents_deliver(L_, application_, type, event);
}

void LuaApplication::addErrorDisplay(const char* text)
{
    // Both pointers are passed unchecked, so the host must be initialized.
    errordisplay_show(L_, application_, text);
}
