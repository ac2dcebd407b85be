/*
 * Registers Sprite::releaseScratch, oglReleaseBatch and luaPoolReleaseFree with memoryrelease; a
 * static flag makes every later call return at once.
 */
#include "releasehooks.h"

#include "luapool.h"
#include "memoryrelease.h"
#include "ogl.h"
#include "sprite.h"

void host_addReleaseHooks()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    memoryrelease_addHook(Sprite::releaseScratch);
    memoryrelease_addHook(oglReleaseBatch);
    memoryrelease_addHook(luaPoolReleaseFree);
}
