# Sourced by compare.sh and love.sh: plays every scene with both sides (0 and
# 1), interleaved round by round, and prints the median of each figure. The
# script sets `scenes` (each entry's name before its first "|"), `rounds`
# and `work`, and defines `measure_side SIDE SCENE`, which prints one figure.

# $1: the script's name, for the progress lines.
interleave_rounds() {
    local r i k value
    for ((r = 1; r <= rounds; ++r)); do
        for i in "${!scenes[@]}"; do
            for k in 0 1; do
                value=$(measure_side "$k" "${scenes[$i]}")
                echo "$i $k ${value:-nan}" >>"$work/figures"
            done
        done
        echo "$1: round $r of $rounds done" >&2
    done
}

# $1 and $2: the two sides' headings; $3: the ratio's.
interleave_print() {
    local i name
    median() {
        awk -v i="$1" -v k="$2" '$1 == i && $2 == k { print $3 }' "$work/figures" | sort -g |
            awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
    }
    printf '%-28s %12s %12s %8s\n' "figure (median of $rounds)" "$1" "$2" "$3"
    for i in "${!scenes[@]}"; do
        name=${scenes[$i]%%|*}
        awk -v n="$name" -v a="$(median "$i" 0)" -v b="$(median "$i" 1)" \
            'BEGIN { printf "%-28s %12.2f %12.2f %8.2f\n", n, a, b, (a > 0 ? b / a : 0) }'
    done
}
