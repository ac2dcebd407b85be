/*
 * Defines the event type names, numbers each event from one counter in the order events are built,
 * and splits Spine event strings into parameters and options.
 */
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

const SpineSpriteEvent::Type SpineSpriteEvent::SPINE_SPRITE("spine_sprite");
const SpineTextureEvent::Type SpineTextureEvent::SPINE_TEXTURE("spine_texture");
const SpineUserEvent::Type SpineUserEvent::SPINE_USER("spine_user");

// Each construction takes the next serial, so a lower serial means an earlier event.
Event::Event(const EventTypeBase& type)
    : stopPropagation_(false), type_(type), target_(nullptr), serial_(nextSerial++)
{
}

// Splits text on separator, skipping the empty runs between adjacent separators. A quoted run is
// one token even if it holds separators, and an unclosed quote takes the rest of the text. Tokens
// starting with mark go to opts without the mark; the rest go to params. Both are appended to, not
// cleared. With ',', '"' and '#', the text a,"b,c",#x gives params a and b,c and opts x.
void SpineEventData::parseEventString(const std::string& text, char separator, char quote, char mark)
{
    std::vector<std::string> tokens;
    size_t at = 0; // rest = text[at..]
    const size_t end = text.size();
    while (at < end) {
        const size_t q = text.find(quote, at);
        const size_t s = text.find(separator, at);
        if (s == at) {
            ++at;
            continue;
        }
        // Unquoted token: no quote remains, or a separator comes before it.
        if (q == std::string::npos || (s != std::string::npos && s < q)) {
            if (s == std::string::npos) {
                tokens.push_back(text.substr(at));
                at = end;
            } else {
                tokens.push_back(text.substr(at, s - at));
                at = s + 1;
            }
        } else {
            // Characters before the opening quote are dropped.
            const size_t c = text.find(quote, q + 1);
            if (c == std::string::npos) {
                tokens.push_back(text.substr(q + 1));
                at = end;
            } else {
                tokens.push_back(text.substr(q + 1, c - q - 1));
                // Resumes right after the closing quote, so text between it and the next separator
                // forms its own token: "b"x,y gives b, x and y.
                at = c + 1;
            }
        }
    }
    for (std::string& t : tokens) {
        // An empty token, as from "", goes to params.
        if (!t.empty() && t[0] == mark)
            opts.push_back(t.substr(1));
        else
            params.push_back(std::move(t));
    }
}
