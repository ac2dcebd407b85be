/*
 * Runs and draws the particle system declared in the header. Scripts register emitters, and each
 * update advances them, spawning particles into a slot pool that is scanned round-robin from
 * nextSlot_. Each live particle then ages and reads its motion, colour and scale from the sprite's
 * own key frames. An emitter sits in the active list, the finished list or, for one-time emitters,
 * the freed index runs, and getKeyFrameList routes key-frame edits by that status. drawSelf
 * rebuilds the vertex, texcoord, colour and index arrays from the live slots on every draw and
 * issues them in chunks that 16-bit indices can address.
 */
#include "particlesyssprite.h"

#include <GLES/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "bitmapdata.h"
#include "colgeom.h"
#include "colorstack.h"
#include "ogl.h"
#include "particlerandom.h"
#include "texturebase.h"

namespace {

// Below this, times, spans, rates and angles count as zero; it is also the smallest dt that update
// acts on.
constexpr float kEpsilon = 1e-8f;

float lerp(float a, float b, float f)
{
    // f = 0 gives a and f = 1 gives b; f is not clamped.
    return a + f * (b - a);
}

// A colour channel as a byte; scripts may give factors beyond 0..1.
uint8_t toByte(float v)
{
    // !(v > 0) also sends NaN to 0.
    if (!(v > 0))
        return 0;
    // At or above 255 the value saturates; below that the cast truncates, so 254.9 gives 254.
    return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

// trunc(v) as an int, kept inside int's range (NaN gives 0).
int truncToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    // Between the limits the cast truncates toward zero, e.g. -2.7 gives -2.
    return static_cast<int>(v);
}

// Every field of a key frame; an inserted frame interpolates all but the
// first (time) and the last (velAngle).
using KF = ParticleSysSprite::KeyFrame;
// Order matters: setKeyFrame's interpolation loop skips index 0 and the last index by position.
float KF::*const kKeyFrameFields[] = {&KF::time,  &KF::speed,  &KF::rotation, &KF::red,    &KF::green,
                                      &KF::blue,  &KF::alpha,  &KF::scaleX,   &KF::scaleY, &KF::velAngle};

} // namespace

void ParticleSysSprite::KeyFrame::setValueWithFlag(const KeyFrame& values, const KeyFrame& flags)
{
    // A flag of 0 or below leaves the field as it is; the binder passes 1 for fields a table gives
    // and -1 for absent ones.
    for (float KeyFrame::*field : kKeyFrameFields)
        if (flags.*field > 0)
            this->*field = values.*field;
}

ParticleSysSprite::ParticleSysSprite(Application* application)
    : Sprite(application), nextSlot_(0), particleBufferUsingCount_(0)
{
    // The first sprite made seeds the shared generator; later sprites draw on from the same
    // sequence.
    initParticleRandom();
}

ParticleSysSprite::~ParticleSysSprite()
{
    // Releases the reference each texture frame holds on its region.
    clearAllTextureFrame();
}

float ParticleSysSprite::randomInRange(const Range& range)
{
    // Equal ends skip the draw, so a fixed range consumes no random number and does not shift
    // later draws.
    if (range.min == range.max)
        return range.min;
    // E.g. a raw output of 2^31 gives r = 0.5, so the range {2, 6} yields 4.
    const float r = static_cast<float>(MTRand_int32::rand_int32()) * (1.0f / 4294967296.0f);
    return range.min + (range.max - range.min) * r;
}

// ---- texture frames

int ParticleSysSprite::addTextureFrame(BitmapData* region, float anchorX, float anchorY)
{
    TextureFrame frame;
    frame.region = region;
    // The full width includes the padding dx1 and dx2, e.g. width 30, dx1 1, dx2 1 and anchor 0.5
    // give offsetX -16.
    frame.offsetX = -static_cast<float>(region->width + region->dx1 + region->dx2) * anchorX;
    frame.offsetY = -static_cast<float>(region->height + region->dy1 + region->dy2) * anchorY;
    // The frame holds this reference until removeTextureFrame, clearAllTextureFrame or the
    // destructor releases it.
    region->ref();
    textureFrames_.push_back(frame);
    // The position is zero-based; removing an earlier frame shifts later frames down by one.
    return static_cast<int>(textureFrames_.size()) - 1;
}

void ParticleSysSprite::removeTextureFrame(int index)
{
    // Positions outside the list are ignored.
    if (index < 0 || index >= static_cast<int>(textureFrames_.size()))
        return;
    textureFrames_[index].region->unref();
    textureFrames_.erase(textureFrames_.begin() + index);
}

void ParticleSysSprite::clearAllTextureFrame()
{
    for (TextureFrame& frame : textureFrames_)
        frame.region->unref();
    textureFrames_.clear();
}

// The texture all quads are drawn with: the first frame's. Taken from the
// frame list itself, so that removing the first frame never leaves the draw
// with the texture of a region already released.
const TextureData* ParticleSysSprite::texture() const
{
    if (textureFrames_.empty())
        return nullptr;
    return textureFrames_.front().region->texture->data;
}

// ---- emitters

bool ParticleSysSprite::wasFreed(int index) const
{
    // Searching with (index, INT_MAX) finds the first run starting after index, so the run before
    // it is the only one that can contain index.
    auto it = std::upper_bound(freed_.begin(), freed_.end(), std::make_pair(index, INT_MAX));
    return it != freed_.begin() && std::prev(it)->second >= index;
}

void ParticleSysSprite::markFreed(int index)
{
    // Bursts finish in index order: the common case joins the last run.
    if (!freed_.empty() && freed_.back().second + 1 == index) {
        // E.g. runs [(3,5)] with index 6 become [(3,6)].
        ++freed_.back().second;
        return;
    }
    auto it = std::upper_bound(freed_.begin(), freed_.end(), std::make_pair(index, INT_MAX));
    // Index already inside a run: nothing is added, which keeps the runs disjoint.
    if (it != freed_.begin() && std::prev(it)->second >= index)
        return;
    // Inserted in sorted place as a one-index run, then merged with any neighbour it touches.
    it = freed_.insert(it, {index, index});
    if (it != freed_.begin() && std::prev(it)->second + 1 == index) {
        // Joins the previous run when that run ends at index - 1; erase returns the element after
        // the removed one, so - 1 lands back on the merged run.
        std::prev(it)->second = it->second;
        it = freed_.erase(it) - 1;
    }
    // Joins the next run when it starts right after; e.g. [(1,2),(4,5)] plus 3 ends as [(1,5)].
    if (std::next(it) != freed_.end() && std::next(it)->first == it->second + 1) {
        it->second = std::next(it)->second;
        freed_.erase(std::next(it));
    }
}

void ParticleSysSprite::unmarkFreed(int index)
{
    auto it = std::upper_bound(freed_.begin(), freed_.end(), std::make_pair(index, INT_MAX));
    // Not inside any run: nothing to remove.
    if (it == freed_.begin() || std::prev(it)->second < index)
        return;
    --it;
    // Splits the run around index, e.g. run (3,7) and index 5 leave (3,4) and (6,7), while index 3
    // leaves only (4,7); the upper part goes in first and the lower is inserted before it, so
    // order holds.
    const std::pair<int, int> run = *it;
    it = freed_.erase(it);
    if (index < run.second)
        it = freed_.insert(it, {index + 1, run.second});
    if (run.first < index)
        freed_.insert(it, {run.first, index - 1});
}

int ParticleSysSprite::addEmitter(Emitter emitter)
{
    // The new index is one above the highest held by active, finished or freed emitters (freed_'s
    // last run ends highest), so no index handed out is reused; with none, the first is 1.
    long long highest = freed_.empty() ? 0 : freed_.back().second;
    for (const std::list<Emitter>* list : {&activeEmitters_, &finishedEmitters_})
        for (const Emitter& e : *list)
            highest = std::max<long long>(highest, e.index);
    // Saturates at INT_MAX instead of wrapping.
    emitter.index = static_cast<int>(std::min<long long>(highest + 1, INT_MAX));
    activeEmitters_.push_back(std::move(emitter));
    return activeEmitters_.back().index;
}

int ParticleSysSprite::setEmitter(const Emitter& emitter)
{
    // A negative index asks for a new emitter with a fresh index.
    if (emitter.index < 0)
        return addEmitter(emitter);
    for (Emitter& e : activeEmitters_)
        if (e.index == emitter.index) {
            // Replaced whole, timers included; a fresh Emitter from the binder has them at 0, so
            // its emission time restarts.
            e = emitter;
            return e.index;
        }
    for (auto it = finishedEmitters_.begin(); it != finishedEmitters_.end(); ++it)
        if (it->index == emitter.index) {
            // Reactivated as it was: the new values are not applied.
            activeEmitters_.splice(activeEmitters_.end(), finishedEmitters_, it);
            return emitter.index;
        }
    // A freed one-time emitter's index takes the new emitter.
    unmarkFreed(emitter.index);
    // An index no emitter ever had is also taken as given, and later addEmitter calls count it
    // when finding the highest.
    activeEmitters_.push_back(emitter);
    return emitter.index;
}

void ParticleSysSprite::removeEmitter(int index)
{
    for (auto it = activeEmitters_.begin(); it != activeEmitters_.end(); ++it)
        if (it->index == index) {
            // Moved, not destroyed: it keeps its index, timers and key frames, and setEmitter with
            // that index brings it back.
            finishedEmitters_.splice(finishedEmitters_.end(), activeEmitters_, it);
            return;
        }
}

void ParticleSysSprite::clearAllEmitter()
{
    // Finished emitters and freed runs stay, so their indices still count when addEmitter picks a
    // new one.
    activeEmitters_.clear();
}

const ParticleSysSprite::Emitter* ParticleSysSprite::activeEmitter(int index) const
{
    // Linear search over active emitters only; finished ones give null.
    for (const Emitter& e : activeEmitters_)
        if (e.index == index)
            return &e;
    return nullptr;
}

// ---- key frames

std::vector<ParticleSysSprite::KeyFrame>& ParticleSysSprite::getKeyFrameList(int emitterIndex)
{
    // Active emitters are searched before finished ones; key frames stored on an emitter are not
    // read by updateParticle, which uses keyFrames_.
    if (emitterIndex >= 0)
        for (std::list<Emitter>* list : {&activeEmitters_, &finishedEmitters_})
            for (Emitter& e : *list)
                if (e.index == emitterIndex)
                    return e.keyFrames;
    // Emptied on every lookup, so key frames set for a freed index are gone by the next call, and
    // getKeyFrameCount reports 0 for it.
    if (emitterIndex >= 0 && wasFreed(emitterIndex)) {
        freedKeyFrames_.clear();
        return freedKeyFrames_;
    }
    // Negative indices, and indices no emitter has, fall through to the sprite's own list.
    return keyFrames_;
}

void ParticleSysSprite::setKeyFrame(const KeyFrame& values, const KeyFrame& flags, int emitterIndex)
{
    std::vector<KeyFrame>& list = getKeyFrameList(emitterIndex);
    const float t = values.time;

    if (list.empty()) {
        // An empty list takes a default frame (colours and scales 1, the rest 0) overwritten by
        // the flagged fields.
        list.emplace_back();
        list.back().setValueWithFlag(values, flags);
        return;
    }
    if (list.size() == 1) {
        // The new frame starts as a copy of the existing one, so unflagged fields keep its values;
        // the copy is taken first because inserting may move the vector's elements.
        const KeyFrame f = list.front();
        // A time within kEpsilon of an existing frame edits that frame instead of adding another.
        if (std::fabs(t - f.time) < kEpsilon) {
            list.front().setValueWithFlag(values, flags);
        } else if (t > f.time) {
            list.push_back(f);
            list.back().setValueWithFlag(values, flags);
        } else {
            list.insert(list.begin(), f);
            list.front().setValueWithFlag(values, flags);
        }
        return;
    }
    // The list stays sorted by time; the first adjacent pair that brackets t decides where the
    // frame goes.
    for (size_t i = 1; i < list.size(); ++i) {
        const KeyFrame& a = list[i - 1];
        const KeyFrame& b = list[i];
        // A t equal to a time shared by two pairs is caught by the earlier pair.
        if (!(a.time <= t && t <= b.time))
            continue;
        if (std::fabs(t - a.time) < kEpsilon) {
            list[i - 1].setValueWithFlag(values, flags);
        } else if (std::fabs(t - b.time) < kEpsilon) {
            list[i].setValueWithFlag(values, flags);
        } else {
            const float span = b.time - a.time;
            // E.g. frames at 0 (alpha 1) and 1 (alpha 0) with t = 0.25 give an inserted alpha of
            // 0.75.
            const float f = span > kEpsilon ? (t - a.time) / span : 0;
            KeyFrame k;
            k.time = t;
            // Skips time (m = 0) and velAngle (the last field), which relies on kKeyFrameFields'
            // order.
            for (size_t m = 1; m + 1 < std::size(kKeyFrameFields); ++m)
                k.*kKeyFrameFields[m] = lerp(a.*kKeyFrameFields[m], b.*kKeyFrameFields[m], f);
            // velAngle starts at 0 rather than being blended; only a flag sets it.
            k.velAngle = 0;
            k.setValueWithFlag(values, flags);
            // Inserted at i, between a and b.
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), k);
        }
        return;
    }
    // t outside every pair: the end frame is copied and appended after the last or put before the
    // first.
    if (t > list.back().time) {
        const KeyFrame last = list.back();
        list.push_back(last);
        list.back().setValueWithFlag(values, flags);
    } else {
        const KeyFrame first = list.front();
        list.insert(list.begin(), first);
        list.front().setValueWithFlag(values, flags);
    }
}

void ParticleSysSprite::clearKeyFrames(int emitterIndex)
{
    getKeyFrameList(emitterIndex).clear();
}

// ---- particles

void ParticleSysSprite::clearAllParticle()
{
    // Drops the slots themselves; the pool regrows in steps of 64 as particles are requested.
    particles_.clear();
    nextSlot_ = 0;
    particleBufferUsingCount_ = 0;
}

ParticleSysSprite::Particle* ParticleSysSprite::getNewParticle()
{
    // At the cap no slot is handed out and the caller skips the particle.
    if (particleBufferUsingCount_ >= kMaxParticles)
        return nullptr;
    const int slots = static_cast<int>(particles_.size());
    // Grows only when every slot is in use, e.g. 64 live in 64 slots gives 128, so the scan below
    // finds a free one.
    if (particleBufferUsingCount_ >= slots)
        particles_.resize(static_cast<size_t>(particleBufferUsingCount_) + 64, Particle{});
    const int n = static_cast<int>(particles_.size());
    // The scan resumes after the slot last handed out and wraps once; nextSlot_ equals the size
    // right after the last slot was taken, hence the fallback to 0.
    const int start = nextSlot_ < n ? nextSlot_ : 0;
    int i = start;
    do {
        Particle& p = particles_[i];
        if (!p.active) {
            p.active = true;
            ++particleBufferUsingCount_;
            nextSlot_ = i + 1;
            return &p;
        }
        i = i + 1 < n ? i + 1 : 0;
    } while (i != start);
    return nullptr;
}

void ParticleSysSprite::emitNewParticle(const Emitter& e, float age)
{
    Particle* p = getNewParticle();
    // With no free slot the failure is logged and this particle is skipped.
    if (!p) {
        std::fputs("ParticleSysSprite::emitNewParticle() failed. (getNewParticle returns null)\n", stderr);
        return;
    }
    // Each range whose ends differ draws one random number, in this fixed order, so the numbers
    // each particle consumes depend on which ranges vary.
    p->x = randomInRange(e.x);
    p->y = randomInRange(e.y);
    p->initVelAngle = randomInRange(e.initVelAngle);
    p->lifeTime = randomInRange(e.lifeTime);
    p->frameAniTime = randomInRange(e.frameAniTime);
    p->baseRed = randomInRange(e.red);
    p->baseGreen = randomInRange(e.green);
    p->baseBlue = randomInRange(e.blue);
    p->baseAlpha = randomInRange(e.alpha);
    p->baseScaleX = randomInRange(e.scaleX);
    p->baseScaleY = randomInRange(e.scaleY);
    p->baseRotation = randomInRange(e.rotation);
    // update passes -dt here.
    p->age = age;
    // Frame 0 until updateParticle sets one from age and frameAniTime.
    p->frame = 0;
    // A reused slot would otherwise show its last particle's pose until key
    // frames set one (and never without key frames).
    p->rotation = p->baseRotation;
    p->scaleX = p->baseScaleX;
    p->scaleY = p->baseScaleY;
    p->red = p->baseRed;
    p->green = p->baseGreen;
    p->blue = p->baseBlue;
    p->alpha = p->baseAlpha;
}

void ParticleSysSprite::emit(const Emitter& emitter, double n, float age)
{
    // E.g. 99990 live particles and n = 50 give 10; the int cast happens only once n is at most
    // room, so a huge n never overflows.
    const int room = kMaxParticles - particleBufferUsingCount_;
    const int count = n > room ? room : static_cast<int>(n);
    for (int i = 0; i < count; ++i)
        emitNewParticle(emitter, age);
}

void ParticleSysSprite::update(float dt)
{
    // Zero, negative and NaN steps do nothing: no emitter time passes and no particle ages.
    if (!(dt >= kEpsilon))
        return;

    for (auto it = activeEmitters_.begin(); it != activeEmitters_.end();) {
        Emitter& e = *it;
        e.timePassed += dt;
        float n = 0;
        if (e.oneTime) {
            // A one-time emitter emits trunc(emitPerSec) at once on its first update, whatever its
            // emissionTime, e.g. 12.7 gives 12.
            n = std::trunc(e.emitPerSec);
        } else if (e.emitPerSec > kEpsilon && e.emissionTime.min <= e.timePassed &&
                   e.timePassed <= e.emissionTime.max) {
            // Counting starts at the window's start, not at 0, so the first tick inside the window
            // does not also emit for the time before it.
            if (e.emittedUntil < e.emissionTime.min)
                e.emittedUntil = e.emissionTime.min;
            // E.g. 10 per second, a window starting at 2, timePassed 2.35 and emittedUntil 2 give
            // trunc(3.5) = 3; emittedUntil moves to 2.3, so 0.05 s carries over.
            n = std::trunc(e.emitPerSec * (e.timePassed - e.emittedUntil));
        }
        if (n >= 1) {
            // The whole count is accounted for even when the cap drops part
            // of it, so no backlog builds up.
            e.emittedUntil += n / e.emitPerSec;
            // Age -dt: the particle loop below adds dt in this same call, so new particles start
            // at age 0.
            emit(e, n, -dt);
        }
        if (e.oneTime) {
            // Its burst is out and it can only repeat it: freed, so that a
            // game bursting on every contact does not pile them up.
            markFreed(e.index);
            // erase returns the next element, so the loop goes on without skipping one.
            it = activeEmitters_.erase(it);
        } else if (e.timePassed > e.emissionTime.max) {
            // it++ advances before the splice moves the element, so the loop iterator never points
            // into the other list.
            finishedEmitters_.splice(finishedEmitters_.end(), activeEmitters_, it++);
        } else {
            ++it;
        }
    }

    // The walk stops after as many live slots as were counted before it, not at the pool's end;
    // particles dying during the walk still count as visited.
    int left = particleBufferUsingCount_;
    for (Particle& p : particles_) {
        if (left <= 0)
            break;
        if (!p.active)
            continue;
        --left;
        updateParticle(p, dt);
    }
}

void ParticleSysSprite::updateParticle(Particle& p, float dt)
{
    p.age += dt;
    // A particle dies once its age reaches lifeTime; with lifeTime 0 it dies on its first update,
    // before any draw.
    if (p.age >= p.lifeTime) {
        p.active = false;
        // Post-decrement: before holds the count prior to this death.
        const int before = particleBufferUsingCount_--;
        if (before <= 0) {
            std::fprintf(stderr, "particleBufferUsingCount_ cannot be negative value (%d)\n",
                         particleBufferUsingCount_);
            particleBufferUsingCount_ = 0;
        }
        return;
    }
    // Without sprite key frames a particle keeps its start pose and position and never moves.
    if (keyFrames_.empty())
        return;

    // s is the normalised age, from 0 at birth up to below 1 while alive.
    const float s = p.age / p.lifeTime;
    const KeyFrame* a = &keyFrames_.front();
    const KeyFrame* b = a;
    float f = 0;
    // With one frame, a = b and f = 0, so its values apply throughout.
    if (keyFrames_.size() > 1) {
        bool found = false;
        for (size_t i = 0; i + 1 < keyFrames_.size(); ++i) {
            if (keyFrames_[i].time <= s && s <= keyFrames_[i + 1].time) {
                a = &keyFrames_[i];
                b = &keyFrames_[i + 1];
                const float span = b->time - a->time;
                // Frames placed at one time would divide by zero.
                f = span > kEpsilon ? (s - a->time) / span : 0;
                found = true;
                break;
            }
        }
        // An s outside every pair uses the last pair with f = 0, i.e. the values of the
        // second-to-last frame.
        if (!found) {
            a = &keyFrames_[keyFrames_.size() - 2];
            b = &keyFrames_.back();
        }
    }

    // Velocity starts along +x at the key-framed speed and is turned by the start angle plus the
    // key-framed velAngle.
    float vx = lerp(a->speed, b->speed, f), vy = 0;
    const float angle = p.initVelAngle + lerp(a->velAngle, b->velAngle, f);
    if (std::fabs(angle) > kEpsilon) {
        // colgeom_rotate's arithmetic, inline: it runs for every particle.
        const float c = std::cos(angle), sn = std::sin(angle);
        const float nx = c * vx - sn * vy;
        const float ny = c * vy + sn * vx;
        vx = nx;
        vy = ny;
    }
    // Position integrates the current velocity over dt, e.g. speed 100 at angle pi/2 with dt 0.1
    // moves y by 10.
    p.x += vx * dt;
    p.y += vy * dt;

    // Rotation adds to the base value; scale and colour multiply it.
    p.rotation = p.baseRotation + lerp(a->rotation, b->rotation, f);
    p.scaleX = p.baseScaleX * lerp(a->scaleX, b->scaleX, f);
    p.scaleY = p.baseScaleY * lerp(a->scaleY, b->scaleY, f);
    p.red = p.baseRed * lerp(a->red, b->red, f);
    p.green = p.baseGreen * lerp(a->green, b->green, f);
    p.blue = p.baseBlue * lerp(a->blue, b->blue, f);
    p.alpha = p.baseAlpha * lerp(a->alpha, b->alpha, f);

    // frame counts whole frameAniTime steps of age, e.g. age 0.25 at 0.1 gives 2; a near-zero
    // frameAniTime leaves frame as it was.
    if (std::fabs(p.frameAniTime) > kEpsilon)
        p.frame = truncToInt(p.age / p.frameAniTime);
}

// ---- drawing

void ParticleSysSprite::buildQuad(const Particle& p, int quad, float R, float G, float B, float A)
{
    const int count = static_cast<int>(textureFrames_.size());
    // A non-negative index, whatever the sign of the frame number; one
    // division at most (most systems have a single frame).
    int index = 0;
    if (count > 1) {
        // E.g. frame -1 with 3 frames gives -1 % 3 = -1, then 2.
        index = p.frame % count;
        if (index < 0)
            index += count;
    }
    // textureFrames_ is non-empty here, since drawSelf returns earlier when it is empty.
    const TextureFrame& frame = textureFrames_[index];
    const BitmapData* region = frame.region;
    const TextureBase* texture = region->texture;

    // The particle's scale is combined with the texture's size scale.
    const float sx = p.scaleX * texture->sizeScaleX;
    const float sy = p.scaleY * texture->sizeScaleY;
    // Corners relative to the particle: the region's leading padding plus the anchor offset, then
    // scaled.
    const float x0 = (static_cast<float>(region->dx1) + frame.offsetX) * sx;
    const float x1 = x0 + static_cast<float>(region->width) * sx;
    const float y0 = (static_cast<float>(region->dy1) + frame.offsetY) * sy;
    const float y1 = y0 + static_cast<float>(region->height) * sy;

    // Each corner is rotated about the particle's origin, then moved to its position.
    const float c = std::cos(p.rotation);
    const float s = std::sin(p.rotation);
    Point2<float>* v = &vertices_[static_cast<size_t>(quad) * 4];
    // Corners go (x0,y0), (x1,y0), (x1,y1), (x0,y1), the same order as the texture coordinates
    // below.
    const float xs[4] = {x0, x1, x1, x0};
    const float ys[4] = {y0, y0, y1, y1};
    for (int k = 0; k < 4; ++k) {
        v[k].x = c * xs[k] - s * ys[k] + p.x;
        v[k].y = s * xs[k] + c * ys[k] + p.y;
    }

    Point2<float>* t = &texcoords_[static_cast<size_t>(quad) * 4];
    t[0] = {region->uLeft, region->vTop};
    t[1] = {region->uRight, region->vTop};
    t[2] = {region->uRight, region->vBottom};
    t[3] = {region->uLeft, region->vBottom};

    // Colour is premultiplied by the particle's alpha, and R, G, B, A already carry the colour
    // stack's alpha and the 255 scale; e.g. red 1 and alpha 0.5 under an opaque white stack give
    // red and alpha bytes of 127.
    const uint8_t bytes[4] = {toByte(p.red * R * p.alpha), toByte(p.green * G * p.alpha),
                              toByte(p.blue * B * p.alpha), toByte(p.alpha * A)};
    uint32_t colour;
    // memcpy keeps the bytes in R, G, B, A order in memory, the order a GL_UNSIGNED_BYTE colour
    // array reads.
    std::memcpy(&colour, bytes, 4);
    // 16 bytes per quad: the same 4-byte colour for each of its 4 vertices.
    uint8_t* out = &colours_[static_cast<size_t>(quad) * 16];
    for (int k = 0; k < 4; ++k)
        std::memcpy(out + k * 4, &colour, 4);
}

void ParticleSysSprite::buildArrays()
{
    const size_t n = static_cast<size_t>(particleBufferUsingCount_);
    // Sized for every counted particle; vertices_ is trimmed to the quads actually written at the
    // end.
    vertices_.resize(n * 4);
    texcoords_.resize(n * 4);
    colours_.resize(n * 16);

    // Every split draw starts its quads at vertex 0: one index pattern
    // serves them all.
    const size_t quads = std::min<size_t>(n, kQuadsPerDraw);
    // Indices persist between calls and only grow; starting at the quads already covered avoids
    // rebuilding them.
    for (size_t k = indices_.size() / 6; k < quads; ++k) {
        // Two triangles per quad, (0,1,3) and (3,1,2); with k below kQuadsPerDraw, 4 * k + 3 stays
        // at most 65535.
        const uint16_t b = static_cast<uint16_t>(4 * k);
        for (uint16_t i : {b, uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 3), uint16_t(b + 1), uint16_t(b + 2)})
            indices_.push_back(i);
    }

    float r, g, b, a;
    colorStackGet(&r, &g, &b, &a);
    // The stack colour is premultiplied by its alpha and scaled to bytes once per draw.
    const float R = r * a * 255, G = g * a * 255, B = b * a * 255, A = a * 255;

    const int slots = static_cast<int>(particles_.size());
    // Walks the pool from nextSlot_ and wraps like getNewParticle, so quads are written, and
    // overlap, in slot order from there.
    const int start = nextSlot_ < slots ? nextSlot_ : 0;
    int written = 0;
    int i = start;
    do {
        const Particle& p = particles_[i];
        if (p.active)
            buildQuad(p, written++, R, G, B, A);
        i = i + 1 < slots ? i + 1 : 0;
    } while (written < particleBufferUsingCount_ && i != start);
    // Fewer live slots than counted (never expected): draw what was written.
    vertices_.resize(static_cast<size_t>(written) * 4);
}

void ParticleSysSprite::drawSelf(const Matrix&, float, float, float, float)
{
    // Nothing to draw without live particles, texture frames or slots.
    if (particleBufferUsingCount_ <= 0 || textureFrames_.empty() || particles_.empty())
        return;
    buildArrays();
    // Taken from vertices_, which buildArrays trims to the quads written.
    const int quads = static_cast<int>(vertices_.size() / 4);
    if (quads == 0)
        return;

    const TextureData* data = texture();
    if (data) {
        oglEnable(GL_TEXTURE_2D);
        oglBindTexture(GL_TEXTURE_2D, data->getInternalId());
        oglEnableClientState(GL_VERTEX_ARRAY);
        oglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        oglEnableClientState(GL_COLOR_ARRAY);
    } else {
        oglDisable(GL_TEXTURE_2D);
        oglEnableClientState(GL_VERTEX_ARRAY);
    }
    // Each chunk of up to kQuadsPerDraw quads points the arrays at its first vertex and reuses the
    // same indices, e.g. 20000 quads draw as 16384 and then 3616.
    for (int first = 0; first < quads; first += kQuadsPerDraw) {
        const int count = std::min(quads - first, static_cast<int>(kQuadsPerDraw));
        const size_t v = static_cast<size_t>(first) * 4;
        oglVertexPointer(2, GL_FLOAT, 0, &vertices_[v]);
        if (data) {
            oglTexCoordPointer(2, GL_FLOAT, 0, &texcoords_[v]);
            // v * 4: four colour bytes per vertex.
            oglColorPointer(4, GL_UNSIGNED_BYTE, 0, &colours_[v * 4]);
        }
        oglDrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_SHORT, indices_.data());
    }
    oglDisableClientState(GL_VERTEX_ARRAY);
    if (data) {
        oglDisableClientState(GL_TEXTURE_COORD_ARRAY);
        oglDisableClientState(GL_COLOR_ARRAY);
    }
    // The colour array replaced GL's current colour.
    colorStackMultiply(1, 1, 1, 1);
}
