/*
 * Tests the collision geometry helpers with tables of cases: segment-segment intersection, the
 * point and outward edge normal where a segment meets a rectangle, overlap of rotated boxes, and
 * small 2D vector routines. Results are compared within a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "colgeom.h"

TEST(ColGeom, SegmentIntersectInEveryOrientation)
{
    // Each segment is given as x1, y1, x2, y2, and x, y is the expected crossing.
    struct Case { float a[4], b[4]; bool hit; float x, y; };
    const Case cases[] = {
        {{0, 0, 10, 0}, {5, -5, 5, 5}, true, 5, 0},
        {{0, 0, 10, 0}, {5, 5, 5, -5}, true, 5, 0},
        {{10, 0, 0, 0}, {5, -5, 5, 5}, true, 5, 0},
        {{5, -5, 5, 5}, {0, 0, 10, 0}, true, 5, 0},
        {{5, 5, 5, -5}, {10, 0, 0, 0}, true, 5, 0},
        {{0, 0, 10, 10}, {0, 10, 10, 0}, true, 5, 5},
        {{0, 0, 10, 0}, {10, -5, 10, 5}, true, 10, 0},  // the end touches
        {{0, 0, 10, 0}, {11, -5, 11, 5}, false, 0, 0},  // beyond A's end
        {{0, 0, 10, 0}, {5, 1, 5, 5}, false, 0, 0},     // beyond B's end
        {{0, 0, 10, 0}, {0, 1, 10, 1}, false, 0, 0},    // parallel
        {{0, 0, 10, 0}, {2, 0, 8, 0}, false, 0, 0},     // collinear counts as parallel
        {{0, 0, 0, 0}, {-1, -1, 1, 1}, false, 0, 0},    // a point is no segment
    };
    for (const Case& c : cases) {
        // The outputs are preset to values no case expects, so a hit that fails to write them is
        // caught.
        float x = -1, y = -1;
        const bool hit = colgeom_segmentIntersect(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3], &x, &y);
        EXPECT_EQ(hit, c.hit) << c.a[0] << "," << c.a[1] << " " << c.b[0] << "," << c.b[1];
        // Points are compared only when both the table and the call report a hit; a mismatch has
        // already failed above.
        if (c.hit && hit) {
            EXPECT_NEAR(x, c.x, 1e-5);
            EXPECT_NEAR(y, c.y, 1e-5);
        }
    }
    // With the output pointers left out the call must still answer.
    EXPECT_TRUE(colgeom_segmentIntersect(0, 0, 10, 0, 5, -5, 5, 5)); // no outs
}

TEST(ColGeom, SegmentRectHitNearestEdgeWithNormal)
{
    // The rectangle is the square with corners (0,0) and (10,10). The normal is that of the edge
    // crossed first, pointing outward: entering from the left at (0,5) gives (-1,0).
    struct Case { float s[4]; bool hit; float x, y, nx, ny; };
    const Case cases[] = {
        {{-10, 5, 20, 5}, true, 0, 5, -1, 0},
        {{20, 5, -10, 5}, true, 10, 5, 1, 0},
        {{5, -10, 5, 20}, true, 5, 0, 0, -1},
        {{5, 20, 5, -10}, true, 5, 10, 0, 1},
        {{5, 5, 20, 5}, true, 10, 5, 1, 0},              // from inside out
        {{0, 5, 20, 5}, true, 0, 5, 1, 0},               // starts on the boundary: its direction
        {{0, 5, 0, 5}, false, 0, 0, 0, 0},               // a point crosses no edge
        {{-10, -10, -5, 20}, false, 0, 0, 0, 0},         // wholly left
        {{2, 2, 8, 8}, false, 0, 0, 0, 0},               // wholly inside
        {{-10, 31, 31, -10}, false, 0, 0, 0, 0},         // passes the corner outside
    };
    for (const Case& c : cases) {
        float x = -1, y = -1, nx = -9, ny = -9;
        const bool hit = colgeom_segmentRectHit(0, 0, 10, 10, c.s[0], c.s[1], c.s[2], c.s[3], &x, &y, &nx, &ny);
        EXPECT_EQ(hit, c.hit) << c.s[0] << "," << c.s[1] << " -> " << c.s[2] << "," << c.s[3];
        if (c.hit && hit) {
            EXPECT_NEAR(x, c.x, 1e-5);
            EXPECT_NEAR(y, c.y, 1e-5);
            EXPECT_NEAR(nx, c.nx, 1e-5);
            EXPECT_NEAR(ny, c.ny, 1e-5);
        }
    }
    // Without a hit point only the cheap rejection runs.
    EXPECT_TRUE(colgeom_segmentRectHit(0, 0, 10, 10, 2, 2, 8, 8));
    EXPECT_FALSE(colgeom_segmentRectHit(0, 0, 10, 10, -10, -10, -5, 20));
}

TEST(ColGeom, OrientedBoxesOverlap)
{
    const float q = static_cast<float>(M_PI / 4);
    // Each box is x, y, width, height and angle in radians, read with x, y as the centre. Two
    // 10×10 squares turned by q reach 5√2 ≈ 7.07 along x, so centres 14 apart overlap and 15 apart
    // do not.
    struct Case { float b1[5], b2[5]; bool overlap; };
    const Case cases[] = {
        {{0, 0, 10, 10, q}, {14, 0, 10, 10, q}, true},
        {{0, 0, 10, 10, q}, {15, 0, 10, 10, q}, false},
        {{0, 0, 10, 10, 0}, {10, 0, 10, 10, 0}, true},   // touching
        {{0, 0, 10, 10, 0}, {10.1f, 0, 10, 10, 0}, false},
        {{0, 0, 100, 20, 0}, {0, 45, 20, 100, static_cast<float>(M_PI / 2)}, false},
        {{0, 0, 100, 20, 0}, {0, 45, 100, 20, static_cast<float>(M_PI / 2)}, true},
        {{0, 0, 10, 10, 0}, {12, 12, 10, 10, q}, false}, // apart only along a diagonal axis
    };
    for (const Case& c : cases)
        EXPECT_EQ(colgeom_orientedBoxesOverlap(c.b1[0], c.b1[1], c.b1[2], c.b1[3], c.b1[4], c.b2[0], c.b2[1], c.b2[2],
                                               c.b2[3], c.b2[4]),
                  c.overlap)
            << c.b2[0] << "," << c.b2[1];
}

TEST(ColGeom, VectorRoutines)
{
    float x = 0, y = 0;
    // A zero vector stays zero instead of dividing by its zero length.
    colgeom_setLength(x, y, 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    x = 3, y = 4;
    // (3,4) has length 5, so scaling to length 1 gives (0.6, 0.8).
    colgeom_setLength(x, y, 1);
    EXPECT_NEAR(x, 0.6, 1e-6);
    EXPECT_NEAR(y, 0.8, 1e-6);
    x = 1, y = 0;
    // A positive angle turns counter-clockwise, so (1,0) goes to (0,1).
    colgeom_rotate(x, y, static_cast<float>(M_PI / 2));
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6);
    // dx is 3 and dy is 4, giving 25 squared and 5 straight; the dot product is 1·3 + 2·4 = 11.
    EXPECT_EQ(colgeom_distanceSquared(1, 2, 4, 6), 25);
    EXPECT_EQ(colgeom_distance(1, 2, 4, 6), 5);
    EXPECT_EQ(colgeom_dot(1, 2, 3, 4), 11);
}
