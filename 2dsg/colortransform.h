#pragma once

// Colour multipliers and offsets of a sprite. Only the multipliers take part
// in drawing; the offsets are stored and read back.
struct ColorTransform
{
    float redMultiplier = 1;
    float greenMultiplier = 1;
    float blueMultiplier = 1;
    float alphaMultiplier = 1;
    float redOffset = 0;
    float greenOffset = 0;
    float blueOffset = 0;
    float alphaOffset = 0;
};
