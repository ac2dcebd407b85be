#pragma once

#include <box2d/box2d.h>

// Distance and rope joints solved as Box2D 2.3 solved them, which scripts
// written for it expect. The engine's own distance joint keeps its two
// anchors at least b2_linearSlop (5 mm) apart whatever the joint's length
// and limits, so a body on a spring of rest length 0, or on a rope, stops
// dead at the anchor it should swing through; its rest length cannot be 0
// either. The engine builds no other joint that could carry them.
//
// So the world builds its distance joint, and these rebuild it, in its own
// storage, as a joint of the binding's that keeps every field and link of
// the engine's and overrides only the three solver steps (and adds no
// field: the engine frees the storage at the distance joint's size). The
// engine then solves it within its islands as 2.3 did: in turn with the
// contacts and other joints of each iteration, warm started.
//   distance: a rod of its length at 0 Hz (or less), else a spring of that
//             rest length, frequency and damping ratio; no length limits,
//             and a length of 0 is kept;
//   rope:     keeps its anchors at most its maximum length apart, and
//             nothing else.
// The engine's getters keep working: GetLength (the distance joint's rest
// length), GetMaxLength (the rope's), the anchors, the reaction force, and
// its debug drawing. Only the joints these return may be given to the
// functions below, each to those of its kind.

// Rebuilds a distance joint that the world has just created.
b2Joint* joints23_makeDistance(b2DistanceJoint* joint, float length, float frequencyHz, float dampingRatio);
b2Joint* joints23_makeRope(b2DistanceJoint* joint, float maxLength);

// The length is the rest length, in metres, kept as given. None of these
// wakes a body.
void joints23_setLength(b2DistanceJoint* joint, float length);
float joints23_frequency(const b2DistanceJoint* joint);
void joints23_setFrequency(b2DistanceJoint* joint, float frequencyHz);
float joints23_dampingRatio(const b2DistanceJoint* joint);
void joints23_setDampingRatio(b2DistanceJoint* joint, float dampingRatio);

void joints23_setMaxLength(b2DistanceJoint* rope, float maxLength);
