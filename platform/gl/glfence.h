#pragma once

// Fences in the current context's command stream (EGL_KHR_fence_sync on its
// EGL display): for code that must not let the driver queue unbounded work.
// Used by the thread that has the context current.
using GLFence = void*;

// A fence after the GL calls made so far (which it sends off to be drawn);
// null when the context has no EGL display or the display no fences.
GLFence glfence_insert();
// Waits until the GL work before the fence has finished, then deletes it.
// Null does nothing.
void glfence_finish(GLFence fence);
// Deletes a fence without waiting. Null does nothing.
void glfence_delete(GLFence fence);

// llvmpipe queues each flushed batch of work as a "scene" and frees what a
// finished scene holds (its binned commands, tens of MB after a frame of many
// state changes, and its references to textures and framebuffers) only when
// it takes that scene again for new work, always the first finished one. A
// frame that kept several scenes in flight therefore leaves the later ones
// full until another such frame; under load, a dozen or more. This makes the
// driver take each of them again with a tiny piece of work: while a first
// scene (quads blended over a 1024x1024 target) keeps the rasteriser busy,
// each cleared 1x1 scene made after it goes into the next slot. It goes on
// while the scenes give old work back (the heap shrinks) or it has not yet
// reached the number of scenes last found, and stops, once past that number,
// at the second in a row that held nothing old, or at the first that the
// driver had to make (the heap grows by a scene).
// When the busy scene ends too soon it is tried again, longer; when that
// fails too, the next replays go on (glfence_continueRecycling), a few
// frames. GL state is left as it was; other drivers are left alone. Costs
// some milliseconds, once per call: for after memory was freed, not frames.
void glfence_recycleDriverScenes();
// Before a frame's draws, the previous frame presented: goes on with a recycling that has not reached
// every scene yet, and then trims the heap; nothing otherwise (a flag read).
void glfence_continueRecycling();
