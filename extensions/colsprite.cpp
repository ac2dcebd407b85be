/*
 * Collision sprite behaviour: bounds taken from an optional user bound, the precise test between
 * two sprites after their boxes overlap, and a reusable list of results. A sweep-line bound keeps
 * its previous position between calls, so the stamp check in getBounds limits it to one step per
 * world update. collideWith builds a result naming this sprite as other, and addCollisionResult
 * swaps the pair so each sprite's stored entry names its partner.
 */
#include "colsprite.h"

#include <algorithm>

#include "colgeom.h"
#include "colutil.h"

namespace {

const float kEpsilon = 1e-8f;

} // namespace

void ColSprite::UserBoundRect::getBounds(ColSprite* sprite, float* minX, float* minY, float* maxX, float* maxY)
{
    const Matrix& m = sprite->localMatrix();
    const float xs[4] = {x0, x0 + width, x0 + width, x0};
    const float ys[4] = {y0, y0, y0 + height, y0 + height};
    // Builds the axis-aligned box around all four mapped corners, so a rotated rectangle gets a
    // larger box.
    float x0b = 1e30f, y0b = 1e30f, x1b = -1e30f, y1b = -1e30f;
    for (int i = 0; i < 4; ++i) {
        float x, y;
        m.transformPoint(xs[i], ys[i], &x, &y);
        x0b = std::min(x0b, x);
        y0b = std::min(y0b, y);
        x1b = std::max(x1b, x);
        y1b = std::max(y1b, y);
    }
    *minX = x0b;
    *minY = y0b;
    *maxX = x1b;
    *maxY = y1b;
}

void ColSprite::UserBoundSweepLine::getBounds(ColSprite* sprite, float* minX, float* minY, float* maxX, float* maxY)
{
    const float px = sprite->transform().x(), py = sprite->transform().y();
    if (hasPrevious) {
        x1 = previousX;
        y1 = previousY;
        x2 = px;
        y2 = py;
        const float length = colgeom_distance(x1, y1, x2, y2);
        // Example: previous (0, 0), now (10, 0), extension 2. The length is 10, (ex, ey) = (2, 0),
        // and the segment runs from (-2, 0) to (12, 0).
        if (extension >= kEpsilon && length > kEpsilon) {
            const float ex = (x2 - x1) * extension / length;
            const float ey = (y2 - y1) * extension / length;
            x1 -= ex;
            y1 -= ey;
            x2 += ex;
            y2 += ey;
        }
    } else {
        // The first call after the bound is set has no previous position, so it yields a single
        // point.
        x1 = x2 = px;
        y1 = y2 = py;
    }
    *minX = std::min(x1, x2);
    *minY = std::min(y1, y2);
    *maxX = std::max(x1, x2);
    *maxY = std::max(y1, y2);
    // Each call moves the start of the next segment. A second call in the same update would
    // therefore give a zero-length segment.
    previousX = px;
    previousY = py;
    hasPrevious = true;
}

// The full group mask admits every group, and a stamp of -1 makes the first getBounds compute.
ColSprite::ColSprite(Application* application)
    : Sprite(application),
      debugDraw_(false),
      customProperties_(0),
      staticBounds_(false),
      callbackFlags_(0),
      onScreen_(false),
      world_(nullptr),
      collisionEnabled_(true),
      collisionGroup_(0),
      collisionGroupMask_(0xFFFFFFFFu),
      boundsStamp_(-1),
      minX_(0), minY_(0), maxX_(0), maxY_(0),
      userBound_(nullptr),
      resultCount_(0)
{
}

ColSprite::~ColSprite()
{
    delete userBound_;
}

void ColSprite::computeBounds(int stamp, const Sprite* rel)
{
    if (userBound_)
        userBound_->getBounds(this, &minX_, &minY_, &maxX_, &maxY_);
    else
        Sprite::getBounds(rel, &minX_, &minY_, &maxX_, &maxY_);
    boundsStamp_ = stamp;
}

bool ColSprite::collideWith(ColSprite* other, ColResult* out) const
{
    const UserBound* a = userBound_;
    const UserBound* b = other->userBound_;
    // A sprite without a user bound never makes a contact here.
    if (!a || !b)
        return false;

    ColResult r;
    // This sprite goes in other and the partner in self. addCollisionResult on either sprite swaps
    // them as needed.
    r.other = const_cast<ColSprite*>(this);
    r.self = other;
    if (a->kind == UserBound::kSweepLine && b->kind == UserBound::kSweepLine) {
        const auto* sa = static_cast<const UserBoundSweepLine*>(a);
        const auto* sb = static_cast<const UserBoundSweepLine*>(b);
        if (!colgeom_segmentIntersect(sa->x1, sa->y1, sa->x2, sa->y2, sb->x1, sb->y1, sb->x2, sb->y2, &r.x, &r.y))
            return false;
    } else if (a->kind != b->kind) {
        // The sweep line against the other's box, both as last computed.
        const bool aSweeps = a->kind == UserBound::kSweepLine;
        const auto* line = static_cast<const UserBoundSweepLine*>(aSweeps ? a : b);
        const ColSprite* box = aSweeps ? other : this;
        // The box sprite's cached bounds are used as they stand, so they must already be computed
        // for this update.
        if (!colgeom_segmentRectHit(box->minX_, box->minY_, box->maxX_, box->maxY_, line->x1, line->y1, line->x2,
                                    line->y2, &r.x, &r.y, &r.normalX, &r.normalY))
            return false;
        r.hasNormal = true;
    } else {
        // Both rectangles: the world has already seen the boxes overlap.
        // Counted, but naming no sprite.
        *out = ColResult();
        return true;
    }
    *out = r;
    return true;
}

void ColSprite::addCollisionResult(const ColResult& result)
{
    const int capacity = static_cast<int>(results_.size());
    // Example: capacity 0 grows to 4, then to 8 when a fifth result arrives. clearCollisionResults
    // keeps this storage, so later updates reuse it.
    if (resultCount_ >= capacity)
        results_.resize(std::max({resultCount_ + 1, capacity * 2, 4}));
    ColResult& entry = results_[resultCount_];
    entry = result;
    // When a result is stored on the sprite named as other, the pair is swapped so other names the
    // partner. A result naming no sprite is kept unchanged.
    if (result.other == this) {
        entry.other = result.self;
        entry.self = this;
    }
    ++resultCount_;
}

const ColResult& ColSprite::getCollisionResult(int index) const
{
    // One shared empty entry answers any index out of range.
    static const ColResult empty;
    return index >= 0 && index < resultCount_ ? results_[index] : empty;
}

void ColSprite::setRectBound(float cx, float cy, float width, float height)
{
    delete userBound_;
    // Converts the centre to the corner. Example: cx 10 with width 4 gives x0 8.
    userBound_ = new UserBoundRect(cx - width / 2, cy - height / 2, width, height);
}

void ColSprite::setSweepLineBound(float extension)
{
    delete userBound_;
    userBound_ = new UserBoundSweepLine(extension);
}

namespace {

uint32_t withBit(uint32_t mask, int bit, bool on)
{
    const uint32_t b = colutil_bit(bit);
    return on ? mask | b : mask & ~b;
}

} // namespace

void ColSprite::setCustomProperty(int bit, bool on)
{
    customProperties_ = withBit(customProperties_, bit, on);
}

void ColSprite::setCollisionGroupMaskBit(int group, bool on)
{
    collisionGroupMask_ = withBit(collisionGroupMask_, group, on);
}

void ColSprite::setStaticBounds(bool on)
{
    if (on == staticBounds_)
        return;
    staticBounds_ = on;
    // A stamp of -1 makes the next getBounds compute again in either mode, so static bounds are
    // refreshed once.
    boundsStamp_ = -1;
}

void ColSprite::drawSelf(const Matrix&, float, float, float, float)
{
    if (!debugDraw_ || !userBound_)
        return;

    GraphicsBase& g = debugGraphics_;
    g.clear();
    // Red when the last update found collisions, white when on screen, dark grey otherwise.
    if (resultCount_ > 0)
        g.setColor(1, 0, 0, 1);
    else if (onScreen_)
        g.setColor(1, 1, 1, 1);
    else
        g.setColor(0.1f, 0.1f, 0.1f, 1);

    if (userBound_->kind == UserBound::kRect) {
        const auto* r = static_cast<const UserBoundRect*>(userBound_);
        g.mode = GL_LINE_LOOP;
        // The rectangle is drawn in the sprite's own coordinates, with the same values the bound
        // maps through the transform.
        g.vertices.emplace_back(r->x0, r->y0);
        g.vertices.emplace_back(r->x0 + r->width, r->y0);
        g.vertices.emplace_back(r->x0 + r->width, r->y0 + r->height);
        g.vertices.emplace_back(r->x0, r->y0 + r->height);
        for (uint16_t i : {0, 1, 2, 3})
            g.indices.push_back(i);
    } else {
        // A filled 16-unit square at the origin marks a sweep-line sprite.
        g.mode = GL_TRIANGLE_STRIP;
        g.vertices.emplace_back(-8.f, -8.f);
        g.vertices.emplace_back(8.f, -8.f);
        g.vertices.emplace_back(8.f, 8.f);
        g.vertices.emplace_back(-8.f, 8.f);
        // The order 0, 1, 3, 2 turns the corners, which are given in loop order, into a strip of
        // two triangles.
        for (uint16_t i : {0, 1, 3, 2})
            g.indices.push_back(i);
    }
    g.draw();
}
