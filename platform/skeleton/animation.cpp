// Timelines, animations, the mix table and the animation state.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "spine.h"
#include "timelines.h"

namespace {

// One coordinate of a cubic Bézier whose ends are 0 and 1 and whose control values are p1 and p2;
// with p1 0, p2 1 and t 0.5 it gives 0 + 0.375 + 0.125 = 0.5.
float bezier(float p1, float p2, float t)
{
    const float u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

} // namespace

// Brings an angle into -180..180 by the nearest multiple of 360: 270 gives -90, and -450 gives
// -90; infinity or NaN gives 0 instead of spreading.
float spWrapDegrees(float amount)
{
    const float r = std::remainder(amount, 360.0f);
    return std::isfinite(r) ? r : 0.0f;
}

// Stepped returns 0, so the frame's value holds until the next key; Bézier finds the t whose x
// equals percent and returns y at that t.
float spCurve::apply(float percent) const
{
    switch (kind) {
    case Linear:
        return percent;
    case Stepped:
        return 0;
    case Bezier:
        break;
    }
    // x(t) is searched by halving a fixed number of times: bounded whatever
    // control points the file gives.
    float lo = 0, hi = 1, t = percent;
    // Twenty-four halvings narrow t to within 2^-24 of the answer, about a float's precision.
    for (int i = 0; i < 24; ++i) {
        t = (lo + hi) / 2;
        if (bezier(cx1, cx2, t) < percent)
            lo = t;
        else
            hi = t;
    }
    return bezier(cy1, cy2, t);
}

// Index of the first key later than time; a time exactly on a key counts as past it, so keys 0, 1,
// 2 and time 1 give 2.
size_t spCurveTimeline::frameAfter(float time) const
{
    return static_cast<size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin());
}

// Needs 1 <= i < times.size(). Keys 1 and 3 at time 2 give 1 - (2-3)/(1-3) = 0.5, shaped by frame
// i-1's curve; keys with no span between them give 1.
float spCurveTimeline::percent(size_t i, float time) const
{
    const float previous = times[i - 1], span = times[i] - previous;
    float p = span > 0 ? 1 - (time - times[i]) / (previous - times[i]) : 1;
    p = std::clamp(p, 0.0f, 1.0f);
    return curves[i - 1].apply(p);
}

void spRotateTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<const spEvent*>*, float alpha) const
{
    // Before the first key the bone is left alone; this also makes frameAfter at least 1, so i - 1
    // below is a valid index.
    if (times.empty() || time < times[0])
        return;
    spBone& bone = skeleton->bones[static_cast<size_t>(boneIndex)];
    float target;
    const size_t i = frameAfter(time);
    if (i >= times.size()) {
        target = angles.back();
    } else {
        const float p = percent(i, time);
        const float previous = angles[i - 1];
        // The way between keys is the shorter one: from 170 to -170 the step wraps to 20, so
        // halfway is 180, not 0.
        target = previous + spWrapDegrees(angles[i] - previous) * p;
    }
    // Angles are offsets from the setup rotation; the difference from the bone's current rotation
    // is wrapped so that blending by alpha turns the short way.
    const float amount = spWrapDegrees(bone.data->rotation + target - bone.rotation);
    bone.rotation += amount * alpha;
}

void spTranslateTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<const spEvent*>*,
                                float alpha) const
{
    if (times.empty() || time < times[0])
        return;
    spBone& bone = skeleton->bones[static_cast<size_t>(boneIndex)];
    float x, y;
    const size_t i = frameAfter(time);
    if (i >= times.size()) {
        x = xs.back();
        y = ys.back();
    } else {
        const float p = percent(i, time);
        x = xs[i - 1] + (xs[i] - xs[i - 1]) * p;
        y = ys[i - 1] + (ys[i] - ys[i - 1]) * p;
    }
    // As scale, the values multiply the setup scale; otherwise they are offsets from the setup
    // position.
    if (scale) {
        bone.scaleX += (bone.data->scaleX * x - bone.scaleX) * alpha;
        bone.scaleY += (bone.data->scaleY * y - bone.scaleY) * alpha;
    } else {
        bone.x += (bone.data->x + x - bone.x) * alpha;
        bone.y += (bone.data->y + y - bone.y) * alpha;
    }
}

void spColorTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<const spEvent*>*, float alpha) const
{
    if (times.empty() || time < times[0])
        return;
    float c[4];
    const size_t i = frameAfter(time);
    if (i >= times.size()) {
        // rgba holds four floats per key; past the last key the last four are used.
        std::copy(rgba.end() - 4, rgba.end(), c);
    } else {
        const float p = percent(i, time);
        for (int k = 0; k < 4; ++k) {
            const float a = rgba[4 * (i - 1) + static_cast<size_t>(k)], b = rgba[4 * i + static_cast<size_t>(k)];
            c[k] = a + (b - a) * p;
        }
    }
    spSlot& slot = skeleton->slots[static_cast<size_t>(slotIndex)];
    if (alpha < 1) {
        slot.r += (c[0] - slot.r) * alpha;
        slot.g += (c[1] - slot.g) * alpha;
        slot.b += (c[2] - slot.b) * alpha;
        slot.a += (c[3] - slot.a) * alpha;
    } else {
        slot.r = c[0];
        slot.g = c[1];
        slot.b = c[2];
        slot.a = c[3];
    }
}

void spAttachmentTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<const spEvent*>*,
                                 float) const
{
    if (times.empty() || time < times[0])
        return;
    // Stepped: the last key at or before time decides, and the early return keeps this index from
    // underflowing. A key without a name clears the slot's attachment.
    const size_t i = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
    spSlot& slot = skeleton->slots[static_cast<size_t>(slotIndex)];
    spSlot_setAttachment(&slot, hasName[i] ? spSkeleton_getAttachmentForSlotIndex(skeleton, slotIndex,
                                                                                 names[i].c_str())
                                           : nullptr);
}

void spFlipTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<const spEvent*>*, float) const
{
    if (times.empty() || time < times[0])
        return;
    // Stepped like attachments; x picks which of the bone's two flags is set.
    const size_t i = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
    spBone& bone = skeleton->bones[static_cast<size_t>(boneIndex)];
    (x ? bone.flipX : bone.flipY) = flips[i];
}

void spIkConstraintTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<const spEvent*>*,
                                   float alpha) const
{
    if (times.empty() || time < times[0])
        return;
    spIkConstraint& constraint = skeleton->ikConstraints[static_cast<size_t>(ikConstraintIndex)];
    // The mix is interpolated and blended by alpha, while the bend direction jumps, taken from the
    // key before time.
    const size_t i = frameAfter(time);
    float mix;
    if (i >= times.size()) {
        mix = mixes.back();
        constraint.bendDirection = bendDirections.back();
    } else {
        mix = mixes[i - 1] + (mixes[i] - mixes[i - 1]) * percent(i, time);
        constraint.bendDirection = bendDirections[i - 1];
    }
    constraint.mix += (mix - constraint.mix) * alpha;
}

void spFfdTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<const spEvent*>*, float alpha) const
{
    spSlot& slot = skeleton->slots[static_cast<size_t>(slotIndex)];
    // Acts only while the slot shows this timeline's attachment, so its deform keys never reach
    // another one.
    if (slot.attachment != attachment || times.empty() || time < times[0])
        return;
    const size_t n = static_cast<size_t>(vertexCount);
    // Storage grows once; later frames reuse it.
    if (slot.attachmentVertices.size() < n)
        slot.attachmentVertices.resize(n);
    float* v = slot.attachmentVertices.data();
    // A count other than this timeline's means the slot's vertices are not this attachment's
    // deform, so they restart from the mesh's setup vertices, or from zeros for other kinds.
    if (slot.attachmentVerticesCount != vertexCount) {
        // Mixed in from the undeformed attachment.
        if (attachment->type == SP_ATTACHMENT_MESH)
            std::copy_n(static_cast<const spMeshAttachment*>(attachment)->vertices.data(), n, v);
        else
            std::fill_n(v, n, 0.0f);
        slot.attachmentVerticesCount = vertexCount;
    }
    const size_t i = frameAfter(time);
    // Past the last key both ends are the last frame and p is 0, so the last frame holds; i is at
    // least 1 by the early return.
    const float* a = frames[std::min(i, frames.size()) - 1].data();
    const float* b = i < times.size() ? frames[i].data() : a;
    const float p = i < times.size() ? percent(i, time) : 0;
    for (size_t k = 0; k < n; ++k) {
        const float target = a[k] + (b[k] - a[k]) * p;
        v[k] = alpha >= 1 ? target : v[k] + (target - v[k]) * alpha;
    }
}

void spEventTimeline::apply(spSkeleton* skeleton, float lastTime, float time, std::vector<const spEvent*>* fired,
                            float alpha) const
{
    // Fires the events keyed after lastTime and at or before time; without a list to fill nothing
    // is done.
    if (!fired || times.empty())
        return;
    // Keys 0.2 and 0.8, lastTime 0.7, time 0.1 after a loop: the recursive call fires 0.8, then
    // lastTime -1 lets a key at 0 count.
    if (lastTime > time) {
        // Wrapped around a loop: the rest of the previous pass first.
        apply(skeleton, lastTime, FLT_MAX, fired, alpha);
        lastTime = -1;
    } else if (lastTime >= times.back()) {
        return;
    }
    if (time < times[0])
        return;
    size_t i = 0;
    // A lastTime before the first key, such as the -1 a new entry starts with, starts the firing
    // from key 0.
    if (lastTime >= times[0]) {
        i = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), lastTime) - times.begin());
        while (i > 0 && i < times.size() && times[i - 1] == times[i])
            --i;
    }
    for (; i < times.size() && time >= times[i]; ++i)
        fired->push_back(&events[i]);
}

void spDrawOrderTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<const spEvent*>*, float) const
{
    if (times.empty() || time < times[0])
        return;
    const size_t i = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
    // An empty order means setup order; otherwise order[k] is the index of the slot drawn k-th.
    const std::vector<int>& order = orders[i];
    for (size_t k = 0; k < skeleton->slots.size(); ++k)
        skeleton->drawOrder[k] = &skeleton->slots[order.empty() ? k : static_cast<size_t>(order[k])];
}

void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, int loop,
                       std::vector<const spEvent*>* events)
{
    spAnimation_mix(self, skeleton, lastTime, time, loop, events, 1);
}

void spAnimation_mix(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, int loop,
                     std::vector<const spEvent*>* events, float alpha)
{
    // Duration 2, time 5 and lastTime 3.8 become 1 and 1.8, which the event timeline treats as a
    // wrap. A non-positive lastTime, such as -1, stays unwrapped; zero duration is never passed to
    // fmod.
    if (loop && self->duration > 0) {
        time = std::fmod(time, self->duration);
        if (lastTime > 0)
            lastTime = std::fmod(lastTime, self->duration);
    }
    for (const spTimeline* t : self->timelines)
        t->apply(skeleton, lastTime, time, events, alpha);
}

// ---- Mix table --------------------------------------------------------------

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData)
{
    auto* self = new spAnimationStateData;
    self->skeletonData = skeletonData;
    self->defaultMix = 0;
    self->entries = nullptr;
    return self;
}

void spAnimationStateData_dispose(spAnimationStateData* self)
{
    if (!self)
        return;
    // Frees both levels of the list; the animations they point at are not owned and stay.
    for (spAnimationStateData::FromEntry* from = self->entries; from;) {
        for (spAnimationStateData::ToEntry* to = from->toEntries; to;) {
            spAnimationStateData::ToEntry* next = to->next;
            delete to;
            to = next;
        }
        spAnimationStateData::FromEntry* next = from->next;
        delete from;
        from = next;
    }
    delete self;
}

void spAnimationStateData_setMix(spAnimationStateData* self, const spAnimation* from, const spAnimation* to,
                                 float duration)
{
    // A new from-animation goes at the front; a pair already present has its duration replaced, so
    // each pair appears once.
    spAnimationStateData::FromEntry* fromEntry = self->entries;
    while (fromEntry && fromEntry->animation != from)
        fromEntry = fromEntry->next;
    if (!fromEntry) {
        fromEntry = new spAnimationStateData::FromEntry{from, nullptr, self->entries};
        self->entries = fromEntry;
    }
    for (spAnimationStateData::ToEntry* toEntry = fromEntry->toEntries; toEntry; toEntry = toEntry->next)
        if (toEntry->animation == to) {
            toEntry->duration = duration;
            return;
        }
    fromEntry->toEntries = new spAnimationStateData::ToEntry{to, duration, fromEntry->toEntries};
}

// Returns -1 when from is not found, -2 when to is not found, and 0 once set; on failure the table
// is unchanged.
int spAnimationStateData_setMixByName(spAnimationStateData* self, const char* fromName, const char* toName,
                                      float duration)
{
    const spAnimation* from = spSkeletonData_findAnimation(self->skeletonData, fromName);
    if (!from)
        return -1;
    const spAnimation* to = spSkeletonData_findAnimation(self->skeletonData, toName);
    if (!to)
        return -2;
    spAnimationStateData_setMix(self, from, to, duration);
    return 0;
}

float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from, const spAnimation* to)
{
    for (const spAnimationStateData::FromEntry* f = self->entries; f; f = f->next) {
        if (f->animation != from)
            continue;
        for (const spAnimationStateData::ToEntry* t = f->toEntries; t; t = t->next)
            if (t->animation == to)
                return t->duration;
    }
    return self->defaultMix;
}

// ---- Animation state ------------------------------------------------------------

namespace {

spTrackEntry* newEntry(spAnimationState* state, const spAnimation* animation, int loop)
{
    auto* e = new spTrackEntry{};
    e->state = state;
    e->animation = animation;
    e->loop = loop;
    // lastTime -1 makes the first apply count from before the start, so an event keyed at 0 fires;
    // a null animation gets endTime 0.
    e->lastTime = -1;
    e->endTime = animation ? animation->duration : 0;
    e->timeScale = 1;
    e->mix = 1;
    return e;
}

// Frees the entry and everything queued after it through next, and for each the chain it was
// fading out from through previous.
void disposeEntry(spTrackEntry* e)
{
    while (e) {
        spTrackEntry* next = e->next;
        if (e->previous) {
            e->previous->next = nullptr;
            disposeEntry(e->previous);
        }
        delete e;
        e = next;
    }
}

void queueEvent(spAnimationState* self, int track, spEventType type, const spEvent* event, int loopCount)
{
    // Callbacks are only queued here; deliver runs them after the state change that caused them is
    // complete.
    self->pending.push_back({track, type, event, loopCount});
}

void destroy(spAnimationState* self)
{
    for (spTrackEntry* e : self->tracks)
        disposeEntry(e);
    delete self;
}

// Runs the queued callbacks; false when one of them disposed the state,
// which is then gone.
bool deliver(spAnimationState* self)
{
    if (self->delivering)
        return true;
    self->delivering = 1;
    // pending.size() is read each round, so events a listener queues while being called are
    // delivered in this same pass; each is copied first because those additions may move the
    // vector.
    for (size_t i = 0; i < self->pending.size() && !self->disposed; ++i) {
        const spAnimationState::Pending p = self->pending[i];
        if (self->listener)
            self->listener(self, p.trackIndex, p.type, p.event, p.loopCount);
    }
    self->pending.clear();
    self->delivering = 0;
    // A dispose asked for by a listener is carried out here, after the loop; the caller must not
    // touch the state once false is returned.
    if (self->disposed) {
        destroy(self);
        return false;
    }
    return true;
}

bool validTrack(int index)
{
    // The SP_MAX_TRACKS bound keeps expandTo from growing the track vector to any index a caller
    // passes.
    return index >= 0 && index < SP_MAX_TRACKS;
}

spTrackEntry* expandTo(spAnimationState* self, int index)
{
    if (static_cast<size_t>(index) >= self->tracks.size())
        self->tracks.resize(static_cast<size_t>(index) + 1, nullptr);
    return self->tracks[static_cast<size_t>(index)];
}

void setCurrent(spAnimationState* self, int index, spTrackEntry* entry)
{
    spTrackEntry* current = expandTo(self, index);
    if (current) {
        spTrackEntry* previous = current->previous;
        current->previous = nullptr;
        queueEvent(self, index, SP_ANIMATION_END, nullptr, 0);
        entry->mixDuration = spAnimationStateData_getMix(self->data, current->animation, entry->animation);
        if (entry->mixDuration > 0) {
            entry->mixTime = 0;
            // A mix already past its middle keeps its older animation.
            if (previous && current->mixDuration > 0 && current->mixTime / current->mixDuration < 0.5f) {
                // A mix still under halfway, say 0.1 of 0.4 seconds, keeps the older animation as
                // the one the new entry fades from, and the current entry is freed below;
                // otherwise the current entry becomes the one faded from.
                entry->previous = previous;
                previous = current;
            } else {
                entry->previous = current;
            }
        } else {
            // With no blend the old entry goes at once; its next is cleared so freeing it cannot
            // reach entries queued behind it.
            current->next = nullptr;
            disposeEntry(current);
        }
        // Whatever is left over, the older animation or the replaced current entry, is freed.
        if (previous) {
            previous->next = nullptr;
            disposeEntry(previous);
        }
    }
    self->tracks[static_cast<size_t>(index)] = entry;
    queueEvent(self, index, SP_ANIMATION_START, nullptr, 0);
}

} // namespace

spAnimationState* spAnimationState_create(spAnimationStateData* data)
{
    auto* self = new spAnimationState;
    self->data = data;
    self->timeScale = 1;
    self->listener = nullptr;
    self->rendererObject = nullptr;
    self->delivering = 0;
    self->disposed = false;
    return self;
}

void spAnimationState_dispose(spAnimationState* self)
{
    if (!self)
        return;
    // Called from a listener, the state is only marked; deliver skips the remaining callbacks and
    // destroys it once the listener returns.
    if (self->delivering) {
        self->disposed = true;
        return;
    }
    destroy(self);
}

void spAnimationState_update(spAnimationState* self, float delta)
{
    delta *= self->timeScale;
    for (size_t i = 0; i < self->tracks.size(); ++i) {
        spTrackEntry* current = self->tracks[i];
        if (!current)
            continue;
        current->time += delta * current->timeScale;
        if (current->previous) {
            // The faded-out entry advances at its own scale, and the mix clock advances by that
            // same amount.
            const float previousDelta = delta * current->previous->timeScale;
            current->previous->time += previousDelta;
            current->mixTime += previousDelta;
        }
        if (spTrackEntry* next = current->next) {
            // The queued entry starts when the current one's lastTime, from the last apply,
            // reaches its delay; the overshoot becomes its time, so delay 1.5 and lastTime 1.6
            // start it at 0.1.
            next->time = current->lastTime - next->delay;
            if (next->time >= 0) {
                current->next = nullptr;
                setCurrent(self, static_cast<int>(i), next);
            }
        } else if (!current->loop && current->lastTime >= current->endTime) {
            spAnimationState_clearTrack(self, static_cast<int>(i));
        }
    }
    deliver(self);
}

void spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton)
{
    for (size_t i = 0; i < self->tracks.size(); ++i) {
        spTrackEntry* current = self->tracks[i];
        if (!current || !current->animation)
            continue;
        std::vector<const spEvent*>& events = self->events;
        events.clear();

        float time = current->time;
        const float lastTime = current->lastTime, endTime = current->endTime;
        const int loop = current->loop;
        if (!loop && time > endTime)
            time = endTime;

        spTrackEntry* previous = current->previous;
        if (!previous) {
            spAnimation_mix(current->animation, skeleton, lastTime, time, loop, &events, current->mix);
        } else {
            float previousTime = previous->time;
            if (!previous->loop && previousTime > previous->endTime)
                previousTime = previous->endTime;
            // The entry being faded out is posed at its own time with no event list, so its events
            // do not fire during the mix.
            if (previous->animation)
                spAnimation_apply(previous->animation, skeleton, previousTime, previousTime, previous->loop, nullptr);
            // mixTime 0.1 of mixDuration 0.4 with mix 1 gives 0.25; at 1 or more the fade is over
            // and the older entry is freed.
            float alpha = current->mixDuration > 0 ? current->mixTime / current->mixDuration * current->mix : 1;
            if (alpha >= 1) {
                alpha = 1;
                previous->next = nullptr;
                disposeEntry(previous);
                current->previous = nullptr;
            }
            spAnimation_mix(current->animation, skeleton, lastTime, time, loop, &events, alpha);
        }

        for (const spEvent* e : events)
            queueEvent(self, static_cast<int>(i), SP_ANIMATION_EVENT, e, 0);

        // Looping completes when the position within the loop goes back: endTime 2, lastTime 1.9
        // and time 2.1 compare 1.9 > 0.1, giving loopCount 1; non-looping completes once, when
        // time crosses endTime.
        if (endTime > 0 && (loop ? std::fmod(lastTime, endTime) > std::fmod(time, endTime)
                                 : lastTime < endTime && time >= endTime)) {
            const double count = std::floor(static_cast<double>(time) / endTime);
            // Capped so that the conversion to int stays in range.
            const int loopCount = count > 1e9 ? 1000000000 : static_cast<int>(count);
            queueEvent(self, static_cast<int>(i), SP_ANIMATION_COMPLETE, nullptr, loopCount);
        }
        // The unclamped time is kept; update compares it with endTime and with the queued entry's
        // delay.
        current->lastTime = current->time;
    }
    deliver(self);
}

void spAnimationState_clearTracks(spAnimationState* self)
{
    for (size_t i = 0; i < self->tracks.size(); ++i)
        spAnimationState_clearTrack(self, static_cast<int>(i));
    self->tracks.clear();
}

void spAnimationState_clearTrack(spAnimationState* self, int trackIndex)
{
    // Indexes out of range and empty tracks are ignored. The END queued here is not delivered by
    // this function; the next call that delivers sends it.
    if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= self->tracks.size())
        return;
    spTrackEntry* current = self->tracks[static_cast<size_t>(trackIndex)];
    if (!current)
        return;
    queueEvent(self, trackIndex, SP_ANIMATION_END, nullptr, 0);
    self->tracks[static_cast<size_t>(trackIndex)] = nullptr;
    disposeEntry(current);
}

spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, const spAnimation* animation,
                                            int loop)
{
    if (!validTrack(trackIndex))
        return nullptr;
    if (spTrackEntry* current = expandTo(self, trackIndex)) {
        // The queue behind the current entry goes.
        disposeEntry(current->next);
        current->next = nullptr;
    }
    spTrackEntry* entry = newEntry(self, animation, loop);
    setCurrent(self, trackIndex, entry);
    // A listener that disposed the state during delivery makes this return null, since the entry
    // is gone with it.
    return deliver(self) ? entry : nullptr;
}

spTrackEntry* spAnimationState_addAnimation(spAnimationState* self, int trackIndex, const spAnimation* animation,
                                            int loop, float delay)
{
    if (!validTrack(trackIndex))
        return nullptr;
    spTrackEntry* entry = newEntry(self, animation, loop);
    // The new entry goes at the tail of the queue, or becomes current at once on an empty track.
    spTrackEntry* last = expandTo(self, trackIndex);
    if (last) {
        while (last->next)
            last = last->next;
        last->next = entry;
    } else {
        setCurrent(self, trackIndex, entry);
    }
    // A delay of zero or less counts from the start of the previous tail: endTime 2, mix 0.3 and
    // delay 0 give 1.7, so the mix ends as that animation does; on an empty track it is 0.
    if (delay <= 0) {
        if (last)
            delay += last->endTime - spAnimationStateData_getMix(self->data, last->animation, animation);
        else
            delay = 0;
    }
    entry->delay = delay;
    return deliver(self) ? entry : nullptr;
}

spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex)
{
    // Null for a track out of range or with nothing playing.
    if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= self->tracks.size())
        return nullptr;
    return self->tracks[static_cast<size_t>(trackIndex)];
}
