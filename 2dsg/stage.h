#pragma once

#include <vector>

#include "keycode.h"
#include "sprite.h"

struct ginput_TouchEvent;

// The root of the drawn tree. Besides being a sprite it keeps the
// enter-frame clock and a cached list of the sprites that listen to input,
// topmost first.
class Stage : public Sprite
{
public:
    explicit Stage(Application* application);
    ~Stage() override;

    bool isStage() const override { return true; }
    void markInputListenersDirty() override { inputListenersDirty_ = true; }

    // Hardware pixels after orientation mapping, with the logical transform.
    void mouseDown(int x, int y, float scaleX, float scaleY, float translateX, float translateY);
    void mouseUp(int x, int y, float scaleX, float scaleY, float translateX, float translateY);
    void mouseMove(int x, int y, float scaleX, float scaleY, float translateX, float translateY);

    void touchesBegin(ginput_TouchEvent* event, float scaleX, float scaleY, float translateX, float translateY);
    void touchesMove(ginput_TouchEvent* event, float scaleX, float scaleY, float translateX, float translateY);
    void touchesEnd(ginput_TouchEvent* event, float scaleX, float scaleY, float translateX, float translateY);
    void touchesCancel(ginput_TouchEvent* event, float scaleX, float scaleY, float translateX, float translateY);

    void keyDown(KeyCode keyCode, int realCode);
    void keyUp(KeyCode keyCode, int realCode);

    // Sends "enterFrame" to every sprite that listens to it, on the stage or not.
    void enterFrame();

    // Delivers to the input listeners in order until a listener stops the event.
    void dispatchToInputListeners(Event* event);

private:
    void rebuildInputListeners();

    double enterFrameStart_;
    double lastEnterFrameTime_;
    std::vector<Sprite*> inputListeners_; // no references
    bool inputListenersDirty_;
};
