// The player: plays a game project's folder in a window or off-screen.

#include "sdlapi.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "accountkit.h"
#include "appdelegate.h"
#include "audiooutput.h"
#include "cryptoapi.h"
#include "dialogpresenter.h"
#include "displayclock.h"
#include "gclock.h"
#include "gdevice.h"
#include "glsurface.h"
#include "gvfs.h"
#include "gworkers.h"
#include "host.h"
#include "hostservices.h"
#include "locationfeed.h"
#include "luaapplication.h"
#include "networkmanager.h"
#include "playerhost.h"
#include "pluginlist.h"
#include "playeroptions.h"
#include "sdldialogpresenter.h"
#include "sdleventmapper.h"
#include "sdlsensors.h"
#include "urlentry.h"
#include "sdlwindowsurface.h"
#include "storefile.h"
#include "uiwebview.h"
#include "uiwindow.h"
#include "watchdog.h"

namespace {

std::string createdTempDir;
DisplayClock* frameClock = nullptr;
AppDelegate* appDelegate = nullptr;

void removeTempDir()
{
    if (!createdTempDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(createdTempDir, ec);
        createdTempDir.clear();
    }
}

Watchdog* theWatchdog = nullptr;

// application:exit(): the run ends after this frame, as at the frame
// count's end.
bool exitRequested = false;

void requestExit()
{
    exitRequested = true;
}

// host_exit (application:exit(), a script error that ends the run): a run
// that had a script error, even one restarted from, ends with 1. The
// watchdog stops before the exit handlers run.
void endProcess(int status)
{
    if (status == 0 && host_get() && host_get()->scriptErrorSeen())
        status = 1;
    if (theWatchdog)
        theWatchdog->stop();
    std::fflush(nullptr);
    std::exit(status);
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

// Makes the folder (and those above it) unless it is there; what names it
// in the message ("documents", ...).
bool makeDirectories(const char* what, const std::string& path, std::string* error)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (std::filesystem::is_directory(path, ec))
        return true;
    if (std::filesystem::exists(path, ec))
        *error = std::string("the ") + what + " folder \"" + path + "\" is not a folder";
    else
        *error = std::string("cannot create the ") + what + " folder \"" + path + "\"" +
                 (ec ? ": " + ec.message() : std::string());
    return false;
}

// The screenshot is written beside its name and then renamed over it: its
// folder must exist and be writable, and the name must not be a folder's.
// Checked before the run, which would otherwise be played for nothing;
// nothing is made here.
bool checkScreenshotPath(const std::string& path, std::string* error)
{
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(path, ec);
    const std::filesystem::path folder = file.parent_path();
    if (ec)
        *error = ec.message();
    else if (!file.has_filename() || std::filesystem::is_directory(file, ec))
        *error = "it is a folder";
    else if (!std::filesystem::is_directory(folder, ec))
        *error = "the folder \"" + folder.string() + "\" does not exist or is not a folder";
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        *error = "cannot write in the folder \"" + folder.string() + "\": " + std::strerror(errno);
    else
        return true;
    *error = "cannot write the screenshot \"" + path + "\": " + *error;
    return false;
}

// Whether path is folder or lies under it (links followed, even when path
// does not exist yet); folder is canonical.
bool insideFolder(const std::string& path, const std::string& folder)
{
    std::error_code ec;
    const std::string real = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec).string();
    return !ec && (real == folder || real.rfind(folder + "/", 0) == 0);
}

// The project's name keys its documents folder.
std::string projectName(const std::string& project)
{
    std::string name = std::filesystem::path(project).filename().string();
    return name.empty() ? "project" : name;
}

std::string defaultDocuments(const std::string& name)
{
    return storefile_dataFolder("velmora/" + name);
}

bool makeTempDir(std::string* path, std::string* error)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        *error = "cannot create a temporary folder under \"" + pattern + "\": " + std::strerror(errno);
        return false;
    }
    *path = buf.data();
    return true;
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

class Shell : public ShellHandler
{
public:
    Shell(DisplayClock* clock, GLSurface* surface, AppDelegate* delegate)
        : clock_(clock), surface_(surface), delegate_(delegate)
    {
    }

    void resignActive() override
    {
        if (!active_)
            return;
        active_ = false;
        delegate_->willResignActive();
        host_suspend();
        clock_->stop();
    }
    void becomeActive() override
    {
        if (active_)
            return;
        active_ = true;
        host_resume();
        clock_->start();
    }
    void enterBackground() override { host_background(); }
    void enterForeground() override { host_foreground(); }
    void quit() override { quit_ = true; }
    void resize(int width, int height) override
    {
        // A window turned on its side is a rotation of the device.
        const int orientation = width > height ? 3 : 1;
        const bool rotates = orientation != orientation_ && host_shouldAutorotate(orientation);
        if (rotates) {
            host_willRotate(orientation);
            orientation_ = orientation;
        }
        // The stage and the kit's screens fill the window as it now is.
        host_resize(width, height);
        surface_->deleteFramebuffer();
        if (rotates)
            host_didRotate();
        if (const auto window = kitui::mainWindow())
            window->resize({static_cast<float>(width), static_cast<float>(height)});
    }
    // The keyboard goes to the view layer while a page or field has the
    // focus (else to the game, through the mapper), the wheel to the screen
    // under the pointer.
    void text(const std::string& text) override { kitui::sendKeyText(text); }
    void key(const kitui::KeyPress& key) override { kitui::sendKeyPress(key); }
    void composition(const std::string& text) override { kitui::sendKeyComposition(text); }
    void wheel(float x, float y, float dx, float dy) override
    {
        if (const auto window = kitui::mainWindow())
            window->handleWheel({x, y}, dx, dy);
    }

    bool active() const { return active_; }
    bool quitting() const { return quit_; }
    void setActive(bool active) { active_ = active; }

private:
    DisplayClock* clock_;
    GLSurface* surface_;
    AppDelegate* delegate_;
    bool active_ = false;
    bool quit_ = false;
    int orientation_ = 1;
};

// Each step prints its own reason on failure; the run then ends with status
// 1.

// Makes the command line's folders absolute, checks the project and makes
// the writable folders, then enters the documents folder.
bool prepareFolders(PlayerOptions* options, host_Directories* dirs)
{
    // The working folder becomes the documents folder below: names given
    // relative to where the player was started are taken from there first.
    for (std::string* path : {&options->screenshot, &options->documents, &options->temp, &options->pictures}) {
        std::error_code ec;
        if (!path->empty())
            *path = std::filesystem::absolute(*path, ec).string();
    }
    // The development player receives its projects over the link.
    std::string project = options->player       ? std::string()
                          : options->hasProject ? options->project
                                                : defaultProject();
    if (!options->player) {
        std::error_code ec;
        if (!std::filesystem::is_directory(project, ec)) {
            std::fprintf(stderr, "velmora-player: the project folder \"%s\" does not exist or is not a folder\n",
                         project.c_str());
            return false;
        }
        // Without its list of scripts a project would run nothing at all.
        const std::string given = project;
        project = std::filesystem::canonical(project, ec).string();
        if (!std::filesystem::exists(project + "/luafiles.txt", ec)) {
            std::fprintf(stderr, "velmora-player: no luafiles.txt in %s: nothing to run\n", given.c_str());
            return false;
        }
    }

    dirs->resource = project;
    dirs->documents = !options->documents.empty() ? options->documents
                      : options->player            ? defaultDocuments("player")
                                                   : defaultDocuments(projectName(project));
    // The project is the read-only drive: a writable drive inside it would
    // refuse every write.
    for (const char* which : {"documents", "temporary"}) {
        const std::string& dir = which[0] == 'd' ? dirs->documents : options->temp;
        if (!project.empty() && !dir.empty() && insideFolder(dir, project)) {
            std::fprintf(stderr, "velmora-player: the %s folder \"%s\" lies inside the project folder, which is read-only\n",
                         which, dir.c_str());
            return false;
        }
    }
    std::string error;
    if (!makeDirectories("documents", dirs->documents, &error) ||
        (!options->pictures.empty() && !makeDirectories("pictures", options->pictures, &error))) {
        std::fprintf(stderr, "velmora-player: %s\n", error.c_str());
        return false;
    }
    if (options->temp.empty()) {
        if (!makeTempDir(&dirs->temporary, &error)) {
            std::fprintf(stderr, "velmora-player: %s\n", error.c_str());
            return false;
        }
        createdTempDir = dirs->temporary;
        std::atexit(removeTempDir);
    } else {
        dirs->temporary = options->temp;
        if (!makeDirectories("temporary", dirs->temporary, &error)) {
            std::fprintf(stderr, "velmora-player: %s\n", error.c_str());
            return false;
        }
    }

    // Native libraries (lfs, lsqlite3) take relative names against the
    // working folder: they land in the game's own writable folder, never in
    // the project.
    if (::chdir(dirs->documents.c_str()) != 0) {
        std::fprintf(stderr, "velmora-player: cannot enter the documents folder \"%s\": %s\n", dirs->documents.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

// What the stage is drawn to: a window when a display is there and not
// refused, else an off-screen surface.
struct ChosenSurface
{
    std::unique_ptr<GLSurface> surface;
    SdlWindowSurface* window = nullptr; // the surface, when it is a window
};

// Known when the off-screen surface is first needed: nothing can be drawn.
void offscreenFailed(const std::string& reason)
{
    std::fprintf(stderr, "velmora-player: cannot render off-screen: %s\n", reason.c_str());
    host_exit(1);
}

bool chooseSurface(const PlayerOptions& options, int pixelWidth, int pixelHeight, ChosenSurface* chosen)
{
    bool headless = options.headless;
    if (!headless) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        headless = !(display && *display) && !(wayland && *wayland);
    }
    std::string error;
    if (!headless && !sdlapi_load(&error)) {
        std::fprintf(stderr, "velmora-player: no window (%s); rendering off-screen\n", error.c_str());
        headless = true;
    }
    if (!headless) {
        // SDL turns touches into mouse events too; the shell maps both itself.
        sdlapi().SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        sdlapi().SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        if (sdlapi().Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "velmora-player: no window (%s); rendering off-screen\n", sdlapi().GetError());
            headless = true;
        } else {
            auto w = SdlWindowSurface::create("Velmora", pixelWidth, pixelHeight, &error);
            if (!w) {
                std::fprintf(stderr, "velmora-player: %s; rendering off-screen\n", error.c_str());
                sdlapi().Quit();
                headless = true;
            } else {
                chosen->window = w.get();
                chosen->surface = std::move(w);
            }
        }
    }
    if (headless) {
        // Mesa's driver loads meanwhile; the scripts wait for it at their
        // first texture, the first frame at the latest.
        chosen->surface = glsurface_startHeadless(pixelWidth, pixelHeight, offscreenFailed);
        if (!chosen->surface)
            return false;
    }
    // The host makes the context current under its frame lock.
    chosen->surface->release();
    return true;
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
    // 0, or 1 when the screenshot asked for could not be written.
    int screenshot();
    // The exit listeners run here; returns status, or 1 after a script error.
    int teardown(int status);

private:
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

    host_ListenAddress listen;
    if (!options_.listen.empty())
        listen.address = options_.listen;
    host_init(surface_.get(), options_.scale, options_.width, options_.height, options_.player, dirs, listen);
    host_ = host_get();
    host_->setWindowDialogs(dialogs_.get());
    // Off-screen too, so that screenshots show the kit's screens.
    host_->setWindowScreens(delegate_.window().get());
    // Off-screen runs record the URLs a script opens instead of launching them.
    if (!window_)
        gdevice_setRecordOpenedUrls(true);
    // A screen wider than tall is a device held on its side from the start,
    // as a window turned later is.
    shell_.resize(options_.width, options_.height);

    if (window_) {
        mapper_.setWindowSize(pixelWidth, pixelHeight, options_.scale);
        sensors_.open();
    }
}

void PlayerRun::loop()
{
    host_drawFirstFrame();
    // No launch notification reaches a desktop process.
    delegate_.didFinishLaunching(nullptr, nullptr);
    shell_.becomeActive();

    long frames = 0;
    while (!watchdog_signalled() && !exitRequested && !shell_.quitting() && !host_->runEnded() &&
           (options_.frames < 0 || frames < options_.frames)) {
        if (window_) {
            SDL_Event event;
            // Inactive (focus elsewhere): no frames until something happens.
            if (!shell_.active() && sdlapi().WaitEventTimeout(&event, 100)) {
                if (!sensors_.handle(event))
                    mapper_.handle(event, &shell_);
            }
            while (sdlapi().PollEvent(&event)) {
                if (!sensors_.handle(event) && !dialogs_->handleEvent(event))
                    mapper_.handle(event, &shell_);
            }
        }
        location_.tick();
        // Local notifications fall due whether frames run or not.
        delegate_.deliverDueLocalNotifications(shell_.active() ? AppDelegate::Active : AppDelegate::Inactive);
        if (window_ && (!shell_.active() || shell_.quitting()))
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
    // signal comes; their errors count too.
    watchdog_->holdInterrupts();
    host_terminate();
    watchdog_stepDone();
    if (host_->scriptErrorSeen())
        status = 1;
    // The exit listeners have run: no worker thread outlives this point
    // (exit handlers come after main). From here a second signal just ends
    // it.
    gworkers_stopAll();
    watchdog_->stop();
    clock_.stop();
    host_cleanup();
    // The web pages' processes end with the player, before its exit handlers.
    kitui::webEngineShutdown();
    dialog_setPresenter(nullptr);
    frameClock = nullptr;
    host_setFrameIntervalHandler(nullptr);
    host_setExitRequestHandler(nullptr);
    host_setPushBundleHandler(nullptr);
    services::setUrlEntry(nullptr);
    appDelegate = nullptr;
    surface_.reset();
    sensors_.close();
    location_.close();
    if (window_)
        sdlapi().Quit();
    removeTempDir();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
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

    host_Directories dirs;
    if (!prepareFolders(&options, &dirs))
        return 1;

    host_setExitHandler(endProcess);
    host_setExitRequestHandler(requestExit);
    // The audio output opens on a thread of its own, as the surface is made
    // below: start-up goes on meanwhile.
    audiooutput_open();
    const int pixelWidth = static_cast<int>(std::lround(options.width * options.scale));
    const int pixelHeight = static_cast<int>(std::lround(options.height * options.scale));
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
