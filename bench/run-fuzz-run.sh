#!/usr/bin/env bash
# Builds the whole-run libFuzzer target with clang and runs it for a bounded
# time. Usage: bench/run-fuzz-run.sh [seconds]  (default 60)
# The build goes to build-fuzz-build_gui=off (VARLEN_FUZZ_BUILD to change
# it); the corpus grows in <build>/fuzz-corpus/run; findings land in
# <build>/fuzz-artifacts/.
source "$(dirname "$0")/fuzz-common.sh"
fuzz_configure -DVARLEN_BUILD_GUI=OFF
cmake --build "$build" --target run_fuzz
fuzz_corpus run
# Four bytes: kind and options (kind = byte % 3: HTML, RTF, TXT), page
# size, first page size, records and the page-break answer; then the
# template. \x02 \x0a \x0a \x16: text, 10 lines a page, 22 records, a new page.
seed footer '\x02\x0a\x0a\x16^^R\r\n@01\r\nHEAD\r\n@03\r\n<\xc2\xbfN>????\r\n@14\r\nf\r\nf\r\nf\r\nf\r\nf\r\nf\r\nf\r\nf\r\nf\r\n'
seed groups '\x32\x0c\x14\x28^^R\r\n@00\r\n<p>&PAGES</p>\r\n@01\r\n<h1>H</h1>\r\n@02\r\nDH\r\n@03\r\n<\xbfN>??.? <\xbfTEXT>?????\r\n@04\r\nS <\xbfS=sum( #n)>???\r\n@05\r\nO <\xbfC=count( #n)>??\r\n@14\r\nF <\xbfR=running( #n)>????\r\n@15\r\nEND <\xbf&RECORDS>????\r\n'
seed rtf '\x01\x0b\x0b\x20{\\rtf1 ^^R\\par\r\n@01\\par\r\nH\\par\r\n@03\\par\r\n{\\strike N}????\\par\r\n@14\\par\r\nF\\par\r\nF\\par\r\n}\r\n'
for t in "$root"/examples/templates/*; do
  case "$t" in *.rtf) k='\x01' ;; *.txt) k='\x02' ;; *) k='\x00' ;; esac
  [ -e "$corpus/sample-$(basename "$t")" ] || { printf "$k"'\x10\x10\x30'; cat "$t"; } >"$corpus/sample-$(basename "$t")"
done
fuzz_run "$build/bench/fuzz/run_fuzz" -max_len=16384 -rss_limit_mb=2048 -artifact_prefix="$artifacts/run-"
