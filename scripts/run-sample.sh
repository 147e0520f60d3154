#!/usr/bin/env bash
# The main job on the sample: installs what is needed, builds, and runs the
# sample template. Output lands in out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLEN_BUILD_TESTS=OFF -DVARLEN_BUILD_BENCH=OFF >/dev/null
cmake --build build --target varlen_cli
mkdir -p out
./build/apps/varlen/varlen fields examples/templates/orders.htm
