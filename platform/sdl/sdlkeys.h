#pragma once

#include <SDL.h>

#include "uiview.h"

// The view layer's key for an SDL key press or release: the keys that type
// nothing, Space (which presses a focused button; a field takes its text),
// and Ctrl with a letter, which SDL sends as a key alone; false for the
// others, whose text comes as text input.
bool sdl_viewKey(const SDL_KeyboardEvent& event, kitui::KeyPress* key);
