#!/usr/bin/env bash
# Builds the HTML-to-text conversion's libFuzzer target with clang and runs
# it for a bounded time. Usage: bench/run-fuzz-html-text.sh [seconds]
# (default 60). The build goes to build-fuzz-build_gui=off
# (VARLEN_FUZZ_BUILD to change it); the corpus grows in <build>/fuzz-corpus/html-text; findings land in
# <build>/fuzz-artifacts/.
source "$(dirname "$0")/fuzz-common.sh"
fuzz_configure -DVARLEN_BUILD_GUI=OFF
cmake --build "$build" --target html_text_fuzz
fuzz_corpus html-text
# Two bytes of width (minus 8), then lines.
seed rule '\x00\x58<HR WIDTH=50%>text<HR>\n<hr width=1e308%>\n<HR WIDTH=-3>'
seed centre '\x00\x30<CENTER>Orders</CENTER> after\n<center>open\nstill\n</CENTER>'
seed tags '\x00\x88<B>bold</B><BR>x<PAGE>y&amp;<unknown attr="1">'
seed narrow '\x00\x00<CENTER>wide text</CENTER><HR WIDTH=100%>'
fuzz_run "$build/bench/fuzz/html_text_fuzz" -max_len=16384 -rss_limit_mb=1024 -artifact_prefix="$artifacts/html-text-"
