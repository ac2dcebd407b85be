#pragma once

#include <box2d/box2d.h>

// Joint springs as scripts describe them: a frequency (Hz) and a damping
// ratio, whose meaning depends on the masses the joint moves. The engine
// takes a stiffness and a damping instead; these convert, from the bodies'
// masses and the joint's geometry as they are now, the way the solver of
// the frequency form computed them at the start of every step (distance
// joints solve their frequency form themselves, b2joints23.h):
//   mouse:    always the spring (5 Hz, 0.7 by default) on body B's mass;
//   weld:     0 Hz (or less) is rigid, else an angular spring;
//   wheel:    0 Hz (or less) has no suspension spring (the wheel slides
//             freely along its axis), else a spring along the axis.
void jointsprings_apply(b2Joint* joint, float frequencyHz, float dampingRatio);
