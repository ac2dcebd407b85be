/*
 * Keeps the hooks the shell installs (frame interval, exit, exit request, push text, capture) as
 * process-wide function pointers, each null until set. A null hook falls back to built-in
 * behaviour. setFps forwards only 60 and 30 to the frame clock. exitApplication prefers the exit
 * request handler and otherwise calls host_exit, which prefers the exit handler. The screen scale
 * and the pictures folder are stored values, defaulting to 1 and $HOME/Pictures.
 */
#include "hostservices.h"

#include <cstdio>
#include <cstdlib>

#include "gvfs.h"
#include "gworkers.h"

namespace {

int fps = 60;
host_FrameIntervalHandler frameIntervalHandler = nullptr;
host_ExitHandler exitHandler = nullptr;
host_ExitRequestHandler exitRequestHandler = nullptr;
host_PushBundleHandler pushBundleHandler = nullptr;

} // namespace

int getFps()
{
    return fps;
}

void setFps(int value)
{
    // An unchanged rate returns early, so repeating the same value never reaches the frame clock
    // again.
    if (value == fps)
        return;
    fps = value;
    // 45 is stored, but the interval stays as it was; 60 gives interval 1 and 30 gives 2.
    if ((value == 60 || value == 30) && frameIntervalHandler)
        frameIntervalHandler(value == 60 ? 1 : 2);
}

void exitApplication()
{
    if (exitRequestHandler)
        exitRequestHandler();
    else
        host_exit(0);
}

void host_setFrameIntervalHandler(host_FrameIntervalHandler handler)
{
    frameIntervalHandler = handler;
}

void host_setExitHandler(host_ExitHandler handler)
{
    exitHandler = handler;
}

void host_setExitRequestHandler(host_ExitRequestHandler handler)
{
    exitRequestHandler = handler;
}

void host_exit(int status)
{
    if (exitHandler) {
        exitHandler(status);
        return;
    }
    // Before anything ends: the exit rule.
    gworkers_stopAll();
    // The engine's file buffers are flushed first, then the C streams, so writes still pending are
    // out before std::exit.
    gvfs_fflush(nullptr);
    std::fflush(nullptr);
    std::exit(status);
}

void host_setPushBundleHandler(host_PushBundleHandler handler)
{
    pushBundleHandler = handler;
}

bool host_takePushBundle(std::string* text)
{
    // Returns false both when no handler is set and when the handler keeps no text.
    return pushBundleHandler && pushBundleHandler(text);
}

namespace {

host_CaptureRequestHandler captureRequestHandler = nullptr;
host_CaptureTakeHandler captureTakeHandler = nullptr;
std::string picturesDirectory;
float screenScale = 1;

} // namespace

void host_setCaptureHandlers(host_CaptureRequestHandler request, host_CaptureTakeHandler take)
{
    captureRequestHandler = request;
    captureTakeHandler = take;
}

uint64_t host_requestCapture()
{
    return captureRequestHandler ? captureRequestHandler() : 0;
}

host_Capture host_takeCapture(uint64_t frame, GLImage* image)
{
    return captureTakeHandler ? captureTakeHandler(frame, image) : host_Capture::Lost;
}

void host_setScreenScale(float scale)
{
    // Zero or negative scales become 1, so the stored scale is always positive.
    screenScale = scale > 0 ? scale : 1;
}

float host_screenScale()
{
    return screenScale;
}

void host_setPicturesDirectory(const std::string& directory)
{
    picturesDirectory = directory;
}

std::string host_picturesDirectory()
{
    if (!picturesDirectory.empty())
        return picturesDirectory;
    // An unset or empty HOME falls back to the current folder, giving ./Pictures.
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/Pictures";
}
