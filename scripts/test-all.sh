#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors, and
# runs every test in parallel; then builds the engine side alone (no Qt,
# -DVARLEN_BUILD_GUI=OFF) in build-nogui and runs its tests. ccache makes
# the second build mostly cache hits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# Both build folders share cached objects (the compile directory is not hashed).
export CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DVARLEN_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
cmake -S . -B build-nogui -G Ninja -DVARLEN_WERROR=ON -DVARLEN_BUILD_GUI=OFF -DVARLEN_BUILD_BENCH=OFF >/dev/null
cmake --build build-nogui -j "$jobs"
ctest --test-dir build-nogui --output-on-failure -j "$jobs" --timeout 600
