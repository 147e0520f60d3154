#!/usr/bin/env bash
# Builds the evaluator's libFuzzer target with clang and runs it for a bounded
# time: ./bench/run-fuzz-calc.sh [seconds] (default 60). The corpus and any
# crash inputs stay in build-fuzz/.
source "$(dirname "$0")/fuzz-common.sh"
fuzz_configure
cmake --build "$build" --target calc_fuzz

work="$build/fuzz-calc"
corpus="$work/corpus"
mkdir -p "$corpus" "$work/artifacts"

# Seeds: one file per expression, each notation and operator at least once.
if [ -z "$(ls -A "$corpus")" ]; then
  i=0
  while IFS= read -r line; do
    printf '%s' "$line" >"$corpus/seed-$i"
    i=$((i + 1))
  done <<'SEEDS'
1+2*3
(1+2)*3
-2**2
2**3**2
7.9 % 3.9
200 %% 15
1 < 2; 2 <> 2; 3 >< 4; 3 != 3; 2 == 2.0; 4 >= 3 > 1 <= 0
6 & 3 ^ 5 | 8
~0 + !2 - --3
$FF + 0xff + 0FFh + 0b101
1.5E3 + 1.5e-3 + 1.E3
90` + 45`30 + 10``30
round(2.5) + trunc(-2.8) + int(-2.8) + frac(2.83)
sign(-2.8) + sgn(2.8) + xsgn(-2.8) + sum(2)
a = 5; b = a * #qty; f(b)
pi * e
((((1))))
1/0
round(1.0E10)
SEEDS
fi

cat >"$work/calc.dict" <<'DICT'
"**"
"%%"
"<>"
"><"
"!="
"<="
">="
"=="
"0x"
"0b"
"$"
"`"
"E-"
"round("
"trunc("
"int("
"frac("
"sign("
"sgn("
"xsgn("
"sum("
"#qty"
"pi"
DICT

fuzz_run "$build/bench/fuzz/calc_fuzz" -max_len=4096 -dict="$work/calc.dict" -artifact_prefix="$work/artifacts/"
