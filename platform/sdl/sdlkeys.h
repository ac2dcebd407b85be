#pragma once

#include <SDL.h>

#include "keycode.h"
#include "uiview.h"

// The window's keys in both vocabularies, from one table: the game's
// (KeyCode) and the kit's view layer's (kitui::Key).

// The game's key of an SDL key code: the arrows, letters and digits (the
// keypad's too); Escape and the back key are Back, the Menu (application) key
// Menu, the search key Search; None for every other key.
KeyCode sdl_gameKeyCode(SDL_Keycode sdlKey);

// The view layer's key for an SDL key press or release: the keys that type
// nothing, Space (which presses a focused button; a field takes its text),
// and Ctrl with a letter, which SDL sends as a key alone; false for the
// others, whose text comes as text input. SDL's auto-repeats of a held key
// are marked repeat: they press nothing, as the mapper keeps them from the
// game.
bool sdl_viewKey(const SDL_KeyboardEvent& event, kitui::KeyPress* key);
