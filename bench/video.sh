#!/usr/bin/env bash
# Frames while a video plays: the bench/video scene (paced at 60 Hz,
# headless, every frame finished) with H.264 clips of 320x240, 1280x720,
# 1920x1080 and 3840x2160 at 30 frames a second with sound, shown on the
# default 320x480 screen; for each, the game's frames a second, the longest
# frame interval (and the longest after the first second, the start aside),
# the frames a second against the 320x240 clip's in the same round and the
# frame that called playVideo (the opening of the clip);
# beside them ffmpeg's decode and scale of the same clip to the size shown
# (RGBA, one thread). With two builds the rounds interleave them (the order
# turned round every other round) and the medians of the rounds' ratios B/A
# come with their range; then the load average.
#
#   bench/video.sh BUILD_A [BUILD_B] [rounds, default 5]
#
# The clips are made with Debian's ffmpeg (apt-get install -y ffmpeg) and
# kept in $VELMORA_BENCH_CLIPS (default /tmp/velmora-bench-clips), so that
# builds compared play the same files; VELMORA_BENCH_VIDEO_SECONDS sets their
# length (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/interleave.sh
[ $# -ge 1 ] || { sed -n '2,16p' "$0" >&2; exit 2; }
if ! command -v ffmpeg >/dev/null; then
    echo "video: ffmpeg is missing (apt-get install -y ffmpeg): it makes the clips and gives the decoder's figures" >&2
    exit 1
fi
builds=("$1")
if [ $# -ge 2 ] && [ -x "$2/host/velmora-player" ]; then
    builds+=("$2")
    shift
fi
rounds=${2:-5}
sides=${#builds[@]}
for b in "${builds[@]}"; do
    [ -x "$b/host/velmora-player" ] && [ -f "$b/bench/libfinishframe.so" ] ||
        { echo "video: build velmora-player and finishframe in $b" >&2; exit 1; }
done
clips=${VELMORA_BENCH_CLIPS:-/tmp/velmora-bench-clips}
seconds=${VELMORA_BENCH_VIDEO_SECONDS:-10}
mkdir -p "$clips"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ALSOFT_DRIVERS=null
export EGL_PLATFORM=${EGL_PLATFORM:-surfaceless}

# Size and bit rate of each clip: moving test pictures with a little noise,
# at about the rates an exported intro has.
sizes=(320x240:600k 1280x720:4M 1920x1080:8M 3840x2160:35M)
scenes=()
for entry in "${sizes[@]}"; do
    size=${entry%%:*}
    rate=${entry##*:}
    clip=$clips/clip-$size-${seconds}s.mp4
    if [ ! -s "$clip" ]; then
        echo "video: making $clip" >&2
        ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=30:duration=$seconds" \
            -f lavfi -i "sine=frequency=440:duration=$seconds" -vf "noise=alls=6:allf=t" -c:v libx264 \
            -preset veryfast -b:v "$rate" -maxrate "$rate" -bufsize "$rate" -pix_fmt yuv420p -c:a aac -b:a 128k \
            -shortest "$clip.part.mp4"
        mv "$clip.part.mp4" "$clip"
    fi
    scenes+=("$size|$clip")
done

# One scene with one build: frames a second, longest interval, longest
# after the first second, the call's frame (opening the clip).
measure_side() {
    local name clip number='\([0-9.]*\)'
    IFS='|' read -r name clip <<<"$2"
    local build=${builds[$1]}
    VELMORA_BENCH_VIDEO=$clip LD_PRELOAD="$build/bench/libfinishframe.so" "$build/host/velmora-player" \
        --documents "$work/d" --temp "$work/t" --headless bench/video 2>/dev/null |
        sed -n "s/.*: $number frames a second.* longest $number ms, after the first second $number ms; \
the call.s frame $number ms.*/\\1 \\2 \\3 \\4/p"
}
interleave_rounds video

# ffmpeg's decode and scale to the size shown, one thread, frames a second.
ffmpeg_rate() {
    local size=$1 clip=$2 width=${1%x*} height=${1#*x} shown
    shown=$(awk -v w="$width" -v h="$height" 'BEGIN { s = 320 / w; if (480 / h < s) s = 480 / h; if (s > 1) s = 1
        printf "%d:%d", int(w * s + 0.5), int(h * s + 0.5) }')
    ffmpeg -nostdin -benchmark -threads 1 -i "$clip" -an -filter_threads 1 -vf "scale=$shown" -pix_fmt rgba \
        -f null - 2>&1 |
        awk -v n="$((seconds * 30))" '/bench: utime/ { sub(/.*rtime=/, ""); sub(/s.*/, ""); printf "%.1f\n", n / $0 }'
}

echo "frames a second, paced at 60 Hz (median of $rounds rounds; against the 320x240 clip's in the same round)"
heading="clip"
for ((k = 0; k < sides; ++k)); do
    heading+=$'\t'"build $((k + 1)): fps, x 320x240, longest ms, after 1 s ms, call ms"
done
[ "$sides" = 2 ] && heading+=$'\t'"2/1 fps (range)"
heading+=$'\t'"ffmpeg decode+scale fps"
echo "$heading"
for i in "${!scenes[@]}"; do
    IFS='|' read -r name clip <<<"${scenes[$i]}"
    line=$name
    for ((k = 0; k < sides; ++k)); do
        # The ratio to the first clip's rate, round by round.
        against=$(awk -v i="$i" -v k="$k" '$3 == k && $2 == 0 { a[$1] = $4 } $3 == k && $2 == i { b[$1] = $4 }
            END { for (r in a) if ((r in b) && a[r] > 0) print b[r] / a[r] }' "$work/figures" |
            sort -g | awk "$interleave_medianOf"' END { printf "%.2f", m }')
        line+=$(printf '\t%s, %s, %s, %s, %s' "$(interleave_median "$i" "$k" 1)" "$against" \
            "$(interleave_median "$i" "$k" 2)" "$(interleave_median "$i" "$k" 3)" "$(interleave_median "$i" "$k" 4)")
    done
    if [ "$sides" = 2 ]; then
        read -r -a ratio <<<"$(interleave_ratio "$i" 0 1 1)"
        line+=$(printf '\t%s (%s-%s)' "${ratio[0]}" "${ratio[1]}" "${ratio[2]}")
    fi
    line+=$'\t'$(ffmpeg_rate "$name" "$clip")
    echo "$line"
done
echo "load average at the end: $(interleave_load)"
