#!/usr/bin/env bash
# Builds the ini reader's libFuzzer target with clang and runs it for a
# bounded time. Usage: bench/run-fuzz-ini.sh [seconds]  (default 60)
# The build goes to build-fuzz-build_gui=off (VARLEN_FUZZ_BUILD to change
# it); the corpus grows in <build>/fuzz-corpus/ini; crashes land in
# <build>/fuzz-artifacts/.
source "$(dirname "$0")/fuzz-common.sh"
fuzz_configure -DVARLEN_BUILD_GUI=OFF

fuzzer=$build/bench/fuzz/ini_fuzz
if ! cmake --build "$build" --target ini_fuzz >"$build/ini_fuzz-build.log" 2>&1; then
  # The fuzz targets link every library; while another one does not build,
  # link this one against the platform library alone.
  echo "ini_fuzz target did not build (see $build/ini_fuzz-build.log); linking against varlen_platform only" >&2
  cmake --build "$build" --target varlen_platform
  mkdir -p "$(dirname "$fuzzer")"
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$root/platform/include" \
    "$root/bench/fuzz/ini_fuzz.cpp" "$build/platform/libvarlen_platform.a" -lcups -o "$fuzzer"
fi

fuzz_corpus ini
seed page '[PAGE]\r\nPAGEBREAK=<PAGE>\r\nPAGEBREAKRTF=\\page\r\nPAGEBREAKTXT=\f\r\nTOP=2.5\r\n'
seed default '[DEFAULT]\nFirm=ACME\nfirm=second\n[SUBST]\nlp1=Epson\n[Epson]\n<WIDTH>=$80\n<B>=&#27E\n'
seed odd '\xef\xbb\xbf[s]\rk = "v"\r;c\r[t\rx:y\r=z\r'
# A line longer than the reader keeps, so that cutting is explored early.
seed long "[S]\nk=$(printf '%*s' 5000 '' | tr ' ' a)x=1\nj=2\n"

fuzz_run "$fuzzer" -max_len=65536 -rss_limit_mb=1024 -artifact_prefix="$artifacts/"
