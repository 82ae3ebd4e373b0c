#!/usr/bin/env bash
# Builds the fuzz harnesses with clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them for a given time.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS ...]
#
# SECONDS (default 60) is the time each harness runs; the harnesses named (by
# default all: the files fuzz/fuzz_<name>.cpp) run side by side, each in
# FUZZ_WORKERS processes (default 1: libFuzzer's fork mode above that). The
# summary gives each harness's inputs and the CPU time it used. Every input
# that crashes, hangs, leaks or runs out of memory is saved in
# fuzz/corpus/<name>/, which ./test.sh replays on the normal build: commit
# it with the fix. The inputs found along the way are kept outside the tree
# in build-fuzz/corpus/<name>/, so a later run goes on from them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages clang libclang-rt-dev time

seconds=${1:-60}
workers=${FUZZ_WORKERS:-1}
shift || true
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do
    n=$(basename "$f" .cpp)
    harnesses+=("${n#fuzz_}")
  done
fi

build=build-fuzz
if ! { CC=clang CXX=clang++ cmake -S . -B "$build" -DMORVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$build" -j"$(nproc)"; } >"$build.log" 2>&1; then
  cat "$build.log" >&2
  echo "fuzz build failed" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
pids=()
for h in "${harnesses[@]}"; do
  exe="$build/fuzz/fuzz_$h"
  [ -x "$exe" ] || { echo "no harness $h" >&2; exit 1; }
  work="$build/corpus/$h"
  mkdir -p "$work" "fuzz/corpus/$h"
  fork=()
  [ "$workers" -gt 1 ] && fork=(-fork="$workers")
  dict=()
  [ -f "fuzz/$h.dict" ] && dict=(-dict="fuzz/$h.dict")
  # -rss_limit_mb: a reader may hold a few times its largest part; more is a finding.
  /usr/bin/time -f "%U %S" -o "$build/$h.cpu" "$exe" "$work" "fuzz/seeds/$h" "fuzz/corpus/$h" "${dict[@]}" "${fork[@]}" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=1048576 \
    -artifact_prefix="fuzz/corpus/$h/" -print_final_stats=1 >"$build/$h.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!harnesses[@]}"; do
  h=${harnesses[$i]}
  if wait "${pids[$i]}"; then result="no finding"; else result="FINDING (see $build/$h.log)"; status=1; fi
  runs=$(grep -o "stat::number_of_executed_units: *[0-9]*" "$build/$h.log" | grep -o "[0-9]*$" | tail -1 || true)
  # Fork mode prints no final statistics: its last status line counts the inputs.
  [ -n "$runs" ] || runs=$(grep -o "^#[0-9]*" "$build/$h.log" | tr -d '#' | tail -1 || true)
  cpu=$(awk '/^[0-9.]+ [0-9.]+$/ { printf "%.0f", $1 + $2 }' "$build/$h.cpu" 2>/dev/null || true)
  echo "$h: ${runs:-?} inputs in ${seconds} s, ${cpu:-?} s of CPU ($workers process(es)); $result"
done
exit $status
