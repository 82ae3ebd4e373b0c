#!/usr/bin/env bash
# Builds the benchmarks in Release mode and runs every bench_* executable.
# Each prints its figures one per line as "name value unit".
set -euo pipefail
cd "$(dirname "$0")"

source scripts/deps.sh
ensure_packages zip unzip pigz python3-xlrd python3-openpyxl >&2

build=build-bench
mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release && cmake --build "$build" -j"$(nproc)"; } >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "build failed" >&2
  exit 1
fi

export QT_QPA_PLATFORM=offscreen
status=0
for exe in "$build"/bench_*; do
  [[ -f $exe && -x $exe ]] || continue
  echo "# $(basename "$exe")" >&2
  if ! "$exe"; then
    echo "# $(basename "$exe") failed" >&2
    status=1
  fi
done
exit $status
