#pragma once

#include <map>
#include <utility>
#include <vector>

#include "easing.h"
#include "sprite.h"

class Application;
class Event;
class GStatus;

// One tweened parameter of a timeline element: a named sprite parameter
// ("x", "alpha", ...) going from startValue to endValue along a curve.
struct Parameter
{
    // tweenType is a string id: 17 to 61 pick an easing curve, anything
    // else tweens linearly.
    Parameter(const char* name, float startValue, float endValue, int tweenType);

    int param;
    float startValue;
    float endValue;
    EasingFunction tween;
};

// A sprite that plays a timeline. Each element shows one sprite from its
// start to its end frame and tweens that sprite's parameters meanwhile.
// Frame clips step once per enter-frame event; time clips count
// milliseconds of the engine clock. The shown sprites are drawn and
// measured by the clip but are not its children.
class MovieClip : public Sprite
{
public:
    enum Type
    {
        eFrame = 0,
        eTime = 1,
    };

    struct Frame
    {
        int start;
        int end;
        Sprite* sprite; // one reference held
        std::vector<Parameter> parameters;
        int spriteSlot; // index into the per-sprite activity counts
    };

    MovieClip(Type type, Application* application);
    ~MovieClip() override;

    // Refuses (with 2100 or 2104, 2101) a bad range, and (with 2024 or 2150)
    // a sprite whose drawing would reach this clip again.
    void addFrame(int start, int end, Sprite* sprite, const std::vector<Parameter>& parameters,
                  GStatus* status = nullptr);
    // Indexes the timeline and plays it from its first frame. Call once,
    // after the last addFrame.
    void finalize();

    void play();
    void stop();
    void gotoAndPlay(int frame);
    void gotoAndStop(int frame);

    // Actions run when the clip steps off their frame: stop (and
    // "complete"), or go to another frame. A goto to -1 is a stop.
    void setStopAction(int frame);
    void setGotoAction(int frame, int destination);
    void clearAction(int frame);

    void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const override;
    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    Type type() const { return type_; }
    int currentFrame() const { return currentFrame_; }
    int lastFrame() const { return lastFrame_; }
    bool isPlaying() const { return playing_; }
    bool ignoreAnchor() const { return ignoreAnchor_; }
    void setIgnoreAnchor(bool ignore) { ignoreAnchor_ = ignore; }
    // The sprites shown now, each once, in order of activation.
    const std::vector<Sprite*>& activeSprites() const { return activeSprites_; }

    void onEnterFrame(Event* event);

private:
    void gotoFrame(int frame);
    void nextFrame();
    void interpolate();
    void activate(int frameIndex);
    void deactivate(int frameIndex);
    void stopAndComplete();
    bool reachedFrom(Sprite* sprite) const;

    Type type_;
    double startTime_; // clock seconds at play
    double steppedMs_; // whole milliseconds stepped since then
    int currentFrame_;
    int lastFrame_;
    bool playing_;
    bool skipNextFrame_;
    std::vector<Frame> frames_;
    // Indices into frames_, so that frames_ may grow.
    std::map<int, std::vector<int>> framesByStart_;
    // (end, frame index) of the active elements, by ascending end and in
    // order of activation within one end. Its capacity covers every
    // element, so stepping allocates nothing.
    std::vector<std::pair<int, int>> activeFramesByEnd_;
    std::map<int, int> actions_;
    // One slot per distinct element sprite.
    std::map<Sprite*, int> spriteSlots_;
    std::vector<int> activeSpriteCounts_;
    std::vector<Sprite*> activeSprites_;
    bool ignoreAnchor_;
    // Set while this clip draws or measures its sprites: a cycle made after
    // the elements were added (the clip put under its own element) ends
    // here instead of recursing without end.
    bool drawing_;
    mutable bool measuring_;
};
