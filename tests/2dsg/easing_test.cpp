/*
 * Checks the easing table against known values. Each curve id from 17 to 61 is looked up through
 * easingFunction, compared with the table entry at id - 17, and sampled at five points to within
 * 1e-12. Named curves must also resolve to the same id through StringId, so a name bound to the
 * wrong curve fails. Ids outside the table, and names that are not predefined, must fall back to
 * easeLinear.
 */
#include <gtest/gtest.h>

#include "easing.h"
#include "stringid.h"

namespace {

struct CurveCase
{
    // Curve id, equal to the table index + 17.
    int type;
    const char* name; // null: no predefined name
    // Expected values at kPoints; most curves run from 0 to 1, but ids 60 and 61 start or end
    // elsewhere.
    double at[5];     // values at t = 0, 0.25, 0.5, 0.8, 1
};

const double kPoints[5] = {0, 0.25, 0.5, 0.8, 1};

// Every curve of the table at fixed points. The names' string ids are the
// table's index + 17, so a name bound to the wrong curve shows here.
const CurveCase kCurves[] = {
    {17, "linear", {0, 0.25, 0.5, 0.8, 1}},
    {18, "inQuadratic", {0, 0.0625, 0.25, 0.64, 1}},
    {19, "outQuadratic", {0, 0.4375, 0.75, 0.96, 1}},
    {20, "inOutQuadratic", {0, 0.125, 0.5, 0.92, 1}},
    {21, nullptr, {0, 0.375, 0.5, 0.68, 1}},
    {22, "inCubic", {0, 0.015625, 0.125, 0.512, 1}},
    {23, "outCubic", {0, 0.578125, 0.875, 0.992, 1}},
    {24, "inOutCubic", {0, 0.0625, 0.5, 0.968, 1}},
    {25, nullptr, {0, 0.4375, 0.5, 0.608, 1}},
    {26, "inQuartic", {0, 0.00390625, 0.0625, 0.4096, 1}},
    {27, "outQuartic", {0, 0.68359375, 0.9375, 0.9984, 1}},
    {28, "inOutQuartic", {0, 0.03125, 0.5, 0.9872, 1}},
    {29, nullptr, {0, 0.46875, 0.5, 0.5648, 1}},
    {30, "inQuintic", {0, 0.0009765625, 0.03125, 0.32768, 1}},
    {31, "outQuintic", {0, 0.7626953125, 0.96875, 0.99968, 1}},
    {32, "inOutQuintic", {0, 0.015625, 0.5, 0.99488, 1}},
    {33, nullptr, {0, 0.484375, 0.5, 0.53888, 1}},
    {34, "inSine", {0, 0.076120467488713262, 0.29289321881345243, 0.69098300562505255, 1}},
    {35, "outSine", {0, 0.38268343236508978, 0.70710678118654746, 0.95105651629515353, 1}},
    {36, "inOutSine", {0, 0.14644660940672621, 0.5, 0.90450849718747373, 1}},
    {37, nullptr, {0, 0.35355339059327373, 0.5, 0.70610737385376354, 1}},
    {38, "inExponential", {0, 0.0045242717280199029, 0.03025, 0.249, 1}},
    {39, "outExponential", {0, 0.82404652800806644, 0.96971875, 0.99708984375, 1}},
    {40, "inOutExponential", {0, 0.015125, 0.50025, 0.99268359375, 1}},
    {41, nullptr, {0, 0.484859375, 0.5, 0.53075, 1}},
    {42, "inCircular", {0, 0.031754163448145745, 0.1339745962155614, 0.4, 1}},
    {43, "outCircular", {0, 0.66143782776614768, 0.8660254037844386, 0.9797958971132712, 1}},
    {44, "inOutCircular", {0, 0.066987298107780702, 0.5, 0.95825756949558405, 1}},
    {45, nullptr, {0, 0.4330127018922193, 0.5, 0.6, 1}},
    {46, "inElastic", {0, -0.0055242717280199029, -0.015625, -0.125, 1}},
    {47, "outElastic", {0, 0.91161165235168151, 1.015625, 1.001953125, 1}},
    {48, "inOutElastic", {0, -0.0078125, 0.5, 0.9921875, 1}},
    {49, nullptr, {0, 0.5078125, 0.5, 0.484375, 1}},
    {50, "inBack", {0, -0.0641365625, -0.0876975, 0.29419776, 1}},
    {51, "outBack", {0, 0.8174096875, 1.0876975, 1.04645056, 1}},
    {52, "inOutBack", {0, -0.09968184121444823, 0.5, 1.0925556540526962, 1}},
    {53, nullptr, {0, 0.54384875, 0.5, 0.48548624, 1}},
    {54, "outBounce", {0, 0.47265625, 0.765625, 0.94, 1}},
    {55, "inBounce", {0, 0.02734375, 0.234375, 0.6975, 1}},
    {56, "inOutBounce", {0, 0.1171875, 0.5, 0.88625, 1}},
    {57, nullptr, {0, 0.265625, 0.5, 0.59, 1}},
    {58, nullptr, {0, 0.167157287525381, 0.5, 0.8, 1}},
    {59, nullptr, {0, 0.25, 0.5, 0.89405764746872629, 1}},
    {60, nullptr, {0, 0.5, 1, 0.34549150281252639, 0}},
    {61, nullptr, {0.5, 1, 0.5, 0.024471741852423179, 0.5}},
};

} // namespace

TEST(Easing, EveryCurveAtFixedPoints)
{
    // There must be exactly one row per curve, 45 for ids 17 to 61, so a curve added without a row
    // fails here.
    ASSERT_EQ(kEasingCount, static_cast<int>(std::size(kCurves)));
    for (const CurveCase& c : kCurves) {
        if (c.name) {
            EXPECT_EQ(c.type, StringId::instance().id(c.name)) << c.name;
        }
        // As a worked case, inQuadratic at 0.8 gives 0.8 * 0.8 = 0.64, and inOutQuadratic at 0.25
        // gives 2 * 0.25 * 0.25 = 0.125.
        EasingFunction f = easingFunction(c.type);
        EXPECT_EQ(easingTable[c.type - 17], f);
        // 1e-12 is tight enough that a wrong formula fails, while ordinary floating-point rounding
        // passes.
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(c.at[i], f(kPoints[i]), 1e-12)
                << "type " << c.type << " (" << (c.name ? c.name : "unnamed") << ") at t = " << kPoints[i];
    }
}

TEST(Easing, TypesOutsideTheTableAreLinear)
{
    // Ids just outside the table on both sides, 16 and 62, and values far beyond it all fall back
    // to linear.
    for (int type : {-1, 0, 2, 16, 62, 63, 1000})
        EXPECT_EQ(&easeLinear, easingFunction(type)) << type;
    // A name that is not predefined gets an id from 63 up: linear.
    EXPECT_EQ(&easeLinear, easingFunction(StringId::instance().id("noSuchEasing")));
}
