# Shared by bench/run-fuzz-*.sh (sourced, not run). Sets root, seconds (the
# script's first argument, default 60) and build (VARLEN_FUZZ_BUILD or
# build-fuzz; a script may set its own afterwards).
set -euo pipefail
# A UBSan finding stops the run like a crash, so that it leaves its input
# in the artifacts instead of scrolling past.
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build=${VARLEN_FUZZ_BUILD:-$root/build-fuzz}

# fuzz_configure [cmake args...]: configures $build with clang and the fuzz targets.
fuzz_configure() {
  CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DVARLEN_BUILD_FUZZ=ON -DVARLEN_BUILD_TESTS=OFF \
    -DVARLEN_BUILD_BENCH=ON "$@" >/dev/null
}

# fuzz_corpus NAME: corpus=$build/fuzz-corpus/NAME, artifacts=$build/fuzz-artifacts.
fuzz_corpus() {
  corpus=$build/fuzz-corpus/$1
  artifacts=$build/fuzz-artifacts
  mkdir -p "$corpus" "$artifacts"
}

# seed NAME TEXT: writes TEXT (printf %b escapes) to the corpus unless NAME is there.
seed() { [ -e "$corpus/$1" ] || printf '%b' "$2" >"$corpus/$1"; }

# fuzz_run FUZZER [libFuzzer options...]: runs for $seconds over $corpus.
fuzz_run() {
  local fuzzer=$1
  shift
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "$@" "$corpus"
}
