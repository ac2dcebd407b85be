/*
 * Forwards drawing to the GL surface and adds a one-frame capture. requestCapture sets an atomic
 * flag, presentFramebuffer reads the frame before the swap when it is set, and takeCapture moves
 * the image out under the mutex.
 */
#include "hostview.h"

bool HostView::presentFramebuffer()
{
    // exchange clears the flag as it reads it, so one request reads one frame.
    if (captureRequested_.exchange(false)) {
        GLImage image;
        if (surface_->readFramebuffer(&image)) {
            std::lock_guard<std::mutex> lock(captureMutex_);
            capture_ = std::move(image);
            captured_ = true;
        }
    }
    return surface_->presentFramebuffer();
}

void HostView::enableRetinaDisplay(bool enable)
{
    if (enable == retina_)
        return;
    retina_ = enable;
    surface_->deleteFramebuffer();
}

void HostView::requestCapture()
{
    {
        std::lock_guard<std::mutex> lock(captureMutex_);
        // Drops a frame kept from an earlier request, so takeCapture never hands over one older
        // than this request.
        captured_ = false;
    }
    captureRequested_ = true;
}

bool HostView::takeCapture(GLImage* image)
{
    std::lock_guard<std::mutex> lock(captureMutex_);
    if (!captured_)
        return false;
    *image = std::move(capture_);
    captured_ = false;
    return true;
}
