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
