#include "oglframe.h"

void OglFrame::submit()
{
    textures.runCreations();
    draws.replay();
    textures.runDeletions();
    textures.clear();
}
