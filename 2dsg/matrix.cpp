/*
 * Implements the affine Matrix over its 16-float column-major store: every constructor starts from
 * the identity, and only slots 0, 1, 4, 5, 12 and 13 are written afterwards. Point mapping, bounds
 * growth, inversion and composition all read through the m11..ty accessors.
 */
#include "matrix.h"

#include <algorithm>

Matrix::Matrix()
{
    for (int i = 0; i < 16; ++i)
        m_[i] = 0;
    m_[0] = m_[5] = m_[10] = m_[15] = 1;
}

Matrix::Matrix(float m11, float m12, float m21, float m22, float tx, float ty) : Matrix()
{
    setElements(m11, m12, m21, m22, tx, ty);
}

void Matrix::setElements(float m11, float m12, float m21, float m22, float tx, float ty)
{
    m_[0] = m11;
    // Column-major storage: m21 belongs in slot 1 and m12 in slot 4, the opposite of the argument
    // order.
    m_[1] = m21;
    m_[4] = m12;
    m_[5] = m22;
    m_[12] = tx;
    m_[13] = ty;
}

void Matrix::transformPoint(float x, float y, float* newx, float* newy) const
{
    const float rx = m11() * x + m12() * y + tx();
    const float ry = m21() * x + m22() * y + ty();
    if (newx)
        *newx = rx;
    if (newy)
        *newy = ry;
}

void Matrix::extendBounds(float x0, float y0, float x1, float y1, float& minx, float& miny, float& maxx,
                          float& maxy) const
{
    // All four corners are mapped because a rotation or skew can put any corner at an extreme; a
    // unit square rotated 45 degrees spans about 1.414 in x.
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto& corner : corners) {
        float tx, ty;
        transformPoint(corner[0], corner[1], &tx, &ty);
        minx = std::min(minx, tx);
        miny = std::min(miny, ty);
        maxx = std::max(maxx, tx);
        maxy = std::max(maxy, ty);
    }
}

void Matrix::inverseTransformPoint(float x, float y, float* newx, float* newy) const
{
    // g is the reciprocal determinant; a determinant of 0 makes it infinite and the results
    // non-finite.
    const float g = 1 / (m11() * m22() - m21() * m12());
    const float dx = x - tx();
    const float dy = y - ty();
    if (newx)
        *newx = dx * (m22() * g) - dy * (m12() * g);
    if (newy)
        *newy = dy * (m11() * g) - dx * (m21() * g);
}

Matrix Matrix::inverse() const
{
    const float det = m11() * m22() - m21() * m12();
    const Matrix linear(m22() / det, -m12() / det, -m21() / det, m11() / det, 0, 0);
    // The inverse of p -> L p + t is p -> L^-1 (p - t): the translation is removed first. A pure
    // translation by (5, 0) gives tx -5.
    return linear * Matrix(1, 0, 0, 1, -tx(), -ty());
}

Matrix Matrix::operator*(const Matrix& b) const
{
    const Matrix& a = *this;
    // The translation column is a's linear part applied to b's translation, plus a's own
    // translation, so b acts first.
    return Matrix(a.m11() * b.m11() + a.m12() * b.m21(),
                  a.m11() * b.m12() + a.m12() * b.m22(),
                  a.m21() * b.m11() + a.m22() * b.m21(),
                  a.m21() * b.m12() + a.m22() * b.m22(),
                  a.tx() + a.m11() * b.tx() + a.m12() * b.ty(),
                  a.ty() + a.m21() * b.tx() + a.m22() * b.ty());
}
