#!/usr/bin/env bash
# Runs one share of a topic's test rows: every n-th row from the k-th, in a process of its
# own, so that CTest runs a long topic's rows side by side. Each share runs the topic's
# initTestCase and cleanupTestCase too.
# Usage: scripts/test-shard.sh <dunavelt_tests> <topic> <k> <n> [QtTest options...]
set -euo pipefail
tests=$1 topic=$2 k=$3 n=$4
shift 4
rows=()
i=0
while IFS= read -r line; do
  row=${line#* }            # "Class function tag" -> "function tag"
  fn=${row%% *}
  tag=
  [ "$row" != "$fn" ] && tag=${row#* }
  if (( i % n == k - 1 )); then
    rows+=("$fn${tag:+:$tag}")
  fi
  i=$((i + 1))
done < <("$tests" "$topic" -datatags 2>/dev/null)
[ ${#rows[@]} -gt 0 ] || { echo "no rows for share $k of $n of $topic" >&2; exit 1; }
exec "$tests" "$topic" "$@" "${rows[@]}"
