#!/usr/bin/env bash
# Builds the RTF reader's libFuzzer target with clang and runs it for a
# bounded time: ./bench/run-fuzz-rtf.sh [seconds] (default 60). The corpus
# and any crash inputs stay in the build folder of the configuration
# (build-fuzz). VARLEN_CMAKE_ARGS adds arguments to the configure step.
source "$(dirname "$0")/fuzz-common.sh"
# shellcheck disable=SC2086
fuzz_configure ${VARLEN_CMAKE_ARGS:-}
cmake --build "$build" --target rtf_fuzz

work="$build/fuzz-rtf"
corpus="$work/corpus"
mkdir -p "$corpus" "$work/artifacts"

# Seeds: small documents, each feature of the reader at least once.
if [ -z "$(ls -A "$corpus")" ]; then
  i=0
  while IFS= read -r line; do
    printf '%b' "$line" >"$corpus/seed-$i"
    i=$((i + 1))
  done <<'SEEDS'
{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fcharset204\\fprq2 Arial;}}\r\n{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue101;}\r\n\\pard\\plain{\\f0\\fs20 plain }{\\f1\\b\\cf1 \\'cf\\'f0}{\\strike NAME}{\\cf2 ????^??}\\par\r\n}
{\\rtf1{\\info{\\title T}{\\author A}{\\comments *ur*X*}}a\\tab b\\line c\\page d\\par\\pagebb e\\sect f\\par}
{\\rtf1\\ansicpg1257 \\'e0\\u8364?\\uc2\\u-10179??\\u-8704??{\\*\\unknown x}{\\field{\\*\\fldinst HYPERLINK}{\\fldrslt link}}}
{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\pict\\bin3 }}}}\\pard\\qc\\li720\\fi-360\\sb120 {\\i\\ul\\super x}{\\protect\\highlight1 p}\\trowd a\\cell b\\row}
{\\rtf1 {{{{ \\b unbalanced }}}}}} \\'4 \\ \\emdash\\~\\_\\-\\bullet
SEEDS
fi

cat >"$work/rtf.dict" <<'DICT'
"{\\rtf1"
"\\ansicpg1251"
"\\deff"
"{\\fonttbl"
"\\fcharset186"
"\\fcharset238"
"\\fcharset128"
"\\fprq"
"{\\colortbl;"
"\\red"
"\\green"
"\\blue"
"{\\info"
"{\\title"
"{\\*"
"\\par"
"\\pard"
"\\plain"
"\\line"
"\\tab"
"\\page"
"\\pagebb"
"\\sect"
"\\cell"
"\\row"
"\\b"
"\\i"
"\\ul"
"\\ulnone"
"\\strike"
"\\fs"
"\\f"
"\\cf"
"\\highlight"
"\\protect"
"\\super"
"\\sub"
"\\v"
"\\u"
"\\uc"
"\\'"
"\\bin"
"{\\pict"
"{\\field"
"{\\fldrslt"
"\\emdash"
"\\~"
DICT

fuzz_run "$build/bench/fuzz/rtf_fuzz" -max_len=8192 -rss_limit_mb=2048 -dict="$work/rtf.dict" \
  -artifact_prefix="$work/artifacts/"
