#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
# Environment: DUNAVELT_TARGETS, the targets to build (all when unset: the tests too);
# DUNAVELT_GENERATOR, CMake's generator for a new build folder (Ninja when unset, e.g.
# "Unix Makefiles"); DUNAVELT_EXTRA_PACKAGES, more Debian packages to install;
# DUNAVELT_QUICK=1, a new build folder compiles the core in batches and without debug
# information: the shortest first build, where a change then rebuilds its batch (precompiled
# headers cost more than they saved there, measured on 2 cores).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true

packages=(g++ cmake ninja-build make pkg-config qt6-base-dev qt6-base-private-dev qt6-serialport-dev
          libhidapi-dev libqt6svg6 libgl-dev fonts-liberation libxcb1-dev)
# The tests' own: an X server, and man for the manual pages' check. Not for the program alone.
[ -n "${DUNAVELT_TARGETS:-}" ] || packages+=(xvfb xauth man-db openbox)
# The fuzz targets need clang, libFuzzer's runtime and the symbolizer; only their build installs them.
case " $* " in *" -DDUNAVELT_FUZZ=ON "*) packages+=(clang-14 libclang-rt-14-dev llvm-14) ;; esac
read -r -a extra <<<"${DUNAVELT_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A folder configured before keeps its generator and its choices.
first=()
if [ ! -f "$build/CMakeCache.txt" ]; then
  first=(-G "${DUNAVELT_GENERATOR:-Ninja}")
  [ "${DUNAVELT_QUICK:-}" != 1 ] ||
    first+=(-DDUNAVELT_UNITY=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
fi
cmake -S "$here" -B "$build" "${first[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
# make alone runs one job at a time, make -j without a number as many as there are files.
read -r -a targets <<<"${DUNAVELT_TARGETS:-}"
target_args=()
[ ${#targets[@]} -eq 0 ] || target_args=(--target "${targets[@]}")
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${target_args[@]}"
