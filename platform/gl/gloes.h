#pragma once

// The framebuffer-object calls of OpenGL ES 1.1 are an extension: the ES 1.1
// library does not export them, so they are looked up once through the
// context's loader and reached through these functions of the same names.
// Include this header (never define GL_GLEXT_PROTOTYPES) to call them.

#ifdef GL_GLEXT_PROTOTYPES
#error "the OES framebuffer calls come from gloes.h; do not define GL_GLEXT_PROTOTYPES"
#endif

#include <GLES/gl.h>
#include <GLES/glext.h>

// Loader for extension entry points; eglGetProcAddress when none is given.
using gloes_Loader = void* (*)(const char* name);

// Looks the entry points up (once; later calls are no-ops). Returns false when
// one of them is missing. The calls below load on first use if nobody did.
bool gloes_load(gloes_Loader loader = nullptr);
bool gloes_isLoaded();

GLboolean glIsRenderbufferOES(GLuint renderbuffer);
void glBindRenderbufferOES(GLenum target, GLuint renderbuffer);
void glDeleteRenderbuffersOES(GLsizei n, const GLuint* renderbuffers);
void glGenRenderbuffersOES(GLsizei n, GLuint* renderbuffers);
void glRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width, GLsizei height);
void glGetRenderbufferParameterivOES(GLenum target, GLenum pname, GLint* params);
GLboolean glIsFramebufferOES(GLuint framebuffer);
void glBindFramebufferOES(GLenum target, GLuint framebuffer);
void glDeleteFramebuffersOES(GLsizei n, const GLuint* framebuffers);
void glGenFramebuffersOES(GLsizei n, GLuint* framebuffers);
GLenum glCheckFramebufferStatusOES(GLenum target);
void glFramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer);
void glFramebufferTexture2DOES(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level);
void glGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment, GLenum pname, GLint* params);
void glGenerateMipmapOES(GLenum target);
