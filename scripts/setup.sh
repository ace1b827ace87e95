#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-private-dev qt6-serialport-dev libhidapi-dev
          libgl-dev fonts-liberation xvfb xauth
          libxcb1-dev)
# The fuzz targets need clang, libFuzzer's runtime and the symbolizer; only their build installs them.
case " $* " in *" -DDUNAVELT_FUZZ=ON "*) packages+=(clang-14 libclang-rt-14-dev llvm-14) ;; esac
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

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build"
