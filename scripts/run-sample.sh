#!/usr/bin/env bash
# The main job on the sample: installs what is needed, builds the varlen
# command, makes the sample database and runs the HTML sample template over
# it. Output lands in out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Its own build folder, so that the test command's build keeps its options.
cmake -S . -B build-sample -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLEN_BUILD_TESTS=OFF -DVARLEN_BUILD_BENCH=OFF >/dev/null
cmake --build build-sample
mkdir -p out
rm -f out/sample.db
sqlite3 out/sample.db < examples/sample.sql
./build-sample/apps/varlen/varlen run examples/templates/orders.htm \
  --data out/sample.db --table orders_by_region \
  --group 1=customer --group 2=region \
  --option prAutoSum --option prDoubleParse --page-size 50 --out out/orders
echo "The report is $(pwd)/out/orders.htm"
