#pragma once

// Where a touch is in its life: one type from the shell's event mapper
// through the kit's views to the input module, which queues each phase as
// its own event type (GINPUT_TOUCH_BEGIN_EVENT + phase).
enum class TouchPhase
{
    Began = 0,
    Moved = 1,
    Ended = 2,
    Cancelled = 3,
};
