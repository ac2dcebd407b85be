#pragma once

// Adds the scene's memory release hooks (memoryrelease.h): the sprite
// walks' scratch stacks and the drawing layer's batch arrays. Runs once;
// the player host calls it as it starts.
//
// Explicit calls rather than static initialisers, as in pluginlist.h: a
// static library drops an object file that nothing references.
void host_addReleaseHooks();
