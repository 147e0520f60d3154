#!/usr/bin/env bash
# gen-man.sh VARLEN OUTDIR: the manual pages, varlen(1), varlen-VERB(1) for
# every verb and varlen-templates(5), from the same help texts as docs/cli.md
# and from docs/templates.md. Run after changing a verb's help or the
# template language:
#   bash scripts/gen-man.sh build/apps/varlen/varlen docs/man
set -euo pipefail
varlen=$1
out=$2
top=$(cd "$(dirname "$0")/.." && pwd)
command -v go-md2man >/dev/null || { echo "gen-man.sh: go-md2man is missing (apt-get install go-md2man)" >&2; exit 1; }
# The options block is shown indented by 14 columns of an 80-column page.
export COLUMNS=66
version=$("$varlen" --version | sed 's/^varlen //')
mkdir -p "$out"

# The verbs and their one-line summaries, as the help lists them.
verbs=$("$varlen" help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z-]*\) .*/\1/p' | grep -vx help)

# A help text as the page's sections: the text before "Usage:" is the
# description; the rest, verbatim, the synopsis and options.
page() {  # NAME SECTION SUMMARY HELP-TEXT SEE-ALSO
  local name=$1 section=$2 summary=$3 help=$4 see=$5
  {
    printf '%% %s %s "" "Varlen %s" "Varlen Manual"\n\n' "${name^^}" "$section" "$version"
    printf '# NAME\n\n%s - %s\n\n' "$name" "$summary"
    printf '# SYNOPSIS\n\n```\n%s\n```\n\n' "$(sed -n 's/^Usage: //p' <<<"$help" | head -1)"
    printf '# DESCRIPTION\n\n'
    sed -n '/^Usage:/q;p' <<<"$help" | sed 's/^$//'
    printf '\n# OPTIONS\n\n```\n'
    sed -n '/^Usage:/,$p' <<<"$help" | sed '1d'
    printf '```\n\n# SEE ALSO\n\n%s\n' "$see"
  } | go-md2man | quote_lines > "$out/$name.$section"
}

# A text line that starts with a quote would be read as a request.
quote_lines() { sed "s/^'/\\\\\&'/"; }

all_verbs=""
for verb in $verbs; do all_verbs+="**varlen-$verb**(1), "; done
all_verbs+="**varlen-templates**(5)"

page varlen 1 "report generation from templates" "$("$varlen" help)" "$all_verbs"
for verb in $verbs; do
  help=$("$varlen" help "$verb")
  summary=$(sed -n '/^Usage:/q;p' <<<"$help" | tr '\n' ' ' | sed 's/\. .*//; s/[ .]*$//')
  page "varlen-$verb" 1 "${summary,}" "$help" "**varlen**(1), **varlen-templates**(5)"
done

{
  printf '%% VARLEN-TEMPLATES 5 "" "Varlen %s" "Varlen Manual"\n\n' "$version"
  printf '# NAME\n\nvarlen-templates - the template language of varlen reports\n\n# DESCRIPTION\n\n'
  sed '1d' "$top/docs/templates.md"
  printf '\n# SEE ALSO\n\n**varlen**(1), **varlen-run**(1)\n'
} | go-md2man | quote_lines > "$out/varlen-templates.5"
