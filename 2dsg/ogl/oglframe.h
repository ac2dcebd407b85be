#pragma once

#include "ogl.h"
#include "texturework.h"

// One frame as logic hands it to the thread that has the context: the
// texture work logic recorded since the last frame whose work ran, and the
// GL calls of its walk.
struct OglFrame
{
    TextureWork textures;
    OglRecording draws;

    // Makes the frame, the caller having the context: the creations and
    // updates, the draws, then the deletions, after the last draw that used
    // them. The texture work runs once: a frame submitted again replays its
    // draws only.
    void submit();
};
