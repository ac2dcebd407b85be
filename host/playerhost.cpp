#include "playerhost.h"

#include <cstdio>
#include <vector>

#include "adbanner.h"
#include "application.h"
#include "audio/audiosession.h"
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
#include "gclock.h"
#include "uiclock.h"
#include "uiwindow.h"
#include "hostbindings.h"
#include "hostservices.h"
#include "luaapplication.h"

namespace {

std::atomic<int> liveRenderThreadCount{0};

// "properties.bin" is a few dozen bytes; anything this large is not one.
constexpr long kMaxPropertiesSize = 1 << 20;

// The view whose frames scripts may capture (scripts run from the start).
HostView* captureView = nullptr;

void requestCapture()
{
    if (captureView)
        captureView->requestCapture();
}

bool takeCapture(GLImage* image)
{
    return captureView && captureView->takeCapture(image);
}

} // namespace

PlayerHost::PlayerHost(GLSurface* surface, float scale, int width, int height, bool playerMode,
                       const host_Directories& dirs, const host_ListenAddress& listen)
    : view_(surface, scale), playerMode_(playerMode), deviceWidth_(width), deviceHeight_(height)
{
    // Start-up runs scripts, which make textures: the context is ours until
    // the end of construction.
    view_.makeCurrent();

    captureView = &view_;
    host_setCaptureHandlers(requestCapture, takeCapture);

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
    gsound_init();

    host_registerBindings();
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
        std::fprintf(stderr, "%s\n%s\n%s\n", dirs.documents.c_str(), dirs.temporary.c_str(), dirs.resource.c_str());
        gpath_setDocumentsDirectory(dirs.documents.c_str());
        gpath_setTemporaryDirectory(dirs.temporary.c_str());
        gpath_setResourceDirectory(dirs.resource.c_str());
        loadProperties();
        loadLuaFiles();
    }
    view_.release();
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
    captureView = nullptr;
    view_.release();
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
    } else {
        error = "the file is missing";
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
    // Phones only here: the platform has no interface idiom.
    const bool tablet = false;
    const int retina = p.retinaDisplay;
    view_.enableRetinaDisplay((retina == 1 && !tablet) || (retina == 2 && tablet) || (retina != 0 && retina != 1 && retina != 2));

    const float scale = view_.contentScaleFactor();
    gdevice_setContentScale(scale);
    application_->setResolution(static_cast<int>(deviceWidth_ * scale), static_cast<int>(deviceHeight_ * scale));

    application_->setHardwareOrientation(hardwareOrientation_);
    application_->getApplication()->setDeviceOrientation(deviceOrientation_);
    application_->setOrientation(p.orientation);
    application_->setLogicalDimensions(p.logicalWidth, p.logicalHeight);
    application_->setLogicalScaleMode(p.scaleMode);
    application_->setImageScales(p.imageScales);

    setHardwareOrientation(interfaceOrientation_);
    setFps(p.fps);
    ginput_setMouseTouchEmulation(p.mouseToTouch);
    ginput_setTouchMouseEmulation(p.touchToMouse);
    ginput_setTouchBeforeMouse(p.mouseTouchOrder);
}

void PlayerHost::loadLuaFiles()
{
    std::vector<std::string> names;
    if (GFILE* file = gvfs_fopen("luafiles.txt", "rt")) {
        names = readLuaFileNames(file);
        gvfs_fclose(file);
    }
    runLuaFiles(names);
}

void PlayerHost::runLuaFiles(const std::vector<std::string>& names)
{
    GStatus status;
    for (const std::string& name : names) {
        application_->loadFile(name.c_str(), &status);
        if (status.error())
            break;
    }
    if (!status.error()) {
        enqueueApplicationEvent(3, nullptr, 0);
        application_->tick(&status);
    }
    if (status.error())
        luaError(status.errorString());
}

void PlayerHost::setHardwareOrientation(int interfaceOrientation)
{
    services::setInterfaceOrientation(interfaceOrientation);
    interfaceOrientation_ = interfaceOrientation;
    switch (interfaceOrientation) {
    case 2: deviceOrientation_ = 2; break;
    case 3: deviceOrientation_ = 1; break;
    case 4: deviceOrientation_ = 3; break;
    default: deviceOrientation_ = 0; break;
    }
    application_->getApplication()->setDeviceOrientation(deviceOrientation_);

    const int l = application_->orientation();
    const int d = deviceOrientation_;
    const bool lPortrait = l == 0 || l == 2;
    const bool dPortrait = d == 0 || d == 2;
    int hardware = lPortrait != dPortrait ? d : l;
    if (hardware == 2)
        hardware = 0;
    hardwareOrientation_ = hardware;
    application_->setHardwareOrientation(hardware);
}

void PlayerHost::drawScene()
{
    view_.setFramebuffer();
    application_->clearBuffers();
    application_->renderScene();
    drawPlayerScreen();
    screenOverlay_.draw();
    dialogOverlay_.draw();
    view_.presentFramebuffer();
}

void PlayerHost::drawFirstFrame()
{
    setHardwareOrientation(interfaceOrientation_);
    std::lock_guard<std::mutex> lock(frameMutex_);
    view_.makeCurrent();
    drawScene();
    view_.release();
}

void PlayerHost::handleStatus(const GStatus& status, bool reloadOnError)
{
    if (!status.error())
        return;
    luaError(status.errorString());
    if (reloadOnError && application_->getRestartAfterErrorFound())
        loadLuaFiles();
}

void PlayerHost::drawFrame()
{
    if (suspended_)
        return;
    std::unique_lock<std::mutex> lock(frameMutex_);
    // Each frame is drawn before the next one's logic starts.
    frameCond_.wait(lock, [this] { return !running_ || !frameReady_; });
    view_.makeCurrent();
    if (networkManager_)
        networkManager_->tick();
    // The view layer's clock follows the engine's, one step a frame.
    const double now = clockSeconds();
    if (lastLayerTime_ >= 0)
        kitui::clock().advance(now - lastLayerTime_);
    lastLayerTime_ = now;
    if (application_->isErrorSet()) {
        const std::string error = application_->getError();
        luaError(error);
        if (application_->getRestartAfterErrorFound())
            loadLuaFiles();
    } else {
        GStatus status;
        application_->enterFrame(&status);
        handleStatus(status, true);
    }
    if (windowDialogs_)
        dialogOverlay_.update(application_->getApplication(), windowDialogs_->overlay());
    if (windowScreens_)
        screenOverlay_.update(application_->getApplication(), windowScreens_);
    view_.release();
    frameReady_ = true;
    frameCond_.notify_all();
}

void PlayerHost::renderLoop()
{
    ++liveRenderThreadCount;
    gprint_info("[velmora] starting render thread.");
    std::unique_lock<std::mutex> lock(frameMutex_);
    while (running_) {
        frameCond_.wait(lock, [this] { return frameReady_; });
        {
            std::lock_guard<std::mutex> render(renderLock_);
            if (running_) {
                view_.makeCurrent();
                drawScene();
                view_.release();
            }
        }
        frameReady_ = false;
        frameCond_.notify_all();
    }
    lock.unlock();
    gprint_info("[velmora] ending render thread.");
    --liveRenderThreadCount;
}

void PlayerHost::waitForDrawing()
{
    std::unique_lock<std::mutex> lock(frameMutex_);
    frameCond_.wait(lock, [this] { return !running_ || !frameReady_; });
}

int PlayerHost::liveRenderThreads()
{
    return liveRenderThreadCount;
}

void PlayerHost::stopRenderThread()
{
    if (!renderThread_)
        return;
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        running_ = false;
        frameReady_ = true;
        frameCond_.notify_all();
    }
    renderThread_->join();
    renderThread_.reset();
}

void PlayerHost::enqueueApplicationEvent(int type, void* record, int free)
{
    // Delivered to the script host by the next tick or frame.
    gdevice_enqueueEvent(type, record, free);
}

void PlayerHost::lifecycleEvent(int type, bool reloadOnError)
{
    enqueueApplicationEvent(type, nullptr, 0);
    std::unique_lock<std::mutex> lock(frameMutex_);
    frameCond_.wait(lock, [this] { return !running_ || !frameReady_; });
    view_.makeCurrent();
    GStatus status;
    application_->tick(&status);
    if (status.error()) {
        luaError(status.errorString());
        if (reloadOnError && application_->getRestartAfterErrorFound())
            loadLuaFiles();
    }
    view_.release();
}

void PlayerHost::suspend()
{
    lifecycleEvent(5, false);
    stopRenderThread();
}

void PlayerHost::resume()
{
    lifecycleEvent(6, true);
    audiosession_applicationDidBecomeActive();
    // One render thread at a time, even if resumes come twice.
    if (renderThread_)
        return;
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        running_ = true;
        frameReady_ = false;
    }
    renderThread_ = std::make_unique<std::thread>([this] { renderLoop(); });
}

void PlayerHost::terminate()
{
    lifecycleEvent(4, true);
    stopRenderThread();
}

void PlayerHost::background()
{
    lifecycleEvent(7, true);
}

void PlayerHost::foreground()
{
    lifecycleEvent(8, true);
}

void PlayerHost::didReceiveMemoryWarning()
{
    lifecycleEvent(9, true);
}

void PlayerHost::handleOpenUrl(const char* url)
{
    PlayerHost* host = host_get();
    if (!host || !url)
        return;
    void* record = gevent_createEventStruct1(sizeof(gdevice_OpenUrlEvent), offsetof(gdevice_OpenUrlEvent, url), url);
    if (record)
        host->enqueueApplicationEvent(2, record, 1);
}

bool PlayerHost::shouldAutorotate(int o) const
{
    const bool tablet = false;
    const int a = properties_.autorotation;
    const bool enabled = (a == 1 && !tablet) || (a == 2 && tablet) || (a != 0 && a != 1 && a != 2);
    if (!enabled)
        return o == 1;
    const int l = application_->orientation();
    if (l == 1 || l == 3)
        return o == 3 || o == 4;
    return o == 1 || o == 2;
}

void PlayerHost::willRotate(int interfaceOrientation)
{
    renderLock_.lock();
    suspended_ = true;
    setHardwareOrientation(interfaceOrientation);
}

void PlayerHost::didRotate()
{
    suspended_ = false;
    renderLock_.unlock();
}

void PlayerHost::luaError(const std::string& message)
{
    gprint_error("%s", message.c_str());
    scriptErrorSeen_ = true;

    if (GFILE* file = gvfs_fopen("|D|lasterror.dat", "wt")) {
        gvfs_fprintf(file, "%s", LuaApplication::encodeBase64(message.c_str()).c_str());
        gvfs_fclose(file);
    }

    dialogOverlay_.clear();
    screenOverlay_.clear();
    if (playerMode_) {
        projectRunning_ = false;
        networkManager_->printToServer(message.c_str(), -1);
        networkManager_->printToServer("\n", -1);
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
    }
}
