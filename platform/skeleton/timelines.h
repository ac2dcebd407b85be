#pragma once

// The timelines of an animation, built by the skeleton reader. Frame times
// are ascending as the file gives them; indices were checked when read.

#include <string>
#include <vector>

#include "spine.h"

// Angle difference brought into [-180, 180] without looping, so that any
// value a file holds costs the same.
float spWrapDegrees(float amount);

struct spCurve
{
    enum Kind { Linear, Stepped, Bezier } kind = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;

    // The eased fraction for a linear fraction in [0, 1].
    float apply(float percent) const;
};

struct spCurveTimeline : spTimeline
{
    std::vector<float> times;
    std::vector<spCurve> curves; // one per frame; the last one is unused

    // Index of the first frame later than time (times.size() when none).
    size_t frameAfter(float time) const;
    // The eased fraction between frame i - 1 and frame i at time.
    float percent(size_t i, float time) const;
};

struct spRotateTimeline : spCurveTimeline
{
    int boneIndex = 0;
    std::vector<float> angles;
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<const spEvent*>* events,
               float alpha) const override;
};

struct spTranslateTimeline : spCurveTimeline
{
    int boneIndex = 0;
    bool scale = false; // a scale timeline: values multiply the setup scale
    std::vector<float> xs, ys;
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<const spEvent*>* events,
               float alpha) const override;
};

// Sets a bone's flip from each key on, whatever the mix.
struct spFlipTimeline : spTimeline
{
    int boneIndex = 0;
    bool x = true; // flipX, else flipY
    std::vector<float> times;
    std::vector<bool> flips;
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<const spEvent*>* events,
               float alpha) const override;
};

// An IK constraint's mix (interpolated) and bend direction (stepped).
struct spIkConstraintTimeline : spCurveTimeline
{
    int ikConstraintIndex = 0;
    std::vector<float> mixes;
    std::vector<int> bendDirections;
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<const spEvent*>* events,
               float alpha) const override;
};

// Mesh deformation of one attachment of a slot, while the slot shows it:
// each frame holds the whole deformation (the reader added the setup
// vertices of a mesh; a skinned mesh's frames are offsets).
struct spFfdTimeline : spCurveTimeline
{
    int slotIndex = 0;
    const spAttachment* attachment = nullptr;
    int vertexCount = 0;
    std::vector<std::vector<float>> frames;
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<const spEvent*>* events,
               float alpha) const override;
};

struct spColorTimeline : spCurveTimeline
{
    int slotIndex = 0;
    std::vector<float> rgba; // four per frame
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<const spEvent*>* events,
               float alpha) const override;
};

struct spAttachmentTimeline : spTimeline
{
    int slotIndex = 0;
    std::vector<float> times;
    std::vector<std::string> names;
    std::vector<bool> hasName;
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<const spEvent*>* events,
               float alpha) const override;
};

struct spEventTimeline : spTimeline
{
    std::vector<float> times;
    std::vector<spEvent> events;
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<const spEvent*>* events,
               float alpha) const override;
};

struct spDrawOrderTimeline : spTimeline
{
    std::vector<float> times;
    std::vector<std::vector<int>> orders; // empty: the setup order
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<const spEvent*>* events,
               float alpha) const override;
};
