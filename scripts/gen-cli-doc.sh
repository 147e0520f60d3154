#!/usr/bin/env bash
# gen-cli-doc.sh VARLEN: docs/cli.md from the program's help texts, on
# standard output. Run after changing a verb's help:
#   bash scripts/gen-cli-doc.sh build/apps/varlen/varlen > docs/cli.md
set -euo pipefail
varlen=$1
export COLUMNS=80
echo "# The varlen command"
echo
echo "Generated from the help texts (\`varlen help VERB\`) by scripts/gen-cli-doc.sh."
echo
echo '```text'
"$varlen" help
echo '```'
for verb in $("$varlen" help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z-]*\) .*/\1/p'); do
  [[ $verb == help ]] && continue
  echo
  echo "## varlen $verb"
  echo
  echo '```text'
  "$varlen" help "$verb"
  echo '```'
done
