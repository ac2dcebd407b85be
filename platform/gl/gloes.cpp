/*
 * Reaches the fifteen OES framebuffer and mipmap entry points through one table of function
 * pointers filled once. gloes_load looks each name up through the given loader or
 * eglGetProcAddress, prints every missing one on stderr and records whether all were found. Each
 * public wrapper goes through table(), which loads on first use when nobody loaded yet, and
 * through need(), which ends the process naming any pointer that is still null. s_mutex serialises
 * loading, and s_loaded is atomic so the unlocked check in table() can see a table that is already
 * filled.
 */
#include "gloes.h"

#include <EGL/egl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// One pointer per wrapped call, typed by the glext.h prototypes; a null slot means the lookup
// found nothing, and its wrapper aborts if called.
struct OesTable
{
    PFNGLISRENDERBUFFEROESPROC isRenderbuffer = nullptr;
    PFNGLBINDRENDERBUFFEROESPROC bindRenderbuffer = nullptr;
    PFNGLDELETERENDERBUFFERSOESPROC deleteRenderbuffers = nullptr;
    PFNGLGENRENDERBUFFERSOESPROC genRenderbuffers = nullptr;
    PFNGLRENDERBUFFERSTORAGEOESPROC renderbufferStorage = nullptr;
    PFNGLGETRENDERBUFFERPARAMETERIVOESPROC getRenderbufferParameteriv = nullptr;
    PFNGLISFRAMEBUFFEROESPROC isFramebuffer = nullptr;
    PFNGLBINDFRAMEBUFFEROESPROC bindFramebuffer = nullptr;
    PFNGLDELETEFRAMEBUFFERSOESPROC deleteFramebuffers = nullptr;
    PFNGLGENFRAMEBUFFERSOESPROC genFramebuffers = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSOESPROC checkFramebufferStatus = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFEROESPROC framebufferRenderbuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DOESPROC framebufferTexture2D = nullptr;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVOESPROC getFramebufferAttachmentParameteriv = nullptr;
    PFNGLGENERATEMIPMAPOESPROC generateMipmap = nullptr;
};

OesTable s_oes;
// Stored last in gloes_load, after every slot; as a sequentially consistent atomic, a thread that
// reads it true in table() also sees the slots filled.
std::atomic<bool> s_loaded{false};
// Whether every lookup succeeded; guarded by s_mutex and meaningful only once s_loaded is set.
bool s_complete = false;
// Serialises gloes_load and gloes_isLoaded so two first uses cannot fill the table at once.
std::mutex s_mutex;

void* eglLoader(const char* name)
{
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// Stores the loader's answer cast to the slot's function-pointer type and logs a null one by name;
// the result feeds the &= chain in gloes_load.
template <typename T>
bool lookUp(gloes_Loader loader, const char* name, T& slot)
{
    slot = reinterpret_cast<T>(loader(name));
    if (!slot)
        std::fprintf(stderr, "GL entry point %s is not available\n", name);
    return slot != nullptr;
}

// Fast path without the mutex once loaded. Before that, gloes_load runs with the default loader,
// so a program that wants another loader must call gloes_load first.
const OesTable& table()
{
    if (!s_loaded)
        gloes_load();
    return s_oes;
}

// A missing entry point is a broken GL installation; stop with its name
// rather than jump through a null pointer.
template <typename T>
T need(T fn, const char* name)
{
    if (!fn) {
        std::fprintf(stderr, "GL entry point %s called but not loaded\n", name);
        std::abort();
    }
    return fn;
}

} // namespace

// Loads only once: a second call, even with a different loader, returns the first call's outcome,
// and a failed load is not retried.
bool gloes_load(gloes_Loader loader)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_loaded)
        return s_complete;
    if (!loader)
        loader = eglLoader;
    // &= rather than && so every lookup runs and every missing name is printed, not only the
    // first.
    bool ok = true;
    ok &= lookUp(loader, "glIsRenderbufferOES", s_oes.isRenderbuffer);
    ok &= lookUp(loader, "glBindRenderbufferOES", s_oes.bindRenderbuffer);
    ok &= lookUp(loader, "glDeleteRenderbuffersOES", s_oes.deleteRenderbuffers);
    ok &= lookUp(loader, "glGenRenderbuffersOES", s_oes.genRenderbuffers);
    ok &= lookUp(loader, "glRenderbufferStorageOES", s_oes.renderbufferStorage);
    ok &= lookUp(loader, "glGetRenderbufferParameterivOES", s_oes.getRenderbufferParameteriv);
    ok &= lookUp(loader, "glIsFramebufferOES", s_oes.isFramebuffer);
    ok &= lookUp(loader, "glBindFramebufferOES", s_oes.bindFramebuffer);
    ok &= lookUp(loader, "glDeleteFramebuffersOES", s_oes.deleteFramebuffers);
    ok &= lookUp(loader, "glGenFramebuffersOES", s_oes.genFramebuffers);
    ok &= lookUp(loader, "glCheckFramebufferStatusOES", s_oes.checkFramebufferStatus);
    ok &= lookUp(loader, "glFramebufferRenderbufferOES", s_oes.framebufferRenderbuffer);
    ok &= lookUp(loader, "glFramebufferTexture2DOES", s_oes.framebufferTexture2D);
    ok &= lookUp(loader, "glGetFramebufferAttachmentParameterivOES", s_oes.getFramebufferAttachmentParameteriv);
    ok &= lookUp(loader, "glGenerateMipmapOES", s_oes.generateMipmap);
    // Marked loaded even when a name is missing: the found pointers stay usable, and only a
    // missing one aborts, when it is called.
    s_loaded = true;
    s_complete = ok;
    return ok;
}

// True only after a load that found every entry point; false both before loading and after an
// incomplete load.
bool gloes_isLoaded()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_loaded && s_complete;
}

// table() may trigger the lazy load; need() then aborts with the OES name if that slot stayed
// null.
#define GLOES_CALL(field, name) need(table().field, name)

// Every wrapper below has this shape: fetch the slot, check it, forward the arguments unchanged
// and return what the driver returns.
GLboolean glIsRenderbufferOES(GLuint renderbuffer)
{
    return GLOES_CALL(isRenderbuffer, "glIsRenderbufferOES")(renderbuffer);
}

void glBindRenderbufferOES(GLenum target, GLuint renderbuffer)
{
    GLOES_CALL(bindRenderbuffer, "glBindRenderbufferOES")(target, renderbuffer);
}

void glDeleteRenderbuffersOES(GLsizei n, const GLuint* renderbuffers)
{
    GLOES_CALL(deleteRenderbuffers, "glDeleteRenderbuffersOES")(n, renderbuffers);
}

void glGenRenderbuffersOES(GLsizei n, GLuint* renderbuffers)
{
    GLOES_CALL(genRenderbuffers, "glGenRenderbuffersOES")(n, renderbuffers);
}

void glRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width, GLsizei height)
{
    GLOES_CALL(renderbufferStorage, "glRenderbufferStorageOES")(target, internalformat, width, height);
}

void glGetRenderbufferParameterivOES(GLenum target, GLenum pname, GLint* params)
{
    GLOES_CALL(getRenderbufferParameteriv, "glGetRenderbufferParameterivOES")(target, pname, params);
}

GLboolean glIsFramebufferOES(GLuint framebuffer)
{
    return GLOES_CALL(isFramebuffer, "glIsFramebufferOES")(framebuffer);
}

void glBindFramebufferOES(GLenum target, GLuint framebuffer)
{
    GLOES_CALL(bindFramebuffer, "glBindFramebufferOES")(target, framebuffer);
}

void glDeleteFramebuffersOES(GLsizei n, const GLuint* framebuffers)
{
    GLOES_CALL(deleteFramebuffers, "glDeleteFramebuffersOES")(n, framebuffers);
}

void glGenFramebuffersOES(GLsizei n, GLuint* framebuffers)
{
    GLOES_CALL(genFramebuffers, "glGenFramebuffersOES")(n, framebuffers);
}

GLenum glCheckFramebufferStatusOES(GLenum target)
{
    return GLOES_CALL(checkFramebufferStatus, "glCheckFramebufferStatusOES")(target);
}

void glFramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer)
{
    GLOES_CALL(framebufferRenderbuffer, "glFramebufferRenderbufferOES")(target, attachment, renderbuffertarget, renderbuffer);
}

void glFramebufferTexture2DOES(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)
{
    GLOES_CALL(framebufferTexture2D, "glFramebufferTexture2DOES")(target, attachment, textarget, texture, level);
}

void glGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment, GLenum pname, GLint* params)
{
    GLOES_CALL(getFramebufferAttachmentParameteriv, "glGetFramebufferAttachmentParameterivOES")(target, attachment, pname, params);
}

void glGenerateMipmapOES(GLenum target)
{
    GLOES_CALL(generateMipmap, "glGenerateMipmapOES")(target);
}
