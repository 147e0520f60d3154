#!/usr/bin/env bash
# Builds the format loader's libFuzzer target with clang and runs it for a
# bounded time. Usage: bench/run-fuzz-format.sh [seconds]  (default 60)
# The build goes to build-fuzz (VARLEN_FUZZ_BUILD to change it); the corpus
# grows in <build>/fuzz-corpus/format; crashes land in <build>/fuzz-artifacts/.
set -euo pipefail
# A UBSan finding stops the run like a crash, so that it leaves its input
# in the artifacts instead of scrolling past.
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARLEN_FUZZ_BUILD:-$root/build-fuzz}
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DVARLEN_BUILD_FUZZ=ON -DVARLEN_BUILD_TESTS=OFF \
  -DVARLEN_BUILD_BENCH=ON -DVARLEN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target format_fuzz
corpus=$build/fuzz-corpus/format
artifacts=$build/fuzz-artifacts
mkdir -p "$corpus" "$artifacts"
# Seeds: the sample templates, each with a first byte choosing its kind.
i=0
for t in "$root"/examples/templates/*; do
  case "$t" in *.rtf) k='\x01' ;; *.txt) k='\x02' ;; *) k='\x00' ;; esac
  { printf "$k"; cat "$t"; } >"$corpus/sample$i"
  i=$((i + 1))
done
printf '\x00^^R\r\n@03\r\n<\xbfPRICE>?????^?? x ???\r\n@04\r\n<\xbfS=sum( #price)>???\r\n' >"$corpus/seed-html"
printf '\x01{\\rtf1 ^^R\\par\r\n@03\\par\r\n{\\strike NAME}??????\\par}\r\n' >"$corpus/seed-rtf"
"$build/bench/fuzz/format_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=1024 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus"
