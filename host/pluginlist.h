#pragma once

// Registers every plugin of the player with the Lua host (registerPlugin),
// in the one order the host starts and unloads them. The shell calls it once
// before the host builds its first Lua state; later calls do nothing.
//
// Explicit calls rather than static initialisers: their order across files
// is undefined, and a static library drops an object file that nothing
// references.
void plugins_registerAll();
