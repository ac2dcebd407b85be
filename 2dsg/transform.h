#pragma once

#include "matrix.h"

// A sprite's local transform: a matrix kept in step with the parameters that
// scripts set. Every setter brings the matrix up to date before it returns.
// What depends on rotation, scales, reference point or skew direction (the
// sines and cosines) is kept until one of those changes, so moving a sprite
// costs no trigonometry.
class Transform
{
public:
    Transform();

    const Matrix& matrix() const { return matrix_; }
    // Takes a whole matrix and derives the parameters from it; the matrix
    // is then rebuilt from them.
    void setMatrix(const Matrix& matrix)
    {
        matrix_ = matrix;
        decompose();
    }

    float x() const { return x_; }
    float y() const { return y_; }
    void setX(float x);
    void setY(float y);
    void setXY(float x, float y)
    {
        x_ = x;
        y_ = y;
        compose();
    }

    float rotation() const { return rotation_; }
    float scaleX() const { return scaleX_; }
    float scaleY() const { return scaleY_; }
    float refX() const { return refX_; }
    float refY() const { return refY_; }
    float vx() const { return vx_; }
    float vy() const { return vy_; }

    void setRotation(float degrees) { rotation_ = degrees; linearChanged(); }
    void setScaleX(float s) { scaleX_ = s; linearChanged(); }
    void setScaleY(float s) { scaleY_ = s; linearChanged(); }
    void setScaleXY(float sx, float sy) { scaleX_ = sx; scaleY_ = sy; linearChanged(); }
    void setRefX(float r) { refX_ = r; linearChanged(); }
    void setRefY(float r) { refY_ = r; linearChanged(); }
    void setRefXY(float rx, float ry) { refX_ = rx; refY_ = ry; linearChanged(); }
    void setSkew(float vx, float vy) { vx_ = vx; vy_ = vy; linearChanged(); }

private:
    void linearChanged()
    {
        linearStale_ = true;
        compose();
    }
    // Rebuilds the matrix from the parameters.
    void compose()
    {
        if (linearStale_)
            updateLinear();
        matrix_.setM11(m11_);
        matrix_.setM21(m21_);
        matrix_.setM12(m12_);
        matrix_.setM22(m22_);
        matrix_.setTx(x_ - refTermX1_ + refTermX2_);
        matrix_.setTy(y_ - refTermY1_ - refTermY2_);
    }
    // Derives the parameters from the matrix, then composes.
    void decompose();
    void updateLinear();

    Matrix matrix_;
    float rotation_;
    float scaleX_, scaleY_;
    float x_, y_;
    float refX_, refY_;
    float vx_, vy_;

    // From rotation, scales, reference point and skew: the 2x2 part and the
    // terms the reference point adds to the translation.
    bool linearStale_;
    float m11_, m21_, m12_, m22_;
    float refTermX1_, refTermX2_, refTermY1_, refTermY2_;
};
