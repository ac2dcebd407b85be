#include "glfence.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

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
