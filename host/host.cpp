/*
 * Exposes the host as plain functions over one PlayerHost, which host_init creates and
 * host_cleanup deletes and clears. Apart from host_exposed, the forwarding calls use the pointer
 * unchecked, so they belong between those two calls. Touches are first offered to the view layer's
 * windows and reach the input module only when none takes them. Keys go straight to input, and
 * audio interruptions go to the audio session without the host.
 */
#include "host.h"

#include "uiwindow.h"

#include "audio/audiosession.h"
#include "orientation.h"
#include "playerhost.h"

namespace {

PlayerHost* host = nullptr;

} // namespace

PlayerHost* host_get()
{
    return host;
}

void host_init(GLSurface* surface, float scale, int width, int height, bool playerMode, const host_Directories& dirs,
               const host_ListenAddress& listen)
{
    host = new PlayerHost(surface, scale, width, height, playerMode, dirs, listen);
}

void host_cleanup()
{
    delete host;
    // Cleared so that host_get returns null and host_exposed does nothing afterwards.
    host = nullptr;
}

void host_drawFirstFrame()
{
    host->drawFirstFrame();
}

void host_drawFrame()
{
    host->drawFrame();
}

void host_suspend()
{
    host->suspend();
}

void host_resume()
{
    host->resume();
}

void host_terminate()
{
    host->terminate();
}

void host_background()
{
    host->background();
}

void host_foreground()
{
    host->foreground();
}

void host_didReceiveMemoryWarning()
{
    host->didReceiveMemoryWarning();
}

void host_exposed()
{
    // The one forwarding call that tolerates a missing host, so it may come before host_init or
    // after host_cleanup.
    if (host)
        host->exposed();
}

bool host_shouldAutorotate(int interfaceOrientation)
{
    return host->shouldAutorotate(interfaceOrientation);
}

void host_willRotate(int interfaceOrientation)
{
    host->willRotate(interfaceOrientation);
}

void host_didRotate()
{
    host->didRotate();
}

void host_resize(int width, int height)
{
    host->resize(width, height);
}

int host_supportedInterfaceOrientations()
{
    // All orientations, without asking the host.
    return kInterfaceOrientationMaskAll;
}

namespace {

// The view layer's screens lie over the stage: a touch goes to the top-most
// of them first (in points) and reaches the game only when none takes it.
bool touchForScreens(TouchPhase phase, const host_Touch* touches, int count)
{
    auto window = kitui::mainWindow();
    const float scale = host->view()->screenScale();
    // Only the first touch is offered, divided by the screen scale: with a scale of 2, a touch at
    // (200, 100) is tested at (100, 50) points. No main window, or no touches, gives false.
    return window && count > 0 && window->handleTouch(phase, {touches[0].x / scale, touches[0].y / scale});
}

// The game's unit is a pixel with retina on, a point otherwise: a pixel
// position reaches a retina game as it is.
float pixelsPerGameUnit()
{
    // With a screen scale of 2, a content scale factor of 2 gives 1 and a factor of 1 gives 2.
    return host->view()->screenScale() / host->view()->contentScaleFactor();
}

} // namespace

// Touches go to the input module, which queues them for the next frame.
void host_touches(TouchPhase phase, const host_Touch* touches, int count, const host_Touch* allTouches, int allCount)
{
    // Only when no screen took the first touch does the whole set, along with all current touches,
    // go to input.
    if (!touchForScreens(phase, touches, count))
        ginput_touches(phase, touches, count, allTouches, allCount, pixelsPerGameUnit());
}

void host_touchesBegan(const host_Touch* touches, int count, const host_Touch* allTouches, int allCount)
{
    host_touches(TouchPhase::Began, touches, count, allTouches, allCount);
}

void host_touchesMoved(const host_Touch* touches, int count, const host_Touch* allTouches, int allCount)
{
    host_touches(TouchPhase::Moved, touches, count, allTouches, allCount);
}

void host_touchesEnded(const host_Touch* touches, int count, const host_Touch* allTouches, int allCount)
{
    host_touches(TouchPhase::Ended, touches, count, allTouches, allCount);
}

void host_touchesCancelled(const host_Touch* touches, int count, const host_Touch* allTouches, int allCount)
{
    host_touches(TouchPhase::Cancelled, touches, count, allTouches, allCount);
}

void host_keyDown(KeyCode keyCode, int realCode)
{
    ginput_keyDown(keyCode, realCode);
}

void host_keyUp(KeyCode keyCode, int realCode)
{
    ginput_keyUp(keyCode, realCode);
}

void host_handleOpenUrl(const char* url)
{
    // A static call, so it runs without using the host instance.
    PlayerHost::handleOpenUrl(url);
}

void host_audioInterruptionBegan()
{
    audiosession_beginInterruption();
}

void host_audioInterruptionEnded()
{
    audiosession_endInterruption();
}

void host_audioInterruptionEndedWithFlags(int flags)
{
    audiosession_endInterruptionWithFlags(flags);
}
