#!/usr/bin/env bash
# Plays the same scenes with LÖVE (bench/love, the `love` package, installed
# for measuring only) and with velmora-player, both windowed, every frame
# finished (the frame-finishing hook preloaded into both), interleaved round
# by round, and prints the median of each figure and the player's ratio.
# Run on a quiet machine. Without a display it starts itself under xvfb-run.
#
#   bench/love.sh BUILD [rounds, default 3]
#
# Figures: ms per frame for sprites (1,000 / 5,000 / 20,000), 300 changing
# text fields, particles (5,000 a second) and 2,000 physics bodies drawn
# (the whole frame, and the world's step alone); peak memory (MB) of the
# 5,000-sprite and text scenes. LÖVE draws changing text with print, its fast
# path for it.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { sed -n '2,14p' "$0" >&2; exit 2; }
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"; fi
build=$1
rounds=${2:-3}
player=$build/host/velmora-player
finish=$build/bench/libfinishframe.so
command -v love >/dev/null || { echo "love.sh: LÖVE is not installed (apt-get install love)" >&2; exit 1; }
[ -x "$player" ] && [ -f "$finish" ] || { echo "love.sh: build velmora-player and finishframe in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ALSOFT_DRIVERS=null

# Scene: name, settings, the player's project and frames, LÖVE's scene, what
# to read (all: the frame; step: the physics step; peak: peak memory).
scenes=(
    "sprites 1,000|VELMORA_BENCH_SPRITES=1000|bench/sprites|332|sprites|all"
    "sprites 5,000|VELMORA_BENCH_SPRITES=5000|bench/sprites|332|sprites|all"
    "sprites 20,000|VELMORA_BENCH_SPRITES=20000 VELMORA_BENCH_FRAMES=100|bench/sprites|132|sprites|all"
    "text 300 changing|VELMORA_BENCH_STATIC=0 VELMORA_BENCH_WARM=60 VELMORA_BENCH_FRAMES=200|bench/text|262|text|all"
    "particles 5,000 a second|VELMORA_BENCH_WARM=180 VELMORA_BENCH_FRAMES=200|bench/particles|382|particles|all"
    "physics 2,000 drawn, frame|VELMORA_BENCH_BODIES=2000 VELMORA_BENCH_WARM=300 VELMORA_BENCH_FRAMES=200|bench/physics|502|physics|all"
    "physics 2,000, step|VELMORA_BENCH_BODIES=2000 VELMORA_BENCH_WARM=300 VELMORA_BENCH_FRAMES=200|bench/physics|502|physics|step"
    "peak MB, sprites 5,000|VELMORA_BENCH_SPRITES=5000|bench/sprites|332|sprites|peak"
    "peak MB, text changing|VELMORA_BENCH_STATIC=0 VELMORA_BENCH_WARM=60 VELMORA_BENCH_FRAMES=200|bench/text|262|text|peak"
)

# One figure of one scene: $1 is 0 for LÖVE, 1 for the player.
measure() {
    local who=$1 name settings project frames lovescene kind
    IFS='|' read -r name settings project frames lovescene kind <<<"$2"
    local run=(env VELMORA_BENCH_WARM=30 VELMORA_BENCH_FRAMES=300 $settings VELMORA_BENCH_SCENE=$lovescene
        LD_PRELOAD="$finish" /usr/bin/time -f "peak %M" -o "$work/time")
    if [ "$who" = 0 ]; then
        "${run[@]}" love bench/love >"$work/out" 2>/dev/null
    else
        "${run[@]}" "$player" --documents "$work/d" --temp "$work/t" --unpaced --size 320x480 --frames "$frames" \
            "$project" >"$work/out" 2>/dev/null
    fi
    case $kind in
        all) sed -n 's/.* all \([0-9.]*\) .*/\1/p; s/.*, frame \([0-9.]*\) .*/\1/p' "$work/out" | head -1 ;;
        step) sed -n 's/.*step \([0-9.]*\) .*/\1/p' "$work/out" | head -1 ;;
        peak) awk '$1 == "peak" { printf "%.1f\n", $2 / 1024 }' "$work/time" ;;
    esac
}

measure_side() { measure "$@"; }
source bench/interleave.sh
interleave_rounds love.sh
interleave_print LÖVE player ratio
