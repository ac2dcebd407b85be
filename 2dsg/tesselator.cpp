#include "tesselator.h"

#include <GL/glu.h>

#include <type_traits>

// The callbacks are declared without GL types in the header.
static_assert(std::is_same_v<GLenum, unsigned int> && std::is_same_v<GLboolean, unsigned char>);

namespace {

// GLU calls every callback through the one generic pointer type.
template <typename F>
_GLUfuncptr callback(F f)
{
    return reinterpret_cast<_GLUfuncptr>(f);
}

} // namespace

void Tesselator::beginCallback(unsigned int, void*)
{
}

void Tesselator::endCallback(void*)
{
}

void Tesselator::edgeFlagCallback(unsigned char, void*)
{
}

void Tesselator::vertexCallback(void* vertex, void* self)
{
    const double* v = static_cast<const double*>(vertex);
    auto* t = static_cast<Tesselator*>(self);
    t->vertices_.push_back(static_cast<float>(v[0]));
    t->vertices_.push_back(static_cast<float>(v[1]));
}

void Tesselator::combineCallback(double coords[3], void* /*data*/[4], float /*weight*/[4], void** out, void* self)
{
    auto* t = static_cast<Tesselator*>(self);
    t->records_.push_back({coords[0], coords[1], coords[2]});
    *out = t->records_.back().data();
}

void Tesselator::errorCallback(unsigned int /*error*/, void* self)
{
    static_cast<Tesselator*>(self)->failed_ = true;
}

const std::vector<float>& Tesselator::tesselate(const std::vector<std::vector<Point2<float>>>& subPaths,
                                                bool evenOdd)
{
    vertices_.clear();
    records_.clear();
    failed_ = false;

    GLUtesselator* tess = gluNewTess();
    if (!tess)
        return vertices_;

    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, callback(&Tesselator::beginCallback));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, callback(&Tesselator::vertexCallback));
    gluTessCallback(tess, GLU_TESS_END_DATA, callback(&Tesselator::endCallback));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, callback(&Tesselator::combineCallback));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, callback(&Tesselator::errorCallback));
    // An edge-flag callback makes GLU emit independent triangles only (no
    // fans or strips).
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, callback(&Tesselator::edgeFlagCallback));

    gluTessProperty(tess, GLU_TESS_WINDING_RULE, evenOdd ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    gluTessProperty(tess, GLU_TESS_BOUNDARY_ONLY, 0);

    gluTessBeginPolygon(tess, this);
    for (const auto& path : subPaths) {
        gluTessBeginContour(tess);
        for (const auto& p : path) {
            records_.push_back({p.x, p.y, 0.0});
            double* record = records_.back().data();
            gluTessVertex(tess, record, record);
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);

    records_.clear();
    // Only whole triangles are usable; a failed run gives none.
    if (failed_)
        vertices_.clear();
    vertices_.resize(vertices_.size() - vertices_.size() % 6);
    return vertices_;
}
