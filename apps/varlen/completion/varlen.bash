# bash completion for varlen: verbs, each verb's options and the values of
# the options that take names. Verbs and options are read from the
# program's own help, so they are always those of the installed program.
_varlen() {
  local cur prev prog verb words
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  prog=${COMP_WORDS[0]}
  verb=""
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) verb=${COMP_WORDS[i]}; break ;;
    esac
  done

  if [[ -z $verb ]]; then
    words=$("$prog" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/s/^  \([a-z-]*\) .*/\1/p')
    COMPREPLY=($(compgen -W "$words --help --version" -- "$cur"))
    return
  fi
  if [[ $verb == help ]]; then
    words=$("$prog" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/s/^  \([a-z-]*\) .*/\1/p')
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
    return
  fi

  case $prev in
    --language) COMPREPLY=($(compgen -W "en de it fr es ru lt" -- "$cur")); return ;;
    --charset) COMPREPLY=($(compgen -W "utf-8 windows-1250 windows-1251 windows-1252 windows-1253 windows-1254 windows-1255 windows-1256 windows-1257 windows-1258" -- "$cur")); return ;;
    --option|--no-option)
      COMPREPLY=($(compgen -W "prNumbersAlignRight prDontCutField prTrimField prScaled prSetupBeforeExec prSetupBeforePrint prOnePageReport prShowProgress prMsgToHtml prAutoSum prDoubleParse" -- "$cur"))
      return ;;
    --title-style) COMPREPLY=($(compgen -W "top bottom none" -- "$cur")); return ;;
    --delimiter) COMPREPLY=($(compgen -W "';' '\\t' '|'" -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    words=$("$prog" "$verb" --help 2>/dev/null | sed -n 's/^  \(-h,\)\{0,1\}\(--[a-z0-9-]*\).*/\2/p')
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _varlen varlen
