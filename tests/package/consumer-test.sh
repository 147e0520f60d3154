#!/usr/bin/env bash
# consumer-test.sh BUILD_DIR CONSUMER_SOURCE WORK_DIR SOURCE_DIR
set -euo pipefail
build=$1 consumer=$2 work=$3 source=$4
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$consumer" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DVARLEN_SOURCE_DIR="$source" >/dev/null
cmake --build "$work/build" >/dev/null
cd "$work"
"$work/build/consumer" "$source/examples/templates/orders.htm"
# The embedding example runs the sample template over the sample database.
sqlite3 "$work/sample.db" < "$source/examples/sample.sql"
"$work/build/embedding/orders-report" "$source/examples/templates/orders.htm" "$work/sample.db" "$work/orders"
grep -q "Grand total, 300    orders" "$work/orders.htm"
