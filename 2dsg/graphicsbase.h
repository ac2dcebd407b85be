#pragma once

#include <cstdint>
#include <vector>

#include <GLES/gl.h>

#include "point2.h"

struct TextureData;

// One drawable batch of indexed 2D geometry with an optional texture and a
// colour. A value type: owners hold batches by value or in lists. The texture
// record is not owned; the owner keeps its texture alive while the batch can
// be drawn.
class GraphicsBase
{
public:
    GraphicsBase();

    // Back to an empty white untextured triangle batch. The arrays keep their
    // capacity, so refilling a batch of the same size allocates nothing.
    void clear();

    void draw();

    // Min and max of all vertices, indexed or not; 1e30 / -1e30 when there
    // are none. Each out-parameter may be null.
    void bounds(float* minx, float* miny, float* maxx, float* maxy) const;
    // The same over the corners of the triangles that are drawn (indices in
    // threes): a triangle whose corners are one vertex (a character laid out
    // as nothing) takes no room.
    void drawnBounds(float* minx, float* miny, float* maxx, float* maxy) const;

    // Sets the colour and keeps isWhite in step with it.
    void setColor(float r, float g, float b, float a);

    GLenum mode;
    const TextureData* texture;
    std::vector<uint16_t> indices;
    std::vector<Point2<float>> vertices;
    std::vector<Point2<float>> texcoords;
    float r, g, b, a;
    bool isWhite;
};
