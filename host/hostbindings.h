#pragma once

// Fills the Lua host's bind places (luabinding/bindplaces.h) with the
// binders of the folders built on it, in bindAll's order. Runs once; the
// player host calls it before it starts the first Lua state.
void host_registerBindings();
