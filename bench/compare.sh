#!/usr/bin/env bash
# Plays the player-driven benchmark scenes with two builds of velmora-player,
# A and B interleaved round by round (B first every other round), and prints
# the median of each figure for both, the median of the rounds' ratios B/A
# with their range, and the load average. Run on a quiet machine; both
# builds must have their player built (the hooks are taken from B's build).
#
#   bench/compare.sh [--windowed [--no-shm]] BUILD_A BUILD_B [rounds, default 5] [scenes, a grep pattern]
#
# --windowed: the frame figures in a window (on an X server of its own
# without a display; --no-shm: one without MIT-SHM), the rest as ever.
# Figures: ms per frame (frames finished) for sprites (300 of them also
# with a collection every frame: collectgarbage("collect"), and a full cycle
# of steps), two textures, changing text (also in a packed font) and particles; physics step plus copying to sprites (500
# bodies also on joints), and the whole frame of 2,000 bodies drawn; peak memory of the text and two-texture
# scenes; the memory kept once a heavy scene was dropped and collected, after a
# short and a longer heavy phase, against a fresh project's (bench/memory,
# resident size at the last frame); heap allocations a frame once warm (all,
# the driver's too) of five scenes; process start to the end of the first
# frame (headless, examples/showcase) and --help; ms to add 1,000, 10,000
# and 40,000 listeners to the stage, and 10,000 each on a sprite of its own
# (added, the whole frame that calls them, removed: bench/listeners).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/interleave.sh
windowed=0
[ "${1:-}" = --windowed ] && { windowed=1; shift; }
interleave_takeNoShm "$@" && set -- "${@:2}"
[ $# -ge 2 ] || { sed -n '2,18p' "$0" >&2; exit 2; }
[ "$windowed" = 1 ] && interleave_onXvfb "$0" --windowed "$@"
builds=("$1" "$2")
rounds=${3:-5}
hook=$2/bench/libbenchhook.so
finish=$2/bench/libfinishframe.so
for b in "${builds[@]}"; do
    [ -x "$b/host/velmora-player" ] || { echo "compare: no $b/host/velmora-player" >&2; exit 1; }
done
[ -f "$hook" ] && [ -f "$finish" ] || { echo "compare: build benchhook and finishframe in $2" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ALSOFT_DRIVERS=null
# Off-screen surfaces only; a window's EGL takes its display's platform.
[ "$windowed" = 1 ] || export EGL_PLATFORM=${EGL_PLATFORM:-surfaceless}
where=(--headless)
[ "$windowed" = 1 ] && where=()

# Scene: name, settings, project, frames, what to read from its output
# (all: the "all X ms" figure; physics: step plus copying; peak: the hook's
# peak resident size in MB; kept: its resident size at the last frame;
# allocs: its allocations a frame, counted from VELMORA_HOOK_WARM on).
scenes=(
    "sprites 1,000|VELMORA_BENCH_SPRITES=1000|bench/sprites|332|all"
    "sprites 5,000|VELMORA_BENCH_SPRITES=5000|bench/sprites|152|all"
    "sprites 20,000|VELMORA_BENCH_SPRITES=20000|bench/sprites|72|all"
    "two textures 5,000|VELMORA_BENCH_SPRITES=5000 VELMORA_BENCH_TEXTURES=2|bench/sprites|152|all"
    "sprites 300, collect each frame|VELMORA_BENCH_SPRITES=300 VELMORA_BENCH_GC=collect|bench/sprites|332|all"
    "sprites 300, step cycle each frame|VELMORA_BENCH_SPRITES=300 VELMORA_BENCH_GC=steps|bench/sprites|332|all"
    "text 300 changing|VELMORA_BENCH_STATIC=0|bench/text|232|all"
    "text 300 unchanged|VELMORA_BENCH_STATIC=1|bench/text|232|all"
    "text 300 packed changing|VELMORA_BENCH_STATIC=0 VELMORA_BENCH_PACKED=1|bench/text|232|all"
    "particles 5,000 a second|VELMORA_BENCH_WARM=130 VELMORA_BENCH_FRAMES=100|bench/particles|232|all"
    "physics 500 drawn|VELMORA_BENCH_BODIES=500 VELMORA_BENCH_NODRAW=0|bench/physics|502|physics"
    "physics 500 not drawn|VELMORA_BENCH_BODIES=500 VELMORA_BENCH_NODRAW=1|bench/physics|502|physics"
    "physics 2,000 drawn|VELMORA_BENCH_BODIES=2000 VELMORA_BENCH_NODRAW=0|bench/physics|502|physics"
    "physics 2,000 not drawn|VELMORA_BENCH_BODIES=2000 VELMORA_BENCH_NODRAW=1|bench/physics|502|physics"
    "physics 500 on joints not drawn|VELMORA_BENCH_BODIES=500 VELMORA_BENCH_NODRAW=1 VELMORA_BENCH_JOINTS=1|bench/physics|502|physics"
    "physics 2,000 drawn, frame|VELMORA_BENCH_BODIES=2000 VELMORA_BENCH_NODRAW=0|bench/physics|502|physicsframe"
    "peak MB, two textures|VELMORA_BENCH_SPRITES=5000 VELMORA_BENCH_TEXTURES=2|bench/sprites|152|peak"
    "peak MB, text changing|VELMORA_BENCH_STATIC=0|bench/text|232|peak"
    "MB kept, heavy scene dropped|VELMORA_BENCH_HEAVY=40 VELMORA_BENCH_IDLE=30|bench/memory|72|kept"
    "MB kept, fresh project|VELMORA_BENCH_EMPTY=1 VELMORA_BENCH_IDLE=30|bench/memory|72|kept"
    "MB kept, longer heavy dropped|VELMORA_BENCH_HEAVY=120 VELMORA_BENCH_IDLE=30|bench/memory|152|kept"
    "allocs/frame, sprites 1,000|VELMORA_BENCH_SPRITES=1000 VELMORA_BENCH_FRAMES=1000 VELMORA_HOOK_WARM=32|bench/sprites|44|allocs"
    "allocs/frame, text changing|VELMORA_BENCH_STATIC=0 VELMORA_BENCH_FRAMES=1000 VELMORA_HOOK_WARM=32|bench/text|44|allocs"
    "allocs/frame, text packed changing|VELMORA_BENCH_STATIC=0 VELMORA_BENCH_PACKED=1 VELMORA_BENCH_FRAMES=1000 VELMORA_HOOK_WARM=32|bench/text|44|allocs"
    "allocs/frame, particles|VELMORA_BENCH_WARM=132 VELMORA_BENCH_FRAMES=1000 VELMORA_HOOK_WARM=132|bench/particles|144|allocs"
    "allocs/frame, physics 500|VELMORA_BENCH_BODIES=500 VELMORA_BENCH_WARM=300 VELMORA_BENCH_FRAMES=1000 VELMORA_HOOK_WARM=302|bench/physics|362|allocs"
    "allocs/frame, physics 500 on joints|VELMORA_BENCH_BODIES=500 VELMORA_BENCH_JOINTS=1 VELMORA_BENCH_WARM=300 VELMORA_BENCH_FRAMES=1000 VELMORA_HOOK_WARM=302|bench/physics|362|allocs"
    "listeners 1,000 added, ms|VELMORA_BENCH_LISTENERS=1000|bench/listeners|3|added"
    "listeners 10,000 added, ms|VELMORA_BENCH_LISTENERS=10000|bench/listeners|3|added"
    "listeners 40,000 added, ms|VELMORA_BENCH_LISTENERS=40000|bench/listeners|3|added"
    "listeners 10,000 on sprites of their own added, ms|VELMORA_BENCH_LISTENERS=10000 VELMORA_BENCH_OWN=1|bench/listeners|3|added"
    "listeners 10,000 on sprites of their own, frame ms|VELMORA_BENCH_LISTENERS=10000 VELMORA_BENCH_OWN=1|bench/listeners|3|frame"
    "listeners 10,000 on sprites of their own removed, ms|VELMORA_BENCH_LISTENERS=10000 VELMORA_BENCH_OWN=1|bench/listeners|3|removed"
)

# One figure of one scene with one build, on standard output.
measure() {
    local build=$1 scene=$2 name settings project frames kind
    IFS='|' read -r name settings project frames kind <<<"$scene"
    local player=$build/host/velmora-player
    # A scene's own settings come last: they may set the warm-up.
    local run=(env VELMORA_BENCH_WARM=30 VELMORA_BENCH_FRAMES=$((frames - 32)) $settings)
    case $kind in
        all)
            "${run[@]}" LD_PRELOAD="$finish" "$player" --documents "$work/d" --temp "$work/t" "${where[@]}" --unpaced \
                --size 320x480 --frames "$frames" "$project" 2>/dev/null | sed -n 's/.* all \([0-9.]*\) .*/\1/p' ;;
        physics | physicsframe)
            local pick='s/.*step \([0-9.]*\) .*copying to sprites \([0-9.]*\) .*/\1 \2/p'
            [ "$kind" = physicsframe ] && pick='s/.*, frame \([0-9.]*\) .*/\1/p'
            "${run[@]}" VELMORA_BENCH_WARM=300 VELMORA_BENCH_FRAMES=200 LD_PRELOAD="$finish" "$player" \
                --documents "$work/d" --temp "$work/t" "${where[@]}" --unpaced --frames "$frames" "$project" 2>/dev/null |
                sed -n "$pick" | awk '{ print $1 + $2 }' ;;
        peak | kept | allocs)
            rm -f "$work/report"
            # The scene's settings may set the hook's warm-up.
            env VELMORA_HOOK_WARM=-1 "${run[@]}" VELMORA_HOOK_REPORT="$work/report" LD_PRELOAD="$hook" "$player" \
                --documents "$work/d" --temp "$work/t" --headless --unpaced --size 320x480 --frames "$frames" \
                "$project" >/dev/null 2>&1
            case $kind in
                peak) awk '$1 == "peak_rss_kb" { printf "%.1f\n", $2 / 1024 }' "$work/report" ;;
                kept) awk '$1 == "last_frame_rss_kb" { printf "%.1f\n", $2 / 1024 }' "$work/report" ;;
                allocs) awk '$1 == "counted_frames" { f = $2 } $1 == "allocations" { a = $2 }
                    END { if (f > 0) printf "%.2f\n", a / f }' "$work/report" ;;
            esac ;;
        added | frame | removed)
            local what=$kind
            [ "$kind" = frame ] && what="one frame"
            "${run[@]}" "$player" --documents "$work/d" --temp "$work/t" --headless --unpaced --frames "$frames" \
                "$project" 2>/dev/null | sed -n "s/.* $what \([0-9.]*\) ms.*/\1/p" ;;
        startup)
            rm -f "$work/report"
            local start=$EPOCHREALTIME
            VELMORA_HOOK_REPORT="$work/report" VELMORA_HOOK_WARM=-1 LD_PRELOAD="$hook" "$player" \
                --documents "$work/d" --temp "$work/t" --headless --frames 1 examples/showcase >/dev/null 2>&1
            awk -v a="$start" '$1 == "first_frame_realtime" { printf "%.1f\n", ($2 - a) * 1000 }' "$work/report" ;;
        help)
            local start=$EPOCHREALTIME
            "$player" --help >/dev/null 2>&1
            awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }' ;;
    esac
}

scenes+=("first frame ms, headless|||0|startup" "--help ms|||0|help")
for b in "${builds[@]}"; do measure "$b" "${scenes[-2]}" >/dev/null; done # warm the file cache
if [ -n "${4:-}" ]; then
    mapfile -t scenes < <(printf '%s\n' "${scenes[@]}" | grep -e "$4")
    [ ${#scenes[@]} -gt 0 ] || { echo "compare: no scene matches $4" >&2; exit 2; }
fi
measure_side() { measure "${builds[$1]}" "$2"; }
[ "$windowed" = 1 ] && echo "compare: windowed, X server $(interleave_shmText)" >&2
interleave_rounds compare
interleave_print A B B/A
