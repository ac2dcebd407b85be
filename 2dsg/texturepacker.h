#pragma once

// Packs a list of rectangles into one power-of-two texture.
class TexturePacker
{
public:
    virtual ~TexturePacker() = default;

    // Makes room for count sizes and restarts adding at the first.
    virtual void reset(int count) = 0;
    virtual void addRectangle(int width, int height) = 0;
    // Finds the smallest texture (up to 2048 a side) that holds every
    // rectangle grown by padding on each side. Returns false, with width and
    // height 0 and no placements, when none does.
    virtual bool packRectangles(int* width, int* height, int padding, bool square) = 0;
    // False for an index that was not placed; the outs are then untouched.
    virtual bool getRectangle(int index, int* x, int* y, int* width, int* height) const = 0;
};
