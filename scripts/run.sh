#!/usr/bin/env bash
# Sets up, builds the program alone (not the tests) and starts it; arguments go to the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
DUNAVELT_TARGETS=dunavelt "$here/scripts/setup.sh" "$here/build"
exec "$here/build/dunavelt" "$@"
