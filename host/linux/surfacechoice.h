#pragma once

#include <memory>

#include "glsurface.h"
#include "playeroptions.h"

class SdlWindowSurface;

// What the stage is drawn to: a window when a display is there and not
// refused, else an off-screen surface.
struct ChosenSurface
{
    std::unique_ptr<GLSurface> surface;
    SdlWindowSurface* window = nullptr; // the surface, when it is a window
};

// Makes the surface of the run's size in pixels: a window (SDL opened on
// the way) unless --headless or no display is named; else, or when no
// window can be had (a display named that does not answer among them, or
// that takes the connection and says nothing within its bound, said on
// standard error with the reason), the off-screen one, whose driver loads
// meanwhile (a failure found then ends the run). A signal while the display
// is waited on ends the process there (status 0); the display lost while
// the window is made ends it too (status 1, host/linux/displayloss.h), and
// a window made has its display watched from then on. False, with the
// reason printed, when not even that can start. The surface is left
// released: the host makes its context current under its frame lock.
bool chooseSurface(const PlayerOptions& options, int pixelWidth, int pixelHeight, ChosenSurface* chosen);
