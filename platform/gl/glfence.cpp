#include "glfence.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "gloes.h"

namespace {

struct FenceCalls
{
    PFNEGLCREATESYNCKHRPROC create = nullptr;
    PFNEGLCLIENTWAITSYNCKHRPROC wait = nullptr;
    PFNEGLDESTROYSYNCKHRPROC destroy = nullptr;
};

const FenceCalls& calls()
{
    static const FenceCalls c = [] {
        FenceCalls f;
        f.create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
        f.wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
        f.destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
        return f;
    }();
    return c;
}

bool hasExtension(const char* extensions, const char* name)
{
    const size_t length = std::strlen(name);
    for (const char* at = extensions; at && (at = std::strstr(at, name)); at += length)
        if ((at == extensions || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

// The current display, when it has fences (asked once per display and thread).
EGLDisplay fenceDisplay()
{
    thread_local EGLDisplay asked = EGL_NO_DISPLAY;
    thread_local bool supported = false;
    const EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY)
        return EGL_NO_DISPLAY;
    if (display != asked) {
        const FenceCalls& c = calls();
        supported = c.create && c.wait && c.destroy &&
                    hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_fence_sync");
        asked = display;
    }
    return supported ? display : EGL_NO_DISPLAY;
}

} // namespace

GLFence glfence_insert()
{
    const EGLDisplay display = fenceDisplay();
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    const EGLSyncKHR sync = calls().create(display, EGL_SYNC_FENCE_KHR, nullptr);
    return sync == EGL_NO_SYNC_KHR ? nullptr : sync;
}

void glfence_finish(GLFence fence)
{
    if (!fence)
        return;
    const EGLDisplay display = eglGetCurrentDisplay();
    calls().wait(display, fence, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
    calls().destroy(display, fence);
}

void glfence_delete(GLFence fence)
{
    if (fence)
        calls().destroy(eglGetCurrentDisplay(), fence);
}

namespace {

bool queuesScenes()
{
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer && std::strstr(renderer, "llvmpipe");
}

// An offscreen target of its own, so that no pixel anyone sees changes.
struct ScratchTarget
{
    GLuint texture = 0, framebuffer = 0;
    explicit ScratchTarget(int size)
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffersOES(1, &framebuffer);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, texture, 0);
    }
    ~ScratchTarget()
    {
        glDeleteFramebuffersOES(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
};

} // namespace

void glfence_recycleDriverScenes()
{
    // The replay keeps up to three scenes in flight; render-target drawing
    // and texture work add a few.
    constexpr int scenes = 8;
    static const bool queues = queuesScenes();
    const EGLDisplay display = fenceDisplay();
    if (!queues || display == EGL_NO_DISPLAY)
        return;
    // What is changed below (clears only), to be put back.
    GLint framebuffer = 0, texture = 0;
    GLfloat clearColor[4] = {};
    GLboolean colorMask[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &framebuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);

    // Every scene finished: the busy one takes the first slot, which the
    // next frame takes again.
    glFinish();
    {
        ScratchTarget busy(1024);
        ScratchTarget tiny(1);
        for (int attempt = 0; attempt < 4; ++attempt) {
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, busy.framebuffer);
            glClear(GL_COLOR_BUFFER_BIT);
            const EGLSyncKHR busyDone = calls().create(display, EGL_SYNC_FENCE_KHR, nullptr);
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, tiny.framebuffer);
            // A tiny scene made while the busy one still runs went into the
            // slot after the previous one.
            int placed = 0;
            while (placed < scenes) {
                glClear(GL_COLOR_BUFFER_BIT);
                glFlush();
                if (calls().wait(display, busyDone, 0, 0) != EGL_TIMEOUT_EXPIRED_KHR)
                    break;
                ++placed;
            }
            calls().destroy(display, busyDone);
            glFinish();
            if (placed == scenes)
                break;
        }
    }

    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(framebuffer));
}
