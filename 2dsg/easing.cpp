/*
 * Implements the movie clip's easing curves as plain functions of t and lists them in tween-type
 * order in easingTable, from which easingFunction picks one. pow2 serves the exponential and
 * elastic curves, elasticWave the elastic oscillation, and bounceOut every bounce curve. The inOut
 * and outIn forms run an in curve and an out curve at double speed over the two halves of [0, 1],
 * scaled into [0, 0.5] and [0.5, 1].
 */
#include "easing.h"

#include <algorithm>
#include <cmath>

// The constants (overshoot 1.70158, elastic period 0.3 with phase 0.075, the
// 0.001 and 0.0005 nudges of the exponential curves) are part of the curves
// as scripts have always seen them: keep them bit for bit.

namespace {

const double kPi = 3.14159265358979323846;
const double kBack = 1.70158;
const double kBack1 = 2.70158;  // kBack + 1, written out as the curves have it
const double kBackInOut = 2.5949094594311717; // kBack * 1.525
const double kBackInOut1 = 3.5949094594311717;

// Raises 2 to the power e; it does not round to a power of two.
double pow2(double e)
{
    return std::pow(2.0, e);
}

// Bounce with end value c. Written as c - (1 - (...)) in the later segments:
// for c below 1 that is not c * (...), and outInBounce depends on the form.
double bounceOut(double t, double c)
{
    // Returns c exactly at the end rather than through the last segment's arithmetic.
    if (t == 1.0)
        return c;
    if (t < 0.36363636363636365)
        return c * 7.5625 * t * t;
    // At t = 0.5: u = -0.04545..., and 7.5625 u² + 0.75 = 0.765625. So c = 1 gives 0.765625, while
    // c = 0.5 gives 0.265625 rather than 0.3828125, which is c times the same.
    double u, k;
    if (t < 0.7272727272727273) {
        u = t - 0.5454545454545454;
        k = 0.75;
    } else if (t < 0.9090909090909091) {
        u = t - 0.8181818181818182;
        k = 0.9375;
    } else {
        u = t - 0.9545454545454546;
        k = 0.984375;
    }
    return c - (1.0 - (7.5625 * u * u + k));
}

double elasticWave(double a)
{
    // Zero at a = 0.075, repeating every 0.3 of a.
    return std::sin((a - 0.075) * 2.0 * kPi / 0.3);
}

double inQuadratic(double t) { return t * t; }
double outQuadratic(double t) { return -t * (t - 2.0); }
double inOutQuadratic(double t)
{
    const double u = 2.0 * t;
    if (u < 1.0)
        return u * u / 2.0;
    // At t = 0.75: u = 1.5, and (0.5)(-1.5) - 1 = -1.75, which gives 0.875.
    return -((u - 1.0) * (u - 3.0) - 1.0) / 2.0;
}
double outInQuadratic(double t)
{
    if (t < 0.5) {
        const double u = 2.0 * t;
        return -u * (u - 2.0) / 2.0;
    }
    const double a = 2.0 * t - 1.0;
    return a * a / 2.0 + 0.5;
}

double inCubic(double t) { return t * t * t; }
double outCubic(double t)
{
    const double a = t - 1.0;
    return a * a * a + 1.0;
}
double inOutCubic(double t)
{
    const double u = 2.0 * t;
    if (u < 1.0)
        return u * u * u / 2.0;
    const double v = u - 2.0;
    return (v * v * v + 2.0) / 2.0;
}
double outInCubic(double t)
{
    // One a = 2t - 1 serves both halves. At t = 0.25, a = -0.5 gives (-0.125 + 1) / 2 = 0.4375.
    const double a = 2.0 * t - 1.0;
    if (t < 0.5)
        return (a * a * a + 1.0) / 2.0;
    return a * a * a / 2.0 + 0.5;
}

double inQuartic(double t) { return t * t * t * t; }
double outQuartic(double t)
{
    const double a = t - 1.0;
    return -(a * a * a * a - 1.0);
}
double inOutQuartic(double t)
{
    const double u = 2.0 * t;
    if (u < 1.0)
        return u * u * u * u / 2.0;
    const double v = u - 2.0;
    return -(v * v * v * v - 2.0) / 2.0;
}
double outInQuartic(double t)
{
    const double a = 2.0 * t - 1.0;
    if (t < 0.5)
        return -(a * a * a * a - 1.0) / 2.0;
    return a * a * a * a / 2.0 + 0.5;
}

double inQuintic(double t) { return t * t * t * t * t; }
double outQuintic(double t)
{
    const double a = t - 1.0;
    return a * a * a * a * a + 1.0;
}
double inOutQuintic(double t)
{
    const double u = 2.0 * t;
    if (u < 1.0)
        return u * u * u * u * u / 2.0;
    const double v = u - 2.0;
    return (v * v * v * v * v + 2.0) / 2.0;
}
double outInQuintic(double t)
{
    const double a = 2.0 * t - 1.0;
    if (t < 0.5)
        return (a * a * a * a * a + 1.0) / 2.0;
    return a * a * a * a * a / 2.0 + 0.5;
}

double inSine(double t)
{
    // The cosine of the double nearest π/2 is about 6e-17, not 0, so t = 1 is answered directly to
    // end at exactly 1. The a == 1 test in outInSine does the same.
    if (t == 1.0)
        return 1.0;
    return 1.0 - std::cos(t * kPi / 2.0);
}
double outSine(double t) { return std::sin(t * kPi / 2.0); }
double inOutSine(double t) { return -(std::cos(kPi * t) - 1.0) / 2.0; }
double outInSine(double t)
{
    if (t < 0.5)
        return std::sin(2.0 * t * kPi / 2.0) / 2.0;
    const double a = 2.0 * t - 1.0;
    if (a == 1.0)
        return 1.0;
    return (1.0 - std::cos(a * kPi / 2.0)) / 2.0 + 0.5;
}

double inExponential(double t)
{
    // The formula gives 2^-10 - 0.001, slightly below 0, at t = 0 and 0.999 at t = 1, so both ends
    // are returned as given.
    if (t == 0.0 || t == 1.0)
        return t;
    return pow2(10.0 * (t - 1.0)) - 0.001;
}
double outExponential(double t)
{
    // 1.001 × (1 - 2^-10) is about 1.0000225, so t = 1 is pinned to 1; t = 0 already gives 0.
    if (t == 1.0)
        return 1.0;
    return 1.001 * (1.0 - pow2(-10.0 * t));
}
double inOutExponential(double t)
{
    if (t == 0.0)
        return 0.0;
    if (t == 1.0)
        return 1.0;
    const double a = 2.0 * t - 1.0;
    if (2.0 * t < 1.0)
        return pow2(10.0 * a) / 2.0 - 0.0005;
    return 0.50025 * (2.0 - pow2(-10.0 * a));
}
double outInExponential(double t)
{
    if (t < 0.5) {
        if (2.0 * t == 1.0)
            return 0.5;
        return 1.001 * (1.0 - pow2(-20.0 * t)) / 2.0;
    }
    const double a = 2.0 * t - 1.0;
    // The second half's ends, a = 0 and a = 1, give 0.5 and 1 directly.
    if (a == 0.0 || a == 1.0)
        return a / 2.0 + 0.5;
    return (pow2(10.0 * (a - 1.0)) - 0.001) / 2.0 + 0.5;
}

// For |t| > 1 the square root is of a negative number and the result is NaN.
double inCircular(double t) { return -(std::sqrt(1.0 - t * t) - 1.0); }
double outCircular(double t)
{
    const double a = t - 1.0;
    return std::sqrt(1.0 - a * a);
}
double inOutCircular(double t)
{
    const double u = 2.0 * t;
    if (u < 1.0)
        return -(std::sqrt(1.0 - u * u) - 1.0) / 2.0;
    const double v = u - 2.0;
    return (std::sqrt(1.0 - v * v) + 1.0) / 2.0;
}
double outInCircular(double t)
{
    const double a = 2.0 * t - 1.0;
    // Both halves share r. At t = 0.25, a = -0.5 and r ≈ 0.866, which gives 0.433.
    const double r = std::sqrt(1.0 - a * a);
    if (t < 0.5)
        return r / 2.0;
    return -(r - 1.0) / 2.0 + 0.5;
}

double inElastic(double t)
{
    // Neither end falls out of the formula exactly (at t = 0 about -0.0005 remains), so both are
    // returned directly.
    if (t == 0.0)
        return 0.0;
    if (t == 1.0)
        return 1.0;
    return -pow2(10.0 * (t - 1.0)) * elasticWave(t - 1.0);
}
double outElastic(double t)
{
    if (t == 0.0)
        return 0.0;
    if (t == 1.0)
        return 1.0;
    return pow2(-10.0 * t) * elasticWave(t) + 1.0;
}
double inOutElastic(double t)
{
    if (t == 0.0)
        return 0.0;
    // 2t == 2 holds only for t == 1.
    if (2.0 * t == 2.0)
        return 1.0;
    const double a = 2.0 * t - 1.0;
    const double w = elasticWave(a);
    if (2.0 * t < 1.0)
        return -0.5 * pow2(10.0 * a) * w;
    return 0.5 * pow2(-10.0 * a) * w + 1.0;
}
double outInElastic(double t)
{
    if (t < 0.5) {
        const double a = 2.0 * t;
        if (a == 0.0)
            return 0.0;
        if (a == 1.0)
            return 0.5;
        return 0.5 * pow2(-10.0 * a) * elasticWave(a) + 0.5;
    }
    const double a = 2.0 * t - 1.0;
    if (a == 0.0)
        return 0.5;
    if (a == 1.0)
        return 1.0;
    return -0.5 * pow2(10.0 * (a - 1.0)) * elasticWave(a - 1.0) + 0.5;
}

// Undershoots below 0 early on: t = 0.5 gives 0.25 × (1.35079 - 1.70158) ≈ -0.0877.
double inBack(double t) { return t * t * (kBack1 * t - kBack); }
double outBack(double t)
{
    const double u = t - 1.0;
    return u * u * (kBack1 * u + kBack) + 1.0;
}
double inOutBack(double t)
{
    const double u = 2.0 * t;
    if (u < 1.0)
        return u * u * (kBackInOut1 * u - kBackInOut) / 2.0;
    const double v = u - 2.0;
    return (v * v * (kBackInOut1 * v + kBackInOut) + 2.0) / 2.0;
}
double outInBack(double t)
{
    const double a = 2.0 * t - 1.0;
    if (t < 0.5)
        return (a * a * (kBack1 * a + kBack) + 1.0) / 2.0;
    return a * a * (kBack1 * a - kBack) / 2.0 + 0.5;
}

double outBounce(double t) { return bounceOut(t, 1.0); }
// Mirrors outBounce in both t and value.
double inBounce(double t) { return 1.0 - bounceOut(1.0 - t, 1.0); }
double inOutBounce(double t)
{
    if (t < 0.5)
        return (1.0 - bounceOut(1.0 - 2.0 * t, 1.0)) / 2.0;
    if (t == 1.0)
        return 1.0;
    return bounceOut(2.0 * t - 1.0, 1.0) / 2.0 + 0.5;
}
double outInBounce(double t)
{
    // With end value 0.5, the first half rises to 0.5 at t = 0.5. The second half is its point
    // mirror: 1 minus the same curve run backwards from t = 1.
    if (t < 0.5)
        return bounceOut(2.0 * t, 0.5);
    return 1.0 - bounceOut(2.0 - 2.0 * t, 0.5);
}

double smoothCurve(double t, double m)
{
    // s is a sine S-curve from 0 at t = 0 to 1 at t = 1. m, clamped to [0, 1], weights it against
    // plain linear t.
    const double s = std::sin(kPi * t - kPi / 2.0) / 2.0 + 0.5;
    m = std::clamp(m, 0.0, 1.0);
    return (1.0 - m) * t + m * s;
}
// Here m = 1.3 - 2t, which is pure S-curve until t = 0.15 and linear from t = 0.65. At t = 0.25, m
// = 0.8 and s ≈ 0.1464, which gives about 0.167.
double smoothStart(double t) { return smoothCurve(t, 1.0 - 2.0 * t + 0.3); }
// Here m = 1.3 - 2(1 - t) stays at or below 0 up to t = 0.35, so the curve is linear there and
// bends only towards the end.
double smoothEnd(double t) { return smoothCurve(t, 1.0 - 2.0 * (1.0 - t) + 0.3); }
// Not an ease towards 1: it gives 0 at t = 0, 1 at t = 0.5 and 0 again at t = 1.
double sineWave(double t) { return (std::sin(2.0 * kPi * t - kPi / 2.0) + 1.0) / 2.0; }
// Equals (sin 2πt + 1) / 2, so it starts and ends at 0.5, peaks at t = 0.25 and bottoms out at t =
// 0.75.
double cosineWave(double t) { return (std::cos(2.0 * kPi * t - kPi / 2.0) + 1.0) / 2.0; }

} // namespace

double easeLinear(double t)
{
    return t;
}

// Each family in the order in, out, inOut, outIn; the bounce family has out
// before in, as its name ids have.
const EasingFunction easingTable[kEasingCount] = {
    easeLinear,
    inQuadratic, outQuadratic, inOutQuadratic, outInQuadratic,
    inCubic, outCubic, inOutCubic, outInCubic,
    inQuartic, outQuartic, inOutQuartic, outInQuartic,
    inQuintic, outQuintic, inOutQuintic, outInQuintic,
    inSine, outSine, inOutSine, outInSine,
    inExponential, outExponential, inOutExponential, outInExponential,
    inCircular, outCircular, inOutCircular, outInCircular,
    inElastic, outElastic, inOutElastic, outInElastic,
    inBack, outBack, inOutBack, outInBack,
    outBounce, inBounce, inOutBounce, outInBounce,
    smoothStart, smoothEnd, sineWave, cosineWave,
};

EasingFunction easingFunction(int type)
{
    // Type 17 gives index 0 (linear) and type 61 gives index 44 (cosineWave); 16 or 62 fall back
    // to linear.
    const int index = type - kEasingFirstType;
    if (index < 0 || index >= kEasingCount)
        return easeLinear;
    return easingTable[index];
}
