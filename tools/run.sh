#!/usr/bin/env bash
# Sets up the machine (only what building and running need), builds the player and its tools and plays the bundled
# example headless for three seconds, writing its last frame to showcase.png.
# Any arguments are passed to the player (for example a project folder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${VELMORA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF ${VELMORA_CMAKE_ARGS:-} >/dev/null
# Everything configured (the player, its web-engine module and the tools), so that `cmake --install` finds it all.
cmake --build "$build" -j "$(nproc)"
"$build/host/velmora-player" --headless --frames 180 --screenshot showcase.png "$@"
echo "screenshot: $(pwd)/showcase.png" >&2
