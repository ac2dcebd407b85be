#include "hostbindings.h"

#include "bindplaces.h"

void host_registerBindings()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Each folder's registration joins here, by explicit call, e.g.
    // bindplaces_add(BIND_PLACE_GAME_CLASSES, colsprite_bind);
}
