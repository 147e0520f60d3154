#!/usr/bin/env bash
# Builds the CSV reader's libFuzzer target with clang and runs it for a
# bounded time. Usage: bench/run-fuzz-csv.sh [seconds]  (default 60)
# The build goes to build-fuzz-build_gui=off (VARLEN_FUZZ_BUILD to change
# it); the corpus grows in <build>/fuzz-corpus/csv; findings land in
# <build>/fuzz-artifacts/.
source "$(dirname "$0")/fuzz-common.sh"
fuzz_configure -DVARLEN_BUILD_GUI=OFF
cmake --build "$build" --target csv_fuzz
fuzz_corpus csv
# The first byte chooses the delimiter (0 comma, 1 semicolon, 2 tab, 3 bar).
seed plain '\x00a,b,c\n1,2,3\r\n4,"five, and ""six""",7\r8,9,10'
seed quoted '\x00"x\ny",2\n"open\n'
seed bom '\x01\xef\xbb\xbfa;b\n\n\n1;2\n'
seed faults '\x00a\n1"2\n"x"y\n'
[ -e "$corpus/commas" ] || { printf '\x00a\n'; head -c 5000 /dev/zero | tr '\0' ','; } >"$corpus/commas"
fuzz_run "$build/bench/fuzz/csv_fuzz" -max_len=65536 -rss_limit_mb=1024 -artifact_prefix="$artifacts/csv-"
