#!/usr/bin/env bash
# The property test over many seeded fault schedules: the program against the device
# emulator playing each schedule, the configuration panel typed into and trainings
# confirmed (topics anyline and anylinetraining). Takes minutes; prints the failing seeds
# and each one's report, and fails when there is one. A failing seed becomes a fixed case in
# the topic's list.
# Usage: scripts/soak.sh [schedules, default 200] [first seed, default 1000] [jobs, default 3]
#        [build-dir, default build]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-200}
first=${2:-1000}
jobs=${3:-3}
build=${4:-$here/build}
tests=$build/tests/dunavelt_tests
[ -x "$tests" ] || { echo "no $tests: build first (scripts/test.sh or cmake --build)" >&2; exit 2; }
logs=$(mktemp -d "${TMPDIR:-/tmp}/dunavelt-soak.XXXXXX")
export QT_QPA_PLATFORM=offscreen

# Half the schedules for each topic, in chunks of 10 seeds, at most $jobs processes at once.
chunks=()
half=$(( (count + 1) / 2 ))
for topic in anyline anylinetraining; do
  n=$half
  [ "$topic" = anylinetraining ] && n=$(( count - half ))
  base=$first
  [ "$topic" = anylinetraining ] && base=$(( first + half ))
  for (( s = 0; s < n; s += 10 )); do
    c=$(( n - s < 10 ? n - s : 10 ))
    chunks+=("$topic $(( base + s )) $c")
  done
done
start=$SECONDS
printf '%s\n' "${chunks[@]}" | xargs -P "$jobs" -L 1 sh -c \
  'DUNAVELT_SOAK_SEEDS="$2:$3" "$0" "$1" -silent > "'"$logs"'/$1-$2.log" 2>&1; rc=$?
   [ $rc -ge 128 ] && echo "CRASHED (exit $rc)" >> "'"$logs"'/$1-$2.log"
   echo "  $1 seeds $2..$(( $2 + $3 - 1 )): exit $rc"' "$tests"
failed=$(grep -ho 'FAIL!  : [A-Za-z]*::[A-Za-z]*(seed [0-9]*)' "$logs"/*.log | sed 's/.*(seed \([0-9]*\))/\1/' | sort -n | uniq)
crashed=$(grep -l 'CRASHED' "$logs"/*.log 2>/dev/null)
if [ -n "$crashed" ]; then
  echo "crashed (the seed after the last one reported in each log): $crashed"
fi
echo "$count schedules from seed $first in $(( SECONDS - start )) s; logs in $logs"
if [ -n "$failed" ] || [ -n "$crashed" ]; then
  echo "failing seeds: $(echo $failed)"
  grep -h -A 60 'FAIL!  :' "$logs"/*.log | grep -v '^   Loc:' | head -n 400
  exit 1
fi
echo "every schedule passed"
