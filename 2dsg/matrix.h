#pragma once

// 2D affine transform kept as a full 4x4 column-major matrix, so that it can be
// handed to glLoadMatrixf as is. Only m11, m21, m12, m22, tx and ty ever differ
// from the identity.
class Matrix
{
public:
    Matrix();
    Matrix(float m11, float m12, float m21, float m22, float tx, float ty);

    float m11() const { return m_[0]; }
    float m21() const { return m_[1]; }
    float m12() const { return m_[4]; }
    float m22() const { return m_[5]; }
    float tx() const { return m_[12]; }
    float ty() const { return m_[13]; }

    void setM11(float v) { m_[0] = v; }
    void setM21(float v) { m_[1] = v; }
    void setM12(float v) { m_[4] = v; }
    void setM22(float v) { m_[5] = v; }
    void setTx(float v) { m_[12] = v; }
    void setTy(float v) { m_[13] = v; }
    void setElements(float m11, float m12, float m21, float m22, float tx, float ty);

    const float* data() const { return m_; }

    // Each out-parameter may be null.
    void transformPoint(float x, float y, float* newx, float* newy) const;
    void inverseTransformPoint(float x, float y, float* newx, float* newy) const;

    // Grows the box (minx, miny)-(maxx, maxy) to hold the four corners of the
    // rectangle (x0, y0)-(x1, y1) as this matrix maps them.
    void extendBounds(float x0, float y0, float x1, float y1, float& minx, float& miny, float& maxx,
                      float& maxy) const;

    // A singular matrix yields non-finite entries; no error is raised.
    Matrix inverse() const;

    // this * rhs: rhs is applied first.
    Matrix operator*(const Matrix& rhs) const;

private:
    float m_[16];
};
