/*
 * Checks the 2D affine Matrix and the Transform that composes a matrix from rotation, scale,
 * reference point, skew direction and position, and decomposes one back into those parts. The
 * Matrix tests pin down the 4x4 column-major storage, point mapping, the inverse, and that a * b
 * maps a point through b first and then a. The Transform tests compare composed matrices with
 * hand-written ones, recompose decomposed matrices, and check when setX writes the translation
 * directly. Float results go through expectNear, which uses a relative tolerance plus an absolute
 * floor.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "matrix.h"
#include "transform.h"

namespace {

// Float precision, with an absolute floor for values that should be 0 but
// come from sin/cos of a rounded angle.
void expectNear(float want, float got, const char* what)
{
    // The bound is 1e-6 plus 4e-7 times the expected size: about 4.1e-5 for want = 100, and
    // exactly 1e-6 for want = 0.
    EXPECT_NEAR(want, got, 1e-6f + 4e-7f * std::fabs(want)) << what;
}

// Compares only the six affine elements; the fixed rows and columns of the 4x4 are checked by the
// layout and composition tests.
void expectMatrix(const Matrix& want, const Matrix& got)
{
    expectNear(want.m11(), got.m11(), "m11");
    expectNear(want.m12(), got.m12(), "m12");
    expectNear(want.m21(), got.m21(), "m21");
    expectNear(want.m22(), got.m22(), "m22");
    expectNear(want.tx(), got.tx(), "tx");
    expectNear(want.ty(), got.ty(), "ty");
}

} // namespace

TEST(Matrix, LayoutIsColumnMajorWithIdentityElsewhere)
{
    const Matrix m(2, 3, 4, 5, 6, 7);
    // Constructor arguments 1 and 3 fill the first column, 2 and 4 the second, and 5 and 6 land at
    // elements 12 and 13; the third row and column keep the identity.
    const float want[16] = {2, 4, 0, 0, 3, 5, 0, 0, 0, 0, 1, 0, 6, 7, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(want[i], m.data()[i]) << i;
}

TEST(Matrix, TransformAndInverse)
{
    const Matrix m(2, 0, 0, 3, 10, 20);
    float x, y;
    // With scale 2, 3 and translation 10, 20: x = 2 * 1 + 10 = 12 and y = 3 * 1 + 20 = 23.
    m.transformPoint(1, 1, &x, &y);
    EXPECT_FLOAT_EQ(12, x);
    EXPECT_FLOAT_EQ(23, y);
    m.inverse().transformPoint(12, 23, &x, &y);
    EXPECT_FLOAT_EQ(1, x);
    EXPECT_FLOAT_EQ(1, y);
    // Must agree with transforming by inverse(), without building the inverse matrix first.
    m.inverseTransformPoint(12, 23, &x, &y);
    EXPECT_FLOAT_EQ(1, x);
    EXPECT_FLOAT_EQ(1, y);
    // Out-parameters are optional.
    m.transformPoint(1, 1, nullptr, &y);
    EXPECT_FLOAT_EQ(23, y);
    m.inverseTransformPoint(12, 23, &x, nullptr);
    EXPECT_FLOAT_EQ(1, x);
}

TEST(Matrix, CompositionAppliesRightOperandFirst)
{
    // Each of the last four has off-diagonal terms; the fifth is a rotation, since 0.8 * 0.8 + 0.6
    // * 0.6 = 1 with m11 = m22 and m12 = -m21.
    const Matrix cases[] = {
        Matrix(2, 0, 0, 3, 10, 20),
        Matrix(0, -1, 1, 0, 5, -7),         // rotation by 90
        Matrix(1, 0.5f, 0, 1, 0, 0),        // shear
        Matrix(-1, 0, 0, 1, 3, 4),          // mirror
        Matrix(0.8f, -0.6f, 0.6f, 0.8f, -2.5f, 1.25f),
    };
    const float points[][2] = {{0, 0}, {1, 0}, {0, 1}, {-3.5f, 7.25f}};
    // Every ordered pair, a with itself included, gives 25 products, each checked against applying
    // b and then a to every point.
    for (const Matrix& a : cases) {
        for (const Matrix& b : cases) {
            const Matrix ab = a * b;
            for (const auto& p : points) {
                float bx, by, x, y, ex, ey;
                b.transformPoint(p[0], p[1], &bx, &by);
                a.transformPoint(bx, by, &ex, &ey);
                ab.transformPoint(p[0], p[1], &x, &y);
                EXPECT_NEAR(ex, x, 1e-5f);
                EXPECT_NEAR(ey, y, 1e-5f);
            }
            // The product keeps the identity outside the six elements.
            EXPECT_EQ(1, ab.data()[10]);
            EXPECT_EQ(1, ab.data()[15]);
            EXPECT_EQ(0, ab.data()[2]);
        }
        // None of the cases is singular (their determinants are 6, 1, 1, -1 and 1), so the inverse
        // must cancel from either side.
        expectMatrix(Matrix(), a * a.inverse());
        expectMatrix(Matrix(), a.inverse() * a);
        float x, y, ix, iy;
        a.transformPoint(-3.5f, 7.25f, &x, &y);
        a.inverseTransformPoint(x, y, &ix, &iy);
        EXPECT_NEAR(-3.5f, ix, 1e-5f);
        EXPECT_NEAR(7.25f, iy, 1e-5f);
    }
}

TEST(Matrix, SingularInverseIsNotFiniteAndRaisesNothing)
{
    // The determinant is 1 * 4 - 2 * 2 = 0, so the inverse's elements cannot be finite; the call
    // must still return normally.
    const Matrix inv = Matrix(1, 2, 2, 4, 1, 1).inverse();
    EXPECT_FALSE(std::isfinite(inv.m11()));
}

TEST(Transform, DefaultsComposeToIdentity)
{
    // (0, 1) is the skew direction under which the second column is left unskewed.
    Transform t;
    expectMatrix(Matrix(), t.matrix());
    EXPECT_EQ(0, t.vx());
    EXPECT_EQ(1, t.vy());
}

TEST(Transform, ComposeCases)
{
    struct Case
    {
        float rotation, sx, sy, x, y, refX, refY, vx, vy;
        Matrix want;
    };
    // cos 45 and sin 45 both equal sqrt(0.5).
    const float r = std::sqrt(0.5f);
    // Third case: the reference point (1, 1) is scaled by 2, 3 and then subtracted, giving tx = 5
    // - 2 = 3 and ty = 6 - 3 = 3. Last case: the second column is scaleY times the skew direction,
    // (2r, 2r), but the translation subtracts refY * scaleY along the plain y axis, giving 0 - 2 *
    // 4 = -8.
    const Case cases[] = {
        {90, 1, 1, 0, 0, 10, 0, 0, 1, Matrix(0, -1, 1, 0, 0, -10)},
        {0, 2, 3, 5, 6, 0, 0, 0, 1, Matrix(2, 0, 0, 3, 5, 6)},
        {0, 2, 3, 5, 6, 1, 1, 0, 1, Matrix(2, 0, 0, 3, 3, 3)},
        {180, 1, 1, 0, 0, 0, 0, 0, 1, Matrix(-1, 0, 0, -1, 0, 0)},
        {45, 1, 1, 0, 0, 0, 0, 0, 1, Matrix(r, -r, r, r, 0, 0)},
        // Skewed y axis: the translation ignores the skew direction.
        {0, 1, 2, 0, 0, 0, 4, r, r, Matrix(1, 2 * r, 0, 2 * r, 0, -8)},
    };
    // A fresh Transform per case, so no setting carries over from the case before.
    for (const Case& c : cases) {
        Transform t;
        t.setRotation(c.rotation);
        t.setScaleXY(c.sx, c.sy);
        t.setRefXY(c.refX, c.refY);
        t.setSkew(c.vx, c.vy);
        t.setXY(c.x, c.y);
        SCOPED_TRACE(c.rotation);
        expectMatrix(c.want, t.matrix());
    }
}

TEST(Transform, DecomposeCases)
{
    struct Case
    {
        Matrix m;
        float rotation, sx, sy, vx, vy, x, y;
    };
    // Rotation and scaleX come from the first column's angle and length, so a mirror shows up as a
    // negative scaleY. In the fourth case the first column is zero, which gives rotation 0 and
    // scaleX 0. Its second column (2, 3) gives scaleY sqrt(13) and the unit skew direction (2, 3)
    // / sqrt(13).
    const Case cases[] = {
        {Matrix(1, 0, 0, -1, 5, 6), 0, 1, -1, 0, 1, 5, 6},
        {Matrix(-1, 0, 0, 1, 0, 0), 180, 1, -1, 0, 1, 0, 0},
        {Matrix(0, -2, 2, 0, 1, 2), 90, 2, 2, 0, 1, 1, 2},
        {Matrix(0, 2, 0, 3, 0, 0), 0, 0, std::sqrt(13.0f), 2 / std::sqrt(13.0f), 3 / std::sqrt(13.0f), 0, 0},
        // Second column zero: scaleY 0 and no NaN in the skew direction.
        {Matrix(2, 0, 0, 0, 7, 8), 0, 2, 0, 0, 1, 7, 8},
        {Matrix(0, 0, 0, 0, 1, 1), 0, 0, 0, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        Transform t;
        t.setRefXY(3, 4); // decompose drops the reference point
        t.setMatrix(c.m);
        SCOPED_TRACE(c.rotation);
        expectNear(c.rotation, t.rotation(), "rotation");
        expectNear(c.sx, t.scaleX(), "scaleX");
        expectNear(c.sy, t.scaleY(), "scaleY");
        expectNear(c.vx, t.vx(), "vx");
        expectNear(c.vy, t.vy(), "vy");
        // Exact equality holds because, with the reference point zeroed, x and y are the matrix
        // translation itself.
        EXPECT_EQ(c.x, t.x());
        EXPECT_EQ(c.y, t.y());
        EXPECT_EQ(0, t.refX());
        EXPECT_EQ(0, t.refY());
        // The zero-column cases must leave no NaN or infinity anywhere in the recomposed 4x4.
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(t.matrix().data()[i])) << i;
        // Recomposing gives the matrix back.
        expectMatrix(c.m, t.matrix());
    }
}

TEST(Transform, DecomposeRoundTrip)
{
    // Angles on both sides of zero and past 90 degrees, with a negative scaleY and the unit skew
    // direction (sin 0.3, cos 0.3). Only the matrices are compared, not the decomposed parameters.
    const float angles[] = {-170, -90, -30, 0, 15, 60, 135};
    for (float angle : angles) {
        Transform t;
        t.setRotation(angle);
        t.setScaleXY(1.5f, -0.75f);
        t.setSkew(std::sin(0.3f), std::cos(0.3f));
        t.setXY(12, -4);
        const Matrix m = t.matrix();

        Transform d;
        d.setMatrix(m);
        SCOPED_TRACE(angle);
        expectMatrix(m, d.matrix());
    }
}

TEST(Transform, SetXWritesTranslationDirectlyOnlyWithoutReferencePoint)
{
    // With no reference point, setX and setY write tx and ty as given, even under a 90 degree
    // rotation.
    Transform t;
    t.setRotation(90);
    t.setX(5);
    t.setY(6);
    EXPECT_EQ(5, t.matrix().tx());
    EXPECT_EQ(6, t.matrix().ty());

    t.setRefXY(10, 0);
    t.setX(5); // composes: tx = x - cos(90)*10, ty = y - sin(90)*10
    expectNear(5, t.matrix().tx(), "tx");
    // ty = y - sin(90) * 10 = 6 - 10 = -4, while tx stays 5 because cos(90) is about 0.
    expectNear(-4, t.matrix().ty(), "ty");
    t.setXY(1, 2);
    expectNear(1, t.matrix().tx(), "tx");
    // setXY(1, 2) gives tx = 1 - 0 = 1 and ty = 2 - 10 = -8.
    expectNear(-8, t.matrix().ty(), "ty");
}
