#include "movieclip.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

#include "event.h"
#include "gclock.h"
#include "gstatus.h"
#include "stringid.h"

namespace {

enum
{
    kParamX = 2,
    kParamY = 3,
};

// A time clip catches up at most this many milliseconds per event.
const int kMaxStepsPerEvent = 1000;

void setStatus(GStatus* status, int code)
{
    if (status)
        *status = GStatus(code);
}

} // namespace

Parameter::Parameter(const char* name, float startValue, float endValue, int tweenType)
    : param(StringId::instance().id(name)),
      startValue(startValue),
      endValue(endValue),
      tween(easingFunction(tweenType))
{
}

MovieClip::MovieClip(Type type, Application* application)
    : Sprite(application),
      type_(type),
      startTime_(0),
      steppedMs_(0),
      currentFrame_(0),
      lastFrame_(0),
      playing_(false),
      skipNextFrame_(false),
      ignoreAnchor_(true),
      drawing_(false),
      measuring_(false)
{
}

MovieClip::~MovieClip()
{
    for (Frame& frame : frames_)
        frame.sprite->unref();
}

bool MovieClip::reachedFrom(Sprite* sprite) const
{
    // Everything drawn when sprite is drawn: its subtree and, through clips,
    // their element sprites (with their subtrees), at any depth.
    std::vector<Sprite*> stack{sprite};
    std::set<Sprite*> seen;
    while (!stack.empty()) {
        Sprite* s = stack.back();
        stack.pop_back();
        if (s == this)
            return true;
        if (!seen.insert(s).second)
            continue;
        for (int i = 0; i < s->childCount(); ++i)
            stack.push_back(s->getChildAt(i));
        if (auto* clip = dynamic_cast<MovieClip*>(s))
            for (const Frame& frame : clip->frames_)
                stack.push_back(frame.sprite);
    }
    return false;
}

void MovieClip::addFrame(int start, int end, Sprite* sprite, const std::vector<Parameter>& parameters,
                         GStatus* status)
{
    if (type_ == eFrame) {
        if (start < 1 || end < 1) {
            setStatus(status, 2100);
            return;
        }
    } else if (start < 0 || end < 0) {
        setStatus(status, 2104);
        return;
    }
    if (end < start) {
        setStatus(status, 2101);
        return;
    }
    // Drawing the clip draws its element sprites: an element that is the
    // clip or contains it would draw the clip inside itself without end.
    if (sprite == this) {
        setStatus(status, 2024);
        return;
    }
    if (reachedFrom(sprite)) {
        setStatus(status, 2150);
        return;
    }

    auto slot = spriteSlots_.find(sprite);
    if (slot == spriteSlots_.end()) {
        slot = spriteSlots_.emplace(sprite, static_cast<int>(activeSpriteCounts_.size())).first;
        activeSpriteCounts_.push_back(0);
        activeSprites_.reserve(activeSpriteCounts_.size());
    }
    sprite->ref();
    frames_.push_back(Frame{start, end, sprite, parameters, slot->second});
    activeFramesByEnd_.reserve(frames_.size());
}

void MovieClip::finalize()
{
    framesByStart_.clear();
    lastFrame_ = type_ == eFrame ? 1 : 0;
    for (int i = 0; i < static_cast<int>(frames_.size()); ++i) {
        framesByStart_[frames_[i].start].push_back(i);
        lastFrame_ = std::max(lastFrame_, frames_[i].end);
    }
    gotoAndPlay(type_ == eFrame ? 1 : 0);
}

void MovieClip::activate(int frameIndex)
{
    const Frame& frame = frames_[frameIndex];
    auto pos = std::upper_bound(activeFramesByEnd_.begin(), activeFramesByEnd_.end(), frame.end,
                                [](int end, const std::pair<int, int>& e) { return end < e.first; });
    activeFramesByEnd_.insert(pos, {frame.end, frameIndex});
    if (activeSpriteCounts_[frame.spriteSlot]++ == 0)
        activeSprites_.push_back(frame.sprite);
}

void MovieClip::deactivate(int frameIndex)
{
    const Frame& frame = frames_[frameIndex];
    if (--activeSpriteCounts_[frame.spriteSlot] == 0)
        activeSprites_.erase(std::find(activeSprites_.begin(), activeSprites_.end(), frame.sprite));
}

void MovieClip::gotoFrame(int frame)
{
    for (const auto& entry : activeFramesByEnd_)
        deactivate(entry.second);
    activeFramesByEnd_.clear();

    currentFrame_ = frame;

    for (int i = 0; i < static_cast<int>(frames_.size()); ++i)
        if (frames_[i].start <= frame && frame <= frames_[i].end)
            activate(i);

    interpolate();
}

void MovieClip::stopAndComplete()
{
    stop();
    Event event(CompleteEvent::COMPLETE);
    dispatchEvent(&event);
}

void MovieClip::nextFrame()
{
    if (!playing_)
        return;
    if (skipNextFrame_) {
        skipNextFrame_ = false;
        return;
    }

    auto action = actions_.find(currentFrame_);
    if (action != actions_.end()) {
        if (action->second != -1)
            gotoFrame(action->second);
        else
            stopAndComplete();
        return;
    }

    // A jump past the last frame plays on; the frame counter's own end
    // stops it like the last frame instead of overflowing.
    if (currentFrame_ == lastFrame_ || currentFrame_ == INT_MAX) {
        stopAndComplete();
        return;
    }

    // The elements ending here are the first ones: every active element
    // ends at the current frame or later.
    auto endsHere = std::equal_range(activeFramesByEnd_.begin(), activeFramesByEnd_.end(),
                                     std::make_pair(currentFrame_, 0),
                                     [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
                                         return a.first < b.first;
                                     });
    for (auto it = endsHere.first; it != endsHere.second; ++it)
        deactivate(it->second);
    activeFramesByEnd_.erase(endsHere.first, endsHere.second);

    ++currentFrame_;

    auto starting = framesByStart_.find(currentFrame_);
    if (starting != framesByStart_.end())
        for (int index : starting->second)
            activate(index);

    interpolate();
}

void MovieClip::interpolate()
{
    for (const auto& entry : activeFramesByEnd_) {
        const Frame& frame = frames_[entry.second];
        const float r = frame.start == frame.end
                            ? 0.0f
                            : static_cast<float>(currentFrame_ - frame.start) / static_cast<float>(frame.end - frame.start);
        for (const Parameter& p : frame.parameters) {
            const float e = static_cast<float>(p.tween(r));
            const float value = p.endValue * e + p.startValue * (1 - e);
            if (ignoreAnchor_) {
                if (p.param == kParamX)
                    frame.sprite->setAnchorX2(0);
                else if (p.param == kParamY)
                    frame.sprite->setAnchorY2(0);
            }
            frame.sprite->set(p.param, value);
        }
    }
}

void MovieClip::play()
{
    playing_ = true;
    skipNextFrame_ = true;
    startTime_ = clockSeconds();
    steppedMs_ = 0;
    addEventListener(Event::ENTER_FRAME, this, &MovieClip::onEnterFrame);
}

void MovieClip::stop()
{
    playing_ = false;
    skipNextFrame_ = false;
    removeEventListener(Event::ENTER_FRAME, this, &MovieClip::onEnterFrame);
}

void MovieClip::gotoAndPlay(int frame)
{
    gotoFrame(frame);
    play();
}

void MovieClip::gotoAndStop(int frame)
{
    gotoFrame(frame);
    stop();
}

void MovieClip::setStopAction(int frame)
{
    actions_[frame] = -1;
}

void MovieClip::setGotoAction(int frame, int destination)
{
    actions_[frame] = destination;
}

void MovieClip::clearAction(int frame)
{
    actions_.erase(frame);
}

void MovieClip::onEnterFrame(Event*)
{
    if (type_ == eFrame) {
        nextFrame();
        return;
    }

    // Milliseconds are counted from the start of play, not from the last
    // event, so the fraction of one left at an event comes due later: N ms
    // of clock are N steps. The small addend takes the rounding of frame
    // times (k / 60 s) for the whole millisecond they stand for.
    const double now = clockSeconds();
    const double due = std::floor((now - startTime_) * 1000.0 + 1e-6);
    if (!(due >= steppedMs_ + 1)) {
        // A clock that went back starts the count again from now.
        if (due < steppedMs_) {
            startTime_ = now;
            steppedMs_ = 0;
        }
        return;
    }
    const double owed = due - steppedMs_;
    // Time beyond the steps of one event is dropped, not made up later.
    const int steps = owed >= kMaxStepsPerEvent ? kMaxStepsPerEvent : static_cast<int>(owed);
    steppedMs_ = due;
    for (int i = 0; i < steps; ++i) {
        nextFrame();
        // Stopped, or played again by a listener, which counts from now.
        if (!playing_ || steppedMs_ != due)
            break;
    }
}

void MovieClip::ownBounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    if (!measuring_) {
        measuring_ = true;
        for (Sprite* s : activeSprites_) {
            float sminx, sminy, smaxx, smaxy;
            s->localBounds(&sminx, &sminy, &smaxx, &smaxy);
            if (sminx > smaxx || sminy > smaxy)
                continue;
            s->localMatrix().extendBounds(sminx, sminy, smaxx, smaxy, x0, y0, x1, y1);
        }
        measuring_ = false;
    }
    if (minx)
        *minx = x0;
    if (miny)
        *miny = y0;
    if (maxx)
        *maxx = x1;
    if (maxy)
        *maxy = y1;
}

void MovieClip::drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey)
{
    if (drawing_)
        return;
    drawing_ = true;
    for (Sprite* s : activeSprites_)
        s->draw(worldMatrix, sx, sy, ex, ey);
    drawing_ = false;
}
