#!/usr/bin/env bash
# Sets up a Debian machine, configures, builds, then runs the host program or the tests.
#
#   ./build.sh run [orlo-run arguments]   run the host program (default: on examples/)
#   ./build.sh test                       run every test suite
#   ./build.sh build                      configure and build only
#
# Missing Debian packages are installed with apt-get, which needs root.
# ORLO_BUILD_DIR (default: build) and ORLO_CMAKE_ARGS choose the build folder and extra options.
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
[ $# -gt 0 ] && shift
case "$mode" in
  run|test|build) ;;
  *) echo "usage: $0 run [orlo-run arguments] | test | build" >&2; exit 2 ;;
esac

packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          angelscript-dev libphysfs-dev libsfml-dev libboost-dev libsigc++-3.0-dev)
# What orlo-run draws with beyond SFML: the X library it asks for a display, the font of its
# scripts' text, and XTest, through which its tests press keys.
packages+=(libx11-dev fonts-dejavu-core libxtst-dev)
# Peers that only the CRC benchmark links (the library itself gains no dependency).
packages+=(zlib1g-dev libisal-dev)
# Peers that only the JSON benchmark uses, and the Python that generates its documents.
packages+=(python3 rapidjson-dev nlohmann-json3-dev libsimdjson-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing Debian packages: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "error: installing packages needs root (run as root, or install them yourself)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

build_dir=${ORLO_BUILD_DIR:-build}
jobs=$(nproc)
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" ${ORLO_CMAKE_ARGS:-}
cmake --build "$build_dir" -j "$jobs"

case "$mode" in
  run)  exec "$build_dir/apps/orlo-run/orlo-run" "$@" ;;
  test) ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" ;;
  build) ;;
esac
