#!/usr/bin/env bash
# The browser test of the viewer page: puppeteer-core, as package-lock.json
# pins it, installed into the build folder WORK, driving Debian's chromium.
# Usage: run.sh VARLEN WORK. Ends with 77 (skipped) when a tool is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
varlen=$1 work=$2
for tool in chromium node npm pdfinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
if [ "$(node -p 'parseInt(process.versions.node)')" -lt 18 ]; then
  echo "SKIPPED: node $(node --version) is older than 18, which puppeteer-core needs"
  exit 77
fi
mkdir -p "$work"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/puppeteer-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  npm ci --prefix "$work" --ignore-scripts --no-audit --no-fund --loglevel=error
fi
CHROMIUM=$(command -v chromium) exec node "$here/viewer_test.mjs" "$varlen" "$work"
