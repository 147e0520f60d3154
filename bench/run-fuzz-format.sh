#!/usr/bin/env bash
# Builds the format loader's libFuzzer target with clang and runs it for a
# bounded time. Usage: bench/run-fuzz-format.sh [seconds]  (default 60)
# The build goes to build-fuzz-build_gui=off (VARLEN_FUZZ_BUILD to change
# it); the corpus grows in <build>/fuzz-corpus/format; crashes land in
# <build>/fuzz-artifacts/.
source "$(dirname "$0")/fuzz-common.sh"
fuzz_configure -DVARLEN_BUILD_GUI=OFF
cmake --build "$build" --target format_fuzz
fuzz_corpus format
# Seeds: the sample templates, each with a first byte choosing its kind.
i=0
for t in "$root"/examples/templates/*; do
  case "$t" in *.rtf) k='\x01' ;; *.txt) k='\x02' ;; *) k='\x00' ;; esac
  { printf "$k"; cat "$t"; } >"$corpus/sample$i"
  i=$((i + 1))
done
printf '\x00^^R\r\n@03\r\n<\xbfPRICE>?????^?? x ???\r\n@04\r\n<\xbfS=sum( #price)>???\r\n' >"$corpus/seed-html"
printf '\x01{\\rtf1 ^^R\\par\r\n@03\\par\r\n{\\strike NAME}??????\\par}\r\n' >"$corpus/seed-rtf"
fuzz_run "$build/bench/fuzz/format_fuzz" -max_len=65536 -rss_limit_mb=1024 -artifact_prefix="$artifacts/"
