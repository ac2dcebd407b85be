/*
 * Builds a Shape's geometry: moveTo, lineTo and closePath gather sub-paths of points in paths_,
 * and endPath turns them into GraphicsBase batches that drawSelf draws on every frame. endPath
 * drops sub-paths of fewer than two points and widens the kept bounds by half the line thickness.
 * It then tessellates the fill with the chosen winding and the stroke as one polygon per segment,
 * and empties paths_. Batches and bounds build up over endPath calls until clear, which also drops
 * the one reference taken on each fill texture.
 */
#include "shape.h"

#include <algorithm>
#include <cmath>

#include "tesselator.h"
#include "texturebase.h"

namespace {

// A batch holds at most this many vertices: its indices are 16-bit. A whole
// number of triangles.
const size_t kMaxBatchVertices = 65535;

// Reads 0xRRGGBB into components from 0 to 1 and ignores the top byte: 0xff8000 gives r 1, g
// 128/255 (about 0.502) and b 0.
void colorFrom(unsigned int color, float* r, float* g, float* b)
{
    *r = static_cast<float>((color >> 16) & 0xff) / 255.0f;
    *g = static_cast<float>((color >> 8) & 0xff) / 255.0f;
    *b = static_cast<float>(color & 0xff) / 255.0f;
}

// The stroke of one segment: half a circle of diameter t behind p0 and one
// ahead of p1, so a polyline gets round caps and joins.
void segmentPolygon(const Point2<float>& p0, const Point2<float>& p1, float t, std::vector<Point2<float>>* out)
{
    // Points move by half a unit, to pixel centres. With p0 (0,0), p1 (10,0) and t 2, the
    // direction is c 1, s 0 and len is 10. Angle 90 gives (0.5, 1.5), angle 180 gives (-0.5, 0.5)
    // behind p0, and angle 360 in the second half gives (11.5, 0.5) ahead of p1.
    const float x0 = p0.x + 0.5f, y0 = p0.y + 0.5f;
    const float x1 = p1.x + 0.5f, y1 = p1.y + 0.5f;
    const float dx = x1 - x0, dy = y1 - y0;
    const float len = std::sqrt(dx * dx + dy * dy);
    float c = 1, s = 0;
    // A zero-length segment keeps the direction (1, 0), so a dot still draws as a ten-point round
    // shape of diameter t.
    if (len != 0) {
        c = dx / len;
        s = dy / len;
    }
    out->clear();
    // The ten points go in order: angles 90 to 270 round p0, where B is at most 0, then 270 to 450
    // round p1, where B is at least len, each turned by (c, s).
    for (int half = 0; half < 2; ++half) {
        for (int k = 0; k < 5; ++k) {
            const double degrees = (half == 0 ? 90.0 : 270.0) + 45.0 * k;
            const double a = static_cast<float>(degrees * M_PI / 180.0);
            const float A = static_cast<float>(t * std::sin(a) * 0.5);
            const float B = half == 0 ? static_cast<float>(t * std::cos(a) * 0.5)
                                      : static_cast<float>(len + t * std::cos(a) * 0.5);
            out->push_back(Point2<float>(x0 + c * B - s * A, y0 + s * B + c * A));
        }
    }
}

// NaN fails both comparisons, so it is dropped just as infinity is.
bool drawable(float x, float y)
{
    return std::fabs(x) <= Shape::kMaxCoordinate && std::fabs(y) <= Shape::kMaxCoordinate;
}

} // namespace

Shape::Shape(Application* application) : Sprite(application)
{
    // clear sets every other member but leaves winding_ alone, so winding_ is set here.
    fillTexture_ = nullptr;
    winding_ = eEvenOdd;
    clear();
}

Shape::~Shape()
{
    clear();
}

void Shape::clear()
{
    graphics_.clear();
    for (TextureBase* texture : textures_)
        texture->unref();
    textures_.clear();
    fillTexture_ = nullptr;
    fillType_ = 0;
    fillR_ = fillG_ = fillB_ = fillA_ = 0;
    lineR_ = lineG_ = lineB_ = lineA_ = 0;
    lineThickness_ = 0;
    paths_.clear();
    fillMatrix_ = Matrix();
    // An inverted box means empty: the first point sets all four, and Sprite::subtreeBounds skips
    // own bounds whose min is above max.
    minX_ = minY_ = 1e30f;
    maxX_ = maxY_ = -1e30f;
}

void Shape::clearFillStyle()
{
    // Only the type changes; the texture keeps its reference until clear.
    fillType_ = 0;
}

void Shape::setSolidFillStyle(unsigned int color, float alpha)
{
    fillType_ = 1;
    colorFrom(color, &fillR_, &fillG_, &fillB_);
    fillA_ = alpha;
}

void Shape::setTextureFillStyle(TextureBase* texture, const Matrix* matrix)
{
    fillType_ = 2;
    // One reference per texture is enough to keep it until clear; a script
    // setting the same fill every frame must not grow the list.
    if (std::find(textures_.begin(), textures_.end(), texture) == textures_.end()) {
        texture->ref();
        textures_.push_back(texture);
    }
    fillTexture_ = texture;
    if (matrix)
        fillMatrix_ = matrix->inverse();
}

void Shape::setLineStyle(float thickness, unsigned int color, float alpha)
{
    colorFrom(color, &lineR_, &lineG_, &lineB_);
    lineA_ = alpha;
    // Zero, negative and NaN thicknesses (the comparison fails for NaN) all become 0, which
    // endPath reads as no stroke.
    lineThickness_ = thickness > 0 && thickness <= kMaxCoordinate ? thickness : 0.0f;
}

void Shape::beginPath(int winding)
{
    // Any sub-paths not yet ended are discarded.
    winding_ = winding;
    paths_.clear();
}

void Shape::moveTo(float x, float y)
{
    if (!drawable(x, y))
        return;
    paths_.emplace_back();
    paths_.back().push_back(Point2<float>(x, y));
}

void Shape::lineTo(float x, float y)
{
    if (!drawable(x, y))
        return;
    // A lineTo with no current sub-path starts one at the point and then adds the point again.
    // That zero-length segment survives endPath's two-point filter and strokes as a dot.
    if (paths_.empty() || paths_.back().empty())
        moveTo(x, y);
    paths_.back().push_back(Point2<float>(x, y));
}

void Shape::closePath()
{
    if (paths_.empty() || paths_.back().empty())
        return;
    // Closing appends the first point and then starts a new sub-path at it, so the next lineTo
    // carries on from there. If that one-point sub-path is never used, endPath drops it.
    const Point2<float> first = paths_.back().front();
    paths_.back().push_back(first);
    moveTo(first.x, first.y);
}

bool Shape::fill(const Paths& paths, bool evenOdd, bool textured, const GraphicsBase& proto)
{
    Tesselator tesselator;
    const std::vector<float>& v = tesselator.tesselate(paths, evenOdd);
    const size_t count = v.size() / 2;
    if (count == 0)
        return false;

    // su and sv stay 0 when the texture has no data or no padded size, so every texture coordinate
    // is then 0. Otherwise the fill matrix maps a point into texture units, scaled by uvScale over
    // the padded size.
    float su = 0, sv = 0;
    if (textured) {
        const TextureData* data = fillTexture_->data;
        if (data && data->paddedWidth > 0 && data->paddedHeight > 0) {
            su = fillTexture_->uvScaleX / data->paddedWidth;
            sv = fillTexture_->uvScaleY / data->paddedHeight;
        }
    }

    // The tessellator's vertices are taken in order, in runs of at most kMaxBatchVertices. Each
    // run becomes a batch copied from proto, with indices 0 to n-1: 70000 vertices give batches of
    // 65535 and 4465.
    for (size_t start = 0; start < count; start += kMaxBatchVertices) {
        const size_t n = std::min(kMaxBatchVertices, count - start);
        graphics_.push_back(proto);
        GraphicsBase& batch = graphics_.back();
        batch.vertices.reserve(n);
        batch.indices.reserve(n);
        if (textured)
            batch.texcoords.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            const float x = v[2 * (start + i)], y = v[2 * (start + i) + 1];
            batch.vertices.push_back(Point2<float>(x, y));
            if (textured) {
                float u, w;
                fillMatrix_.transformPoint(x, y, &u, &w);
                batch.texcoords.push_back(Point2<float>(u * su, w * sv));
            }
            batch.indices.push_back(static_cast<uint16_t>(i));
        }
    }
    return true;
}

void Shape::endPath()
{
    // Sub-paths of fewer than two points draw nothing: a moveTo with no line, or the point a
    // closePath leaves.
    paths_.erase(std::remove_if(paths_.begin(), paths_.end(),
                                [](const std::vector<Point2<float>>& p) { return p.size() < 2; }),
                 paths_.end());

    // Bounds grow for every kept point, whatever the fill, by half the line thickness (0 when
    // there is no stroke).
    const float h = std::max(0.0f, lineThickness_ / 2);
    for (const auto& path : paths_) {
        for (const auto& p : path) {
            minX_ = std::min(minX_, p.x - h);
            minY_ = std::min(minY_, p.y - h);
            maxX_ = std::max(maxX_, p.x + h);
            maxY_ = std::max(maxY_, p.y + h);
        }
    }
    if (paths_.empty())
        return;

    if (fillType_ == 1) {
        GraphicsBase proto;
        proto.setColor(fillR_, fillG_, fillB_, fillA_);
        fill(paths_, winding_ == eEvenOdd, false, proto);
    } else if (fillType_ == 2 && fillTexture_) {
        GraphicsBase proto;
        proto.texture = fillTexture_->data;
        fill(paths_, winding_ == eEvenOdd, proto.texture != nullptr, proto);
    }

    // Each sub-path's segment polygons are tessellated together with evenOdd false, so where the
    // round ends of consecutive segments overlap they are not cut out of each other.
    if (lineThickness_ > 0) {
        GraphicsBase proto;
        proto.setColor(lineR_, lineG_, lineB_, lineA_);
        Paths polygons;
        for (const auto& path : paths_) {
            // There is one polygon per segment: a path of n points has n - 1 segments, and the
            // filter leaves at least one.
            polygons.assign(path.size() - 1, {});
            for (size_t i = 0; i + 1 < path.size(); ++i)
                segmentPolygon(path[i], path[i + 1], lineThickness_, &polygons[i]);
            fill(polygons, false, false, proto);
        }
    }

    paths_.clear();
}

void Shape::ownBounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    if (minx)
        *minx = minX_;
    if (miny)
        *miny = minY_;
    if (maxx)
        *maxx = maxX_;
    if (maxy)
        *maxy = maxY_;
}

// The matrix and the other arguments go unused, because Sprite::draw has already loaded this
// sprite's world matrix with oglLoadMatrix.
void Shape::drawSelf(const Matrix&, float, float, float, float)
{
    for (GraphicsBase& batch : graphics_)
        batch.draw();
}
