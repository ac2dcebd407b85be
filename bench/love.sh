#!/usr/bin/env bash
# Plays the same scenes with LÖVE (bench/love, the `love` package, installed
# for measuring only) and with velmora-player, all windowed, every frame
# finished (the frame-finishing hook preloaded into each), interleaved round
# by round with the order turned round every other round. Three sides: LÖVE
# as installed, LÖVE with the player's own heap setting (GLIBC_TUNABLES: the
# player keeps freed memory, glsurface_keepFreedMemory) and the player. LÖVE
# runs its own loop without its millisecond's sleep a frame, as the player
# runs unpaced. Prints the median of each figure, the medians of the
# rounds' ratios player / LÖVE with their range, and the load average.
# Without a display it starts itself under xvfb-run.
#
#   bench/love.sh [--no-shm] BUILD [rounds, default 3] [scenes, a grep pattern]
#
# --no-shm: on an X server of its own without MIT-SHM (a remote display:
# every frame goes through the connection, for both).
# Figures: wall ms per frame (the median of the frame intervals, and their
# mean, which takes in every stall among them) and the process's CPU ms per
# frame, for sprites (1,000 / 5,000 / 20,000), 300 changing text fields,
# particles (5,000 a second) and 2,000 physics bodies drawn (the whole
# frame, and the world's step alone); peak memory (MB) of the 5,000-sprite
# and text scenes. LÖVE draws changing text with print, its fast path for
# it.
# Each run is stopped after VELMORA_BENCH_LIMIT seconds (default 120). A run
# stopped so, one that failed, and one whose wall time was more than twice
# its CPU time (it waited: other work had the processors, or its window
# stopped drawing) are named as they end and at the end, and their figures
# are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/interleave.sh
interleave_takeNoShm "$@" && shift
[ $# -ge 1 ] || { sed -n '2,28p' "$0" >&2; exit 2; }
interleave_onXvfb "$0" "$@"
build=$1
rounds=${2:-3}
player=$build/host/velmora-player
finish=$build/bench/libfinishframe.so
command -v love >/dev/null || { echo "love.sh: LÖVE is not installed (apt-get install love)" >&2; exit 1; }
[ -x "$player" ] && [ -f "$finish" ] || { echo "love.sh: build velmora-player and finishframe in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ALSOFT_DRIVERS=null
# The player's heap setting (libvelmora/memoryrelease.h, glsurface_keepFreedMemory).
heap="glibc.malloc.trim_threshold=$((16 << 20)):glibc.malloc.mmap_threshold=$((4 << 20))"
limit=${VELMORA_BENCH_LIMIT:-120}
[[ "$limit" =~ ^[1-9][0-9]*$ ]] || { echo "love.sh: VELMORA_BENCH_LIMIT must be a number of seconds" >&2; exit 2; }
# Both sides draw with llvmpipe's threads: a run that kept to its work used
# more CPU time than wall time, however few processors it had.
mostWallPerCpu=2
sideNames=("LÖVE" "LÖVE, heap" "player")
: >"$work/flags"

# Scene: name, settings, the player's project and frames, LÖVE's scene, what
# to read (all: the frame and its CPU time; step: the physics step; peak:
# peak memory).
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
if [ -n "${3:-}" ]; then
    mapfile -t scenes < <(printf '%s\n' "${scenes[@]}" | grep -e "$3")
    [ ${#scenes[@]} -gt 0 ] || { echo "love.sh: no scene matches $3" >&2; exit 2; }
fi

# The figures of one scene: $1 is 0 for LÖVE, 1 for LÖVE with the heap
# setting, 2 for the player. A run stopped at the time limit, failed or
# flagged gives none, and a line in $work/flags.
measure() {
    local who=$1 name settings project frames lovescene kind
    IFS='|' read -r name settings project frames lovescene kind <<<"$2"
    local run=(env VELMORA_BENCH_WARM=30 VELMORA_BENCH_FRAMES=300 $settings VELMORA_BENCH_SCENE=$lovescene
        LD_PRELOAD="$finish" /usr/bin/time -f "peak %M wall %e cpu %U %S" -o "$work/time" timeout -k 10 "$limit")
    [ "$who" = 1 ] && run=(env GLIBC_TUNABLES="$heap" "${run[@]}")
    local status=0
    if [ "$who" != 2 ]; then
        "${run[@]}" love bench/love >"$work/out" 2>/dev/null || status=$?
    else
        "${run[@]}" "$player" --documents "$work/d" --temp "$work/t" --unpaced --size 320x480 --frames "$frames" \
            "$project" >"$work/out" 2>/dev/null || status=$?
    fi
    local what="round $interleave_round, $name, ${sideNames[$who]}" flag
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        flag="stopped at the time limit, $limit s"
    elif [ "$status" != 0 ]; then
        flag="ended with status $status"
    else
        flag=$(awk -v most="$mostWallPerCpu" '$1 == "peak" && $4 > most * ($6 + $7) {
            printf "wall time %.1f s, more than %d times its CPU time, %.1f s", $4, most, $6 + $7 }' "$work/time")
    fi
    if [ -n "$flag" ]; then
        echo "love.sh: $what: $flag; left out" >&2
        echo "$what: $flag" >>"$work/flags"
        echo "nan nan nan"
        return
    fi
    case $kind in
        all)
            local wall cpu mean
            wall=$(sed -n 's/.* all \([0-9.]*\) .*/\1/p; s/.*, frame \([0-9.]*\) .*/\1/p' "$work/out" | head -1)
            cpu=$(sed -n 's/.*; cpu \([0-9.]*\) ms per frame.*/\1/p' "$work/out" | head -1)
            mean=$(sed -n 's/.* all [0-9.]* (\([0-9.]*\)) .*/\1/p; s/.*, frame [0-9.]* (\([0-9.]*\)) .*/\1/p' "$work/out" |
                head -1)
            echo "${wall:-nan} ${cpu:-nan} ${mean:-nan}" ;;
        step) echo "$(sed -n 's/.*step \([0-9.]*\) .*/\1/p' "$work/out" | head -1) - -" ;;
        peak) awk '$1 == "peak" { printf "%.1f - -\n", $2 / 1024 }' "$work/time" ;;
    esac
}

measure_side() { measure "$@"; }
sides=3
echo "love.sh: $(love --version 2>/dev/null | head -1); X server $(interleave_shmText);" \
    "$(nproc) processors, load average $(interleave_load)" >&2
interleave_rounds love.sh

# One line a figure: the three sides' medians and the two ratios.
row() {
    local i=$1 label=$2 column=$3 a b
    read -r -a a <<<"$(interleave_ratio "$i" 0 2 "$column")"
    read -r -a b <<<"$(interleave_ratio "$i" 1 2 "$column")"
    awk -v n="$label" -v l="$(interleave_median "$i" 0 "$column")" -v h="$(interleave_median "$i" 1 "$column")" \
        -v p="$(interleave_median "$i" 2 "$column")" -v a="${a[0]}" -v alo="${a[1]}" -v ahi="${a[2]}" \
        -v b="${b[0]}" -v blo="${b[1]}" -v bhi="${b[2]}" 'BEGIN {
            printf "%-30s %9.2f %9.2f %9.2f   %5.2f (%.2f-%.2f)   %5.2f (%.2f-%.2f)\n", n, l, h, p, a, alo, ahi, b, blo, bhi }'
}
# (printf counts bytes: "Ö" takes two.)
printf '%-30s %10s %10s %9s   %-18s   %s\n' "figure (median of $rounds)" "LÖVE" "LÖVE heap" "player" \
    "player/LÖVE" "player/LÖVE heap"
for i in "${!scenes[@]}"; do
    name=${scenes[$i]%%|*}
    case ${scenes[$i]##*|} in
        all)
            row "$i" "$name, ms" 1
            row "$i" "  mean" 3
            row "$i" "  CPU ms per frame" 2 ;;
        *) row "$i" "$name" 1 ;;
    esac
done
echo "X server $(interleave_shmText); load average at the end: $(interleave_load)"
if [ -s "$work/flags" ]; then
    echo "runs left out of the figures above:"
    sed 's/^/  /' "$work/flags"
fi
