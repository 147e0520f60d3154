#!/usr/bin/env bash
# completion-test.sh VARLEN COMPLETION: what bash completes for typed words.
set -euo pipefail
varlen=$1
source "$2"
fail=0
expect() {  # expect "WORDS..." "COMPLETIONS"
  read -r -a COMP_WORDS <<<"$1"
  COMP_WORDS=("$varlen" "${COMP_WORDS[@]}")
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _varlen
  if [[ "${COMPREPLY[*]}" != "$2" ]]; then
    echo "'varlen $1' completes to '${COMPREPLY[*]}', not '$2'" >&2
    fail=1
  fi
}
expect "r" "run"
expect "help f" "fields"
expect "run --del" "--delimiter"
expect "run --str" "--strict"
expect "run x.txt --language " "en de it fr es ru lt"
expect "run x.txt --option prD" "prDontCutField prDoubleParse"
expect "fields --n" "--name"
exit $fail
