#pragma once

#include "matrix.h"

// A sprite's local transform: a matrix kept in step with the parameters that
// scripts set. The parameter setters below only store; whoever changes
// rotation, scales, reference point or skew direction calls compose().
class Transform
{
public:
    Transform();

    const Matrix& matrix() const { return matrix_; }
    // Takes a whole matrix; call decompose() to derive the parameters.
    void setMatrix(const Matrix& matrix) { matrix_ = matrix; }

    // Rebuilds the matrix from the parameters.
    void compose();
    // Derives the parameters from the matrix, then composes.
    void decompose();

    float x() const { return x_; }
    float y() const { return y_; }
    void setX(float x);
    void setY(float y);
    void setXY(float x, float y);

    float rotation() const { return rotation_; }
    float scaleX() const { return scaleX_; }
    float scaleY() const { return scaleY_; }
    float refX() const { return refX_; }
    float refY() const { return refY_; }
    float vx() const { return vx_; }
    float vy() const { return vy_; }

    void setRotation(float degrees) { rotation_ = degrees; }
    void setScaleX(float s) { scaleX_ = s; }
    void setScaleY(float s) { scaleY_ = s; }
    void setScaleXY(float sx, float sy) { scaleX_ = sx; scaleY_ = sy; }
    void setRefX(float r) { refX_ = r; }
    void setRefY(float r) { refY_ = r; }
    void setRefXY(float rx, float ry) { refX_ = rx; refY_ = ry; }
    void setSkew(float vx, float vy) { vx_ = vx; vy_ = vy; }

private:
    Matrix matrix_;
    float rotation_;
    float scaleX_, scaleY_;
    float x_, y_;
    float refX_, refY_;
    float vx_, vy_;
};
