#pragma once

// Tests that draw in a real window: the outer test runs the same test
// executable again on a virtual X server, and the inner run captures frames.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "appdelegate.h"
#include "dialogpresenter.h"
#include "glsurface.h"
#include "hosttestutil.h"
#include "ibuskeys.h"
#include "orientation.h"
#include "playerhost.h"
#include "sdldialogpresenter.h"
#include "sdleventmapper.h"
#include "sdlwindowsurface.h"
#include "uitextinput.h"
#include "uiwindow.h"

// Draws the next frame and returns it as the window shows it.
inline GLImage captureWindowFrame(PlayerHost* host)
{
    host->waitForDrawing();
    host->view()->requestCapture();
    host_drawFrame();
    host->waitForDrawing();
    GLImage image;
    EXPECT_TRUE(host->view()->takeCapture(&image));
    return image;
}

// With VELMORA_KIT_SCREENSHOTS set to a folder, the screens drawn are kept
// there by name (tools/kit-screens.sh makes the docs' page of them).
inline void keepScreenshot(std::string name, const GLImage& frame)
{
    const char* folder = std::getenv("VELMORA_KIT_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    std::replace(name.begin(), name.end(), ' ', '-');
    std::string error;
    EXPECT_TRUE(gl_writePng(std::string(folder) + "/" + name + ".png", frame, &error)) << error;
}

inline bool hasXvfbRun()
{
    return access("/usr/bin/xvfb-run", X_OK) == 0;
}

// xvfb-run's -a takes the first display without a lock file from :99 up, so
// servers started together would reuse a number another's server is still
// giving up (whose socket then goes with it): each test process starts its
// search at a number of its own. The -n must come before the -a.
inline std::vector<std::string> xvfbRunArgs(const std::string& screen = "640x480x24")
{
    return {"/usr/bin/xvfb-run", "-n", std::to_string(1000 + getpid() % 20000), "-a", "-s", "-screen 0 " + screen};
}

// Runs the current test again on a virtual X server (given serverArgs
// beside its screen), with the inner variable set and only that test, and
// expects it to pass there.
inline void runUnderXvfb(const char* innerVariable, const char* serverArgs = "")
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The X client libraries keep blocks of their own at exit: no leak check.
    // The inner run is one test: no shard of the outer run's.
    std::string command;
    for (const std::string& word : xvfbRunArgs(std::string("640x480x24 ") + serverArgs))
        command += "'" + word + "' ";
    command += std::string("/usr/bin/env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ") + innerVariable +
               "=1 ASAN_OPTIONS=detect_leaks=0 '" + self + "' --gtest_filter=" +
               test->test_suite_name() + "." + test->name() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// True in the run of the test on a virtual X server (given serverArgs); the
// outer run runs the test there (skipped without xvfb-run) and is false.
inline bool runsInWindow(const char* innerVariable, const char* serverArgs = "")
{
    if (std::getenv(innerVariable))
        return true;
    if (hasXvfbRun())
        runUnderXvfb(innerVariable, serverArgs);
    else
        [] { GTEST_SKIP() << "xvfb-run is not installed"; }();
    return false;
}

// runsInWindow, for a test that drives the window by xdotool's keys and
// clicks: skipped without xdotool.
inline bool runsInWindowByXdotool(const char* innerVariable, const char* serverArgs = "")
{
    if (access("/usr/bin/xdotool", X_OK) != 0) {
        [] { GTEST_SKIP() << "xdotool is not installed"; }();
        return false;
    }
    return runsInWindow(innerVariable, serverArgs);
}

// The body of a window test: run on a virtual X server (the test runs
// again there, with the inner variable set), skipped without xvfb-run.
inline void runInWindow(const char* innerVariable, void (*body)(), const char* serverArgs = "")
{
    if (runsInWindow(innerVariable, serverArgs))
        body();
}

// A player in a window on the project (320x480 unless set before start),
// with the kit's window (its screens) over the stage; torn down in order
// when it goes. The project's folders must outlive it.
struct WindowPlayer
{
    // The folders of startColoured's game; they go after the player.
    TempDir gameProject, gameDocuments, gameTemp;
    std::unique_ptr<SdlWindowSurface> surface;
    AppDelegate delegate;
    PlayerHost* host = nullptr;
    // Set before start: the GL driver's swap, whatever the renderer.
    bool swapOnly = false;
    int width = 320, height = 480;

    // Fails the test, leaving host null, when there is no window.
    // windowDialogs: the window's dialogs, as the shell has them, from the
    // start of the scripts on (dialogs).
    void start(const char* title, const TempDir& project, const TempDir& documents, const TempDir& temp,
               bool windowDialogs = false)
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        std::string error;
        surface = SdlWindowSurface::create(title, width, height, &error, swapOnly);
        ASSERT_NE(surface, nullptr) << error;
        surface->release();
        delegate.makeWindow(width, height);
        if (windowDialogs) {
            dialogs = std::make_unique<SdlDialogPresenter>(surface->window());
            dialog_setPresenter(dialogs.get());
        }
        host_init(surface.get(), 1, width, height, false, {project.path(), documents.path(), temp.path()});
        host = host_get();
        host->setWindowScreens(delegate.window().get());
        host->setWindowDialogs(dialogs.get());
        host_drawFirstFrame();
        host_resume();
    }

    // A game whose one line colours the stage (colour: "0xRRGGBB"), in the
    // player's own folders.
    void startColoured(const char* title, const char* colour)
    {
        gameProject.write("luafiles.txt", "main.lua\n");
        gameProject.write("main.lua", std::string("application:setBackgroundColor(") + colour + ")\n");
        start(title, gameProject, gameDocuments, gameTemp);
    }

    std::unique_ptr<SdlDialogPresenter> dialogs;

    ~WindowPlayer()
    {
        if (dialogs) {
            if (host)
                host->setWindowDialogs(nullptr);
            dialog_setPresenter(nullptr);
        }
        if (host) {
            host_terminate();
            host_cleanup();
        }
        dialogs.reset();
        surface.reset();
        SDL_Quit();
    }
};

// The window's events as the player's shell passes them on: touches to the
// host, the keyboard and the wheel to the view layer, a new size to the
// surface (when given) and the view layer's window.
struct WindowShell : ShellHandler
{
    void resignActive() override {}
    void becomeActive() override {}
    void enterBackground() override {}
    void enterForeground() override {}
    void quit() override {}
    // As the player's shell: a turn the project allows rotates the host,
    // and the view layer's window with it.
    void resize(int width, int height) override
    {
        const int turned = width > height ? eInterfaceLandscapeRight : eInterfacePortrait;
        const bool rotates = turned != orientation && host_shouldAutorotate(turned);
        if (rotates) {
            host_willRotate(turned);
            orientation = turned;
        }
        host_resize(width, height);
        if (surface)
            surface->deleteFramebuffer();
        if (rotates)
            host_didRotate();
        if (const auto window = kitui::mainWindow())
            window->resize({static_cast<float>(width), static_cast<float>(height)});
    }
    void text(const std::string& text) override { kitui::sendKeyText(text); }
    void key(const kitui::KeyPress& key) override { kitui::sendKeyPress(key); }
    void composition(const std::string& text) override { kitui::sendKeyComposition(text); }
    void wheel(float x, float y, float dx, float dy) override
    {
        if (const auto window = kitui::mainWindow())
            window->handleWheel({x, y}, dx, dy);
    }

    GLSurface* surface = nullptr;
    int orientation = eInterfacePortrait;
};

// Events into SDL's queue, as a player's mouse and keyboard give them.
inline void pushClick(int x, int y)
{
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event event{};
        event.type = type;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
    }
}

inline void pushText(const char* text)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    SDL_strlcpy(event.text.text, text, sizeof event.text.text);
    SDL_PushEvent(&event);
}

// The input method's text being composed ("" when it ended).
inline void pushComposition(const char* text)
{
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    SDL_strlcpy(event.edit.text, text, sizeof event.edit.text);
    SDL_PushEvent(&event);
}

inline void pushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE)
{
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }
}

// One notch of the wheel, towards the content's end.
inline void pushWheelDown(int x, int y)
{
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = -1;
    event.wheel.preciseY = -1;
    event.wheel.mouseX = x;
    event.wheel.mouseY = y;
    SDL_PushEvent(&event);
}

// The window's events as the player's loop passes them on: first to the
// window's dialogs, then through the shell's event mapper.
struct WindowInput : WindowShell
{
    explicit WindowInput(SdlDialogPresenter* windowDialogs = nullptr) : dialogs(windowDialogs)
    {
        mapper.setWindowSize(320, 480, 1);
    }

    // Hands on the events waiting.
    void pump()
    {
        sdl_ibusForwardedKeys().pump();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (!dialogs || !dialogs->handleEvent(event))
                mapper.handle(event, this);
        }
    }

    static void pushClick(int x, int y) { ::pushClick(x, y); }
    static void pushText(const char* typed) { ::pushText(typed); }
    static void pushKey(SDL_Keycode sym) { ::pushKey(sym); }
    // A finger's tap at a point of the 320 x 480 window.
    static void pushTap(int x, int y)
    {
        for (const Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
            SDL_Event event{};
            event.type = type;
            event.tfinger.fingerId = 7;
            event.tfinger.x = static_cast<float>(x) / 320;
            event.tfinger.y = static_cast<float>(y) / 480;
            SDL_PushEvent(&event);
        }
    }

    SdlDialogPresenter* dialogs;
    SdlEventMapper mapper;
};

// n frames, the window's events handed on before each; the last one as the
// window shows it.
inline GLImage framesWithInput(WindowInput& input, PlayerHost* host, int n)
{
    GLImage last;
    for (int i = 0; i < n; ++i) {
        input.pump();
        last = captureWindowFrame(host);
    }
    return last;
}
