#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each one briefly on a copy of
# its seed corpus. Known crash inputs in fuzz/crashes/<target>/ are replayed
# first. Exits non-zero when any target crashes, leaks, trips a sanitizer or
# times out. Targets listed in fuzz/skip.txt are left out (with their note).
#
#   tools/fuzz.sh [target...]
#   FUZZ_SECONDS=15  time per target      FUZZ_BUILD_DIR=build-fuzz
#   FUZZ_KEEP=1      keep the work directory (new corpus entries, artifacts)
#   FUZZ_JOBS=4      targets fuzzed at once (default: the cores, at most 4)
#   FUZZ_CMAKE_ARGS  extra options for a new build folder
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-15}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF ${FUZZ_CMAKE_ARGS:-} >/dev/null || exit 1
fi
cmake --build "$build" -j "$jobs" --target fuzz || exit 1

skip_note() { # prints the note when $1 is listed in fuzz/skip.txt
  [ -f "$root/fuzz/skip.txt" ] || return 1
  awk -v t="$1" '$1 == t":" { sub(/^[^:]*:[ \t]*/, ""); print; found = 1 } END { exit !found }' "$root/fuzz/skip.txt"
}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in "$root"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-fuzz.XXXXXX")
[ -n "${FUZZ_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The sanitizer's one-line verdicts, then the end of the log.
show_log() {
  grep -E "runtime error|ERROR:|SUMMARY:" "$1" | head -n 5 >&2
  tail -n 30 "$1" >&2
}

# One target: replay its known crashes, then fuzz it. Prints its verdict
# (to $work/$t.out) and leaves its status in $work/$t.rc.
run_target() {
  local t=$1 bin="$build/fuzz/$1"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $t: no such target" >&2
    return 1
  fi

  # Known faults stay fixed.
  if compgen -G "$root/fuzz/crashes/$t/*" >/dev/null; then
    if ! "$bin" -runs=1 "$root"/fuzz/crashes/"$t"/* >"$work/$t.replay.log" 2>&1; then
      echo "fuzz: $t: a known crash input still fails (fuzz/crashes/$t/):" >&2
      show_log "$work/$t.replay.log"
      return 1
    fi
  fi

  local corpus="$work/corpus/$t"
  mkdir -p "$corpus" "$work/artifacts/$t"
  [ -d "$root/fuzz/corpus/$t" ] && cp -r "$root/fuzz/corpus/$t/." "$corpus/"
  local args=(-max_total_time="$seconds" -rss_limit_mb=2560 -timeout=10 -print_final_stats=1
              -artifact_prefix="$work/artifacts/$t/")
  [ -f "$root/fuzz/$t.dict" ] && args+=(-dict="$root/fuzz/$t.dict")

  if "$bin" "${args[@]}" "$corpus" >"$work/$t.log" 2>&1; then
    local execs
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
    echo "fuzz: $t ok (${execs:-?} runs in ${seconds}s)"
  else
    echo "fuzz: $t FAILED:" >&2
    show_log "$work/$t.log"
    for a in "$work/artifacts/$t"/*; do
      [ -e "$a" ] || continue
      echo "fuzz: $t input: $a ($(stat -c %s "$a") bytes, base64: $(head -c 2048 "$a" | base64 -w0))" >&2
    done
    return 1
  fi
}

# Targets run side by side (each for its full time), their verdicts printed
# in order once all have ended.
parallel=${FUZZ_JOBS:-$(( jobs < 4 ? jobs : 4 ))}
run=()
for t in "${targets[@]}"; do
  if note=$(skip_note "$t"); then
    echo "fuzz: $t skipped: $note"
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  ( run_target "$t" >"$work/$t.out" 2>&1; echo $? >"$work/$t.rc" ) &
  run+=("$t")
done
wait

failed=()
for t in "${run[@]}"; do
  cat "$work/$t.out"
  [ "$(cat "$work/$t.rc" 2>/dev/null)" = 0 ] || failed+=("$t")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  [ -n "${FUZZ_KEEP:-}" ] && echo "fuzz: work directory kept: $work" >&2
  exit 1
fi
echo "fuzz: all targets passed"
