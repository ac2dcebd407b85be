/*
 * Keeps a Transform's matrix and its parameters in step in both directions. updateLinear caches
 * the 2x2 part and the reference-point terms, decompose recovers the parameters from a given
 * matrix, and setX and setY skip that work when there is no reference point. linearStale_ tells
 * compose whether to rebuild the cache, and it starts true so the first compose fills the cache.
 */
#include "transform.h"

#include <cmath>

namespace {
const double kPi = 3.14159265358979323846;
}

Transform::Transform()
    : rotation_(0), scaleX_(1), scaleY_(1), x_(0), y_(0), refX_(0), refY_(0), vx_(0), vy_(1), linearStale_(true)
{
    compose();
}

void Transform::updateLinear()
{
    // Degrees become radians, so 90 gives pi/2. The second column is (vx, vy) rotated by that
    // angle and scaled by scaleY. The default skew (0, 1) gives (-s, c) times scaleY.
    const double angle = rotation_ * kPi / 180;
    const float a = static_cast<float>(angle);
    const float c = cosf(a);
    const float s = sinf(a);

    m11_ = scaleX_ * c;
    m21_ = scaleX_ * s;
    m12_ = scaleY_ * (vx_ * c - vy_ * s);
    m22_ = scaleY_ * (vx_ * s + vy_ * c);

    // The translation uses the double-precision angle and ignores the skew
    // direction.
    const float C = static_cast<float>(std::cos(angle));
    const float S = static_cast<float>(std::sin(angle));
    refTermX1_ = C * (scaleX_ * refX_);
    refTermX2_ = S * (scaleY_ * refY_);
    refTermY1_ = S * (scaleX_ * refX_);
    refTermY2_ = C * (scaleY_ * refY_);
    linearStale_ = false;
}

void Transform::decompose()
{
    const float m11 = matrix_.m11();
    const float m21 = matrix_.m21();
    const float m12 = matrix_.m12();
    const float m22 = matrix_.m22();

    const float r = atan2f(m21, m11);
    rotation_ = static_cast<float>((r * 180) / kPi);

    scaleX_ = (m11 == 0 && m21 == 0) ? 0 : sqrtf(m11 * m11 + m21 * m21);

    const float sr = sinf(r);
    const float cr = cosf(r);
    // f is the second column rotated back by -r. A negative f makes scaleY negative, so a mirrored
    // matrix keeps its mirroring.
    const float f = -sr * m12 + cr * m22;
    float g = (m12 == 0 && m22 == 0) ? 0 : sqrtf(m12 * m12 + m22 * m22);
    if (g == 0) {
        // No usable second column: there is no skew direction to derive, and
        // 0/0 would put NaN into the matrix. Keep the plain direction.
        scaleY_ = 0;
        vx_ = 0;
        vy_ = 1;
    } else {
        if (f < 0)
            g = -g;
        scaleY_ = g;
        vx_ = (cr * m12 + sr * m22) / g;
        vy_ = f / g;
    }

    x_ = matrix_.tx();
    y_ = matrix_.ty();
    // A matrix carries no reference point, so it is set to 0 and the whole offset goes into x and
    // y.
    refX_ = refY_ = 0;
    linearStale_ = true;
    compose();
}

void Transform::setX(float x)
{
    x_ = x;
    // With a zero reference point the translation equals x, so only tx changes and the cache is
    // not touched.
    if (refX_ == 0 && refY_ == 0)
        matrix_.setTx(x);
    else
        compose();
}

void Transform::setY(float y)
{
    y_ = y;
    if (refX_ == 0 && refY_ == 0)
        matrix_.setTy(y);
    else
        compose();
}
