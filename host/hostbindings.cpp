/*
 * Adds the binders of the physics, game-class and Spine folders to their bind places, once per
 * process. Within the game-class place they go in the order of the calls below.
 */
#include "hostbindings.h"

#include "bindplaces.h"
#include "box2dbinder2.h"
#include "colspritebinder.h"
#include "colworldbinder.h"
#include "compositespritebinder.h"
#include "particlesysspritebinder.h"
#include "spineclipbinder.h"

void host_registerBindings()
{
    // The static flag makes every call after the first return at once, so a binder is never added
    // to its place a second time.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Each folder's registration joins here, by explicit call, in bindAll's
    // order within each place.
    bindplaces_add(BIND_PLACE_PHYSICS, physics_bind);
    bindplaces_add(BIND_PLACE_GAME_CLASSES, colspritebinder_bind);
    bindplaces_add(BIND_PLACE_GAME_CLASSES, colworldbinder_bind);
    bindplaces_add(BIND_PLACE_GAME_CLASSES, compositespritebinder_bind);
    bindplaces_add(BIND_PLACE_GAME_CLASSES, particlesysspritebinder_bind);
    bindplaces_add(BIND_PLACE_SPINE, spineclipbinder_bind);
}
