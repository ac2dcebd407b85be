#include "eglheadlesssurface.h"

#include "gloes.h"

#include <EGL/eglext.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "gworkers.h"

namespace {

constexpr int kMaxSize = 16384;

// The display is initialised once per process and never terminated:
// terminating it would pull the rug from under any other surface, and Mesa
// keeps it cheap to hold.
std::mutex s_displayMutex;
EGLDisplay s_display = EGL_NO_DISPLAY;

std::string eglErrorText(const char* what)
{
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "%s failed (EGL error 0x%04x)", what, eglGetError());
    return buffer;
}

EGLDisplay surfacelessDisplay(std::string* error)
{
    std::lock_guard<std::mutex> lock(s_displayMutex);
    if (s_display != EGL_NO_DISPLAY)
        return s_display;

    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!gl_hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        *error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless); install Mesa's EGL";
        return EGL_NO_DISPLAY;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        *error = "eglGetPlatformDisplayEXT is not available";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        *error = eglErrorText("eglGetPlatformDisplayEXT");
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        *error = eglErrorText("eglInitialize");
        return EGL_NO_DISPLAY;
    }
    s_display = display;
    return s_display;
}

} // namespace

std::unique_ptr<GLSurface> glsurface_createHeadless(int width, int height, std::string* error)
{
    std::string reason;
    auto surface = EGLHeadlessSurface::create(width, height, &reason);
    if (!surface) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return surface;
}

namespace {

// A headless surface in the making on its own thread; every call that needs
// the context waits for it.
class PendingHeadlessSurface : public GLSurface
{
public:
    PendingHeadlessSurface(int width, int height, glsurface_FailureHandler failed)
        : width_(width), height_(height), failed_(failed)
    {
    }
    ~PendingHeadlessSurface() override;

    // Starts the making; false when no thread can be had.
    bool start();
    // Waits for the making; true when the surface was made. Any thread.
    bool wait() const;

    bool makeCurrent() override
    {
        if (wait())
            return surface_->makeCurrent();
        if (failed_ && !reported_.exchange(true))
            failed_(error_);
        return false;
    }
    // Nothing can be current before the surface exists: these never wait.
    void release() override
    {
        if (made())
            surface_->release();
    }
    bool isCurrent() const override { return made() && surface_->isCurrent(); }
    void deleteFramebuffer() override
    {
        if (made())
            surface_->deleteFramebuffer();
    }

    bool setFramebuffer() override { return makeCurrent() && surface_->setFramebuffer(); }
    bool presentFramebuffer() override { return makeCurrent() && surface_->presentFramebuffer(); }
    unsigned framebuffer() const override { return wait() ? surface_->framebuffer() : 0; }
    int framebufferWidth() const override { return wait() ? surface_->framebufferWidth() : width_; }
    int framebufferHeight() const override { return wait() ? surface_->framebufferHeight() : height_; }

private:
    void make();
    bool made() const { return done_.load(std::memory_order_acquire) && surface_; }

    const int width_;
    const int height_;
    const glsurface_FailureHandler failed_;
    // Written by the making thread before done_ is set.
    std::unique_ptr<EGLHeadlessSurface> surface_;
    std::string error_;
    std::atomic<bool> done_{false};
    std::atomic<bool> reported_{false};
    mutable std::atomic<bool> joined_{false};
    mutable std::mutex threadMutex_;
    mutable std::thread thread_;
};

// The surfaces in the making, for the exit rule.
std::mutex s_pendingMutex;
std::list<const PendingHeadlessSurface*> s_pending;

void waitForPendingSurfaces()
{
    std::lock_guard<std::mutex> lock(s_pendingMutex);
    for (const PendingHeadlessSurface* surface : s_pending)
        surface->wait();
}

bool PendingHeadlessSurface::start()
{
    gworkers_onStop(waitForPendingSurfaces);
    std::lock_guard<std::mutex> pendingLock(s_pendingMutex);
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    try {
        thread_ = std::thread([this] { make(); });
    } catch (const std::system_error&) {
        return false;
    }
    s_pending.push_back(this);
    return true;
}

void PendingHeadlessSurface::make()
{
    surface_ = EGLHeadlessSurface::create(width_, height_, &error_);
    // The thread that needs it first takes the context.
    if (surface_)
        surface_->release();
    eglReleaseThread();
    done_.store(true, std::memory_order_release);
}

bool PendingHeadlessSurface::wait() const
{
    if (!joined_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(threadMutex_);
        if (thread_.joinable())
            thread_.join();
        joined_.store(true, std::memory_order_release);
    }
    return surface_ != nullptr;
}

PendingHeadlessSurface::~PendingHeadlessSurface()
{
    {
        std::lock_guard<std::mutex> lock(s_pendingMutex);
        s_pending.remove(this);
    }
    wait();
}

} // namespace

std::unique_ptr<GLSurface> glsurface_startHeadless(int width, int height, glsurface_FailureHandler failed)
{
    // A size out of range is told at once, not at the first need.
    const bool sized = width > 0 && height > 0 && width <= kMaxSize && height <= kMaxSize;
    if (sized) {
        auto surface = std::make_unique<PendingHeadlessSurface>(width, height, failed);
        if (surface->start())
            return surface;
    }
    // No thread to be had: made here, then.
    std::string reason;
    if (auto made = glsurface_createHeadless(width, height, &reason)) {
        made->release();
        return made;
    }
    if (failed)
        failed(reason);
    return nullptr;
}

std::unique_ptr<EGLHeadlessSurface> EGLHeadlessSurface::create(int width, int height, std::string* error)
{
    if (width <= 0 || height <= 0 || width > kMaxSize || height > kMaxSize) {
        *error = "surface size out of range";
        return nullptr;
    }
    std::unique_ptr<EGLHeadlessSurface> self(new EGLHeadlessSurface);
    self->width_ = width;
    self->height_ = height;

    self->display_ = surfacelessDisplay(error);
    if (self->display_ == EGL_NO_DISPLAY)
        return nullptr;

    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        *error = eglErrorText("eglBindAPI");
        return nullptr;
    }
    const EGLint configAttribs[] = {
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(self->display_, configAttribs, &config, 1, &count) || count < 1) {
        *error = "no EGL configuration for OpenGL ES 1 with 8-bit RGBA";
        return nullptr;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    self->context_ = eglCreateContext(self->display_, config, EGL_NO_CONTEXT, contextAttribs);
    if (self->context_ == EGL_NO_CONTEXT) {
        *error = eglErrorText("eglCreateContext (OpenGL ES 1.1)");
        return nullptr;
    }
    // Without surfaceless contexts a 1x1 pbuffer stands in as the current
    // surface; drawing goes to the framebuffer object either way.
    if (!gl_hasExtension(eglQueryString(self->display_, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
        const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        self->surface_ = eglCreatePbufferSurface(self->display_, config, pbufferAttribs);
        if (self->surface_ == EGL_NO_SURFACE) {
            *error = eglErrorText("eglCreatePbufferSurface");
            return nullptr;
        }
    }
    if (!self->makeCurrent()) {
        *error = eglErrorText("eglMakeCurrent");
        return nullptr;
    }
    if (!gloes_load()) {
        *error = "the GL framebuffer-object extension is missing";
        return nullptr;
    }
    if (!self->createFramebuffer()) {
        *error = "cannot make a complete framebuffer";
        return nullptr;
    }
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, self->framebuffer_);
    glViewport(0, 0, width, height);
    return self;
}

EGLHeadlessSurface::~EGLHeadlessSurface()
{
    if (context_ == EGL_NO_CONTEXT)
        return;
    if (makeCurrent())
        deleteFramebuffer();
    if (isCurrent())
        release();
    eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE)
        eglDestroySurface(display_, surface_);
}

bool EGLHeadlessSurface::makeCurrent()
{
    if (eglGetCurrentContext() == context_)
        return true;
    // Fails with EGL_BAD_ACCESS while another thread holds the context.
    return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

void EGLHeadlessSurface::release()
{
    if (eglGetCurrentContext() != context_)
        return;
    // Releasing flushes, so the next holder sees every command issued here.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool EGLHeadlessSurface::isCurrent() const
{
    return context_ != EGL_NO_CONTEXT && eglGetCurrentContext() == context_;
}

bool EGLHeadlessSurface::createFramebuffer()
{
    glGenFramebuffersOES(1, &framebuffer_);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
    // llvmpipe draws untransformed textured rectangles by a fast path only
    // into a BGRA buffer (a third less time for many sprites); GL ES offers
    // BGRA for textures, not renderbuffers.
    if (gl_hasExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_EXT_texture_format_BGRA8888")) {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGenTextures(1, &colorTexture_);
        glBindTexture(GL_TEXTURE_2D, colorTexture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, width_, height_, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, colorTexture_, 0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        if (glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES)
            return true;
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 0, 0);
        glDeleteTextures(1, &colorTexture_);
        colorTexture_ = 0;
    }
    glGenRenderbuffersOES(1, &colorRenderbuffer_);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorRenderbuffer_);
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, width_, height_);
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                 colorRenderbuffer_);
    const GLenum status = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
    if (status != GL_FRAMEBUFFER_COMPLETE_OES) {
        std::fprintf(stderr, "Failed to make complete framebuffer object %x\n", status);
        deleteFramebuffer();
        return false;
    }
    return true;
}

bool EGLHeadlessSurface::setFramebuffer()
{
    if (!makeCurrent())
        return false;
    if (framebuffer_ == 0 && !createFramebuffer())
        return false;
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
    glViewport(0, 0, width_, height_);
    return true;
}

bool EGLHeadlessSurface::presentFramebuffer()
{
    if (!makeCurrent())
        return false;
    // The frame's rasterisation ends here, as a window's swap waits for it:
    // with a flush alone the software renderer queues frame after frame,
    // and their drawing data, behind it (hundreds of megabytes unpaced).
    glFinish();
    return true;
}

void EGLHeadlessSurface::deleteFramebuffer()
{
    if (!isCurrent())
        return;
    if (framebuffer_) {
        glDeleteFramebuffersOES(1, &framebuffer_);
        framebuffer_ = 0;
    }
    if (colorRenderbuffer_) {
        glDeleteRenderbuffersOES(1, &colorRenderbuffer_);
        colorRenderbuffer_ = 0;
    }
    if (colorTexture_) {
        glDeleteTextures(1, &colorTexture_);
        colorTexture_ = 0;
    }
}

void EGLHeadlessSurface::setSize(int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxSize || height > kMaxSize)
        return;
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    if (makeCurrent())
        deleteFramebuffer();
}
