#pragma once

// Easing curves of the movie clip: functions from t in [0, 1] to a blend
// factor, 0 at t = 0 and 1 at t = 1 (some overshoot in between). The table
// is indexed by tween type - 17: the predefined string ids of the easing
// names ("linear" 17 ... "inOutBounce" 56) select their curves, so the order
// is fixed. Types 57 to 61 reach curves that have no predefined name.
typedef double (*EasingFunction)(double t);

constexpr int kEasingFirstType = 17;
constexpr int kEasingCount = 45;

extern const EasingFunction easingTable[kEasingCount];

double easeLinear(double t);

// The curve of a tween type; types outside the table are linear.
EasingFunction easingFunction(int type);
