#include "event.h"

namespace {
// Read and incremented by every event construction; events are built on
// the main thread only.
int nextSerial = 0;
} // namespace

const Event::Type Event::ENTER_FRAME("enterFrame");
const Event::Type Event::SOUND_COMPLETE("soundComplete");
const Event::Type Event::ADDED_TO_STAGE("addedToStage");
const Event::Type Event::REMOVED_FROM_STAGE("removedFromStage");
const Event::Type Event::MEMORY_WARNING("memoryWarning");
const Event::Type Event::APPLICATION_START("applicationStart");
const Event::Type Event::APPLICATION_EXIT("applicationExit");
const Event::Type Event::APPLICATION_SUSPEND("applicationSuspend");
const Event::Type Event::APPLICATION_RESUME("applicationResume");
const Event::Type Event::APPLICATION_BACKGROUND("applicationBackground");
const Event::Type Event::APPLICATION_FOREGROUND("applicationForeground");
const Event::Type Event::APPLICATION_RESIZE("applicationResize");

const EnterFrameEvent::Type EnterFrameEvent::ENTER_FRAME("enterFrame");

const MouseEvent::Type MouseEvent::MOUSE_UP("mouseUp");
const MouseEvent::Type MouseEvent::MOUSE_DOWN("mouseDown");
const MouseEvent::Type MouseEvent::MOUSE_MOVE("mouseMove");

const TouchEvent::Type TouchEvent::TOUCHES_BEGIN("touchesBegin");
const TouchEvent::Type TouchEvent::TOUCHES_MOVE("touchesMove");
const TouchEvent::Type TouchEvent::TOUCHES_END("touchesEnd");
const TouchEvent::Type TouchEvent::TOUCHES_CANCEL("touchesCancel");

const KeyboardEvent::Type KeyboardEvent::KEY_DOWN("keyDown");
const KeyboardEvent::Type KeyboardEvent::KEY_UP("keyUp");

const TimerEvent::Type TimerEvent::TIMER("timer");
const TimerEvent::Type TimerEvent::TIMER_COMPLETE("timerComplete");

const CompleteEvent::Type CompleteEvent::COMPLETE("complete");

const ErrorEvent::Type ErrorEvent::ERROR("error");

const ProgressEvent::Type ProgressEvent::PROGRESS("progress");

const StageOrientationEvent::Type StageOrientationEvent::ORIENTATION_CHANGE("orientationChange");

Event::Event(const EventTypeBase& type)
    : stopPropagation_(false), type_(type), target_(nullptr), serial_(nextSerial++)
{
}
