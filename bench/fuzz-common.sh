# Shared by bench/run-fuzz-*.sh (sourced, not run). Sets root and seconds
# (the script's first argument, default 60); fuzz_configure sets build.
set -euo pipefail
# A UBSan finding stops the run like a crash, so that it leaves its input
# in the artifacts instead of scrolling past.
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}

# fuzz_configure [cmake args...]: configures build with clang and the fuzz
# targets. Each configuration has a folder of its own (build-fuzz, or
# build-fuzz-build_gui=off for -DVARLEN_BUILD_GUI=OFF; VARLEN_FUZZ_BUILD
# names another), held locked until fuzz_run: two scripts at once never
# configure or build in one folder together.
fuzz_configure() {
  if [ -n "${VARLEN_FUZZ_BUILD:-}" ]; then
    build=$VARLEN_FUZZ_BUILD
  else
    local slug
    slug=$(printf '%s' "$*" | sed 's/-D//g; s/VARLEN_//g' | tr 'A-Z ' 'a-z+' | tr -c 'a-z0-9=+_.' '_')
    build=$root/build-fuzz${slug:+-$slug}
  fi
  mkdir -p "$build"
  exec {fuzz_lock}>"$build/.fuzz-lock"
  flock "$fuzz_lock"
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
  if [ -n "${fuzz_lock:-}" ]; then exec {fuzz_lock}>&-; fi  # built: others may build now
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "$@" "$corpus"
}
