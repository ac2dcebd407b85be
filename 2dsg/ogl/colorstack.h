#pragma once

// The drawing colour, composed down the sprite tree. Applying it hands it to
// the drawing layer (ogl.h) premultiplied by its alpha, to match the (ONE,
// ONE_MINUS_SRC_ALPHA) blend and premultiplied textures. Every push in a draw has its pop, so the colour
// is back to (1, 1, 1, 1) after each frame.
void colorStackPush();
void colorStackPop();
void colorStackMultiply(float r, float g, float b, float a);
void colorStackSet(float r, float g, float b, float a);
// Each out-parameter may be null.
void colorStackGet(float* r, float* g, float* b, float* a);
