#!/usr/bin/env bash
# Converts documents that the RTF writer wrote with LibreOffice (to RTF and
# to plain text) and compares their text and character formatting with the
# originals: ./bench/run-rtf-roundtrip.sh. The regular tests run it too
# where soffice is installed (scripts/install-deps.sh installs it); this
# script keeps the converted files. It installs the Debian package
# libreoffice-writer-nogui (without recommends) when soffice is missing.
# Builds in build-rtf/; the converted files stay in build-rtf/rtf-roundtrip/.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-rtf"

if ! command -v soffice >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends libreoffice-writer-nogui
fi

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target platform_qt_tests

VARLEN_RTF_LIBREOFFICE="$build/rtf-roundtrip" QT_QPA_PLATFORM=offscreen \
  "$build/tests/platform_qt/platform_qt_tests" --gtest_filter='RtfLibreOffice.*'
