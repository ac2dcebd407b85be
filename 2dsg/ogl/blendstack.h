#pragma once

#include <GLES/gl.h>

// The blend function, composed down the sprite tree; (ONE, ONE_MINUS_SRC_ALPHA)
// at start.
void blendStackPush();
void blendStackPop();
void blendStackSet(GLenum source, GLenum destination);
