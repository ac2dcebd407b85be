// The player: plays a game project's folder in a window or off-screen.

#include "sdlapi.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "accountkit.h"
#include "addressspace.h"
#include "appdelegate.h"
#include "audiooutput.h"
#include "cryptoapi.h"
#include "dialogpresenter.h"
#include "displayloss.h"
#include "displayclock.h"
#include "gclock.h"
#include "gdevice.h"
#include "gvfs.h"
#include "glsurface.h"
#include "gworkers.h"
#include "host.h"
#include "hostservices.h"
#include "locationfeed.h"
#include "networkmanager.h"
#include "playerfolders.h"
#include "playerhost.h"
#include "playeroptions.h"
#include "pluginlist.h"
#include "ibuskeys.h"
#include "sdldialogpresenter.h"
#include "sdleventmapper.h"
#include "sdlsensors.h"
#include "sdlwindowsurface.h"
#include "shell.h"
#include "surfacechoice.h"
#include "uiwindow.h"
#include "urlentry.h"
#include "watchdog.h"

namespace {

DisplayClock* frameClock = nullptr;
AppDelegate* appDelegate = nullptr;

Watchdog* theWatchdog = nullptr;

// application:exit(): the run ends after this frame, as at the frame
// count's end.
bool exitRequested = false;

void requestExit()
{
    exitRequested = true;
}

// What ends after the exit listeners, in this order, whichever way the run
// ends: the render thread; the kit, its window let go first
// (kitui::endViewLayer: its pending animations and screens, its web
// engine, its notifications), never left to the exit handlers; the workers
// (the exit rule) and the watchdog. The rest waits for host_cleanup.
void stopRun()
{
    if (PlayerHost* host = host_get()) {
        host->stopRenderThread();
        host->setWindowScreens(nullptr);
    }
    if (appDelegate)
        appDelegate->closeWindow();
    kitui::endViewLayer();
    gworkers_stopAll();
    if (theWatchdog)
        theWatchdog->stop();
}

// host_exit (os.exit, a script error that ends the run, a failure): the
// process ends with that status from where the main thread stands, within
// a frame or a listener too, without the exit listeners. What runs stops as
// at a run's end, the files the scripts opened get their buffered writes,
// then the exit handlers run (the temporary folder goes).
void endProcess(int status)
{
    stopRun();
    gvfs_fflush(nullptr);
    std::fflush(nullptr);
    std::exit(status);
}

// Launchers and daemonising wrappers may start the player with some of 0, 1
// and 2 closed: the next file opened would take the number, and a pipe or a
// save would be read or written as a standard stream. /dev/null stands in.
void openClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: this one.
        const int opened = open("/dev/null", O_RDWR);
        if (opened > fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void setFrameInterval(int interval)
{
    if (frameClock)
        frameClock->setFrameInterval(interval);
}

// The game module takes the push text from the delegate through the host.
bool takePushBundle(std::string* text)
{
    return appDelegate && appDelegate->takePushBundle(text);
}

// The bundled example: next to an installed player under
// share/velmora/examples, else in the source tree it was built from.
std::string defaultProject()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed = exe.parent_path().parent_path() / "share/velmora/examples/showcase";
        if (std::filesystem::is_directory(installed, ec))
            return installed.string();
    }
    return VELMORA_EXAMPLE_DIR;
}

// One run of a project on a chosen surface: wired to the host, looped
// through its frames, its screenshot kept, then taken down.
class PlayerRun
{
public:
    PlayerRun(const PlayerOptions& options, ChosenSurface surface, Watchdog* watchdog)
        : options_(options), surface_(std::move(surface.surface)), window_(surface.window), watchdog_(watchdog),
          shell_(&clock_, surface_.get(), &delegate_)
    {
    }

    void wire(const host_Directories& dirs, int pixelWidth, int pixelHeight);
    void loop();
    // One event to the sensors, then a dialog on the window, then the game;
    // input while the window has no focus is held until it has it again.
    void dispatch(const SDL_Event& event);
    // 0, or 1 when the screenshot asked for could not be written.
    int screenshot();
    // The exit listeners run here; returns status, or 1 after a script error
    // or with the display lost.
    int teardown(int status);

private:
    // Last: returns status, or 1 when the window's display is found lost.
    int closeWindow(int status);

    const PlayerOptions& options_;
    std::unique_ptr<GLSurface> surface_;
    SdlWindowSurface* window_;
    Watchdog* watchdog_;
    DisplayClock clock_;
    AppDelegate delegate_;
    std::unique_ptr<SdlDialogPresenter> dialogs_;
    LocationFeed location_;
    Shell shell_;
    SdlEventMapper mapper_;
    HeldInput heldInput_;
    SdlSensors sensors_;
    PlayerHost* host_ = nullptr;
    int64_t gameRefreshes_ = 0;
};

void PlayerRun::wire(const host_Directories& dirs, int pixelWidth, int pixelHeight)
{
    clock_.setPaced(!options_.unpaced);
    // Unpaced, game time is the frames' own: it starts at 0 and steps one
    // frame interval a frame, so a run gives the same frames every time.
    if (options_.unpaced)
        clockSetManualTime(0);
    frameClock = &clock_;
    host_setFrameIntervalHandler(setFrameInterval);

    appDelegate = &delegate_;
    delegate_.makeWindow(static_cast<float>(options_.width), static_cast<float>(options_.height));
    accountkit_setServices(accountkit_kitServices());
    // The development player picks each project's store when the link names it.
    if (options_.player)
        devlink_setProjectNamedHandler(accountkit_selectStore);
    else
        accountkit_selectStore(dirs.resource);
    host_setPushBundleHandler(takePushBundle);
    // Sign-ins that return to the application come in as an opened URL.
    services::setUrlEntry([this](const std::string& url, const std::string& sourceApplication) {
        return delegate_.openURL(url, sourceApplication);
    });

    plugins_registerAll();
    if (!options_.pictures.empty())
        host_setPicturesDirectory(options_.pictures);

    // Dialogs shown during start-up already go to the window, and so do the
    // keys typed into them: text input follows the keyboard's owner from here.
    if (window_) {
        sdl_followKeyFocus();
        dialogs_ = std::make_unique<SdlDialogPresenter>(window_->window());
        dialog_setPresenter(dialogs_.get());
    }

    // Before the scripts start: they may ask whether location is available.
    if (options_.hasLocation)
        location_.setFixed({options_.latitude, options_.longitude, options_.altitude, 0});
    location_.open();

    // Off-screen, nobody reads an error shown on the stage: it ends the run.
    PlayerHost::setEndRunOnShownError(!window_);

    // Off-screen runs record the URLs a script opens instead of launching
    // them, from the project's first line on.
    if (!window_)
        gdevice_setRecordOpenedUrls(true);

    host_ListenAddress listen;
    if (!options_.listen.empty())
        listen.address = options_.listen;
    host_init(surface_.get(), options_.scale, options_.width, options_.height, options_.player, dirs, listen);
    host_ = host_get();
    host_->setWindowDialogs(dialogs_.get());
    // Off-screen too, so that screenshots show the kit's screens.
    host_->setWindowScreens(delegate_.window().get());
    // The kit's window and the surface take the screen's shape (the host
    // has held the device as it says, before the scripts ran).
    shell_.resize(options_.width, options_.height);

    if (window_) {
        mapper_.setWindowSize(pixelWidth, pixelHeight, options_.scale);
        sensors_.open();
    }
}

void PlayerRun::dispatch(const SDL_Event& event)
{
    // Without the focus the game is suspended: a click or a key that reaches
    // the window then waits for the resume, dialogs and kit included.
    if (!shell_.active() && HeldInput::isInput(event)) {
        heldInput_.hold(event);
        return;
    }
    if (!sensors_.handle(event) && !dialogs_->handleEvent(event))
        mapper_.handle(event, &shell_);
    if (shell_.active() && !heldInput_.empty())
        for (const SDL_Event& held : heldInput_.take())
            dispatch(held);
}

void PlayerRun::loop()
{
    host_drawFirstFrame();
    // No launch notification reaches a desktop process.
    delegate_.didFinishLaunching(nullptr, nullptr);
    shell_.becomeActive();

    long frames = 0;
    while (!watchdog_signalled() && !exitRequested && !shell_.quitting() && !host_->runEnded() &&
           !displayloss_happened() && (options_.frames < 0 || frames < options_.frames)) {
        if (window_) {
            SDL_Event event;
            // Inactive (focus elsewhere): no frames until something happens.
            // The event that wakes an inactive window passes the dialogs
            // too: a click that focuses it must not reach the game under one.
            if (!shell_.active() && sdlapi().WaitEventTimeout(&event, 100))
                dispatch(event);
            sdl_ibusForwardedKeys().pump();
            while (sdlapi().PollEvent(&event))
                dispatch(event);
        }
        location_.tick();
        // Local notifications fall due whether frames run or not.
        delegate_.deliverDueLocalNotifications(shell_.active() ? AppDelegate::Active : AppDelegate::Inactive);
        if (window_ && (!shell_.active() || shell_.quitting() || displayloss_happened()))
            continue;
        if (!options_.screenshot.empty() && options_.frames >= 0 && frames == options_.frames - 1) {
            // Let the previous frame finish first, or it would be the one kept.
            host_->waitForDrawing();
            host_->view()->requestCapture();
        }
        clock_.waitNextFrame();
        // The first frame runs at game time 0, as its event's time is, so
        // that os.timer() and the enter-frame time agree on every frame.
        if (options_.unpaced && frames > 0) {
            gameRefreshes_ += clock_.frameInterval();
            clockSetManualTime(static_cast<double>(gameRefreshes_) / DisplayClock::kRefreshRate);
        }
        host_drawFrame();
        watchdog_stepDone();
        ++frames;
    }
    watchdog_stepDone();
    // A lost display ends the run as a signal does.
    if (displayloss_happened())
        PlayerHost::endRunSoon();
}

int PlayerRun::screenshot()
{
    if (options_.screenshot.empty())
        return 0;
    host_->waitForDrawing();
    GLImage image;
    bool captured = host_->view()->takeCapture(&image);
    if (!captured && !host_->hasRenderThread()) {
        // No frame went through the render thread (no frames, or the run
        // ended while inactive): read what the surface holds.
        surface_->makeCurrent();
        captured = surface_->readFramebuffer(&image);
        surface_->release();
    }
    if (!captured) {
        // The run ended before the frame asked for (a signal, an exit, an
        // error): the last frame is drawn again, without running the game
        // on past its end.
        host_->view()->requestCapture();
        if (!host_->redrawLastFrame())
            host_drawFrame();
        host_->waitForDrawing();
        captured = host_->view()->takeCapture(&image);
    }
    std::string error;
    if (!captured || !gl_writePng(options_.screenshot, image, &error)) {
        std::fprintf(stderr, "velmora-player: cannot write the screenshot \"%s\": %s\n", options_.screenshot.c_str(),
                     captured ? error.c_str() : "no frame was drawn");
        return 1;
    }
    return 0;
}

int PlayerRun::teardown(int status)
{
    // The exit event's listeners run here, to their end unless a second
    // signal comes; their errors count too, and so does a lost display.
    watchdog_->holdInterrupts();
    host_terminate();
    watchdog_stepDone();
    if (host_->scriptErrorSeen() || displayloss_happened())
        status = 1;
    // The exit listeners have run: no worker thread outlives this point
    // (exit handlers come after main). From here a second signal just ends
    // it.
    stopRun();
    clock_.stop();
    host_cleanup();
    dialog_setPresenter(nullptr);
    frameClock = nullptr;
    host_setFrameIntervalHandler(nullptr);
    host_setExitRequestHandler(nullptr);
    host_setPushBundleHandler(nullptr);
    services::setUrlEntry(nullptr);
    appDelegate = nullptr;
    sensors_.close();
    location_.close();
    removeTempDir();
    return closeWindow(status);
}

int PlayerRun::closeWindow(int status)
{
    if (!window_) {
        surface_.reset();
        return status;
    }
    // Nothing of the run is left to lose but what it printed: a signal
    // while the display holds the window's closing ends the process there.
    std::fflush(nullptr);
    DisplayWait waiting(status);
    // The display may have gone, or stopped answering, unseen since the
    // last frame: SDL would wait on it for ever (a dead connection makes it
    // spin). The window then ends with the process.
    if (!displayloss_stillAnswers()) {
        static_cast<void>(dialogs_.release());
        static_cast<void>(surface_.release());
        return 1;
    }
    dialogs_.reset();
    surface_.reset();
    sdlapi().Quit();
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    openClosedStandardDescriptors();
    // From the first instruction: a signal while the player starts (Mesa's
    // driver takes a while to load) ends it as a later one does.
    watchdog_installHandlers();
    // Under a file-size limit every write past it fails with EFBIG and is
    // reported as the writer's usual error, instead of ending the process
    // (before anything is written: the audio output's buffers too).
    std::signal(SIGXFSZ, SIG_IGN);
    // The same for a closed pipe or socket (`player | head -1`): a write to
    // it fails with "Broken pipe", print goes on silently, and the run ends
    // as usual, its exit listeners and saves included.
    std::signal(SIGPIPE, SIG_IGN);
    PlayerOptions options;
    std::string error;
    if (!parsePlayerOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "velmora-player: %s\n(see velmora-player --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(playerUsage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("velmora-player %s\n", VELMORA_VERSION);
        return 0;
    }
    if (!options.screenshot.empty() && !checkScreenshotPath(options.screenshot, &error)) {
        std::fprintf(stderr, "velmora-player: %s\n", error.c_str());
        return 2;
    }
    const int pixelWidth = static_cast<int>(std::lround(options.width * options.scale));
    const int pixelHeight = static_cast<int>(std::lround(options.height * options.scale));
    if (!addressspace_check(pixelWidth, pixelHeight, &error)) {
        std::fprintf(stderr, "velmora-player: %s\n", error.c_str());
        return 1;
    }
    // Before the folders are made: a second signal removes the temporary
    // one. Before the threads below too: while Mesa's driver loads, the
    // loader holds back any thread being started.
    Watchdog watchdog(removeTempDir);
    theWatchdog = &watchdog;
    glsurface_keepFreedMemory();

    // Every run needs libcrypto from its start (the store's name): without
    // it the run is refused here, naming it, as the dynamic loader would.
    if (!cryptoapi_load(&error)) {
        std::fprintf(stderr, "velmora-player: %s\n", error.c_str());
        return 1;
    }

    // Without a folder given, the bundled example.
    if (!options.player && !options.hasProject) {
        options.project = defaultProject();
        options.hasProject = true;
    }
    host_Directories dirs;
    if (!prepareFolders(&options, &dirs))
        return 1;

    host_setExitHandler(endProcess);
    host_setExitRequestHandler(requestExit);
    // The audio output opens on a thread of its own, as the surface is made
    // below: start-up goes on meanwhile.
    audiooutput_setUnpaced(options.unpaced);
    audiooutput_open();
    ChosenSurface surface;
    if (!chooseSurface(options, pixelWidth, pixelHeight, &surface)) {
        audiooutput_close();
        return 1;
    }

    PlayerRun run(options, std::move(surface), &watchdog);
    run.wire(dirs, pixelWidth, pixelHeight);
    watchdog_stepDone();
    run.loop();
    const int status = run.screenshot();
    return run.teardown(status);
}
