/*
 * Declares the table of SDL2 entry points that the window code calls through, and the three
 * functions that fill it and expose it. The X-macro VELMORA_SDL_FUNCTIONS names each function
 * once. SdlApi expands that list into one pointer per function, and sdlapi.cpp expands it again to
 * resolve each pointer by its "SDL_" name, so adding an X(...) line brings both the field and its
 * lookup. GetWindowWMInfo stays outside the list because SDL_SysWMinfo is only forward-declared
 * here, so its SDL declaration is not visible to decltype. Callers must see sdlapi_load or
 * sdlapi_loaded succeed before they touch sdlapi().
 */
#pragma once

// SDL2, which only a window uses (the window itself, its events, dialogs and
// motion sensors), is loaded on first use: an off-screen run does not map it
// (and the X11, Wayland and sound-server libraries under it). Code calls SDL
// through sdlapi() after sdlapi_load succeeded.

#include <string>

#include <SDL.h>

// Each function, without its "SDL_" prefix.
#define VELMORA_SDL_FUNCTIONS(X)                                                                                       \
    X(CreateWindow)                                                                                                    \
    X(DestroyWindow)                                                                                                   \
    X(DisableScreenSaver)                                                                                              \
    X(EnableScreenSaver)                                                                                               \
    X(GL_CreateContext)                                                                                                \
    X(GL_DeleteContext)                                                                                                \
    X(GL_GetCurrentContext)                                                                                            \
    X(GL_GetDrawableSize)                                                                                              \
    X(GL_GetProcAddress)                                                                                               \
    X(GL_MakeCurrent)                                                                                                  \
    X(GL_ResetAttributes)                                                                                              \
    X(GL_SetAttribute)                                                                                                 \
    X(GL_SetSwapInterval)                                                                                              \
    X(GL_SwapWindow)                                                                                                   \
    X(GameControllerClose)                                                                                             \
    X(GameControllerHasSensor)                                                                                         \
    X(GameControllerIsSensorEnabled)                                                                                   \
    X(GameControllerOpen)                                                                                              \
    X(GameControllerSetSensorEnabled)                                                                                  \
    X(GetClipboardText)                                                                                                \
    X(GetCurrentVideoDriver)                                                                                           \
    X(GetError)                                                                                                        \
    X(GetKeyboardFocus)                                                                                                \
    X(GetVersion)                                                                                                      \
    X(GetWindowID)                                                                                                     \
    X(GetWindowSize)                                                                                                   \
    X(Init)                                                                                                            \
    X(InitSubSystem)                                                                                                   \
    X(IsTextInputActive)                                                                                               \
    X(JoystickGetDeviceInstanceID)                                                                                     \
    X(NumSensors)                                                                                                      \
    X(PollEvent)                                                                                                       \
    X(PumpEvents)                                                                                                      \
    X(PushEvent)                                                                                                       \
    X(Quit)                                                                                                            \
    X(QuitSubSystem)                                                                                                   \
    X(SensorClose)                                                                                                     \
    X(SensorGetDeviceType)                                                                                             \
    X(SensorGetInstanceID)                                                                                             \
    X(SensorGetType)                                                                                                   \
    X(SensorOpen)                                                                                                      \
    X(SetHint)                                                                                                         \
    X(StartTextInput)                                                                                                  \
    X(StopTextInput)                                                                                                   \
    X(WaitEventTimeout)                                                                                                \
    X(WasInit)                                                                                                         \
    X(free)

// SDL_syswm.h, which declares it, brings in the window system's headers.
struct SDL_SysWMinfo;

// Every pointer starts null and is set only by sdlapi_load's resolver. That resolver
// short-circuits on the first name it cannot find, so no single field shows whether loading
// worked; sdlapi_loaded is the check. The last field is resolved by hand after the listed ones and
// must keep the exact signature of SDL_GetWindowWMInfo, since nothing here checks it against SDL's
// header.
struct SdlApi
{
// decltype(&::SDL_##name) gives each field the exact pointer type of SDL's own declaration, so a
// call through sdlapi() is type-checked against SDL.h just as a direct call would be. For example,
// X(GetVersion) becomes decltype(&::SDL_GetVersion) GetVersion = nullptr;, a pointer taking an
// SDL_version*. The leading :: selects the global SDL declaration, and X(free) maps to SDL_free in
// the same way.
#define VELMORA_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
    // Each X(...) entry expands to a complete declaration ending in its own semicolon, so the list
    // needs no separators and the fields appear in list order.
    VELMORA_SDL_FUNCTIONS(VELMORA_SDL_POINTER)
#undef VELMORA_SDL_POINTER
    SDL_bool (*GetWindowWMInfo)(SDL_Window* window, SDL_SysWMinfo* info) = nullptr;
};

// Loads the library and its functions once (any thread; the first call does
// the work); false, with a message naming the missing library or function,
// when SDL cannot be used.
bool sdlapi_load(std::string* error);
// Whether sdlapi_load has succeeded: SDL may be in use.
bool sdlapi_loaded();
// The functions; only after sdlapi_load succeeded.
const SdlApi& sdlapi();
