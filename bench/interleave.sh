#!/usr/bin/env bash
# Sourced by compare.sh and love.sh: plays every scene with each side (0 to
# sides - 1), interleaved round by round, the order of the sides turned
# round every other round (so that no side always runs right after
# another), and prints medians. The script sets `scenes` (each entry's name
# before its first "|"), `rounds`, `work` and, for more than two, `sides`,
# and defines `measure_side SIDE SCENE`, which prints the scene's figures on
# one line (as many every time; "-" for a figure the scene does not have,
# "nan" for one the run did not give); the round runs in `interleave_round`.

# $1: the script's name, for the progress lines.
interleave_rounds() {
    local r i k value order
    local n=${sides:-2}
    for ((r = 1; r <= rounds; ++r)); do
        order=()
        for ((k = 0; k < n; ++k)); do
            order+=($((r % 2 == 1 ? k : n - 1 - k)))
        done
        interleave_round=$r
        for i in "${!scenes[@]}"; do
            for k in "${order[@]}"; do
                value=$(measure_side "$k" "${scenes[$i]}")
                echo "$r $i $k ${value:-nan}" >>"$work/figures"
            done
        done
        echo "$1: round $r of $rounds done, load average $(interleave_load)" >&2
    done
}

interleave_load() {
    cut -d' ' -f1-3 /proc/loadavg
}

# Whether the arguments start with --no-shm (then noShm=1; the caller
# drops it).
interleave_takeNoShm() {
    noShm=0
    [ "${1:-}" = --no-shm ] && noShm=1
    [ "$noShm" = 1 ]
}

interleave_shmText() {
    [ "${noShm:-0}" = 1 ] && echo "without MIT-SHM" || echo "with MIT-SHM"
}

# Runs the script ($1) again with the rest of the arguments on an X server
# of its own (without MIT-SHM when noShm is 1), unless it runs on one
# already or has a display and needs no server of its own.
interleave_onXvfb() {
    local script=$1
    shift
    [ -n "${VELMORA_BENCH_XVFB:-}" ] && return
    [ -n "${DISPLAY:-}" ] && [ "${noShm:-0}" = 0 ] && return
    local server="-screen 0 1024x768x24"
    local again=("$@")
    if [ "${noShm:-0}" = 1 ]; then
        server+=" -extension MIT-SHM"
        # The first argument may be an option of the script's own.
        case ${1:-} in
            --*) again=("$1" --no-shm "${@:2}") ;;
            *) again=(--no-shm "$@") ;;
        esac
    fi
    VELMORA_BENCH_XVFB=1 exec xvfb-run -a -s "$server" "$script" "${again[@]}"
}

# awk: the median m of the sorted values v[1..NR] (the mean of the middle
# two for an even count).
interleave_medianOf='{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'


# The median over the rounds of figure $3 (1: the first on the line) of
# scene $1 with side $2.
interleave_median() {
    awk -v i="$1" -v k="$2" -v c="$(($3 + 3))" '$2 == i && $3 == k && $c + 0 > 0 { print $c }' "$work/figures" |
        sort -g | awk "$interleave_medianOf"' END { print NR ? m : "nan" }'
}

# The median of the per-round ratios side $3 / side $2 of figure $4 of scene
# $1, with their range: "median min max".
interleave_ratio() {
    awk -v i="$1" -v a="$2" -v b="$3" -v c="$(($4 + 3))" '
        $2 == i && $3 == a { x[$1] = $c }
        $2 == i && $3 == b { y[$1] = $c }
        END { for (r in x) if ((r in y) && x[r] + 0 > 0 && y[r] + 0 > 0) print y[r] / x[r] }' "$work/figures" |
        sort -g | awk "$interleave_medianOf"' END { if (NR) printf "%.2f %.2f %.2f\n", m, v[1], v[NR]; else print "nan nan nan" }'
}

# Two sides, one figure a scene. $1 and $2: the two sides' headings; $3:
# the ratio's.
interleave_print() {
    local i name ratio
    printf '%-28s %12s %12s %8s %s\n' "figure (median of $rounds)" "$1" "$2" "$3" "(range over the rounds)"
    for i in "${!scenes[@]}"; do
        name=${scenes[$i]%%|*}
        read -r -a ratio <<<"$(interleave_ratio "$i" 0 1 1)"
        awk -v n="$name" -v a="$(interleave_median "$i" 0 1)" -v b="$(interleave_median "$i" 1 1)" \
            -v r="${ratio[0]}" -v lo="${ratio[1]}" -v hi="${ratio[2]}" \
            'BEGIN { printf "%-28s %12.2f %12.2f %8.2f (%.2f-%.2f)\n", n, a, b, r, lo, hi }'
    done
    echo "load average at the end: $(interleave_load)"
}
