#include "glfence.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>

#include "gloes.h"
#include "glsurface.h"
#include "memoryrelease.h"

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
                    gl_hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_fence_sync");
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

namespace {

// What the busy draw changes, put back as it was.
struct SavedDrawState
{
    GLint matrixMode = GL_MODELVIEW, viewport[4] = {}, arrayBuffer = 0;
    GLint vertexSize = 4, vertexType = GL_FLOAT, vertexStride = 0;
    GLvoid* vertexPointer = nullptr;
    GLint blendSource = GL_ONE, blendDestination = GL_ZERO;
    GLfloat color[4] = {1, 1, 1, 1};
    bool texture2D = false, blend = false, vertexArray = false, texCoordArray = false, colorArray = false;

    SavedDrawState()
    {
        glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &vertexSize);
        glGetIntegerv(GL_VERTEX_ARRAY_TYPE, &vertexType);
        glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &vertexStride);
        glGetPointerv(GL_VERTEX_ARRAY_POINTER, &vertexPointer);
        glGetIntegerv(GL_BLEND_SRC, &blendSource);
        glGetIntegerv(GL_BLEND_DST, &blendDestination);
        glGetFloatv(GL_CURRENT_COLOR, color);
        texture2D = glIsEnabled(GL_TEXTURE_2D);
        blend = glIsEnabled(GL_BLEND);
        vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
        texCoordArray = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
        colorArray = glIsEnabled(GL_COLOR_ARRAY);
    }
    ~SavedDrawState()
    {
        const auto set = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
        const auto setArray = [](GLenum array, bool on) { on ? glEnableClientState(array) : glDisableClientState(array); };
        set(GL_TEXTURE_2D, texture2D);
        set(GL_BLEND, blend);
        setArray(GL_VERTEX_ARRAY, vertexArray);
        setArray(GL_TEXTURE_COORD_ARRAY, texCoordArray);
        setArray(GL_COLOR_ARRAY, colorArray);
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
        glVertexPointer(vertexSize, static_cast<GLenum>(vertexType), vertexStride, vertexPointer);
        glBlendFunc(static_cast<GLenum>(blendSource), static_cast<GLenum>(blendDestination));
        glColor4f(color[0], color[1], color[2], color[3]);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glMatrixMode(static_cast<GLenum>(matrixMode));
    }
};

// A scene that keeps the rasteriser busy for a while: quads blended over
// the whole of a size x size target (blended, so that none replaces the
// ones before it; with the engine's own blending and no texture, whose
// shader the driver has most likely made already).
void drawBusy(int size, int quads)
{
    static const GLfloat corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    SavedDrawState saved;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, size, size);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0, 0, 0, 0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexPointer(2, GL_FLOAT, 0, corners);
    for (int i = 0; i < quads; ++i)
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Render thread: a recycling that could not reach every slot yet goes on
// at the next replays, a few times; the number of scenes the driver was
// last found to have.
bool s_recyclePending = false;
int s_recycleTries = 0;
int s_driverScenes = 0;
// The furthest slot this recycling reached so far.
int s_reached = 0;

// Heap in use by the process, which a new scene of the driver's (a few
// hundred KB of bins) grows and an old scene taken again shrinks.
long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

bool recycle()
{
    // llvmpipe keeps at most this many scenes.
    constexpr int kScenes = 64;
    constexpr int kBusySize = 1024;
    // What the driver's smallest new scene adds to the heap, and what a
    // scene of old work gives back at least (one of its 64 KB blocks).
    constexpr long long kNewScene = 128 << 10;
    constexpr long long kOldWork = 32 << 10;
    static const bool queues = queuesScenes();
    const EGLDisplay display = fenceDisplay();
    if (!queues || display == EGL_NO_DISPLAY)
        return true;
    // What the clears change, to be put back (the busy draw puts back its
    // own).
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
    bool reachedAll = false;
    {
        ScratchTarget busy(kBusySize);
        ScratchTarget tiny(1);
        for (int quads = 4; quads <= 64 && !reachedAll; quads *= 4) {
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, busy.framebuffer);
            glClear(GL_COLOR_BUFFER_BIT);
            drawBusy(kBusySize, quads);
            const EGLSyncKHR busyDone = calls().create(display, EGL_SYNC_FENCE_KHR, nullptr);
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, tiny.framebuffer);
            // A tiny scene made while the busy one still runs went into the
            // slot after the previous one: the slots are taken in order,
            // the first finished one each time. On past the slots known
            // and those reached before until two in a row gave nothing old
            // back; never further than a scene the driver had to make.
            long long heap = heapInUse();
            int emptyInRow = 0;
            for (int slot = 1;; ++slot) {
                if (slot >= kScenes) {
                    reachedAll = true;
                    break;
                }
                glClear(GL_COLOR_BUFFER_BIT);
                glFlush();
                const bool ended = calls().wait(display, busyDone, 0, 0) != EGL_TIMEOUT_EXPIRED_KHR;
                const long long now = heapInUse();
                const bool made = now - heap >= kNewScene, freed = heap - now >= kOldWork;
                heap = now;
                // Slots reached before were emptied then: they tell nothing.
                const bool unvisited = slot > s_reached;
                // Where it went is unsure: a retry walks past it either way.
                s_reached = std::max(s_reached, slot);
                if (ended)
                    break; // too soon: again with a longer busy scene
                if (made) {
                    // Every slot the driver had is reached.
                    // Never fewer than found before: logic's own heap
                    // growth may look like a scene made here.
                    s_driverScenes = std::max(s_driverScenes, slot + 1);
                    reachedAll = true;
                    break;
                }
                emptyInRow = freed || !unvisited ? 0 : emptyInRow + 1;
                if (emptyInRow == 2 && slot >= s_driverScenes - 1) {
                    // Two slots with nothing old in them: no later slot was
                    // used since.
                    s_driverScenes = std::max(s_driverScenes, slot + 1);
                    reachedAll = true;
                    break;
                }
            }
            calls().destroy(display, busyDone);
            glFinish();
        }
    }

    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(framebuffer));
    return reachedAll;
}

void recycleOrRetry()
{
    // A rasteriser that never lags this thread leaves nothing in flight to
    // recycle: a few frames are enough.
    constexpr int kTries = 8;
    s_recyclePending = !recycle() && ++s_recycleTries < kTries;
}

} // namespace

void glfence_recycleDriverScenes()
{
    s_recycleTries = 0;
    s_reached = 0;
    recycleOrRetry();
}

void glfence_continueRecycling()
{
    if (!s_recyclePending)
        return;
    recycleOrRetry();
    // The release trimmed the heap before these scenes let go of theirs:
    // trimmed once more when the recycling ends, not on every try.
    if (!s_recyclePending)
        memoryrelease_trimHeap();
}
