/*
 * Records GL calls for tests. A few GL entry points are defined here under the library's own
 * names, so calls in this binary land on them. Each one records its name and up to four arguments
 * as floats while recording is on, then forwards to the real function found with dlsym(RTLD_NEXT).
 * All wrappers share one calls vector; a Scope's constructor clears it and turns recording on, and
 * its destructor turns recording off but leaves the calls to be inspected.
 */
#include "ogl_glspy.h"

#include <dlfcn.h>

#include <GLES/gl.h>

namespace glspy {

namespace {
// A plain flag, not a count: the first Scope destroyed stops the recording.
bool s_recording = false;

// Arguments not passed stay 0. GL enums and texture names convert to float exactly while they are
// below 2^24.
void record(const char* name, float a = 0, float b = 0, float c = 0, float d = 0)
{
    if (s_recording)
        calls().push_back({name, {a, b, c, d}});
}

template <class F>
F real(const char* name)
{
    // RTLD_NEXT searches the objects loaded after this one, so it finds the GL library's function
    // rather than the wrapper itself.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

std::vector<Call>& calls()
{
    // A function-local static is built on first use, whatever the order of static initialisation.
    static std::vector<Call> c;
    return c;
}

std::vector<Call> named(const char* name)
{
    std::vector<Call> out;
    for (const Call& c : calls())
        if (c.name == name)
            out.push_back(c);
    return out;
}

int count(const char* name)
{
    return static_cast<int>(named(name).size());
}

Scope::Scope()
{
    // Clearing here means each Scope sees only the calls made during its own lifetime.
    calls().clear();
    s_recording = true;
}

Scope::~Scope()
{
    s_recording = false;
}

} // namespace glspy

using glspy::record;

extern "C" {

GL_API void GL_APIENTRY glBindTexture(GLenum target, GLuint texture)
{
    record("glBindTexture", static_cast<float>(texture));
    // Looked up once, on this wrapper's first call.
    static auto f = glspy::real<void (*)(GLenum, GLuint)>("glBindTexture");
    f(target, texture);
}

GL_API void GL_APIENTRY glEnable(GLenum cap)
{
    record("glEnable", static_cast<float>(cap));
    static auto f = glspy::real<void (*)(GLenum)>("glEnable");
    f(cap);
}

GL_API void GL_APIENTRY glDisable(GLenum cap)
{
    record("glDisable", static_cast<float>(cap));
    static auto f = glspy::real<void (*)(GLenum)>("glDisable");
    f(cap);
}

GL_API void GL_APIENTRY glEnableClientState(GLenum array)
{
    record("glEnableClientState", static_cast<float>(array));
    static auto f = glspy::real<void (*)(GLenum)>("glEnableClientState");
    f(array);
}

GL_API void GL_APIENTRY glDisableClientState(GLenum array)
{
    record("glDisableClientState", static_cast<float>(array));
    static auto f = glspy::real<void (*)(GLenum)>("glDisableClientState");
    f(array);
}

GL_API void GL_APIENTRY glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    record("glColor4f", r, g, b, a);
    static auto f = glspy::real<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
    f(r, g, b, a);
}

GL_API void GL_APIENTRY glBlendFunc(GLenum sfactor, GLenum dfactor)
{
    record("glBlendFunc", static_cast<float>(sfactor), static_cast<float>(dfactor));
    static auto f = glspy::real<void (*)(GLenum, GLenum)>("glBlendFunc");
    f(sfactor, dfactor);
}

GL_API void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    record("glDrawElements", static_cast<float>(mode), static_cast<float>(count));
    static auto f = glspy::real<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    f(mode, count, type, indices);
}

GL_API void GL_APIENTRY glLoadMatrixf(const GLfloat* m)
{
    // Only elements 12 and 13 are kept: the translation of a column-major matrix.
    record("glLoadMatrixf", m[12], m[13]);
    static auto f = glspy::real<void (*)(const GLfloat*)>("glLoadMatrixf");
    f(m);
}

GL_API void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    record("glDrawArrays", static_cast<float>(mode), static_cast<float>(first), static_cast<float>(count));
    static auto f = glspy::real<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    f(mode, first, count);
}

} // extern "C"
