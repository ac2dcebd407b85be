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

// Whether the process runs under an address-space limit.
bool addressroom_limited();

// What playing a video maps under a limit, which the bound the start
// accepts counts beside what the player maps at rest: the video libraries,
// loaded with the first video and kept for the rest of the run, and a
// video's decoding, whose heap stays mapped after it. Measured (the
// process's peak): 155 MiB for a clip of 320x240, 220-295 MiB for clips of
// 3840x2160 in H.264, VP9 and AV1 (the most on a 1920x1080 screen), with the
// picture decoded on the calling thread alone (two decoder threads map 40
// MiB more, four 130) and converted at most at kVideoShownPixelsLimited
// pixels (the drawing enlarges it beyond), as it is under a limit; there a
// picture whose decoded samples are more than kVideoDecodedSamplesLimited
// bytes (4096x2160 at 8 bits) cannot be played.
constexpr size_t kAddressRoomVideo = size_t(320) << 20;
constexpr long kVideoShownPixelsLimited = 1280L * 720;
constexpr long kVideoDecodedSamplesLimited = 4096L * 2160;
