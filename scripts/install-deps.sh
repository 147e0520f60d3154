#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the examples need.
# Idempotent: packages already present are skipped by apt itself.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev libgl-dev fonts-dejavu-core fonts-liberation2
  libcups2-dev cups-daemon cups-client cups
  libcurl4-openssl-dev ca-certificates
  libsqlite3-dev sqlite3
  libpq-dev postgresql
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev nlohmann-json3-dev libcli11-dev libinih-dev
  python3 python3-aiosmtpd openssl
  poppler-utils time go-md2man lintian dpkg-dev
  qpdf  # checks the PDFs the printer joins from runs of pages
  chromium libreoffice-writer-nogui
  python3-dev pybind11-dev python3-pytest
  libcpp-httplib-dev libssl-dev
  hyperfine valgrind  # bench/startup and bench/report/run-hand.py --callgrind
  wrk  # bench/serve
  clang libclang-rt-14-dev libmuparser-dev
  libxlsxwriter-dev python3-openpyxl  # XLSX output and the test reading it back
  slurm-wlm munge  # the burst test on a one-machine Slurm cluster
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm for the browser test (puppeteer-core); a Node.js from
# elsewhere that brings its own npm is kept.
command -v npm >/dev/null || missing+=(nodejs npm)
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
