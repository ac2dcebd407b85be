#pragma once

#include <vector>

// Places rectangles into a fixed bin by the maximal-rectangles method: the
// free space is kept as every maximal free rectangle, possibly overlapping.
// Rectangles are never rotated.
class MaxRectsBinPack
{
public:
    struct Rect
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    enum FreeRectChoiceHeuristic
    {
        RectBestShortSideFit = 0,
        RectBestLongSideFit = 1,
        RectBestAreaFit = 2,
        RectBottomLeftRule = 3,
        RectContactPointRule = 4,
    };

    MaxRectsBinPack() = default;
    MaxRectsBinPack(int width, int height) { Init(width, height); }

    // Empties the bin and makes it width x height.
    void Init(int width, int height);

    // The placed rectangle, or one of height 0 when nothing fits (the bin is
    // then unchanged).
    Rect Insert(int width, int height, FreeRectChoiceHeuristic method);

    const std::vector<Rect>& usedRectangles() const { return usedRectangles_; }
    const std::vector<Rect>& freeRectangles() const { return freeRectangles_; }

private:
    Rect findPosition(int width, int height, FreeRectChoiceHeuristic method) const;
    long long contactPointScore(int x, int y, int width, int height) const;
    bool splitFreeNode(const Rect& freeNode, const Rect& usedNode);
    void pruneFreeList();

    int binWidth_ = 0;
    int binHeight_ = 0;
    std::vector<Rect> usedRectangles_;
    std::vector<Rect> freeRectangles_;
};
