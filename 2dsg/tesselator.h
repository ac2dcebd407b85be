#pragma once

#include <array>
#include <deque>
#include <vector>

#include "point2.h"

// Triangulates polygons with the GLU tessellator. Output is a flat list of
// independent triangles (x, y of each vertex in turn). Kept apart from the
// GL headers: GLU brings desktop GL declarations that clash with GL ES.
class Tesselator
{
public:
    // The sub-paths are the contours of one polygon. A tessellator error
    // yields no triangles.
    const std::vector<float>& tesselate(const std::vector<std::vector<Point2<float>>>& subPaths, bool evenOdd);

    const std::vector<float>& vertices() const { return vertices_; }

private:
    static void vertexCallback(void* vertex, void* self);
    static void combineCallback(double coords[3], void* data[4], float weight[4], void** out, void* self);
    static void errorCallback(unsigned int error, void* self);
    static void beginCallback(unsigned int type, void* self);
    static void endCallback(void* self);
    static void edgeFlagCallback(unsigned char flag, void* self);

    std::vector<float> vertices_;
    // Records handed to the tessellator; a deque keeps their addresses fixed.
    std::deque<std::array<double, 3>> records_;
    bool failed_ = false;
};
