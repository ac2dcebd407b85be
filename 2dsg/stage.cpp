#include "stage.h"

#include <algorithm>

#include "application.h"
#include "event.h"
#include "gclock.h"

namespace {

// Work stack shared by every rebuild (main thread only; no listener runs
// during one), so that steady frames allocate nothing.
std::vector<Sprite*>& walkStack()
{
    static std::vector<Sprite*> v;
    return v;
}

bool listensToInput(const Sprite* s)
{
    static const EventTypeBase* const types[] = {
        &MouseEvent::MOUSE_DOWN,       &MouseEvent::MOUSE_MOVE,     &MouseEvent::MOUSE_UP,
        &TouchEvent::TOUCHES_BEGIN,    &TouchEvent::TOUCHES_MOVE,   &TouchEvent::TOUCHES_END,
        &TouchEvent::TOUCHES_CANCEL,   &KeyboardEvent::KEY_DOWN,    &KeyboardEvent::KEY_UP,
    };
    for (const EventTypeBase* type : types)
        if (s->hasEventListener(*type))
            return true;
    return false;
}

} // namespace

Stage::Stage(Application* application)
    : Sprite(application), enterFrameStart_(-1.0), lastEnterFrameTime_(0.0), inputListenersDirty_(true)
{
}

Stage::~Stage() = default;

void Stage::rebuildInputListeners()
{
    inputListeners_.clear();
    std::vector<Sprite*>& stack = walkStack();
    stack.clear();
    stack.push_back(this);
    // Pre-order (a sprite, then its children's subtrees in order), reversed
    // below so that what is drawn on top hears first.
    while (!stack.empty()) {
        Sprite* s = stack.back();
        stack.pop_back();
        if (listensToInput(s))
            inputListeners_.push_back(s);
        for (int i = s->childCount() - 1; i >= 0; --i)
            stack.push_back(s->getChildAt(i));
    }
    std::reverse(inputListeners_.begin(), inputListeners_.end());
}

void Stage::dispatchToInputListeners(Event* event)
{
    Application* app = application();
    UnrefPools::Pool* pool = app->pushUnrefPool();

    if (inputListenersDirty_) {
        rebuildInputListeners();
        inputListenersDirty_ = false;
    }

    // The pool's own vector is the copy delivered over: a listener may
    // change the tree, and a nested delivery may rebuild the list.
    const size_t count = inputListeners_.size();
    for (Sprite* s : inputListeners_) {
        s->ref();
        app->deferUnref(s);
    }
    for (size_t i = 0; i < count; ++i) {
        if (event->propagationStopped())
            break;
        static_cast<Sprite*>((*pool)[i])->dispatchEvent(event);
    }

    app->popUnrefPools(pool);
}

void Stage::mouseDown(int x, int y, float scaleX, float scaleY, float translateX, float translateY)
{
    MouseEvent event(MouseEvent::MOUSE_DOWN, x, y, scaleX, scaleY, translateX, translateY);
    dispatchToInputListeners(&event);
}

void Stage::mouseUp(int x, int y, float scaleX, float scaleY, float translateX, float translateY)
{
    MouseEvent event(MouseEvent::MOUSE_UP, x, y, scaleX, scaleY, translateX, translateY);
    dispatchToInputListeners(&event);
}

void Stage::mouseMove(int x, int y, float scaleX, float scaleY, float translateX, float translateY)
{
    MouseEvent event(MouseEvent::MOUSE_MOVE, x, y, scaleX, scaleY, translateX, translateY);
    dispatchToInputListeners(&event);
}

void Stage::touchesBegin(ginput_TouchEvent* record, float scaleX, float scaleY, float translateX, float translateY)
{
    TouchEvent event(TouchEvent::TOUCHES_BEGIN, record, scaleX, scaleY, translateX, translateY);
    dispatchToInputListeners(&event);
}

void Stage::touchesMove(ginput_TouchEvent* record, float scaleX, float scaleY, float translateX, float translateY)
{
    TouchEvent event(TouchEvent::TOUCHES_MOVE, record, scaleX, scaleY, translateX, translateY);
    dispatchToInputListeners(&event);
}

void Stage::touchesEnd(ginput_TouchEvent* record, float scaleX, float scaleY, float translateX, float translateY)
{
    TouchEvent event(TouchEvent::TOUCHES_END, record, scaleX, scaleY, translateX, translateY);
    dispatchToInputListeners(&event);
}

void Stage::touchesCancel(ginput_TouchEvent* record, float scaleX, float scaleY, float translateX, float translateY)
{
    TouchEvent event(TouchEvent::TOUCHES_CANCEL, record, scaleX, scaleY, translateX, translateY);
    dispatchToInputListeners(&event);
}

void Stage::keyDown(KeyCode keyCode, int realCode)
{
    KeyboardEvent event(KeyboardEvent::KEY_DOWN, keyCode, realCode);
    dispatchToInputListeners(&event);
}

void Stage::keyUp(KeyCode keyCode, int realCode)
{
    KeyboardEvent event(KeyboardEvent::KEY_UP, keyCode, realCode);
    dispatchToInputListeners(&event);
}

void Stage::enterFrame()
{
    Application* app = application();
    UnrefPools::Pool* pool = app->pushUnrefPool();

    const double now = clockSeconds();
    if (enterFrameStart_ < 0) {
        enterFrameStart_ = now;
        lastEnterFrameTime_ = now;
    }
    const double time = now - enterFrameStart_;
    // A hair over, so that a time of exactly n frames (the fixed clock of
    // unpaced runs) counts n despite the rounding of the subtraction above.
    const int frameCount = static_cast<int>(time * 60 + 1e-6);
    const double deltaTime = now - lastEnterFrameTime_;
    lastEnterFrameTime_ = now;

    // In the order the sprites began to listen. The list changes as
    // listeners come and go: deliver over a copy, which the pool's own
    // vector is.
    const InsertionList<Sprite>& listeners = Sprite::enterFrameListeners();
    const size_t count = listeners.size();
    for (Sprite* s = listeners.first(); s; s = listeners.next(s)) {
        s->ref();
        app->deferUnref(s);
    }

    EnterFrameEvent event(EnterFrameEvent::ENTER_FRAME, frameCount, time, deltaTime);
    // A sprite that only this delivery still holds has been dropped: skip it.
    for (size_t i = 0; i < count; ++i) {
        auto* s = static_cast<Sprite*>((*pool)[i]);
        if (s->refCount() > 1)
            s->dispatchEvent(&event);
    }

    app->popUnrefPools(pool);
}
