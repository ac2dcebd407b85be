#pragma once

#include <vector>

#include "maxrectsbinpack.h"
#include "texturepacker.h"

// The engine's packer: tries texture sizes by growing area, the most square
// shapes first, and for each size the bin's placement rules in turn.
class MyTexturePacker : public TexturePacker
{
public:
    // The largest side of the packed texture.
    static constexpr int kMaxSize = 2048;

    struct RectSize
    {
        int width = 0, height = 0;
    };

    void reset(int count) override;
    void addRectangle(int width, int height) override;
    bool packRectangles(int* width, int* height, int padding, bool square) override;
    bool getRectangle(int index, int* x, int* y, int* width, int* height) const override;

private:
    bool packHelper1(int width, int height, MaxRectsBinPack::FreeRectChoiceHeuristic method);
    bool packHelper2(int width, int height);

    std::vector<RectSize> sizes_;
    std::vector<RectSize> grown_; // by the padding on each side, while packing
    std::vector<MaxRectsBinPack::Rect> results_;
    int next_ = 0;
    MaxRectsBinPack bin_;
};
