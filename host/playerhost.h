#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dialogoverlay.h"
#include "host.h"
#include "hostview.h"
#include "projectfiles.h"

class LuaApplication;
class GStatus;

// The engine side of the shell: brings up the file layer, the platform
// modules and the script host, reads the project's files, runs the frame
// loop with its render thread and the lifecycle events, and handles script
// errors. One per process; the shell reaches it through the host_ entry
// points.
//
// Threads: logic runs on the main thread, drawing on the render thread, and
// the two strictly alternate under the frame lock. The one GL context is
// current on whichever thread holds that lock and is released before it is
// given up.
class PlayerHost
{
public:
    PlayerHost(GLSurface* surface, float scale, int width, int height, bool playerMode, const host_Directories& dirs);
    ~PlayerHost();

    PlayerHost(const PlayerHost&) = delete;
    PlayerHost& operator=(const PlayerHost&) = delete;

    void loadProperties();
    void loadLuaFiles();
    // interfaceOrientation: 1 portrait, 2 upside down, 3 landscape right,
    // 4 landscape left.
    void setHardwareOrientation(int interfaceOrientation);

    void drawFirstFrame();
    void drawFrame();
    void suspend();
    void resume();
    void terminate();
    void background();
    void foreground();
    void didReceiveMemoryWarning();
    static void handleOpenUrl(const char* url);
    bool shouldAutorotate(int interfaceOrientation) const;
    void willRotate(int interfaceOrientation);
    void didRotate();

    void luaError(const std::string& message);

    // Waits until the render thread has drawn the last frame made ready
    // (returns at once without a render thread).
    void waitForDrawing();

    // The window host's dialogs, whose text-input overlay is drawn over the
    // stage; null without a window.
    void setWindowDialogs(SdlDialogPresenter* dialogs) { windowDialogs_ = dialogs; }

    LuaApplication* application() const { return application_.get(); }
    HostView* view() { return &view_; }
    const ProjectProperties& properties() const { return properties_; }
    int hardwareOrientation() const { return hardwareOrientation_; }
    int deviceOrientation() const { return deviceOrientation_; }
    bool hasRenderThread() const { return renderThread_ != nullptr; }
    // A script error happened during the run, even one shown on screen or
    // restarted from: the run did not end normally.
    bool scriptErrorSeen() const { return scriptErrorSeen_; }
    // Render threads alive in the process (their loop has not ended).
    static int liveRenderThreads();

private:
    class MainTurn;
    bool scriptErrorSeen_ = false;
    void applyProperties();
    void lifecycleEvent(int type, bool reloadOnError);
    // A script error: reported, then the scripts restart when reloadOnError
    // and the project asks for it.
    void handleStatus(const GStatus& status, bool reloadOnError);
    void scriptError(std::string message, bool reloadOnError);
    void enqueueApplicationEvent(int type, void* record, int free);
    void renderLoop();
    void stopRenderThread();
    void drawScene();

    HostView view_;
    bool playerMode_;
    std::unique_ptr<LuaApplication> application_;
    int deviceWidth_;
    int deviceHeight_;
    ProjectProperties properties_;
    int interfaceOrientation_ = 1;
    int hardwareOrientation_ = 0;
    int deviceOrientation_ = 0;

    std::mutex frameMutex_;
    std::condition_variable frameCond_;
    std::unique_ptr<std::thread> renderThread_;
    bool running_ = false;
    bool frameReady_ = false;
    std::atomic<bool> rotating_{false};
    SdlDialogPresenter* windowDialogs_ = nullptr;
    DialogOverlay dialogOverlay_;
};

// The host behind the entry points (null before host_init and after
// host_cleanup).
PlayerHost* host_get();
