#!/usr/bin/env bash
# Builds the HTML-to-text conversion's libFuzzer target with clang and runs
# it for a bounded time. Usage: bench/run-fuzz-html-text.sh [seconds]
# (default 60). The build goes to build-fuzz (VARLEN_FUZZ_BUILD to change
# it); the corpus grows in <build>/fuzz-corpus/html-text; findings land in
# <build>/fuzz-artifacts/.
set -euo pipefail
# A UBSan finding stops the run like a crash, so that it leaves its input
# in the artifacts instead of scrolling past.
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARLEN_FUZZ_BUILD:-$root/build-fuzz}
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DVARLEN_BUILD_FUZZ=ON -DVARLEN_BUILD_TESTS=OFF \
  -DVARLEN_BUILD_BENCH=ON -DVARLEN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target html_text_fuzz
corpus=$build/fuzz-corpus/html-text
artifacts=$build/fuzz-artifacts
mkdir -p "$corpus" "$artifacts"
seed() { [ -e "$corpus/$1" ] || printf '%b' "$2" >"$corpus/$1"; }
# Two bytes of width (minus 8), then lines.
seed rule '\x00\x58<HR WIDTH=50%>text<HR>\n<hr width=1e308%>\n<HR WIDTH=-3>'
seed centre '\x00\x30<CENTER>Orders</CENTER> after\n<center>open\nstill\n</CENTER>'
seed tags '\x00\x88<B>bold</B><BR>x<PAGE>y&amp;<unknown attr="1">'
seed narrow '\x00\x00<CENTER>wide text</CENTER><HR WIDTH=100%>'
"$build/bench/fuzz/html_text_fuzz" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=1024 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$artifacts/html-text-" "$corpus"
