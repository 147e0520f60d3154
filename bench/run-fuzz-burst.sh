#!/usr/bin/env bash
# Builds the burst's CSV range planner's libFuzzer target with clang and
# runs it for a bounded time. Usage: bench/run-fuzz-burst.sh [seconds]
# (default 60). The build goes to build-fuzz-build_gui=off
# (VARLEN_FUZZ_BUILD to change it); the corpus grows in
# <build>/fuzz-corpus/burst; findings land in <build>/fuzz-artifacts/.
source "$(dirname "$0")/fuzz-common.sh"
fuzz_configure -DVARLEN_BUILD_GUI=OFF
cmake --build "$build" --target burst_ranges_fuzz
fuzz_corpus burst
# Three bytes: the delimiter (0 comma, 1 semicolon, 2 tab, 3 bar), the
# range size less one (modulo 64) and the readers less one (modulo 4).
seed plain '\x00\x0f\x03key,item\nk1,a\nk1,b\nk2,c\nk2,d\nk3,e\nk4,f\nk4,g\nk5,h\n'
seed quoted '\x00\x07\x02key,item\r\nk1,"a\r\nb"\r\nk1,"x,""y"""\r\nk2,c\rk2,d\rk3,"e\n\n"\nk3,f\n'
seed bom '\x01\x05\x01\xef\xbb\xbfkey;item\nk1;\xef\xbb\xbf\nk2;b\n\n\nk2;c\nk3;d\nk3;e\n'
seed broken '\x00\x09\x03key,item\nk1,a\nk1,b\nk2,c"d\nk2,e\nk3,f\nk4,g\nk4,"open\n'
seed short '\x02\x03\x00key\titem\nk1\ta\nk1\nk2\tb\nk2\tc\nk3\td\nk4\te\n'
fuzz_run "$build/bench/fuzz/burst_ranges_fuzz" -max_len=8192 -rss_limit_mb=1024 -artifact_prefix="$artifacts/burst-"
