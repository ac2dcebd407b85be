#!/usr/bin/env bash
# Builds the player and the benchmarks, runs every benchmark and prints its
# figures. Benchmarks play projects through velmora-player (logic and the
# scene walk on the main thread, submission on the render thread) with --unpaced, headless; where a
# display is present the sprites benchmark also runs windowed (under Xvfb:
# xvfb-run -a bench/run.sh). The sprites figures finish every frame (each
# present waits for rasterisation) and are set against gl_floor, raw GL ES
# drawing the same quads; gl_floor also gives the table the player's replay
# piece size is chosen from. Text is set against the same fields never
# changed, physics against the same world without sprites, particles against
# the same system drawn straight to GL without Lua (particle_step), start-up
# against a process that only makes a context and draws (startup_floor). Peak memory is
# the player process's largest resident size.
#
#   bench/run.sh            (build folder: $VELMORA_BUILD_DIR, default build-bench)
#
# VELMORA_BENCH_QUICK=1 runs fewer frames (a quick check, not figures to quote).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${VELMORA_BUILD_DIR:-build-bench}
# Without the tests: their build adds checks to the drawing path.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target velmora-player benchhook finishframe gl_floor startup_floor sprite_draw movieclip_step sound_mix particle_step particle_bursts composite_draw spine_draw timer_fire webview_page field_draw video_frames sink_frames benchslowsync >/dev/null

player=$root/$build/host/velmora-player
hook=$root/$build/bench/libbenchhook.so
finish=$root/$build/bench/libfinishframe.so
slowsync=$root/$build/bench/libbenchslowsync.so
floor=$root/$build/bench/gl_floor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ALSOFT_DRIVERS=null
export EGL_PLATFORM=${EGL_PLATFORM:-surfaceless}
quick=${VELMORA_BENCH_QUICK:-0}

# Plays a project and passes on what its scripts print; a failed run or a
# script error stops here with the player's log.
hook_env=()
play() {
    local status=0
    env "${hook_env[@]}" "$player" --documents "$work/documents" --temp "$work/temp" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
    cat "$work/stdout"
    if [ "$status" != 0 ] || grep -qi 'error\|traceback' "$work/stderr"; then
        echo "velmora-player failed ($status):" >&2
        cat "$work/stderr" >&2
        return 1
    fi
}

# Plays with the hook preloaded; its report lands in $work/report.
play_hooked() {
    local warm=$1
    shift
    rm -f "$work/report"
    # Only the player gets the hook (each hooked process writes the report).
    hook_env=(VELMORA_HOOK_REPORT="$work/report" VELMORA_HOOK_WARM="$warm" LD_PRELOAD="$hook")
    play "$@"
    hook_env=()
}

# Plays with every frame finished before the next (the frame-finishing hook).
play_finished() {
    hook_env=(LD_PRELOAD="$finish")
    play "$@"
    hook_env=()
}

report_value() { awk -v k="$1" '$1 == k { print $2 }' "$work/report"; }

print_peak() { awk -v k="$(report_value peak_rss_kb)" 'BEGIN { printf "  peak memory: %.1f MB\n", k / 1024 }'; }

# Allocations per frame from the hook's report, with the call sites.
print_allocations() {
    local frames allocations ours
    frames=$(report_value counted_frames)
    allocations=$(report_value allocations)
    ours=$(report_value allocations_in_player)
    awk -v f="$frames" -v a="$allocations" -v o="$ours" 'BEGIN {
        printf "  heap allocations once warm: %.2f per frame by the player'"'"'s code, %.2f per frame by libraries it calls (%d frames)\n",
            o / f, (a - o) / f, f }'
    awk '$1 == "site" { print $4, $2, $3 }' "$work/report" | sort -rn | head -8 |
    while read -r count kind address; do
        where=$(addr2line -f -C -e "$player" "$address" | paste -sd' ' | sed "s|$root/||")
        awk -v c="$count" -v f="$frames" -v k="$kind" -v w="$where" \
            'BEGIN { printf "    %8.2f per frame (%s) via %s\n", c / f, k, w }'
    done
}

echo "== machine"
echo "  cores: $(nproc); CPU: $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
play_hooked -1 --headless --unpaced --frames 1 bench/sprites >/dev/null
echo "  GL renderer (headless): $(awk '$1 == "renderer" { $1 = ""; sub(/^ /, ""); print }' "$work/report")"

echo "== sprites (N bitmaps of one texture moved by a Lua enter-frame listener, 320x480)"
modes=(--headless)
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    modes+=(windowed)
fi
for mode in "${modes[@]}"; do
    echo "  [${mode#--}]"
    floor_args=(--frames 60)
    [ "$quick" = 1 ] && floor_args=(--frames 10 --warm 5)
    [ "$mode" = windowed ] && floor_args+=(--windowed)
    "$floor" "${floor_args[@]}" 1000 5000 20000 >"$work/floor" 2>&1 || { cat "$work/floor" >&2; exit 1; }
    sed 's/^/  /' "$work/floor"
    for n in 1000 5000 20000; do
        case $n in
            1000) frames=300 ;;
            5000) frames=120 ;;
            *) frames=40 ;;
        esac
        [ "$quick" = 1 ] && frames=10
        warm=30
        args=(--unpaced --size 320x480 --frames $((warm + frames + 2)))
        [ "$mode" = --headless ] && args+=(--headless)
        VELMORA_BENCH_SPRITES=$n VELMORA_BENCH_WARM=$warm VELMORA_BENCH_FRAMES=$frames \
            play_finished "${args[@]}" bench/sprites >"$work/sprites"
        sed 's/^/  /' "$work/sprites"
        all=$(sed -n 's/.* all \([0-9.]*\) .*/\1/p' "$work/sprites")
        batch=$(awk -v n="$n" '$2 == n && $3 == "one" { print $5 }' "$work/floor")
        quad=$(awk -v n="$n" '$2 == n && $3 == "per" { print $5 }' "$work/floor")
        awk -v a="$all" -v b="$batch" -v q="$quad" -v n="$n" 'BEGIN {
            printf "  sprites %d against gl_floor: %.2fx one batch, %.2fx per quad\n", n, a / b, a / q }'
        if [ "$mode" = --headless ]; then
            # A second, shorter run counts allocations (the hook's bookkeeping
            # would blur the timing above); it ends before the script's own
            # measurement does, so that its summary is not counted.
            VELMORA_BENCH_SPRITES=$n VELMORA_BENCH_WARM=$warm VELMORA_BENCH_FRAMES=1000 \
                play_hooked $((warm + 2)) --headless --unpaced --frames $((warm + 14)) bench/sprites >/dev/null
            print_allocations
            print_peak
        fi
    done
done

echo "== gl_floor in pieces (headless: one batch of N quads drawn as glDrawElements of K indices each; the player"
echo "   replays recorded batches in pieces of $(sed -n 's/^constexpr int kOglReplayPiece = \([0-9]*\);/\1/p' 2dsg/ogl/ogl.h))"
split_frames=80
[ "$quick" = 1 ] && split_frames=8
"$floor" --frames $split_frames --warm 5 --split 96,192,384,768,1536,6144 1000 5000 20000 >"$work/split" 2>&1 ||
    { cat "$work/split" >&2; exit 1; }
awk '$3 == "one" { one[$2] = $5 }
    $3 == "split" { k = $4; sub(":", "", k); t[$2, k] = $5
                    if (!($2 in seenN)) { seenN[$2] = 1; ns[++c] = $2 }
                    if (!(k in seenK)) { seenK[k] = 1; ks[++d] = k } }
    END {
        printf "  %-10s", "K \\ N"; for (i = 1; i <= c; ++i) printf "%12d", ns[i]; printf "\n"
        printf "  %-10s", "one batch"; for (i = 1; i <= c; ++i) printf "%9.2f ms", one[ns[i]]; printf "\n"
        for (j = 1; j <= d; ++j) {
            printf "  %-10d", ks[j]; for (i = 1; i <= c; ++i) printf "%9.2f ms", t[ns[i], ks[j]]; printf "\n"
        }
    }' "$work/split"

echo "== sprites of two textures (5,000 bitmaps, the texture changing at every bitmap: 5,000 draws a frame)"
frames=120
[ "$quick" = 1 ] && frames=10
VELMORA_BENCH_TEXTURES=2 VELMORA_BENCH_SPRITES=5000 VELMORA_BENCH_WARM=30 VELMORA_BENCH_FRAMES=$frames \
    play_finished --headless --unpaced --size 320x480 --frames $((30 + frames + 2)) bench/sprites >"$work/mixed"
sed 's/^/  /' "$work/mixed"
"$floor" --frames 60 5000 >"$work/floor" 2>&1 || { cat "$work/floor" >&2; exit 1; }
awk -v a="$(sed -n 's/.* all \([0-9.]*\) .*/\1/p' "$work/mixed")" '$3 == "per" { q = $5 } END {
    printf "  against gl_floor per quad (one draw each): %.2fx\n", a / q }' "$work/floor"
VELMORA_BENCH_TEXTURES=2 VELMORA_BENCH_SPRITES=5000 VELMORA_BENCH_WARM=32 VELMORA_BENCH_FRAMES=1000 \
    play_hooked 32 --headless --unpaced --frames 44 bench/sprites >/dev/null
print_allocations
print_peak

echo "== a collection every frame (300 bitmaps moved as in sprites, finished frames: collectgarbage(\"collect\") in"
echo "   the listener every frame, against a full cycle of collectgarbage(\"step\") calls and against no collection)"
frames=300
[ "$quick" = 1 ] && frames=10
for gc in collect steps ""; do
    VELMORA_BENCH_GC=$gc VELMORA_BENCH_SPRITES=300 VELMORA_BENCH_WARM=30 VELMORA_BENCH_FRAMES=$frames \
        play_finished --headless --unpaced --size 320x480 --frames $((30 + frames + 2)) bench/sprites >"$work/gc${gc:-none}"
    sed 's/^/  /' "$work/gc${gc:-none}"
done
awk '/ all / { sub(/.* all /, ""); split($0, f, " "); all[FILENAME] = f[1] } END {
    printf "  collect against steps: %.2fx\n", all[ARGV[1]] / all[ARGV[2]] }' "$work/gccollect" "$work/gcsteps"

echo "== text (300 TrueType text fields of one font, every text changed every frame; floor: the same fields unchanged)"
frames=200
[ "$quick" = 1 ] && frames=10
for static in 0 1; do
    VELMORA_BENCH_STATIC=$static VELMORA_BENCH_WARM=30 VELMORA_BENCH_FRAMES=$frames \
        play_finished --headless --unpaced --size 320x480 --frames $((30 + frames + 2)) bench/text | sed 's/^/  /'
done
VELMORA_BENCH_WARM=32 VELMORA_BENCH_FRAMES=1000 play_hooked 32 --headless --unpaced --frames 44 bench/text >/dev/null
print_allocations
print_peak

echo "== particles (one system, 5,000 particles a second living two seconds: about 10,000 drawn; floors: the same"
echo "   system without Lua, updated and drawn straight to GL, and not drawn)"
frames=100
[ "$quick" = 1 ] && frames=10
for nodraw in 0 1; do
    VELMORA_BENCH_NODRAW=$nodraw VELMORA_BENCH_WARM=130 VELMORA_BENCH_FRAMES=$frames \
        play_finished --headless --unpaced --size 320x480 --frames $((130 + frames + 2)) bench/particles >"$work/particles"
    sed 's/^/  /' "$work/particles"
    [ "$nodraw" = 0 ] && drawn=$(sed -n 's/.* all \([0-9.]*\) .*/\1/p' "$work/particles")
done
"$root/$build/bench/particle_step" "$frames" 130 >"$work/pstep" 2>&1 || { cat "$work/pstep" >&2; exit 1; }
awk -v a="$drawn" '/recorded, replayed/ { f = $(NF - 1) / 1000 } END {
    printf "  floor (particle_step, drawn with GL, recorded and replayed): %.3f ms; the player %.2fx\n", f, a / f }' "$work/pstep"
VELMORA_BENCH_WARM=132 VELMORA_BENCH_FRAMES=1000 play_hooked 132 --headless --unpaced --frames 144 bench/particles >/dev/null
print_allocations
print_peak

echo "== colworld (N collision sprites in 4 groups moved from their update callbacks, one world update per frame)"
for n in 1000 4000; do
    frames=200
    [ "$quick" = 1 ] && frames=10
    warm=30
    VELMORA_BENCH_SPRITES=$n VELMORA_BENCH_WARM=$warm VELMORA_BENCH_FRAMES=$frames \
        play --headless --unpaced --size 320x480 --frames $((warm + frames + 2)) bench/colworld | sed 's/^/  /'
    # Result arrays grow to each sprite's largest contact count and keep
    # it: counted after one period of the motion.
    hooked_warm=250
    [ "$quick" = 1 ] && hooked_warm=30
    VELMORA_BENCH_SPRITES=$n VELMORA_BENCH_WARM=$hooked_warm VELMORA_BENCH_FRAMES=1000 \
        play_hooked $((hooked_warm + 2)) --headless --unpaced --frames $((hooked_warm + 62)) bench/colworld >/dev/null
    print_allocations
done

echo "== physics (200 dynamic bodies falling into a box, world:step every frame, positions copied to sprites)"
warm=300
frames=300
[ "$quick" = 1 ] && frames=20
VELMORA_BENCH_WARM=$warm VELMORA_BENCH_FRAMES=$frames \
    play --headless --unpaced --frames $((warm + frames + 2)) bench/physics | sed 's/^/  /'
# As for sprites: a shorter hooked run counts allocations in steady frames.
VELMORA_BENCH_WARM=$warm VELMORA_BENCH_FRAMES=1000 \
    play_hooked $((warm + 2)) --headless --unpaced --frames $((warm + 62)) bench/physics >/dev/null
print_allocations
echo "== physics with contact events and debug drawing (the same, with listeners for the four contact events and a"
echo "   debug draw with every flag on the stage)"
VELMORA_BENCH_EVENTS=1 VELMORA_BENCH_WARM=$warm VELMORA_BENCH_FRAMES=$frames \
    play --headless --unpaced --frames $((warm + frames + 2)) bench/physics | sed 's/^/  /'
VELMORA_BENCH_EVENTS=1 VELMORA_BENCH_WARM=$warm VELMORA_BENCH_FRAMES=1000 \
    play_hooked $((warm + 2)) --headless --unpaced --frames $((warm + 62)) bench/physics >/dev/null
print_allocations

echo "== physics without drawing against drawing (N bodies, world:step every frame; with drawing, positions copied to"
echo "   N bitmaps and the frame drawn)"
for n in 500 2000; do
    for nodraw in 1 0; do
        frames=200
        [ "$quick" = 1 ] && frames=20
        VELMORA_BENCH_BODIES=$n VELMORA_BENCH_NODRAW=$nodraw VELMORA_BENCH_WARM=300 VELMORA_BENCH_FRAMES=$frames \
            play --headless --unpaced --frames $((300 + frames + 2)) bench/physics | sed 's/^/  /'
    done
done

echo "== memory given back (a heavy scene of 20,000 bitmaps, 300 changing text fields, particles and four 1024x1024"
echo "   render targets, dropped and collected; resident size 30 frames later, against a fresh project's)"
for empty in 0 1; do
    VELMORA_BENCH_EMPTY=$empty VELMORA_BENCH_HEAVY=40 VELMORA_BENCH_IDLE=30 \
        play_hooked -1 --headless --unpaced --size 320x480 --frames 72 bench/memory | sed 's/^/  /'
    awk '$1 == "last_frame_rss_kb" { printf "  resident at the last frame: %.1f MB\n", $2 / 1024 }' "$work/report"
done

echo "== binder_calls"
rounds=5
[ "$quick" = 1 ] && rounds=1
VELMORA_BENCH_ROUNDS=$rounds play_hooked 2 --headless --unpaced --frames 5 bench/binder_calls | sed 's/^/  /'
calls=$(( 5 * rounds * 1000000 + 1000000 ))
awk -v a="$(report_value allocations_in_player)" -v f="$(report_value counted_frames)" -v c="$calls" 'BEGIN {
    printf "  heap allocations by the player'"'"'s code in those %d frames (about %d calls of all kinds): %d\n", f, c, a }'

echo "== listeners (N listeners added to the stage's enter-frame, one method with data of its own each; one frame"
echo "   calling them all; all removed in the order added)"
for n in 1000 10000 40000; do
    VELMORA_BENCH_LISTENERS=$n play --headless --unpaced --frames 3 bench/listeners | sed 's/^/  /'
done
VELMORA_BENCH_LISTENERS=10000 VELMORA_BENCH_CLOSURES=1 play --headless --unpaced --frames 3 bench/listeners |
    sed 's/^/  a closure each, without data: /'
for n in 1000 10000 40000; do
    VELMORA_BENCH_LISTENERS=$n VELMORA_BENCH_OWN=1 play --headless --unpaced --frames 3 bench/listeners |
        sed 's/^/  each on a sprite of its own (the frame: the whole of it): /'
done

echo "== startup (process start to the end of the example's first frame, headless)"
runs=10
[ "$quick" = 1 ] && runs=3
play_hooked -1 --headless --frames 1 examples/showcase >/dev/null   # warm the file cache
times=()
for _ in $(seq "$runs"); do
    rm -f "$work/report"
    start=$EPOCHREALTIME
    VELMORA_HOOK_REPORT=$work/report LD_PRELOAD=$hook \
        "$player" --documents "$work/documents" --temp "$work/temp" --headless --frames 1 examples/showcase \
        >/dev/null 2>"$work/stderr"
    first=$(report_value first_frame_realtime)
    times+=("$(awk -v a="$start" -v b="$first" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
    printf "  %d runs: min %.1f ms, median %.1f ms, max %.1f ms\n", NR, t[1], t[int((NR + 1) / 2)], t[NR] }' | tee "$work/startup"
# The floor: only the GL part of a first frame, in one thread (startup_floor).
times=()
for _ in $(seq "$runs"); do
    start=$EPOCHREALTIME
    end=$("$root/$build/bench/startup_floor")
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
done
printf '%s\n' "${times[@]}" | sort -n | awk -v p="$(awk '{ print $7 }' "$work/startup")" '{ t[NR] = $1 } END {
    m = t[int((NR + 1) / 2)]
    printf "  floor (startup_floor: a GL context, one image, two quads): min %.1f ms, median %.1f ms, max %.1f ms; the player %.2fx\n",
        t[1], m, t[NR], p / m }'

echo "== --help (process start to exit)"
times=()
for _ in $(seq "$runs"); do
    start=$EPOCHREALTIME
    "$player" --help >/dev/null 2>&1
    times+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
    printf "  %d runs: min %.1f ms, median %.1f ms, max %.1f ms\n", NR, t[1], t[int((NR + 1) / 2)], t[NR] }'
echo "  shared libraries mapped at start: $(ldd "$player" | wc -l)"

echo "== example (the showcase, 200 frames unpaced, headless)"
play_hooked 60 --headless --unpaced --frames 200 examples/showcase >/dev/null
print_allocations

echo "== sprite_draw (scene walk of plain sprites, no Lua)"
"$root/$build/bench/sprite_draw" 2>&1 | sed 's/^/  /'
echo "== timer_fire (N timers due in one frame; N running timers stopped one by one; no Lua)"
"$root/$build/bench/timer_fire" 10000 100000 2>&1 | sed 's/^/  /'
if [ -x "$root/$build/bench/movieclip_step" ]; then
    echo "== movieclip_step"
    "$root/$build/bench/movieclip_step" 2>&1 | sed 's/^/  /'
fi
echo "== sound_mix (31 looping sample channels and 4 looping streams, null audio driver)"
"$root/$build/bench/sound_mix" $([ "$quick" = 1 ] && echo 60) 2>&1 | sed 's/^/  /'
echo "== sound_mix unpaced (the same, frames back to back: mixed at the engine's clock and handed to the card)"
"$root/$build/bench/sound_mix" $([ "$quick" = 1 ] && echo 60 || echo 300) unpaced 2>&1 | sed 's/^/  /'
echo "== video_frames (a frame of video decoded and converted as playVideo shows it, clips from the tests' writer)"
mkdir -p "$work/clips"
"$root/$build/bench/video_frames" "$work/clips" $([ "$quick" = 1 ] && echo 30) 2>&1 | sed 's/^/  /'
echo "== video (frames while a clip plays, paced at 60 Hz, headless, every frame finished: bench/video.sh)"
if command -v ffmpeg >/dev/null; then
    VELMORA_BENCH_VIDEO_SECONDS=$([ "$quick" = 1 ] && echo 3 || echo 10) \
        bench/video.sh "$build" "$([ "$quick" = 1 ] && echo 1 || echo 3)" 2>&1 | grep -v "^video: " | sed 's/^/  /'
else
    echo "  ffmpeg is missing (apt-get install -y ffmpeg): it makes the clips"
fi
echo "== particle_step (the particles scene's system, about 10,000 live particles, no Lua)"
"$root/$build/bench/particle_step" 2>&1 | sed 's/^/  /'
echo "== particle_bursts (a one-time burst of 8 particles every frame, 30,000 frames)"
"$root/$build/bench/particle_bursts" 2>&1 | sed 's/^/  /'
echo "== composite_draw (100 composites of 20 parts, no Lua)"
"$root/$build/bench/composite_draw" 2>&1 | sed 's/^/  /'
echo "== spine_draw (50 skeletal clips of the test fixture, no Lua)"
"$root/$build/bench/spine_draw" 2>&1 | sed 's/^/  /'
echo "== field_draw (a kit text field with the keyboard, drawn again and typed into, by the length of its text)"
"$root/$build/bench/field_draw" 2>&1 | sed 's/^/  /'
echo "== webview_page (the kit's web view on the web engine, headless, no Lua; three screens of a local HTTP page)"
"$root/$build/bench/webview_page" 2>&1 | sed 's/^/  /'
echo "  -- with the page made ahead (the kit started two seconds before its first screen):"
"$root/$build/bench/webview_page" --made-ahead 2>&1 | grep -E "page ahead|first two|first paint|memory" | sed 's/^/  /'
echo "  -- the kit started in the same frame as its first screen:"
"$root/$build/bench/webview_page" --at-once 2>&1 | grep -E "first paint, the kit" | sed 's/^/  /'
echo "  -- made ahead, under load (as many spinning threads as processors):"
"$root/$build/bench/webview_page" --made-ahead --busy "$(nproc)" 2>&1 | grep -E "first paint, the kit" | sed 's/^/  /'
echo "== store_frames (frames paced at 60 Hz while the kit's store writes: a setting or a local notification every half"
echo "   second, the first the kit's first call; on a disk whose every sync takes 1.5 s longer, and on the plain disk)"
frames=600
[ "$quick" = 1 ] && frames=120
for delay in 1500 0; do
    hook_env=(LD_PRELOAD="$finish $slowsync" VELMORA_SLOW_SYNC_MS=$delay XDG_CONFIG_HOME="$work/config-$delay"
              XDG_DATA_HOME="$work/data-$delay")
    VELMORA_BENCH_WARM=60 VELMORA_BENCH_FRAMES=$frames \
        play --headless --frames $((60 + frames + 2)) bench/store_frames | sed "s/^/  sync +$delay ms: /"
    hook_env=()
done
echo "== sink_frames (a 48 MB download from 127.0.0.1 into a \"vrkb\" sink that works 1 ms a piece, frames paced at 60 Hz)"
"$root/$build/bench/sink_frames" 48 1 2>&1 | sed 's/^/  /'
