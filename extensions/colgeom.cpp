/*
 * Stateless plane geometry for the collision sprites: distances, lengths, rotation, a segment
 * crossing test, a segment-against-rectangle test and an oriented box overlap test. The rectangle
 * test first rejects segments whose ends both lie beyond the same side, then runs the crossing
 * test on each of the four edges. A single epsilon decides near-zero values throughout.
 */
#include "colgeom.h"

#include <cmath>

namespace {

const float kEpsilon = 1e-8f;

// Cohen-Sutherland style side flags of a point against a rectangle.
enum { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

// Left and right exclude each other, as do top and bottom, and top means y below minY. A point
// inside or on the edges gets 0.
int sideFlags(float x, float y, float minX, float minY, float maxX, float maxY)
{
    int flags = 0;
    if (x < minX)
        flags |= kLeft;
    else if (x > maxX)
        flags |= kRight;
    if (y < minY)
        flags |= kTop;
    else if (y > maxY)
        flags |= kBottom;
    return flags;
}

} // namespace

float colgeom_distanceSquared(float x1, float y1, float x2, float y2)
{
    const float dx = x1 - x2, dy = y1 - y2;
    return dx * dx + dy * dy;
}

float colgeom_distance(float x1, float y1, float x2, float y2)
{
    return std::sqrt(colgeom_distanceSquared(x1, y1, x2, y2));
}

float colgeom_length(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

float colgeom_dot(float ax, float ay, float bx, float by)
{
    return ax * bx + ay * by;
}

// Example: (3, 4) asked for length 10 has l = 5, so k = 2 and the result is (6, 8).
void colgeom_setLength(float& x, float& y, float length)
{
    const float l = colgeom_length(x, y);
    if (std::fabs(l) > kEpsilon) {
        if (std::fabs(length - l) < kEpsilon)
            return;
        const float k = length / l;
        x *= k;
        y *= k;
    } else {
        x = 0;
        y = 0;
    }
}

void colgeom_rotate(float& x, float& y, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float nx = c * x - s * y;
    const float ny = c * y + s * x;
    x = nx;
    y = ny;
}

bool colgeom_segmentIntersect(float ax1, float ay1, float ax2, float ay2,
                              float bx1, float by1, float bx2, float by2,
                              float* outX, float* outY)
{
    const float adx = ax2 - ax1, ady = ay2 - ay1;
    const float bdx = bx2 - bx1, bdy = by2 - by1;
    // d is the cross product of the two directions. Collinear segments give zero and report no
    // crossing, even when they overlap.
    const float d = adx * bdy - ady * bdx;
    if (std::fabs(d) < kEpsilon)
        return false;
    // t is the fraction along A and u the fraction along B, with both ends inclusive. Example: A
    // (0,0)-(2,0) and B (1,-1)-(1,1) give d = 4, t = 0.5, u = 0.5 and the point (1, 0).
    const float t = ((bx1 - ax1) * bdy - (by1 - ay1) * bdx) / d;
    if (t < 0 || t > 1)
        return false;
    const float u = (ady * (bx1 - ax1) - adx * (by1 - ay1)) / d;
    if (u < 0 || u > 1)
        return false;
    if (outX && outY) {
        *outX = ax1 + t * adx;
        *outY = ay1 + t * ady;
    }
    return true;
}

bool colgeom_segmentRectHit(float minX, float minY, float maxX, float maxY,
                            float x1, float y1, float x2, float y2,
                            float* hitX, float* hitY, float* normalX, float* normalY)
{
    // A shared flag puts both ends beyond one side. Any other segment passes, including one wholly
    // inside, so the call without outs returns true for it.
    if (sideFlags(x1, y1, minX, minY, maxX, maxY) & sideFlags(x2, y2, minX, minY, maxX, maxY))
        return false;
    if (!hitX || !hitY)
        return true;

    // Edges in a fixed order; a later one wins only when strictly nearer.
    const struct { float x1, y1, x2, y2, nx, ny; } edges[4] = {
        {minX, minY, maxX, minY, 0, -1},
        {maxX, minY, maxX, maxY, 1, 0},
        {maxX, maxY, minX, maxY, 0, 1},
        {minX, maxY, minX, minY, -1, 0},
    };
    bool hit = false;
    float best = 0, bestX = 0, bestY = 0, bestNx = 0, bestNy = 0;
    // Example: rectangle (0,0)-(10,10) and segment (-5,5) to (15,5). The left edge crossing is 25
    // away squared and the right one 225, so (0, 5) is reported with normal (-1, 0).
    for (const auto& e : edges) {
        float x, y;
        if (!colgeom_segmentIntersect(e.x1, e.y1, e.x2, e.y2, x1, y1, x2, y2, &x, &y))
            continue;
        const float d = colgeom_distanceSquared(x1, y1, x, y);
        if (!hit || d < best) {
            hit = true;
            best = d;
            bestX = x;
            bestY = y;
            bestNx = e.nx;
            bestNy = e.ny;
        }
    }
    if (!hit)
        return false;

    if (best < kEpsilon) {
        // Starting on the boundary: no edge is "the" one crossed.
        bestX = x1;
        bestY = y1;
        bestNx = x2 - x1;
        bestNy = y2 - y1;
        // A zero-length segment keeps (0, 0) as its normal.
        const float l = colgeom_length(bestNx, bestNy);
        if (l > kEpsilon) {
            bestNx /= l;
            bestNy /= l;
        }
    }
    *hitX = bestX;
    *hitY = bestY;
    if (normalX && normalY) {
        *normalX = bestNx;
        *normalY = bestNy;
    }
    return true;
}

bool colgeom_orientedBoxesOverlap(float cx1, float cy1, float w1, float h1, float angle1,
                                  float cx2, float cy2, float w2, float h2, float angle2)
{
    struct Box
    {
        float hw, hh, xx, xy, yx, yy;
        float radius(float lx, float ly) const
        {
            return hw * std::fabs(colgeom_dot(xx, xy, lx, ly)) + hh * std::fabs(colgeom_dot(yx, yy, lx, ly));
        }
    };
    const float c1 = std::cos(angle1), s1 = std::sin(angle1);
    const float c2 = std::cos(angle2), s2 = std::sin(angle2);
    const Box a = {w1 / 2, h1 / 2, c1, s1, -s1, c1};
    const Box b = {w2 / 2, h2 / 2, c2, s2, -s2, c2};
    const float tx = cx2 - cx1, ty = cy2 - cy1;
    const float axes[4][2] = {{a.xx, a.xy}, {a.yx, a.yy}, {b.xx, b.xy}, {b.yx, b.yy}};
    // The boxes are separate as soon as, on any of the four axes, the projected centre offset
    // exceeds the sum of both projected radii. Example: unrotated 2 by 2 boxes 3 apart along x
    // give 3 > 1 + 1. Equal values still count as overlap.
    for (const auto& l : axes)
        if (std::fabs(colgeom_dot(tx, ty, l[0], l[1])) > a.radius(l[0], l[1]) + b.radius(l[0], l[1]))
            return false;
    return true;
}
