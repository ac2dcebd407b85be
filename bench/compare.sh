#!/usr/bin/env bash
# Plays the player-driven benchmark scenes with two builds of velmora-player,
# A and B interleaved round by round, and prints the median of each figure
# for both and their ratio. Run on a quiet machine; both builds must have
# their player built (the hooks are taken from B's build).
#
#   bench/compare.sh BUILD_A BUILD_B [rounds, default 5] [scenes, a grep pattern]
#
# Figures: ms per frame (frames finished) for sprites (300 of them also
# with a collection every frame: collectgarbage("collect"), and a full cycle
# of steps), two textures, changing text and particles; physics step plus copying to sprites, and the
# whole frame of 2,000 bodies drawn; peak memory of the text and two-texture
# scenes; the memory kept once a heavy scene was dropped and collected, against
# a fresh project's (bench/memory, resident size at the last frame); process start to the end of the first frame
# (headless, examples/showcase) and --help.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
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
export ALSOFT_DRIVERS=null EGL_PLATFORM=${EGL_PLATFORM:-surfaceless}

# Scene: name, settings, project, frames, what to read from its output
# (all: the "all X ms" figure; physics: step plus copying; peak: the hook's
# peak resident size in MB).
scenes=(
    "sprites 1,000|VELMORA_BENCH_SPRITES=1000|bench/sprites|332|all"
    "sprites 5,000|VELMORA_BENCH_SPRITES=5000|bench/sprites|152|all"
    "sprites 20,000|VELMORA_BENCH_SPRITES=20000|bench/sprites|72|all"
    "two textures 5,000|VELMORA_BENCH_SPRITES=5000 VELMORA_BENCH_TEXTURES=2|bench/sprites|152|all"
    "sprites 300, collect each frame|VELMORA_BENCH_SPRITES=300 VELMORA_BENCH_GC=collect|bench/sprites|332|all"
    "sprites 300, step cycle each frame|VELMORA_BENCH_SPRITES=300 VELMORA_BENCH_GC=steps|bench/sprites|332|all"
    "text 300 changing|VELMORA_BENCH_STATIC=0|bench/text|232|all"
    "text 300 unchanged|VELMORA_BENCH_STATIC=1|bench/text|232|all"
    "particles 5,000 a second|VELMORA_BENCH_WARM=130 VELMORA_BENCH_FRAMES=100|bench/particles|232|all"
    "physics 500 drawn|VELMORA_BENCH_BODIES=500 VELMORA_BENCH_NODRAW=0|bench/physics|502|physics"
    "physics 500 not drawn|VELMORA_BENCH_BODIES=500 VELMORA_BENCH_NODRAW=1|bench/physics|502|physics"
    "physics 2,000 drawn|VELMORA_BENCH_BODIES=2000 VELMORA_BENCH_NODRAW=0|bench/physics|502|physics"
    "physics 2,000 not drawn|VELMORA_BENCH_BODIES=2000 VELMORA_BENCH_NODRAW=1|bench/physics|502|physics"
    "physics 2,000 drawn, frame|VELMORA_BENCH_BODIES=2000 VELMORA_BENCH_NODRAW=0|bench/physics|502|physicsframe"
    "peak MB, two textures|VELMORA_BENCH_SPRITES=5000 VELMORA_BENCH_TEXTURES=2|bench/sprites|152|peak"
    "peak MB, text changing|VELMORA_BENCH_STATIC=0|bench/text|232|peak"
    "MB kept, heavy scene dropped|VELMORA_BENCH_HEAVY=40 VELMORA_BENCH_IDLE=30|bench/memory|72|kept"
    "MB kept, fresh project|VELMORA_BENCH_EMPTY=1 VELMORA_BENCH_IDLE=30|bench/memory|72|kept"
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
            "${run[@]}" LD_PRELOAD="$finish" "$player" --documents "$work/d" --temp "$work/t" --headless --unpaced \
                --size 320x480 --frames "$frames" "$project" 2>/dev/null | sed -n 's/.* all \([0-9.]*\) .*/\1/p' ;;
        physics | physicsframe)
            local pick='s/.*step \([0-9.]*\) .*copying to sprites \([0-9.]*\) .*/\1 \2/p'
            [ "$kind" = physicsframe ] && pick='s/.*, frame \([0-9.]*\) .*/\1/p'
            "${run[@]}" VELMORA_BENCH_WARM=300 VELMORA_BENCH_FRAMES=200 LD_PRELOAD="$finish" "$player" \
                --documents "$work/d" --temp "$work/t" --headless --unpaced --frames "$frames" "$project" 2>/dev/null |
                sed -n "$pick" | awk '{ print $1 + $2 }' ;;
        peak | kept)
            rm -f "$work/report"
            "${run[@]}" VELMORA_HOOK_REPORT="$work/report" VELMORA_HOOK_WARM=-1 LD_PRELOAD="$hook" "$player" \
                --documents "$work/d" --temp "$work/t" --headless --unpaced --size 320x480 --frames "$frames" \
                "$project" >/dev/null 2>&1
            local key=peak_rss_kb
            [ "$kind" = kept ] && key=last_frame_rss_kb
            awk -v k="$key" '$1 == k { printf "%.1f\n", $2 / 1024 }' "$work/report" ;;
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
source bench/interleave.sh
interleave_rounds compare
interleave_print A B B/A
