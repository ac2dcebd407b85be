#pragma once

// The GL context for engine code that may run off the drawing thread. The
// host's frame loop can let the logic thread run without the context (while
// the render thread presents); engine code that calls GL from logic (texture
// uploads and deletions, render-target draws, pixel reads) first calls
// glcontext_need(), which makes the context current on the calling thread,
// waiting for the render thread to give it up. Without an installed
// provider (tests, tools) it does nothing: the caller has the context.
using glcontext_Provider = void (*)();

void glcontext_setProvider(glcontext_Provider provider);
void glcontext_need();
