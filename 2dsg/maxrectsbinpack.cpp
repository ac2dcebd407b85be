/*
 * Implements insertion into the bin. Init makes the whole bin one free rectangle. Insert asks
 * findPosition for the best free rectangle under the chosen rule and places the new rectangle at
 * that rectangle's x, y corner. It then splits each free rectangle the placement overlaps into up
 * to four full-span leftovers, prunes free rectangles that lie inside others, and records the
 * placement. Rectangles cover [x, x + width) by [y, y + height).
 */
#include "maxrectsbinpack.h"

#include <algorithm>
#include <climits>

namespace {

bool isContainedIn(const MaxRectsBinPack::Rect& a, const MaxRectsBinPack::Rect& b)
{
    // Containment includes equality, so of two identical free rectangles pruneFreeList removes the
    // earlier one.
    return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
}

// Length of the overlap of [i1start, i1end] and [i2start, i2end]; 0 when disjoint.
int commonIntervalLength(int i1start, int i1end, int i2start, int i2end)
{
    if (i1end < i2start || i2end < i1start)
        return 0;
    // Intervals that only touch, such as [0,10] and [10,20], give 0.
    return std::min(i1end, i2end) - std::max(i1start, i2start);
}

} // namespace

void MaxRectsBinPack::Init(int width, int height)
{
    binWidth_ = width;
    binHeight_ = height;
    usedRectangles_.clear();
    freeRectangles_.clear();
    freeRectangles_.push_back(Rect{0, 0, width, height});
}

long long MaxRectsBinPack::contactPointScore(int x, int y, int width, int height) const
{
    long long score = 0;
    // Counts edge length lying on the bin border plus edge length shared with placed rectangles: a
    // 10x20 rectangle at (0,0) scores 20 + 10 before any neighbours are added.
    if (x == 0 || x + width == binWidth_)
        score += height;
    if (y == 0 || y + height == binHeight_)
        score += width;
    for (const Rect& u : usedRectangles_) {
        if (u.x == x + width || u.x + u.width == x)
            score += commonIntervalLength(u.y, u.y + u.height, y, y + height);
        if (u.y == y + height || u.y + u.height == y)
            score += commonIntervalLength(u.x, u.x + u.width, x, x + width);
    }
    return score;
}

MaxRectsBinPack::Rect MaxRectsBinPack::findPosition(int width, int height, FreeRectChoiceHeuristic method) const
{
    Rect best;
    bool found = false;
    // Primary and secondary score, smaller is better (the contact score is
    // negated so one comparison serves every rule).
    long long best1 = LLONG_MAX, best2 = LLONG_MAX;
    if (method == RectContactPointRule)
        best1 = 1; // a contact score of -1 negated

    for (const Rect& f : freeRectangles_) {
        // A free rectangle smaller than the request in either side is passed over.
        if (f.width < width || f.height < height)
            continue;
        const long long leftoverH = static_cast<long long>(f.width) - width;
        const long long leftoverV = static_cast<long long>(f.height) - height;
        long long s1 = 0, s2 = 0;
        switch (method) {
        case RectBestShortSideFit:
            s1 = std::min(leftoverH, leftoverV);
            s2 = std::max(leftoverH, leftoverV);
            break;
        case RectBestLongSideFit:
            s1 = std::max(leftoverH, leftoverV);
            s2 = std::min(leftoverH, leftoverV);
            break;
        case RectBestAreaFit:
            s1 = static_cast<long long>(f.width) * f.height - static_cast<long long>(width) * height;
            s2 = std::min(leftoverH, leftoverV);
            break;
        case RectBottomLeftRule:
            // Bottom-left rule: the lowest bottom edge y + height wins, with the smaller x
            // breaking ties.
            s1 = static_cast<long long>(f.y) + height;
            s2 = f.x;
            break;
        case RectContactPointRule:
            s1 = -contactPointScore(f.x, f.y, width, height);
            s2 = 0;
            break;
        }
        // Strict comparisons keep the earliest free rectangle among equal scores.
        if (s1 < best1 || (s1 == best1 && s2 < best2)) {
            best = Rect{f.x, f.y, width, height};
            best1 = s1;
            best2 = s2;
            found = true;
        }
    }
    // When nothing fits, an all-zero Rect is returned; Insert takes its height of 0 as failure. A
    // request of height 0 is handed back the same way and never recorded.
    if (!found)
        best = Rect{};
    return best;
}

MaxRectsBinPack::Rect MaxRectsBinPack::Insert(int width, int height, FreeRectChoiceHeuristic method)
{
    const Rect newNode = findPosition(width, height, method);
    if (newNode.height == 0)
        return newNode;

    // Only the free rectangles that existed before this insertion are split;
    // pieces are appended behind them.
    size_t count = freeRectangles_.size();
    // Erasing shifts later entries down, and count drops with it. Pieces appended past the
    // original count are not re-split: with 3 free rectangles, splitting the first appends 2 and
    // erases 1, leaving count 2 over the old ones.
    for (size_t i = 0; i < count;) {
        if (splitFreeNode(freeRectangles_[i], newNode)) {
            freeRectangles_.erase(freeRectangles_.begin() + static_cast<std::ptrdiff_t>(i));
            --count;
        } else {
            ++i;
        }
    }
    pruneFreeList();
    usedRectangles_.push_back(newNode);
    return newNode;
}

bool MaxRectsBinPack::splitFreeNode(const Rect& freeNodeRef, const Rect& usedNode)
{
    // The copy is needed because push_back below can reallocate and invalidate the reference.
    const Rect freeNode = freeNodeRef; // the vector may grow below
    // A free rectangle that does not overlap the placement is kept, and the caller leaves it in
    // the list.
    if (usedNode.x >= freeNode.x + freeNode.width || usedNode.x + usedNode.width <= freeNode.x ||
        usedNode.y >= freeNode.y + freeNode.height || usedNode.y + usedNode.height <= freeNode.y)
        return false;

    if (usedNode.x < freeNode.x + freeNode.width && usedNode.x + usedNode.width > freeNode.x) {
        // Each leftover spans the free rectangle's full other side, so pieces overlap. Free
        // (0,0,100,100) minus used (0,0,30,40) leaves (0,40,100,60) below and (30,0,70,100) to the
        // right.
        if (usedNode.y > freeNode.y && usedNode.y < freeNode.y + freeNode.height) {
            Rect piece = freeNode;
            piece.height = usedNode.y - piece.y;
            freeRectangles_.push_back(piece);
        }
        if (usedNode.y + usedNode.height < freeNode.y + freeNode.height) {
            Rect piece = freeNode;
            piece.y = usedNode.y + usedNode.height;
            piece.height = freeNode.y + freeNode.height - (usedNode.y + usedNode.height);
            freeRectangles_.push_back(piece);
        }
    }
    if (usedNode.y < freeNode.y + freeNode.height && usedNode.y + usedNode.height > freeNode.y) {
        if (usedNode.x > freeNode.x && usedNode.x < freeNode.x + freeNode.width) {
            Rect piece = freeNode;
            piece.width = usedNode.x - piece.x;
            freeRectangles_.push_back(piece);
        }
        if (usedNode.x + usedNode.width < freeNode.x + freeNode.width) {
            Rect piece = freeNode;
            piece.x = usedNode.x + usedNode.width;
            piece.width = freeNode.x + freeNode.width - (usedNode.x + usedNode.width);
            freeRectangles_.push_back(piece);
        }
    }
    return true;
}

void MaxRectsBinPack::pruneFreeList()
{
    // Quadratic pairwise pass. After erasing entry i, --i may wrap an unsigned 0, and the loop's
    // ++i brings it back to 0 to re-examine the entry that slid into place.
    for (size_t i = 0; i < freeRectangles_.size(); ++i) {
        for (size_t j = i + 1; j < freeRectangles_.size(); ++j) {
            if (isContainedIn(freeRectangles_[i], freeRectangles_[j])) {
                freeRectangles_.erase(freeRectangles_.begin() + static_cast<std::ptrdiff_t>(i));
                --i;
                break;
            }
            // Erasing j and stepping j back keeps the entry that shifted into position j from
            // being skipped.
            if (isContainedIn(freeRectangles_[j], freeRectangles_[i])) {
                freeRectangles_.erase(freeRectangles_.begin() + static_cast<std::ptrdiff_t>(j));
                --j;
            }
        }
    }
}
