#pragma once

// The GL context for engine code that must run GL on the logic thread. The
// render thread owns the context from its replay to the end of its present;
// logic records its GL work (draws, texture uploads and deletions) instead.
// Only what must happen at once takes the context: pixel reads and
// render-target drawing, each naming its use. glcontext_need() makes the
// context current on the calling thread, waiting for the present in flight,
// and runs the GL work recorded so far. Without an installed provider
// (tests, tools) it does nothing: the caller has the context.

// The callers allowed to take the context on logic. Debug builds check
// that nothing takes it while a frame is being recorded (the provider's
// check).
enum class GlContextUse
{
    PixelRead,    // reading back a texture's or the framebuffer's pixels
    RenderTarget, // making and drawing into render targets
};

using glcontext_Provider = void (*)(GlContextUse use);

void glcontext_setProvider(glcontext_Provider provider);
void glcontext_need(GlContextUse use);

// GL work run beside the drawing layer (2dsg/ogl/ogl.h), which keeps the GL
// state it set, may leave that state otherwise: a texture deleted while
// bound, a texture handle given a new GL texture, another thread's frames.
// Whoever runs such work, or takes the context from another thread, counts
// it here; the layer, drawing outside a recording, sets its state again when
// the count has moved since it last looked. Any thread.
void glcontext_stateChanged();
unsigned glcontext_stateChanges();
