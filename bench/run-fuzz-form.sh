#!/usr/bin/env bash
# Builds the JSON form reader's libFuzzer target with clang and runs it for
# a bounded time. Usage: bench/run-fuzz-form.sh [seconds]  (default 60)
# The build goes to build-fuzz (VARLEN_FUZZ_BUILD to change it); the corpus
# grows in <build>/fuzz-corpus/form; findings land in <build>/fuzz-artifacts/.
set -euo pipefail
# A UBSan finding stops the run like a crash, so that it leaves its input
# in the artifacts instead of scrolling past.
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARLEN_FUZZ_BUILD:-$root/build-fuzz}
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DVARLEN_BUILD_FUZZ=ON -DVARLEN_BUILD_TESTS=OFF \
  -DVARLEN_BUILD_BENCH=ON -DVARLEN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target form_fuzz
corpus=$build/fuzz-corpus/form
artifacts=$build/fuzz-artifacts
mkdir -p "$corpus" "$artifacts"
seed() { [ -e "$corpus/$1" ] || printf '%s' "$2" >"$corpus/$1"; }
seed report '{"Class":"TForm","Name":"Form1","Components":[{"Class":"TVarlen","Name":"R","Properties":{"PgSize":30,"FirstPgSize":20,"Options":["prAutoSum","prDoubleParse"],"Orientation":"orLandscape","Language":"laGerman","PrnFile":"out","XCalcExt":"C","Viewer":{"Title":"T","CharSet":204,"TitlePrintStyle":"psTop","PrintMarginTop":2.5}}},{"Class":"TrptCalculator","Name":"C"}]}'
seed numbers '{"Class":"TForm","Components":[{"Class":"TVarlen","Properties":{"PgSize":1e300,"Language":200,"Viewer":{"CharSet":-1}}}]}'
seed nested '{"Class":"TForm","Components":[{"Class":"TVarlen","Components":[{"Class":"TVarlen","Properties":{"ActiveFormatNo":3}}]}]}'
"$build/bench/fuzz/form_fuzz" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=1024 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$artifacts/form-" -dict=<(printf '"\\"Class\\""\n"\\"Properties\\""\n"\\"Components\\""\n"\\"TVarlen\\""\n"\\"Viewer\\""\n"\\"PgSize\\""\n"\\"Language\\""\n"1e308"\n"-2147483649"\n') "$corpus"
