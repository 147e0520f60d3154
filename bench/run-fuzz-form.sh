#!/usr/bin/env bash
# Builds the JSON form reader's libFuzzer target with clang and runs it for
# a bounded time. Usage: bench/run-fuzz-form.sh [seconds]  (default 60)
# The build goes to build-fuzz-build_gui=off (VARLEN_FUZZ_BUILD to change
# it); the corpus grows in <build>/fuzz-corpus/form; findings land in
# <build>/fuzz-artifacts/.
source "$(dirname "$0")/fuzz-common.sh"
fuzz_configure -DVARLEN_BUILD_GUI=OFF
cmake --build "$build" --target form_fuzz
fuzz_corpus form
seed report '{"Class":"TForm","Name":"Form1","Components":[{"Class":"TVarlen","Name":"R","Properties":{"PgSize":30,"FirstPgSize":20,"Options":["prAutoSum","prDoubleParse"],"Orientation":"orLandscape","Language":"laGerman","PrnFile":"out","XCalcExt":"C","Viewer":{"Title":"T","CharSet":204,"TitlePrintStyle":"psTop","PrintMarginTop":2.5}}},{"Class":"TrptCalculator","Name":"C"}]}'
seed numbers '{"Class":"TForm","Components":[{"Class":"TVarlen","Properties":{"PgSize":1e300,"Language":200,"Viewer":{"CharSet":-1}}}]}'
seed nested '{"Class":"TForm","Components":[{"Class":"TVarlen","Components":[{"Class":"TVarlen","Properties":{"ActiveFormatNo":3}}]}]}'
fuzz_run "$build/bench/fuzz/form_fuzz" -max_len=8192 -rss_limit_mb=1024 -artifact_prefix="$artifacts/form-" \
  -dict=<(printf '"\\"Class\\""\n"\\"Properties\\""\n"\\"Components\\""\n"\\"TVarlen\\""\n"\\"Viewer\\""\n"\\"PgSize\\""\n"\\"Language\\""\n"1e308"\n"-2147483649"\n')
