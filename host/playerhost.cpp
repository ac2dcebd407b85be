#include "playerhost.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <system_error>
#include <vector>

#include "adbanner.h"
#include "application.h"
#include "audio/audiosession.h"
#include "gassert.h"
#include "gdevice.h"
#include "gdialog.h"
#include "gevent.h"
#include "ghttp.h"
#include "ginput.h"
#include "glocation.h"
#include "gsound.h"
#include "gpath.h"
#include "gprint.h"
#include "gstatus.h"
#include "gtexture.h"
#include "gvfs.h"
#include "gvfsread.h"
#include "gclock.h"
#include "glcontext.h"
#include "glfence.h"
#include "uiclock.h"
#include "uiwebview.h"
#include "uiwindow.h"
#include "hostbindings.h"
#include "hostservices.h"
#include "luaapplication.h"
#include "memoryrelease.h"
#include "orientation.h"
#include "releasehooks.h"
#include "stringutil.h"

namespace {

std::atomic<int> liveRenderThreadCount{0};
// Set on the render thread, which holds the GL context whenever it runs
// engine code.
thread_local bool t_renderThread = false;

// "properties.bin" is a few dozen bytes; anything this large is not one.
constexpr long kMaxPropertiesSize = 1 << 20;

// The device settings that say 0 never, 1 on phones, 2 on tablets, anything
// else always. Phones only here: the platform has no interface idiom.
bool settingHolds(int setting)
{
    const bool tablet = false;
    return (setting == 1 && !tablet) || (setting == 2 && tablet) || (setting != 0 && setting != 1 && setting != 2);
}

// The host whose context glcontext_need takes, and whose frames scripts
// may capture, from the start of its construction (scripts run from the
// start).
PlayerHost* glHost = nullptr;

uint64_t requestCapture()
{
    return glHost ? glHost->requestScriptCapture() : 0;
}

host_Capture takeCapture(uint64_t frame, GLImage* image)
{
    return glHost ? glHost->takeScriptCapture(frame, image) : host_Capture::Lost;
}

} // namespace

// The main thread's turn: the frame lock is held and the render thread has
// taken the frame made ready (its submission and present may still be in
// flight). Pixel reads and render targets take the context through
// glcontext_need; it is given up when the turn ends.
class PlayerHost::MainTurn
{
public:
    explicit MainTurn(PlayerHost& host) : host_(host), lock_(host.frameMutex_)
    {
        host_.frameCond_.wait(lock_, [this] { return !host_.running_ || !host_.frameReady_; });
        host_.mainLock_ = &lock_;
    }
    ~MainTurn()
    {
        host_.mainLock_ = nullptr;
        if (host_.glOwner_ == GlOwner::Main) {
            host_.view_.release();
            host_.glOwner_ = GlOwner::None;
            host_.frameCond_.notify_all();
        }
    }
    MainTurn(const MainTurn&) = delete;
    MainTurn& operator=(const MainTurn&) = delete;

private:
    PlayerHost& host_;
    std::unique_lock<std::mutex> lock_;
};

PlayerHost::PlayerHost(GLSurface* surface, float scale, int width, int height, bool playerMode,
                       const host_Directories& dirs, const host_ListenAddress& listen)
    : view_(surface, scale), playerMode_(playerMode), screenWidth_(width), screenHeight_(height), deviceWidth_(width),
      deviceHeight_(height)
{
    // Start-up runs scripts, which make textures: their uploads are
    // recorded for the first frame, so the scripts run while the surface is
    // still in the making. A render target or pixel read takes the context
    // (waiting for the surface) and keeps it until the end of construction.
    glHost = this;
    glcontext_setProvider(needGlProvider);

    host_setCaptureHandlers(requestCapture, takeCapture);
    host_setScreenScale(view_.screenScale());

    gpath_init();
    gpath_addDrivePrefix(0, "|R|");
    gpath_addDrivePrefix(0, "|r|");
    gpath_addDrivePrefix(1, "|D|");
    gpath_addDrivePrefix(1, "|d|");
    gpath_addDrivePrefix(2, "|T|");
    gpath_addDrivePrefix(2, "|t|");
    gpath_setDriveFlags(0, GPATH_RO | GPATH_REAL);
    gpath_setDriveFlags(1, GPATH_RW | GPATH_REAL);
    gpath_setDriveFlags(2, GPATH_RW | GPATH_REAL);
    gpath_setAbsolutePathFlags(GPATH_RW | GPATH_REAL);
    gpath_setDefaultDrive(0);

    gvfs_init();
    // The scrambling keys are settings; all zero (plain files) by default.
    gvfs_loadKeySettings();

    gevent_init();
    gdevice_init();
    ginput_init();
    glocation_init();
    ghttp_init();
    gdialog_init();
    gtexture_init();
    // Texture work goes with the frames to the context's owner.
    gtexture_setFramed(true);
    gsound_init();

    host_registerBindings();
    host_addReleaseHooks();
    application_ = std::make_unique<LuaApplication>();
    application_->setPlayerMode(playerMode_);
    if (playerMode_)
        startPlayerLink(dirs.documents, listen);
    application_->enableExceptions();
    application_->initialize();
    application_->setResolution(deviceWidth_, deviceHeight_);

    setHardwareOrientation(interfaceOrientation_);

    // The binder's class check stays on: a table of one class must never
    // pass for another.

    if (!playerMode_) {
        // Standard output carries only the scripts' print.
        std::fprintf(stderr, "documents (|D|): %s\ntemporary (|T|): %s\nproject (|R|): %s\n", dirs.documents.c_str(),
                     dirs.temporary.c_str(), dirs.resource.c_str());
        gpath_setDocumentsDirectory(dirs.documents.c_str());
        gpath_setTemporaryDirectory(dirs.temporary.c_str());
        gpath_setResourceDirectory(dirs.resource.c_str());
        loadProperties();
        loadLuaFiles();
    }
    view_.release();
    glOwner_ = GlOwner::None;
}

PlayerHost::~PlayerHost()
{
    stopRenderThread();
    view_.makeCurrent();
    dialogOverlay_.clear();
    screenOverlay_.clear();
    application_->deinitialize();
    application_.reset();
    networkManager_.reset();
    // The other modules' cleanups join in reverse order of their start.
    gsound_cleanup();
    // A frame never drawn holds texture work that comes before the
    // registry's own.
    runTextureWork();
    gtexture_cleanup();
    gdialog_cleanup();
    ghttp_cleanup();
    glocation_cleanup();
    ginput_cleanup();
    gdevice_cleanup();
    gevent_cleanup();
    gvfs_cleanup();
    gpath_cleanup();
    host_setCaptureHandlers(nullptr, nullptr);
    host_setScreenScale(1);
    view_.release();
    glcontext_setProvider(nullptr);
    glHost = nullptr;
}

void PlayerHost::loadProperties()
{
    std::vector<unsigned char> data;
    std::string error;
    bool read = false;
    if (GFILE* file = gvfs_fopen("properties.bin", "rb")) {
        long size = -1;
        if (gvfs_fseek(file, 0, SEEK_END) == 0)
            size = gvfs_ftell(file);
        if (size >= 0 && size <= kMaxPropertiesSize && gvfs_fseek(file, 0, SEEK_SET) == 0) {
            data.resize(static_cast<size_t>(size));
            read = gvfs_fread(data.data(), 1, data.size(), file) == data.size();
        }
        gvfs_fclose(file);
        if (!read)
            error = "the file cannot be read";
    } else if (errno == ENOENT) {
        error = "the file is missing";
    } else {
        error = std::string("the file cannot be opened (") + gvfs_openFailure(errno) + ")";
    }

    ProjectProperties properties;
    if (read && !properties.parse(data.data(), data.size(), &error))
        read = false;
    if (!read)
        gprint_error("properties.bin: %s; using the default settings", error.c_str());
    properties_ = properties;
    applyProperties();
}

void PlayerHost::applyProperties()
{
    const ProjectProperties& p = properties_;
    view_.enableRetinaDisplay(settingHolds(p.retinaDisplay));

    const float scale = view_.contentScaleFactor();
    gdevice_setContentScale(scale);
    // Retina off on a scaled screen: the frame of points fills the screen's
    // pixels, as the phone enlarges it.
    application_->setViewportScale(scale / view_.screenScale());

    // Every start is from the screen as it is, upright, as the first one
    // was: a turn the last project made (for a landscape project, say) is
    // not this one's.
    interfaceOrientation_ = eInterfacePortrait;
    hardwareOrientation_ = deviceOrientation_ = ePortrait;
    application_->setHardwareOrientation(hardwareOrientation_);
    application_->getApplication()->setDeviceOrientation(deviceOrientation_);
    application_->setOrientation(p.orientation);
    application_->setLogicalDimensions(p.logicalWidth, p.logicalHeight);
    application_->setLogicalScaleMode(p.scaleMode);
    application_->setImageScales(p.imageScales);

    setHardwareOrientation(interfaceOrientation_);
    holdDeviceAsTheScreen();
    setFps(p.fps);
    ginput_setMouseTouchEmulation(p.mouseToTouch);
    ginput_setTouchMouseEmulation(p.touchToMouse);
    ginput_setTouchBeforeMouse(p.mouseTouchOrder);
}

void PlayerHost::loadLuaFiles()
{
    std::vector<std::string> names;
    std::string error;
    if (!checkLuaFileType("luafiles.txt", &error)) {
        // reported below
    } else if (GFILE* file = gvfs_fopen("luafiles.txt", "rt")) {
        if (!readLuaFileNames(file, &names, &error))
            names.clear();
        gvfs_fclose(file);
    }
    if (!error.empty()) {
        luaError(error);
        return;
    }
    runLuaFiles(names);
}

void PlayerHost::runLuaFiles(const std::vector<std::string>& names)
{
    // The audio output opens while the Lua state is made. The scripts find
    // it open: a sound they start at once then keeps the time they measure
    // from their start (waiting for it at that sound would put it behind).
    gsound_waitOutput();
    // Asked to end before the game started (a signal while the player
    // starts): none of it runs, so it has nothing to lose.
    if (s_ending)
        return;
    GStatus status;
    std::string error;
    for (const std::string& name : names) {
        if (!checkLuaFileType(name, &error)) {
            status = GStatus(1, error.c_str());
            break;
        }
        // Said as the list's fault: Lua's "cannot open NAME" reads as if a
        // script had asked for the file.
        if (GFILE* file = gvfs_fopen(name.c_str(), "r")) {
            gvfs_fclose(file);
        } else {
            error = "luafiles.txt lists " + name + ": " + gvfs_openFailure(errno);
            status = GStatus(1, error.c_str());
            break;
        }
        application_->loadFile(name.c_str(), &status);
        if (status.error())
            break;
    }
    if (!status.error()) {
        enqueueApplicationEvent(GAPPLICATION_START_EVENT, nullptr, 0);
        application_->tick(&status);
    }
    handleStatus(status, false);
}

void PlayerHost::setHardwareOrientation(int interfaceOrientation)
{
    services::setInterfaceOrientation(interfaceOrientation);
    interfaceOrientation_ = interfaceOrientation;
    switch (interfaceOrientation) {
    case eInterfacePortraitUpsideDown: deviceOrientation_ = ePortraitUpsideDown; break;
    case eInterfaceLandscapeRight: deviceOrientation_ = eLandscapeLeft; break;
    case eInterfaceLandscapeLeft: deviceOrientation_ = eLandscapeRight; break;
    default: deviceOrientation_ = ePortrait; break;
    }
    application_->getApplication()->setDeviceOrientation(deviceOrientation_);

    const int l = application_->orientation();
    const int d = deviceOrientation_;
    int hardware = orientation_isLandscape(l) != orientation_isLandscape(d) ? d : l;
    if (hardware == ePortraitUpsideDown)
        hardware = ePortrait;
    hardwareOrientation_ = hardware;
    application_->setHardwareOrientation(hardware);
}

void PlayerHost::setWindowDialogs(SdlDialogPresenter* dialogs)
{
    windowDialogs_ = dialogs;
    if (dialogs) {
        // SDL's mouse reports the window's pixels; the dialogs lie in points.
        dialogs->setButtonAt([this](float x, float y) {
            const float scale = view_.screenScale();
            return dialogOverlay_.buttonAt(x / scale, y / scale);
        });
    }
}

void PlayerHost::drawScene()
{
    OglFrame& frame = recordFrame();
    unrunFrame_ = nullptr;
    view_.setFramebuffer();
    frame.submit();
    if (recorded_ == captureWanted_) {
        GLImage image;
        const bool read = view_.surface()->readFramebuffer(&image);
        keepScriptCapture(recorded_, read, std::move(image));
    }
    view_.presentFramebuffer();
    presented_ = recorded_;
}

OglFrame& PlayerHost::recordFrame()
{
    OglFrame& frame = frames_[recordInto_];
    recordInto_ ^= 1;
    ++recorded_;
    frame.draws.clear();
    {
        struct Recording
        {
            explicit Recording(OglRecording& draws) { oglRecordBegin(&draws); }
            ~Recording() { oglRecordEnd(); }
        } recording(frame.draws);
        application_->clearBuffers();
        application_->renderScene();
        drawPlayerScreen();
        screenOverlay_.draw(recorded_);
        dialogOverlay_.draw(recorded_);
    }
    // The texture work of the frame made ready and never drawn comes first,
    // then logic's since (the walk's too).
    if (unrunFrame_)
        frame.textures.take(unrunFrame_->textures);
    gtexture_takeWork(&frame.textures);
    unrunFrame_ = &frame;
    // A release: the modules' scratch storage goes now, the driver's scenes
    // after the replay of this frame (the first without what was dropped).
    // The recording just made is not being replayed: it may shrink. The heap
    // goes last, once that replay is done.
    if (memoryrelease_take()) {
        memoryrelease_runHooks();
        releasing_ = 3;
        recycleScenes_ = true;
    }
    if (releasing_ > 0) {
        frame.draws.trim();
        if (--releasing_ == 0)
            memoryrelease_trimHeap();
    }
    return frame;
}

void PlayerHost::drawFirstFrame()
{
    setHardwareOrientation(interfaceOrientation_);
    MainTurn turn(*this);
    takeGl();
    drawScene();
}

void PlayerHost::exposed()
{
    if (renderThread_ || recorded_ == 0)
        return;
    MainTurn turn(*this);
    needGl();
    drawScene();
}

namespace {

// The uses allowed to take the context on logic; a new use is decided here
// (the switch names every one).
bool takesContextOnLogic(GlContextUse use)
{
    switch (use) {
    case GlContextUse::PixelRead:
    case GlContextUse::RenderTarget:
        return true;
    }
    return false;
}

} // namespace

void PlayerHost::needGlProvider(GlContextUse use)
{
    G_ASSERT(takesContextOnLogic(use));
    if (glHost)
        glHost->needGl();
}

void PlayerHost::needGl()
{
    if (t_renderThread)
        return;
    // The walk records; only logic's pixel reads and render targets take
    // the context.
#ifndef NDEBUG
    G_ASSERT(!oglRecording());
#endif
    takeGl();
    // They see every texture logic made or changed before them.
    runTextureWork();
}

void PlayerHost::runTextureWork()
{
    // The context is logic's: the render thread takes no frame meanwhile.
    if (OglFrame* frame = std::exchange(unrunFrame_, nullptr))
        frame->textures.run();
    gtexture_runWork();
}

void PlayerHost::takeGl()
{
    if (mainLock_) {
        acquireGl(*mainLock_);
        return;
    }
    std::unique_lock<std::mutex> lock(frameMutex_);
    acquireGl(lock);
}

void PlayerHost::acquireGl(std::unique_lock<std::mutex>& lock)
{
    if (glOwner_ == GlOwner::Main)
        return;
    frameCond_.wait(lock, [this] { return glOwner_ != GlOwner::Render; });
    view_.makeCurrent();
    glOwner_ = GlOwner::Main;
    // The frames submitted meanwhile (or recorded and never submitted) left
    // GL in a state the drawing layer did not set here.
    glcontext_stateChanged();
    if (!glTaken_ && !oglRecording()) {
        // The application's reset at start-up came before the context was
        // ours and reached no GL: drawing outside the frames (render
        // targets) counts on it.
        glTaken_ = true;
        oglReset();
    }
}

void PlayerHost::handleStatus(const GStatus& status, bool reloadOnError)
{
    if (status.error())
        scriptError(status.errorString(), reloadOnError);
}

// Taken by value: the restart clears the error text a caller may refer to.
void PlayerHost::scriptError(std::string message, bool reloadOnError)
{
    luaError(message);
    if (!reloadOnError || s_ending || !application_->getRestartAfterErrorFound())
        return;
    if (playerMode_) {
        // The link hands its file list to play: the resource drive has none.
        projectRunning_ = true;
        runLuaFiles(playList_);
    } else {
        loadLuaFiles();
    }
}

void PlayerHost::drawFrame()
{
    if (rotating_)
        return;
    // Each frame is drawn before the next one's logic starts.
    MainTurn turn(*this);
    if (networkManager_)
        networkManager_->tick();
    // The view layer's clock follows the engine's, one step a frame.
    const double now = clockSeconds();
    if (lastLayerTime_ >= 0)
        kitui::clock().advance(now - lastLayerTime_);
    lastLayerTime_ = now;
    // The kit's web pages: their network answers, frames and callbacks.
    kitui::webEngineTick();
    if (application_->isErrorSet()) {
        scriptError(application_->getError(), true);
    } else {
        GStatus status;
        application_->enterFrame(&status);
        handleStatus(status, true);
    }
    // What the logic showed or took away (a loading view, an alert, a
    // screen) may have moved the keyboard: the shell's text input follows.
    kitui::checkKeyTarget();
    if (windowDialogs_) {
        // The window in points: the kit's window follows its size.
        const kitui::Rect bounds = windowScreens_ ? windowScreens_->bounds()
                                                  : kitui::Rect{0, 0, static_cast<float>(deviceWidth_),
                                                                static_cast<float>(deviceHeight_)};
        dialogOverlay_.update(application_->getApplication(), windowDialogs_->overlay(), bounds.width, bounds.height);
    }
    if (windowScreens_)
        screenOverlay_.update(application_->getApplication(), windowScreens_, presented_);
    // The walk, on this thread; the render thread submits it once the turn
    // has ended.
    readyFrame_ = &recordFrame();
    readySequence_ = recorded_;
    frameReady_ = true;
    frameCond_.notify_all();
}

void PlayerHost::renderLoop()
{
    t_renderThread = true;
    ++liveRenderThreadCount;
    gprint_info("[velmora] starting render thread.");
    std::unique_lock<std::mutex> lock(frameMutex_);
    while (running_) {
        frameCond_.wait(lock, [this] { return frameReady_ && (glOwner_ != GlOwner::Main || !running_); });
        const bool draw = running_;
        OglFrame* frame = readyFrame_;
        const uint64_t sequence = readySequence_;
        const bool recycle = draw && std::exchange(recycleScenes_, false);
        const bool capture = draw && sequence == captureWanted_;
        if (draw) {
            glOwner_ = GlOwner::Render;
            presenting_ = true;
            drawing_ = sequence;
            // Its texture work is this thread's to run now.
            if (unrunFrame_ == frame)
                unrunFrame_ = nullptr;
        }
        // The scene is free again: the next frame's logic runs while this
        // one is submitted and presented.
        frameReady_ = false;
        frameCond_.notify_all();
        if (draw) {
            lock.unlock();
            view_.makeCurrent();
            view_.setFramebuffer();
            frame->submit();
            if (capture) {
                // Before the present, after which a window's back buffer is
                // undefined; logic waiting for it goes on before the present.
                GLImage image;
                const bool read = view_.surface()->readFramebuffer(&image);
                lock.lock();
                keepScriptCapture(sequence, read, std::move(image));
                lock.unlock();
            }
            view_.presentFramebuffer();
            if (recycle)
                glfence_recycleDriverScenes();
            view_.release();
            lock.lock();
            presented_ = sequence;
            presenting_ = false;
            drawing_ = 0;
            glOwner_ = GlOwner::None;
            frameCond_.notify_all();
        }
    }
    lock.unlock();
    gprint_info("[velmora] ending render thread.");
    --liveRenderThreadCount;
}

void PlayerHost::waitForDrawing()
{
    std::unique_lock<std::mutex> lock(frameMutex_);
    frameCond_.wait(lock, [this] { return !running_ || (!frameReady_ && !presenting_); });
}

bool PlayerHost::redrawLastFrame()
{
    MainTurn turn(*this);
    if (recorded_ == 0)
        return false;
    // The frame stands as it was submitted (its texture work does not run
    // again): nothing ran since.
    readyFrame_ = &frames_[recordInto_ ^ 1];
    readySequence_ = recorded_;
    frameReady_ = true;
    frameCond_.notify_all();
    return true;
}

uint64_t PlayerHost::requestScriptCapture()
{
    std::unique_lock<std::mutex> own(frameMutex_, std::defer_lock);
    if (!mainLock_)
        own.lock();
    // The frame this turn's logic records, or the next turn's: recorded
    // only between turns of logic.
    captureWanted_ = recorded_ + 1;
    return captureWanted_;
}

host_Capture PlayerHost::takeScriptCapture(uint64_t frame, GLImage* image)
{
    if (frame > recorded_)
        return host_Capture::NotYet;
    std::unique_lock<std::mutex> own(frameMutex_, std::defer_lock);
    std::unique_lock<std::mutex>& lock = mainLock_ ? *mainLock_ : own;
    if (!lock.owns_lock())
        lock.lock();
    // Made ready or being drawn: its reading comes before its present. (Made
    // ready, it is not taken while logic holds the context.)
    frameCond_.wait(lock, [&] {
        const bool ready = running_ && frameReady_ && readySequence_ == frame && glOwner_ != GlOwner::Main;
        return captureRead_ >= frame || (!ready && drawing_ != frame);
    });
    if (captureRead_ != frame || !captureReadable_)
        return host_Capture::Lost;
    *image = std::move(capture_);
    capture_ = GLImage();
    captureReadable_ = false;
    return host_Capture::Taken;
}

void PlayerHost::keepScriptCapture(uint64_t frame, bool read, GLImage&& image)
{
    captureRead_ = frame;
    captureReadable_ = read;
    capture_ = read ? std::move(image) : GLImage();
    frameCond_.notify_all();
}

int PlayerHost::liveRenderThreads()
{
    return liveRenderThreadCount;
}

void PlayerHost::stopRenderThread()
{
    if (!renderThread_)
        return;
    // Within the main thread's turn (the process ending from a script) the
    // turn's lock is given up while the thread ends, and taken back.
    std::unique_lock<std::mutex> own(frameMutex_, std::defer_lock);
    std::unique_lock<std::mutex>& lock = mainLock_ ? *mainLock_ : own;
    if (!lock.owns_lock())
        lock.lock();
    running_ = false;
    frameReady_ = true;
    frameCond_.notify_all();
    lock.unlock();
    renderThread_->join();
    renderThread_.reset();
    if (mainLock_)
        mainLock_->lock();
}

void PlayerHost::enqueueApplicationEvent(int type, void* record, int free)
{
    // Delivered to the script host by the next tick or frame.
    gdevice_enqueueEvent(type, record, free);
}

void PlayerHost::lifecycleEvent(int type, bool reloadOnError)
{
    enqueueApplicationEvent(type, nullptr, 0);
    MainTurn turn(*this);
    GStatus status;
    application_->tick(&status);
    handleStatus(status, reloadOnError);
}

void PlayerHost::suspend()
{
    lifecycleEvent(GAPPLICATION_PAUSE_EVENT, false);
    stopRenderThread();
}

void PlayerHost::resume()
{
    lifecycleEvent(GAPPLICATION_RESUME_EVENT, true);
    audiosession_applicationDidBecomeActive();
    // One render thread at a time, even if resumes come twice.
    if (renderThread_)
        return;
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        running_ = true;
        frameReady_ = false;
    }
    try {
        renderThread_ = std::make_unique<std::thread>([this] { renderLoop(); });
    } catch (const std::system_error& e) {
        // Near the address-space limit there may be no room for its stack.
        gprint_error("cannot start the render thread: %s", e.what());
        host_exit(1);
    }
}

void PlayerHost::terminate()
{
    lifecycleEvent(GAPPLICATION_EXIT_EVENT, true);
    stopRenderThread();
}

void PlayerHost::background()
{
    lifecycleEvent(GAPPLICATION_BACKGROUND_EVENT, true);
}

void PlayerHost::foreground()
{
    lifecycleEvent(GAPPLICATION_FOREGROUND_EVENT, true);
}

void PlayerHost::didReceiveMemoryWarning()
{
    lifecycleEvent(GAPPLICATION_MEMORY_LOW_EVENT, true);
}

void PlayerHost::handleOpenUrl(const char* url)
{
    PlayerHost* host = host_get();
    if (!host || !url)
        return;
    void* record = gevent_createEventStruct1(sizeof(gdevice_OpenUrlEvent), offsetof(gdevice_OpenUrlEvent, url), url);
    if (record)
        host->enqueueApplicationEvent(GAPPLICATION_OPEN_URL_EVENT, record, 1);
}

bool PlayerHost::shouldAutorotate(int o) const
{
    if (!settingHolds(properties_.autorotation))
        return o == eInterfacePortrait;
    if (orientation_isLandscape(application_->orientation()))
        return o == eInterfaceLandscapeRight || o == eInterfaceLandscapeLeft;
    return o == eInterfacePortrait || o == eInterfacePortraitUpsideDown;
}

// No lock is held from willRotate to didRotate, so that a lifecycle event
// or a suspend between them cannot deadlock: the frame made ready before is
// drawn first, and frames are skipped until didRotate, so the render thread
// draws nothing in between.
void PlayerHost::willRotate(int interfaceOrientation)
{
    MainTurn turn(*this);
    rotating_ = true;
    setHardwareOrientation(interfaceOrientation);
}

void PlayerHost::didRotate()
{
    rotating_ = false;
}

void PlayerHost::resize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    MainTurn turn(*this);
    screenWidth_ = width;
    screenHeight_ = height;
    fitDeviceToScreen();
}

// The stage is drawn to the whole screen, which the scale mode fills: the
// device's size is kept upright, as a turned device keeps its own.
void PlayerHost::fitDeviceToScreen()
{
    const bool sideways = orientation_isLandscape(hardwareOrientation_);
    deviceWidth_ = sideways ? screenHeight_ : screenWidth_;
    deviceHeight_ = sideways ? screenWidth_ : screenHeight_;
    const float scale = view_.contentScaleFactor();
    application_->setResolution(static_cast<int>(deviceWidth_ * scale), static_cast<int>(deviceHeight_ * scale));
}

// A screen wider than tall is a device held on its side from the start, as
// the shell turns a window later: settled with the project's settings, so
// that its scripts (fonts and image variants made at the top of a file) see
// the stage mapped as their frames are.
void PlayerHost::holdDeviceAsTheScreen()
{
    const int held = interfaceOrientation_ofScreen(screenWidth_, screenHeight_);
    if (held != interfaceOrientation_ && shouldAutorotate(held))
        setHardwareOrientation(held);
    fitDeviceToScreen();
}

void PlayerHost::luaError(const std::string& message)
{
    gprint_error("%s", message.c_str());
    scriptErrorSeen_ = true;

    if (GFILE* file = gvfs_fopen("|D|lasterror.dat", "wt")) {
        gvfs_fprintf(file, "%s", base64Encode(reinterpret_cast<const unsigned char*>(message.data()), message.size()).c_str());
        gvfs_fclose(file);
    }

    dialogOverlay_.clear();
    screenOverlay_.clear();
    if (playerMode_) {
        projectRunning_ = false;
        networkManager_->printToServer(message.c_str(), -1);
        networkManager_->printToServer("\n", -1);
    }
    if (s_ending) {
        application_->clearError();
        return;
    }
    if (playerMode_ || application_->getRestartAfterErrorFound()) {
        application_->deinitialize();
        application_->initialize();
        applyProperties();
    } else if (!application_->getShowErrorInGL()) {
        // A script error ended the run: that is a failure, not a normal end.
        host_exit(1);
    } else {
        application_->deinitialize();
        application_->initialize();
        applyProperties();
        application_->addErrorDisplay(message.c_str());
        if (s_endRunOnShownError)
            runEnded_ = true;
    }
}
