#!/usr/bin/env bash
# Resident memory over load rounds (bench/loads: each round drops the last
# round's Lua data and loads as much again, left to the incremental
# collector), with two builds of velmora-player, A and B interleaved round by
# round (B first every other round): the median resident size after each load
# round and once settled, for both, the median of the per-round ratios B/A
# with their range, and the load average.
#
#   bench/loads.sh BUILD_A BUILD_B [rounds, default 5] [MB a load, default 550] [load rounds, default 4]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/interleave.sh
[ $# -ge 2 ] || { sed -n '2,9p' "$0" >&2; exit 2; }
builds=("$1" "$2")
rounds=${3:-5}
load=${4:-550}
loads=${5:-4}
for b in "${builds[@]}"; do
    [ -x "$b/host/velmora-player" ] || { echo "loads: no $b/host/velmora-player" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ALSOFT_DRIVERS=null
export EGL_PLATFORM=${EGL_PLATFORM:-surfaceless}
idle=30

scenes=("loads of $load MB")
# Every figure of a run on one line: the resident MB after each load round,
# then once settled.
measure_side() {
    VELMORA_BENCH_LOAD=$load VELMORA_BENCH_ROUNDS=$loads VELMORA_BENCH_IDLE=$idle \
        "${builds[$1]}/host/velmora-player" --documents "$work/d" --temp "$work/t" --headless --unpaced \
        --frames $((2 * loads + idle + 2)) bench/loads 2>/dev/null |
        sed -n 's/.*resident \([0-9.]*\) MB.*/\1/p' | paste -sd' '
}
interleave_rounds loads

printf '%-28s %12s %12s %8s %s\n' "resident MB (median of $rounds)" A B B/A "(range over the rounds)"
for ((f = 1; f <= loads + 1; ++f)); do
    name="after load $f of $load MB"
    [ "$f" -gt "$loads" ] && name="settled, $idle frames later"
    read -r -a ratio <<<"$(interleave_ratio 0 0 1 "$f")"
    awk -v n="$name" -v a="$(interleave_median 0 0 "$f")" -v b="$(interleave_median 0 1 "$f")" \
        -v r="${ratio[0]}" -v lo="${ratio[1]}" -v hi="${ratio[2]}" \
        'BEGIN { printf "%-28s %12.0f %12.0f %8.2f (%.2f-%.2f)\n", n, a, b, r, lo, hi }'
done
echo "load average at the end: $(interleave_load)"
