#include "oglframe.h"

#include "glfence.h"

void OglFrame::submit()
{
    textures.runCreations();
    // The previous frame is presented: a recycling of the driver's scenes
    // that a release began goes on before this one's draws.
    glfence_continueRecycling();
    draws.replay();
    textures.runDeletions();
    textures.clear();
}
