# Sourced by compare.sh and love.sh: plays every scene with both sides (0 and
# 1), interleaved round by round, and prints the median of each figure. The
# script sets `scenes` (each entry's name before its first "|"), `rounds`
# and `work`, and defines `measure_side SIDE SCENE`, which prints one figure.
# The machine may be shared: the ratio is the median of each round's own
# ratio (both sides measured moments apart), with its range, and the load
# average is printed before and after.

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# $1: the script's name, for the progress lines.
interleave_rounds() {
    local r i k value
    echo "load average before: $(loadavg)"
    for ((r = 1; r <= rounds; ++r)); do
        for i in "${!scenes[@]}"; do
            for k in 0 1; do
                value=$(measure_side "$k" "${scenes[$i]}")
                echo "$r $i $k ${value:-nan}" >>"$work/figures"
            done
        done
        echo "$1: round $r of $rounds done (load $(loadavg))" >&2
    done
    echo "load average after: $(loadavg)"
}

# $1 and $2: the two sides' headings; $3: the ratio's.
interleave_print() {
    local i name
    median() { sort -g | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "nan") }'; }
    side() { awk -v i="$1" -v k="$2" '$2 == i && $3 == k { print $4 }' "$work/figures" | median; }
    # Each round's B over A, for the rounds where both gave a figure.
    ratios() {
        awk -v i="$1" '$2 == i { v[$1, $3] = $4; r[$1] = 1 }
            END { for (n in r) if (v[n, 0] + 0 > 0 && v[n, 1] != "nan") print v[n, 1] / v[n, 0] }' "$work/figures"
    }
    printf '%-34s %10s %10s %8s %15s\n' "figure (median of $rounds)" "$1" "$2" "$3" "range of $3"
    for i in "${!scenes[@]}"; do
        name=${scenes[$i]%%|*}
        awk -v n="$name" -v a="$(side "$i" 0)" -v b="$(side "$i" 1)" -v r="$(ratios "$i" | median)" \
            -v lo="$(ratios "$i" | sort -g | head -1)" -v hi="$(ratios "$i" | sort -g | tail -1)" \
            'BEGIN { printf "%-34s %10.2f %10.2f %8.2f %7.2f-%-7.2f\n", n, a, b, r, lo, hi }'
    done
}
