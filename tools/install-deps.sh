#!/usr/bin/env bash
# Installs the Debian packages that building and running the player need;
# with --test, also those of the tests, the benchmarks and the fuzz targets.
# Idempotent: installs only what is missing, and updates the package lists once, only then.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache python3
  # Lua and its modules
  liblua5.1-0-dev lua-socket-dev lua-filesystem-dev lua-bitop-dev lua-cjson-dev libsqlite3-dev
  # physics
  libbox2d-dev
  # images, fonts, tessellation, image editing
  libpng-dev zlib1g-dev libjpeg62-turbo-dev libfreetype-dev libglu1-mesa-dev cimg-dev fonts-dejavu-core fonts-nanum
  # GL ES 1.1 through EGL (Mesa), window and sound
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libsdl2-dev libopenal-dev libmpg123-dev
  # a software-rendered window's frames put into it through the X server's shared memory
  libxcb1-dev libxcb-shm0-dev
  # the system's location service (GeoClue) over D-Bus
  libdbus-1-dev
  # video playback of the media plugin
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # the kit's web view: WPE WebKit, drawing into shared memory; TLS for its network process
  libwpewebkit-1.1-dev libwpe-1.0-dev libwpebackend-fdo-1.0-dev glib-networking
  # network, crypto, JSON
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev ca-certificates
)

test_packages=(
  git
  # tests and benchmarks: their local servers, certificates and window runs
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev openssl xvfb xauth
  # real X key presses for the window tests (XTest), and a real input method
  # (ibus with its Hangul engine) typing through them
  xdotool ibus ibus-hangul
  # the location tests' private bus
  dbus-daemon
  # fuzz targets (tools/fuzz.sh): clang, its libFuzzer and sanitizer runtimes, llvm-symbolizer for the traces
  clang libclang-rt-14-dev llvm
)

case "${1:-}" in
  --test) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
