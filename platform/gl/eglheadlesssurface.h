#pragma once

#include "glsurface.h"

#include <EGL/egl.h>

// Off-screen surface on Mesa's surfaceless EGL platform (see
// glsurface_createHeadless). The colour buffer is a BGRA texture (where GL
// offers one) or an RGBA renderbuffer of a framebuffer object, as a phone's
// view has; there is no depth or stencil.
class EGLHeadlessSurface : public GLSurface
{
public:
    ~EGLHeadlessSurface() override;

    static std::unique_ptr<EGLHeadlessSurface> create(int width, int height, std::string* error);

    bool makeCurrent() override;
    void release() override;
    bool isCurrent() const override;

    bool setFramebuffer() override;
    bool presentFramebuffer() override;
    void deleteFramebuffer() override;

    unsigned framebuffer() const override { return framebuffer_; }
    int framebufferWidth() const override { return width_; }
    int framebufferHeight() const override { return height_; }

    // New pixel size; takes effect at the next setFramebuffer.
    void setSize(int width, int height);

private:
    EGLHeadlessSurface() = default;
    bool createFramebuffer();

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE; // only where surfaceless contexts are missing
    unsigned framebuffer_ = 0;
    unsigned colorRenderbuffer_ = 0;
    unsigned colorTexture_ = 0;
    int width_ = 0;
    int height_ = 0;
};
