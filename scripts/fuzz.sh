#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UBSan) and runs each for the
# given time, as many at once as there are cores. Each target starts from its seeds in
# fuzz/<name>/seeds and keeps what it finds in <build-dir>/fuzz-corpus/<name>; an input that
# breaks a target is saved in <build-dir>/fuzz-findings and the script fails.
# Usage: scripts/fuzz.sh [seconds, default 60] [build-dir, default build-fuzz] [extra cmake args...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$here/build-fuzz}
shift 2 || shift $# || true
case "$build" in /*) ;; *) build=$PWD/$build ;; esac

"$here/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
  -DDUNAVELT_SANITIZE=ON -DDUNAVELT_FUZZ=ON "$@"

# Short allocation stacks make every input cheaper; rerun a finding alone for full ones.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:malloc_context_size=5}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
findings=$build/fuzz-findings
logs=$build/fuzz-logs
mkdir -p "$findings" "$logs"

targets=()
for f in "$build"/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] && targets+=("$f")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }

run() {
  local exe=$1 name=${1##*/fuzz_}
  local corpus=$build/fuzz-corpus/$name
  mkdir -p "$corpus"
  local rc=0
  "$exe" -max_total_time="$seconds" -max_len=1024 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$corpus" "$here/fuzz/$name/seeds" >"$logs/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$name.rc"
}

cores=$(nproc)
for exe in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do sleep 1; done
  run "$exe" &
done
wait

failed=0
for exe in "${targets[@]}"; do
  name=${exe##*/fuzz_}
  if [ "$(cat "$logs/$name.rc")" = 0 ]; then result=ok; else result=FAILED; failed=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$name.log")
  printf '%-16s %s  %s inputs in %s s (%s/s)\n' "$name" "$result" "${runs:-?}" "$seconds" "${rate:-?}"
  if [ "$result" = FAILED ]; then
    tail -n 60 "$logs/$name.log"
  fi
done
[ "$failed" -eq 0 ] || { echo "findings in $findings" >&2; exit 1; }
