/*
 * Packs a list of rectangle sizes into the smallest power-of-two texture, up to 2048 on a side,
 * that holds them all. reset sets how many sizes follow, addRectangle fills them in order, and
 * packRectangles grows each by the padding and tries candidate sizes until the bin places every
 * one. getRectangle then reads the placements back, in the order the sizes were added.
 */
#include "mytexturepacker.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Largest side tried: 2^11.
const int kMaxExponent = 11;
static_assert(MyTexturePacker::kMaxSize == 1 << kMaxExponent);

} // namespace

void MyTexturePacker::reset(int count)
{
    // A negative count leaves no slots, so every following addRectangle is ignored.
    sizes_.assign(count > 0 ? static_cast<size_t>(count) : 0, RectSize{});
    results_.clear();
    next_ = 0;
}

void MyTexturePacker::addRectangle(int width, int height)
{
    // Calls beyond the count given to reset are dropped.
    if (next_ < 0 || static_cast<size_t>(next_) >= sizes_.size())
        return;
    sizes_[static_cast<size_t>(next_)] = RectSize{width, height};
    ++next_;
}

bool MyTexturePacker::packHelper1(int width, int height, MaxRectsBinPack::FreeRectChoiceHeuristic method)
{
    results_.clear();
    bin_.Init(width, height);
    for (const RectSize& size : grown_) {
        const MaxRectsBinPack::Rect placed = bin_.Insert(size.width, size.height, method);
        // A zero height from the bin means the rectangle found no room; the size then fails as a
        // whole.
        if (placed.height == 0)
            return false;
        results_.push_back(placed);
    }
    return true;
}

bool MyTexturePacker::packHelper2(int width, int height)
{
    // Walks every heuristic from RectBestShortSideFit to RectContactPointRule in enum order,
    // keeping the first that places all rectangles.
    for (int method = MaxRectsBinPack::RectBestShortSideFit; method <= MaxRectsBinPack::RectContactPointRule;
         ++method) {
        if (packHelper1(width, height, static_cast<MaxRectsBinPack::FreeRectChoiceHeuristic>(method)))
            return true;
    }
    return false;
}

bool MyTexturePacker::packRectangles(int* width, int* height, int padding, bool square)
{
    *width = 0;
    *height = 0;
    results_.clear();

    // Sizes and padding may come from scripts: anything that cannot fit the
    // largest texture is refused before any arithmetic can overflow.
    const int64_t limit = int64_t{1} << kMaxExponent;
    if (padding < 0 || padding > limit)
        return false;
    int64_t maxW = 0, maxH = 0, area = 0;
    grown_.clear();
    for (const RectSize& size : sizes_) {
        const int64_t w = int64_t{size.width} + 2 * int64_t{padding};
        const int64_t h = int64_t{size.height} + 2 * int64_t{padding};
        if (size.width < 0 || size.height < 0 || w > limit || h > limit)
            return false;
        grown_.push_back(RectSize{static_cast<int>(w), static_cast<int>(h)});
        maxW = w > maxW ? w : maxW;
        maxH = h > maxH ? h : maxH;
        area += w * h;
    }

    bool packed = false;
    // k is the exponent of the area, so texture areas are tried smallest first: 2^0 up to 2048 x
    // 2048 at k = 22. n counts the splits of k into two exponents no larger than 11, and h starts
    // at the squarest one.
    for (int k = 0; k <= 2 * kMaxExponent && !packed; ++k) {
        const int n = 12 - std::abs(kMaxExponent - k);
        const int h = k < kMaxExponent ? n / 2 : n / 2 + k - kMaxExponent;
        for (int step = 0; step < n && !packed; ++step) {
            // h, h - 1, h + 1, h - 2, h + 2, ...
            const int o = (step % 2 == 1) ? h - (step + 1) / 2 : h + step / 2;
            // A square result needs equal exponents, so odd k never yields one.
            if (square && o != k - o)
                continue;
            if (o < 0 || o > kMaxExponent || k - o < 0 || k - o > kMaxExponent)
                continue;
            const int64_t w = int64_t{1} << o, hgt = int64_t{1} << (k - o);
            // Example: one 30x14 image with padding 1 grows to 32x16, area 512; nothing below k =
            // 9 passes, and k = 9 tries 32x16 first. With no sizes at all, k = 0 passes and the
            // result is 1x1.
            if (w < maxW || hgt < maxH || (int64_t{1} << k) < area)
                continue;
            if (packHelper2(static_cast<int>(w), static_cast<int>(hgt))) {
                *width = static_cast<int>(w);
                *height = static_cast<int>(hgt);
                packed = true;
            }
        }
    }

    // On failure both sides stay 0 and no placements remain.
    if (!packed) {
        results_.clear();
        return false;
    }
    // Back to the images' own sizes, placed inside their padding.
    for (MaxRectsBinPack::Rect& r : results_) {
        r.x += padding;
        r.y += padding;
        r.width -= 2 * padding;
        r.height -= 2 * padding;
    }
    return true;
}

bool MyTexturePacker::getRectangle(int index, int* x, int* y, int* width, int* height) const
{
    // Indices follow the order of addRectangle; nothing is found before a successful pack.
    if (index < 0 || static_cast<size_t>(index) >= results_.size())
        return false;
    const MaxRectsBinPack::Rect& r = results_[static_cast<size_t>(index)];
    if (x)
        *x = r.x;
    if (y)
        *y = r.y;
    if (width)
        *width = r.width;
    if (height)
        *height = r.height;
    return true;
}
