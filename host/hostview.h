#pragma once

#include <atomic>
#include <mutex>

#include "glsurface.h"

// The view the host draws into: the shell's GL surface with its content
// scale and the retina switch, and the frame capture for the player's
// screenshot (a script's is the host's, PlayerHost::takeScriptCapture).
class HostView
{
public:
    // scale: the screen's pixels per point.
    HostView(GLSurface* surface, float scale) : surface_(surface), screenScale_(scale > 0 ? scale : 1) {}

    GLSurface* surface() const { return surface_; }
    // The screen's pixels per point, whatever the retina switch says.
    float screenScale() const { return screenScale_; }

    bool makeCurrent() { return surface_->makeCurrent(); }
    void release() { surface_->release(); }
    bool setFramebuffer() { return surface_->setFramebuffer(); }
    // Reads the frame first when a capture was asked for: a window's back
    // buffer is undefined after the swap.
    bool presentFramebuffer();
    void deleteFramebuffer() { surface_->deleteFramebuffer(); }

    // Retina on: the content scale is the screen's; off: 1.
    void enableRetinaDisplay(bool enable);
    bool retinaDisplay() const { return retina_; }
    float contentScaleFactor() const { return retina_ ? screenScale_ : 1.0f; }

    // The next presented frame is kept; takeCapture hands it over (false
    // when no frame was captured since the request).
    void requestCapture();
    bool takeCapture(GLImage* image);

private:
    GLSurface* surface_;
    float screenScale_;
    bool retina_ = false;
    std::atomic<bool> captureRequested_{false};
    std::mutex captureMutex_;
    bool captured_ = false;
    GLImage capture_;
};
