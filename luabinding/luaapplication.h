#pragma once

#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "luaapplicationbase.h"
#include "luapool.h"
#include "luastate.h"
#include "orientation.h"

struct lua_State;
class Application;
class GStatus;

// The script host: owns the engine's one Lua state and the scene
// Application the scripts drive. The engine host configures it, builds the
// script environment with initialize, runs the project's files and one
// enter-frame step per frame, and handles the errors these report. All of
// it runs on the main thread, clearBuffers and renderScene too: the host
// calls them as it records the frame that the render thread then replays.
class LuaApplication : public LuaApplicationBase
{
public:
    // The print hook of the Lua state: text, its length, user data.
    typedef lua_PrintFunc PrintFunc;

    LuaApplication();
    ~LuaApplication() override;

    LuaApplication(const LuaApplication&) = delete;
    LuaApplication& operator=(const LuaApplication&) = delete;

    void initialize() override;
    void deinitialize() override;

    void setError(const char* error) override;
    bool isErrorSet() const override;
    const std::string& getError() const override;
    void clearError() override;

    void setPlayerMode(bool playerMode) { playerMode_ = playerMode; }
    bool isPlayerMode() const { return playerMode_; }
    void enableExceptions() { exceptionsEnabled_ = true; }
    void setPrintFunc(PrintFunc func, void* data);

    void setShowErrorInGL(bool show) { showErrorInGL_ = show; }
    bool getShowErrorInGL() const { return showErrorInGL_; }
    void setRestartAfterErrorFound(bool restart) { restartAfterError_ = restart; }
    bool getRestartAfterErrorFound() const { return restartAfterError_; }

    void setHardwareOrientation(int orientation);
    int getHardwareOrientation() const { return hardwareOrientation_; }
    void setResolution(int width, int height);

    void setLogicalDimensions(int width, int height);
    void setLogicalScaleMode(int mode);
    void setImageScales(const std::vector<std::pair<std::string, float>>& scales);
    void setOrientation(Orientation orientation);
    Orientation orientation() const;
    int getLogicalWidth() const;
    int getLogicalHeight() const;
    int getHardwareWidth() const;
    int getHardwareHeight() const;
    float getLogicalTranslateX() const;
    float getLogicalTranslateY() const;
    float getLogicalScaleX() const;
    float getLogicalScaleY() const;

    // Hardware pixels per pixel of the screen's viewport: below 1 when the
    // screen has more pixels than the hardware size (retina off on a scaled
    // screen), so that the frame is drawn enlarged to fill it.
    void setViewportScale(float scale);

    float getPhysicsScale() const { return physicsScale_; }
    void setPhysicsScale(float scale) { physicsScale_ = scale; }

    lua_State* getLuaState() const { return L_; }

    Application* getApplication() const { return application_; }

    // Each reports a script error as code 1 with the message and its
    // traceback, when exceptions are enabled and a status is given.
    void loadFile(const char* path, GStatus* status);
    void tick(GStatus* status);
    void enterFrame(GStatus* status);
    void clearBuffers();
    void renderScene();

    // Shows the text on the stage of the current state (errordisplay.h);
    // never raises.
    void addErrorDisplay(const char* text);

    // Registry keys the binders share (only their addresses matter).
    enum
    {
        EnterFrameEventTable, MouseEventTable, TouchEventTable, TimerEventTable, KeyboardEventTable,
        CompleteEventTable, SpineSpriteEventTable, SpineTextureEventTable, SpineUserEventTable,
        EventTableCount
    };
    static char kTickClosure;
    static char kEnterFrameClosure;
    static char kEventTables[EventTableCount];
    static char kBridgeTable;
    static char kFrameEventTable;
    static char kTouchTable;
    static char kTimerTable;
    static char kPhysicsWeakTable;

    // The consumer of queued input and application events
    // (platformevents.h).
    static void callback_s(int type, void* event, void* udata);
    void callback(int type, void* event);

private:
    void runClosure(void* key, const char* tag, GStatus* status);
    // result: what the load or call returned.
    void storeError(GStatus* status, int result);
    // where: the script's position when the memory ran out.
    [[noreturn]] void endOutOfMemory(const char* where);
    // The allocator could not meet a request of the state: notes where the
    // script was, without allocating.
    static void allocationFailed(void* self);

    bool playerMode_ = true;
    float physicsScale_ = 30;
    lua_State* L_ = nullptr;
    Application* application_ = nullptr;
    PrintFunc printFunc_;
    void* printData_ = nullptr;
    bool exceptionsEnabled_ = true;
    int hardwareOrientation_ = ePortrait;
    int width_ = 320;
    int height_ = 480;
    bool showErrorInGL_ = true;
    bool restartAfterError_ = false;
    float scale_ = 1;
    std::string error_;
    LuaPoolWatch poolWatch_{allocationFailed, this};
};
