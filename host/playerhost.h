#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dialogoverlay.h"
#include "glcontext.h"
#include "screenoverlay.h"
#include "host.h"
#include "hostservices.h"
#include "hostview.h"
#include "infoscreen.h"
#include "networkmanager.h"
#include "orientation.h"
#include "oglframe.h"
#include "projectfiles.h"

class LuaApplication;
class GStatus;

// The engine side of the shell: brings up the file layer, the platform
// modules and the script host, reads the project's files, runs the frame
// loop with its render thread and the lifecycle events, and handles script
// errors. One per process; the shell reaches it through the host_ entry
// points.
//
// Threads: the main thread runs logic and then records the frame
// (OglFrame): the texture work logic did and the walk of the stage and the
// overlays; the render thread submits that record and presents. The two
// strictly alternate under the frame lock: the render thread takes the frame
// made ready and hands the turn back at once, so the next frame's logic and
// walk run, into the other record, while it submits and presents (which
// waits for the frame's rasterisation). The one GL context belongs to the
// render thread from its submission to the end of the present. A frame made
// ready and never drawn hands its texture work on to the next one. Logic
// takes the context only for pixel reads and render targets
// (glcontext_need), waiting for the present in flight and running the
// texture work not yet run, and gives it up at the end of its turn. A
// script's screenshot is read by the thread that draws the frame asked for,
// before its present; the next frame's logic waits for that reading.
class PlayerHost : public PlayerLinkHost
{
public:
    PlayerHost(GLSurface* surface, float scale, int width, int height, bool playerMode, const host_Directories& dirs,
               const host_ListenAddress& listen = host_ListenAddress());
    ~PlayerHost();

    PlayerHost(const PlayerHost&) = delete;
    PlayerHost& operator=(const PlayerHost&) = delete;

    void loadProperties();
    void loadLuaFiles();
    // interfaceOrientation: an InterfaceOrientation (orientation.h).
    void setHardwareOrientation(int interfaceOrientation);

    void drawFirstFrame();
    void drawFrame();
    void suspend();
    void resume();
    void terminate();
    void background();
    void foreground();
    void didReceiveMemoryWarning();
    // The window was uncovered: without running frames (suspended) the
    // scene is drawn again as it stands, no script running; running frames
    // show it anyway.
    void exposed();
    static void handleOpenUrl(const char* url);
    bool shouldAutorotate(int interfaceOrientation) const;
    void willRotate(int interfaceOrientation);
    void didRotate();
    // The window's new size in points, as it stands after any rotation.
    void resize(int width, int height);

    void luaError(const std::string& message);

    // Development player (player mode only; playerlink.cpp).
    void play(const std::vector<std::string>& files) override;
    void stop() override;
    void setProperties(const ProjectProperties& properties) override;
    NetworkManager* networkManager() const { return networkManager_.get(); }
    InfoScreen* infoScreen() const { return infoScreen_.get(); }
    bool projectRunning() const { return projectRunning_; }

    // Waits until the render thread has drawn and presented the last frame
    // made ready (returns at once without a render thread).
    void waitForDrawing();
    // Ends the render thread (none: nothing); main thread, within a frame's
    // logic or a listener too (the process ending from a script).
    void stopRenderThread();
    // Makes the last frame recorded ready again, for the render thread to
    // draw once more, without running any logic (the screenshot of a run
    // that ended between frames). False when no frame was recorded.
    bool redrawLastFrame();
    // A script's screenshot (host_requestCapture): the frame the logic
    // running now records, read by the thread that draws it before it is
    // shown. Main thread.
    uint64_t requestScriptCapture();
    host_Capture takeScriptCapture(uint64_t frame, GLImage* image);

    // The window host's dialogs, drawn over the stage and the kit's screens;
    // their buttons answer the window's pointer. Null without a window.
    void setWindowDialogs(SdlDialogPresenter* dialogs);
    // The view layer's window, whose presented screens are drawn over the
    // stage; null draws none.
    void setWindowScreens(kitui::Window* window) { windowScreens_ = window; }

    LuaApplication* application() const { return application_.get(); }
    HostView* view() { return &view_; }
    const ProjectProperties& properties() const { return properties_; }
    int hardwareOrientation() const { return hardwareOrientation_; }
    int deviceOrientation() const { return deviceOrientation_; }
    bool hasRenderThread() const { return renderThread_ != nullptr; }
    // A script error happened during the run, even one shown on screen or
    // restarted from: the run did not end normally.
    bool scriptErrorSeen() const { return scriptErrorSeen_; }
    // Set before the host is made: an error that would be shown on the
    // stage ends the run instead (off-screen runs, where nobody reads it).
    // The error is still put on the stage, for a last screenshot.
    static void setEndRunOnShownError(bool end) { s_endRunOnShownError = end; }
    // The shell stops its frames once this is true.
    bool runEnded() const { return runEnded_; }
    // The shell has been asked to end the run (a signal: safe to call from
    // a handler). A script error from then on (an interrupted script's)
    // is reported and fails the run, but neither restarts the project nor
    // replaces its state nor ends the process: the exit listeners still
    // run. Asked before the project's files run, they do not run at all.
    static void endRunSoon() { s_ending.store(true); }
    // Render threads alive in the process (their loop has not ended).
    static int liveRenderThreads();

private:
    class MainTurn;
    enum class GlOwner { None, Main, Render };
    // glcontext_need on the main thread: the context, once no present is in
    // flight, kept until the end of the turn; the texture work not yet run
    // runs first.
    void needGl();
    // The context alone (the first frame draws with it).
    void takeGl();
    void acquireGl(std::unique_lock<std::mutex>& lock);
    static void needGlProvider(GlContextUse use);
    // With the context, no frame being drawn: the texture work of the frame
    // made ready and not drawn, then logic's since.
    void runTextureWork();
    bool scriptErrorSeen_ = false;
    bool runEnded_ = false;
    static inline bool s_endRunOnShownError = false;
    static inline std::atomic<bool> s_ending{false};
    void applyProperties();
    // The device held as the screen's shape says (turned when the project
    // turns with it), and the stage's mapping for it.
    void holdDeviceAsTheScreen();
    // The device's size and the stage's resolution from the screen's size.
    void fitDeviceToScreen();
    void lifecycleEvent(int type, bool reloadOnError);
    // A script error: reported, then the scripts restart when reloadOnError
    // and the project asks for it.
    void handleStatus(const GStatus& status, bool reloadOnError);
    void scriptError(std::string message, bool reloadOnError);
    void enqueueApplicationEvent(int type, void* record, int free);
    void renderLoop();
    // The frame being drawn, when a script asked for it: read, and kept
    // for takeScriptCapture (frame lock held).
    void keepScriptCapture(uint64_t frame, bool read, GLImage&& image);
    // Records the frame, then submits and presents it on this thread.
    void drawScene();
    // Records the next of the two frames: logic's texture work and the walk
    // of the stage and the overlays.
    OglFrame& recordFrame();
    void runLuaFiles(const std::vector<std::string>& names);
    void startPlayerLink(const std::string& documents, const host_ListenAddress& listen);
    void drawPlayerScreen();
    void freshPlayerState();

    HostView view_;
    bool playerMode_;
    std::unique_ptr<LuaApplication> application_;
    std::unique_ptr<NetworkManager> networkManager_;
    std::unique_ptr<InfoScreen> infoScreen_;
    bool projectRunning_ = false;
    // Player mode: the files of the last play, run again by a restart after
    // a script error.
    std::vector<std::string> playList_;
    // The screen's size in points as it stands, and the device's: the
    // screen's turned by the hardware orientation.
    int screenWidth_;
    int screenHeight_;
    int deviceWidth_;
    int deviceHeight_;
    ProjectProperties properties_;
    int interfaceOrientation_ = eInterfacePortrait;
    int hardwareOrientation_ = 0;
    int deviceOrientation_ = 0;

    std::mutex frameMutex_;
    std::condition_variable frameCond_;
    std::unique_ptr<std::thread> renderThread_;
    bool running_ = false;
    bool frameReady_ = false;
    // The render thread presents the frame it drew (outside the frame lock).
    bool presenting_ = false;
    GlOwner glOwner_ = GlOwner::None;
    // The main thread has had the context once.
    bool glTaken_ = false;
    // The lock of the main thread's turn, while one is taken.
    std::unique_lock<std::mutex>* mainLock_ = nullptr;
    std::atomic<bool> rotating_{false};
    // Logic records a frame into one while the render thread submits the
    // other; the one made ready is set under the frame lock.
    OglFrame frames_[2];
    int recordInto_ = 0;
    OglFrame* readyFrame_ = nullptr;
    // The last frame recorded while its texture work has not been taken to
    // run (frame lock, or the context held by logic).
    OglFrame* unrunFrame_ = nullptr;
    // Recordings numbered as made; the last one presented (frame lock).
    uint64_t recorded_ = 0;
    // Frames left in giving memory back (memoryrelease.h): the two
    // frames' recordings in turn, then the heap.
    int releasing_ = 0;
    bool recycleScenes_ = false;
    uint64_t readySequence_ = 0;
    uint64_t presented_ = 0;
    // The frame the render thread draws from its taking to its present (0:
    // none; frame lock).
    uint64_t drawing_ = 0;
    // A script's screenshot (frame lock): the frame asked for, the last one
    // read (or found unreadable) and its picture.
    uint64_t captureWanted_ = 0;
    uint64_t captureRead_ = 0;
    bool captureReadable_ = false;
    GLImage capture_;
    SdlDialogPresenter* windowDialogs_ = nullptr;
    DialogOverlay dialogOverlay_;
    kitui::Window* windowScreens_ = nullptr;
    ScreenOverlay screenOverlay_;
    double lastLayerTime_ = -1;
};

// The host behind the entry points (null before host_init and after
// host_cleanup).
PlayerHost* host_get();
