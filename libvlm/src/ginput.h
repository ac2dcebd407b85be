#pragma once

#include <cstddef>

#include "gevent.h"
#include "keycode.h"
#include "touchphase.h"

// Touch, key and motion input. The shell reports touches and keys; every
// finger gets the lowest free slot of a touch table as its id, and each change
// is queued as a pooled record that reaches the listeners at the next
// event-queue tick.

enum
{
    GINPUT_MOUSE_DOWN_EVENT = 11,
    GINPUT_MOUSE_MOVE_EVENT = 12,
    GINPUT_MOUSE_UP_EVENT = 13,
    GINPUT_TOUCH_BEGIN_EVENT = 14,
    GINPUT_TOUCH_MOVE_EVENT = 15,
    GINPUT_TOUCH_END_EVENT = 16,
    GINPUT_TOUCH_CANCEL_EVENT = 17,
    GINPUT_KEY_DOWN_EVENT = 18, // a ginput_KeyEvent: KeyCode (keycode.h) and the platform's code
    GINPUT_KEY_UP_EVENT = 19,
};

// Hardware pixels: points times the content scale, truncated toward zero.
struct ginput_Touch
{
    int x;
    int y;
    int id; // slot in the touch table
};

// Owned by the input module's pools: valid only inside the callback that
// receives it, which may change it in place.
struct ginput_TouchEvent
{
    ginput_Touch touch;      // the touch that changed
    ginput_Touch* allTouches; // every touch on the screen, the changed one included
    unsigned int allTouchesCount;
};

struct ginput_MouseEvent
{
    int x;
    int y;
    int button; // 1 for down and up, 0 for move
};

// A key pressed or released. keyCode: the key in the scripts' KeyCode table,
// None for a key the table lacks; realCode: the platform's own code of the
// key. Pooled as the mouse records are.
struct ginput_KeyEvent
{
    KeyCode keyCode;
    int realCode;
};

// One touch as the shell sees it: a key that stays the same while the finger
// is down (an SDL finger id, or the shell's own key for the mouse button) and
// its location in the window's pixels.
struct ginput_PlatformTouch
{
    long long key;
    float x;
    float y;
};

void ginput_init();
void ginput_cleanup();

int ginput_isAccelerometerAvailable();
void ginput_startAccelerometer();
void ginput_stopAccelerometer();
void ginput_getAcceleration(double* x, double* y, double* z);

int ginput_isGyroscopeAvailable();
void ginput_startGyroscope();
void ginput_stopGyroscope();
void ginput_getGyroscopeRotationRate(double* x, double* y, double* z);

// changed: the touches of this change; all: every touch on the screen now;
// pixelsPerUnit: window pixels per unit of the game's coordinates (1 when not
// positive). Positions are divided by it and truncated toward zero.
// The four by phase below are this one under their own names; a phase is
// queued as GINPUT_TOUCH_BEGIN_EVENT + phase.
void ginput_touches(TouchPhase phase, const ginput_PlatformTouch* changed, size_t changedCount,
                    const ginput_PlatformTouch* all, size_t allCount, float pixelsPerUnit);
void ginput_touchesBegan(const ginput_PlatformTouch* changed, size_t changedCount,
                         const ginput_PlatformTouch* all, size_t allCount, float pixelsPerUnit);
void ginput_touchesMoved(const ginput_PlatformTouch* changed, size_t changedCount,
                         const ginput_PlatformTouch* all, size_t allCount, float pixelsPerUnit);
void ginput_touchesEnded(const ginput_PlatformTouch* changed, size_t changedCount,
                         const ginput_PlatformTouch* all, size_t allCount, float pixelsPerUnit);
void ginput_touchesCancelled(const ginput_PlatformTouch* changed, size_t changedCount,
                             const ginput_PlatformTouch* all, size_t allCount, float pixelsPerUnit);

// The shell's keyboard: one down per press (no repeats) and one up per down.
void ginput_keyDown(KeyCode keyCode, int realCode);
void ginput_keyUp(KeyCode keyCode, int realCode);

void ginput_setMouseTouchEmulation(int enabled);
// Non-zero: the first finger (id 0) also produces mouse events.
void ginput_setTouchMouseEmulation(int enabled);
// Non-zero: a change's touch event is queued before its mouse event.
void ginput_setTouchBeforeMouse(int enabled);

g_id ginput_addCallback(gevent_Callback callback, void* udata);
void ginput_removeCallback(gevent_Callback callback, void* udata);
