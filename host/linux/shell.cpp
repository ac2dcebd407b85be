#include "shell.h"

#include "adbanner.h"
#include "appdelegate.h"
#include "displayclock.h"
#include "glsurface.h"
#include "host.h"
#include "orientation.h"
#include "uiwebview.h"
#include "uiwindow.h"

void Shell::resignActive()
{
    if (!active_)
        return;
    active_ = false;
    kitui::webEngineSetWindowActive(false);
    delegate_->willResignActive();
    host_suspend();
    clock_->stop();
}

void Shell::becomeActive()
{
    if (active_)
        return;
    active_ = true;
    kitui::webEngineSetWindowActive(true);
    host_resume();
    clock_->start();
}

void Shell::enterBackground()
{
    host_background();
}

void Shell::enterForeground()
{
    host_foreground();
}

void Shell::resize(int width, int height)
{
    // A window turned on its side is a rotation of the device (the host may
    // have turned it already for the screen's first shape).
    const int orientation = interfaceOrientation_ofScreen(width, height);
    const bool rotates = orientation != services::interfaceOrientation() && host_shouldAutorotate(orientation);
    if (rotates)
        host_willRotate(orientation);
    // The stage and the kit's screens fill the window as it now is.
    host_resize(width, height);
    surface_->deleteFramebuffer();
    if (rotates)
        host_didRotate();
    if (const auto window = kitui::mainWindow())
        window->resize({static_cast<float>(width), static_cast<float>(height)});
}

void Shell::text(const std::string& text)
{
    kitui::sendKeyText(text);
}

void Shell::key(const kitui::KeyPress& key)
{
    kitui::sendKeyPress(key);
}

void Shell::composition(const std::string& text)
{
    kitui::sendKeyComposition(text);
}

void Shell::wheel(float x, float y, float dx, float dy)
{
    if (const auto window = kitui::mainWindow())
        window->handleWheel({x, y}, dx, dy);
}
