#pragma once

// Plane geometry shared by the game scene classes. Single-precision
// coordinates, lengths and angles (radians); no state. Values closer than
// 1e-8 count as equal (parallel segments, zero lengths, zero angles).

float colgeom_distanceSquared(float x1, float y1, float x2, float y2);
float colgeom_distance(float x1, float y1, float x2, float y2);
float colgeom_length(float x, float y);
float colgeom_dot(float ax, float ay, float bx, float by);

// Scales (x, y) in place to the wanted length; a (near) zero vector becomes
// (0, 0).
void colgeom_setLength(float& x, float& y, float length);

// Turns (x, y) in place by angle.
void colgeom_rotate(float& x, float& y, float angle);

// Whether segment A (a1 to a2) crosses segment B (b1 to b2); parallel
// segments never do. The crossing point is written when both outs are given.
bool colgeom_segmentIntersect(float ax1, float ay1, float ax2, float ay2,
                              float bx1, float by1, float bx2, float by2,
                              float* outX = nullptr, float* outY = nullptr);

// Whether the segment from p1 to p2 hits the rectangle's edges. Without the
// hit-point outs only the cheap rejection runs (true means "possibly").
// With them, the edge crossing nearest p1 is written, with that edge's
// outward normal; a segment starting on the boundary reports p1 and the
// segment's unit direction as the normal. A segment wholly inside misses.
bool colgeom_segmentRectHit(float minX, float minY, float maxX, float maxY,
                            float x1, float y1, float x2, float y2,
                            float* hitX = nullptr, float* hitY = nullptr,
                            float* normalX = nullptr, float* normalY = nullptr);

// Separating-axis test of two boxes given by centre, size and rotation.
bool colgeom_orientedBoxesOverlap(float cx1, float cy1, float w1, float h1, float angle1,
                                  float cx2, float cy2, float w2, float h2, float angle2);
