#pragma once

#include <cstddef>

// Under an address-space limit (ulimit -v), the GL driver maps the memory of
// every frame it draws, and fails in ways it does not report (a crash) once
// none is left. What the player maps for a script's sake (Lua's pool, a
// render target, a texture) therefore leaves it room: a request that would
// not is refused as memory run out, and the run goes on drawing.
//
// The room: a frame's scenes and the textures being replaced, for the
// driver's threads at once, with a margin.
constexpr size_t kAddressRoomLeft = size_t(384) << 20;

// Whether mapping `bytes` more leaves kAddressRoomLeft under the limit;
// true without one. Reads the process's mapped size: for what maps much
// at once, not for every small allocation.
bool addressroom_allows(size_t bytes);
