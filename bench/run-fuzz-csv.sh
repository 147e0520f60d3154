#!/usr/bin/env bash
# Builds the CSV reader's libFuzzer target with clang and runs it for a
# bounded time. Usage: bench/run-fuzz-csv.sh [seconds]  (default 60)
# The build goes to build-fuzz (VARLEN_FUZZ_BUILD to change it); the corpus
# grows in <build>/fuzz-corpus/csv; findings land in <build>/fuzz-artifacts/.
set -euo pipefail
# A UBSan finding stops the run like a crash, so that it leaves its input
# in the artifacts instead of scrolling past.
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARLEN_FUZZ_BUILD:-$root/build-fuzz}
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DVARLEN_BUILD_FUZZ=ON -DVARLEN_BUILD_TESTS=OFF \
  -DVARLEN_BUILD_BENCH=ON -DVARLEN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target csv_fuzz
corpus=$build/fuzz-corpus/csv
artifacts=$build/fuzz-artifacts
mkdir -p "$corpus" "$artifacts"
seed() { [ -e "$corpus/$1" ] || printf '%b' "$2" >"$corpus/$1"; }
# The first byte chooses the delimiter (0 comma, 1 semicolon, 2 tab, 3 bar).
seed plain '\x00a,b,c\n1,2,3\r\n4,"five, and ""six""",7\r8,9,10'
seed quoted '\x00"x\ny",2\n"open\n'
seed bom '\x01\xef\xbb\xbfa;b\n\n\n1;2\n'
seed faults '\x00a\n1"2\n"x"y\n'
[ -e "$corpus/commas" ] || { printf '\x00a\n'; head -c 5000 /dev/zero | tr '\0' ','; } >"$corpus/commas"
"$build/bench/fuzz/csv_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=1024 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$artifacts/csv-" "$corpus"
