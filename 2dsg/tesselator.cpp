/*
 * Triangulates the contours of one polygon with the GLU tessellator, whose functions are looked up
 * by name from a library opened at run time. tesselate clears the previous result, makes a
 * tessellator and registers static callbacks. Each of those callbacks gets `this` back through
 * gluTessBeginPolygon. Every input point becomes a record of three doubles. GLU then calls
 * vertexCallback for each output vertex, which appends x and y. combineCallback makes records for
 * new crossing points, and errorCallback marks the run as failed. If the library or the
 * tessellator cannot be had, the result is empty.
 */
#include "tesselator.h"

#include <GL/glu.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "lazylibrary.h"

// The callbacks are declared without GL types in the header.
static_assert(std::is_same_v<GLenum, unsigned int> && std::is_same_v<GLboolean, unsigned char>);

namespace {

// libGLU (and the desktop GL library under it) is opened with the first
// shape filled: games without shapes do not map it.
#define VELMORA_GLU_FUNCTIONS(X)                                                                                       \
    X(gluDeleteTess)                                                                                                   \
    X(gluNewTess)                                                                                                      \
    X(gluTessBeginContour)                                                                                             \
    X(gluTessBeginPolygon)                                                                                             \
    X(gluTessCallback)                                                                                                 \
    X(gluTessEndContour)                                                                                               \
    X(gluTessEndPolygon)                                                                                               \
    X(gluTessProperty)                                                                                                 \
    X(gluTessVertex)

// Holds one pointer per listed function, typed from its GLU declaration and null until it is
// resolved.
struct GluApi
{
#define VELMORA_GLU_POINTER(name) decltype(&::name) name = nullptr;
    VELMORA_GLU_FUNCTIONS(VELMORA_GLU_POINTER)
#undef VELMORA_GLU_POINTER
};

LazyApi<GluApi> s_api;

// A missing library is reported once; no shape is filled then.
bool gluapi_load()
{
    return s_api.load(
        [](GluApi& api, std::string* why) {
            // A function-local static, so the library object is built the first time this loader
            // runs and is kept until exit.
            static LazyLibrary library(VELMORA_SONAME_GLU);
            bool ok = true;
// Because of the `ok &&`, no name is resolved after the first failure, so the message printed
// below is whatever that failing resolve left in `why`.
#define VELMORA_GLU_RESOLVE(name) ok = ok && library.resolve(api.name, #name, why);
            VELMORA_GLU_FUNCTIONS(VELMORA_GLU_RESOLVE)
#undef VELMORA_GLU_RESOLVE
            if (!ok)
                std::fprintf(stderr, "shapes: %s\n", why->c_str());
            return ok;
        },
        nullptr);
}

const GluApi& gluapi()
{
    return s_api.api();
}

// GLU calls every callback through the one generic pointer type.
template <typename F>
_GLUfuncptr callback(F f)
{
    // GLU calls each callback with the signature of its *_DATA kind, so each static callback must
    // keep exactly that parameter list; the static_assert above checks the types used for GLenum
    // and GLboolean.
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

// The pointer is a three-double record, from tesselate or combineCallback. z is dropped, and three
// calls make one triangle of 6 floats.
void Tesselator::vertexCallback(void* vertex, void* self)
{
    const double* v = static_cast<const double*>(vertex);
    auto* t = static_cast<Tesselator*>(self);
    t->vertices_.push_back(static_cast<float>(v[0]));
    t->vertices_.push_back(static_cast<float>(v[1]));
}

// Only the position of the new point is kept; the neighbours and weights are ignored. The record
// must stay where it is until the run ends, because GLU hands the pointer back to vertexCallback.
void Tesselator::combineCallback(double coords[3], void* /*data*/[4], float /*weight*/[4], void** out, void* self)
{
    auto* t = static_cast<Tesselator*>(self);
    t->records_.push_back({coords[0], coords[1], coords[2]});
    *out = t->records_.back().data();
}

// Any error code marks the whole run as failed.
void Tesselator::errorCallback(unsigned int /*error*/, void* self)
{
    static_cast<Tesselator*>(self)->failed_ = true;
}

const std::vector<float>& Tesselator::tesselate(const std::vector<std::vector<Point2<float>>>& subPaths,
                                                bool evenOdd)
{
    // Resetting here keeps an earlier run's triangles or failure out of this one.
    vertices_.clear();
    records_.clear();
    failed_ = false;

    GLUtesselator* tess = gluapi_load() ? gluapi().gluNewTess() : nullptr;
    if (!tess)
        return vertices_;

    gluapi().gluTessCallback(tess, GLU_TESS_BEGIN_DATA, callback(&Tesselator::beginCallback));
    gluapi().gluTessCallback(tess, GLU_TESS_VERTEX_DATA, callback(&Tesselator::vertexCallback));
    gluapi().gluTessCallback(tess, GLU_TESS_END_DATA, callback(&Tesselator::endCallback));
    gluapi().gluTessCallback(tess, GLU_TESS_COMBINE_DATA, callback(&Tesselator::combineCallback));
    gluapi().gluTessCallback(tess, GLU_TESS_ERROR_DATA, callback(&Tesselator::errorCallback));
    // An edge-flag callback makes GLU emit independent triangles only (no
    // fans or strips).
    gluapi().gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, callback(&Tesselator::edgeFlagCallback));

    // With the odd rule a point is inside when it is enclosed an odd number of times; with the
    // non-zero rule it is inside when the windings do not cancel out.
    gluapi().gluTessProperty(tess, GLU_TESS_WINDING_RULE, evenOdd ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    // 0 asks for filled triangles rather than outlines.
    gluapi().gluTessProperty(tess, GLU_TESS_BOUNDARY_ONLY, 0);

    gluapi().gluTessBeginPolygon(tess, this);
    for (const auto& path : subPaths) {
        gluapi().gluTessBeginContour(tess);
        for (const auto& p : path) {
            records_.push_back({p.x, p.y, 0.0});
            double* record = records_.back().data();
            // The same pointer is passed as the location and as the data: GLU reads the
            // coordinates from it and later passes it to vertexCallback.
            gluapi().gluTessVertex(tess, record, record);
        }
        gluapi().gluTessEndContour(tess);
    }
    gluapi().gluTessEndPolygon(tess);
    // Deleting the tessellator here leaves no GLU state between calls.
    gluapi().gluDeleteTess(tess);

    records_.clear();
    // Only whole triangles are usable; a failed run gives none.
    if (failed_)
        vertices_.clear();
    // This drops any trailing partial triangle: 14 floats become 14 - 14 % 6 = 12, which is two
    // triangles.
    vertices_.resize(vertices_.size() - vertices_.size() % 6);
    return vertices_;
}
