#!/usr/bin/env bash
# consumer-test.sh BUILD_DIR CONSUMER_SOURCE SOURCE_DIR
# Installs the build under a prefix of its own, outside the build tree (so
# that nothing of the build is found by being near it); builds an
# application against the whole package (Varlen::varlen), then the embedding
# example against the engine, data and calc components with Qt, the CUPS
# development files and curl hidden from CMake, as on a headless server.
set -euo pipefail
build=$1 consumer=$2 source=$3
work=$(mktemp -d /tmp/varlen-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH VARLEN_MAPI_LIBRARY
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The installed command links no Qt; its verbs with windows find the GUI
# module installed with it.
if ldd "$work/prefix/bin/varlen" | grep -q -i qt6; then
  echo "the varlen command links Qt" >&2
  exit 1
fi
if [ -n "$(find "$work/prefix" -name varlen-gui.so)" ]; then
  printf '<HTML><BODY><P>Installed</P></BODY></HTML>\n' > "$work/installed.htm"
  QT_QPA_PLATFORM=offscreen "$work/prefix/bin/varlen" pdf "$work/installed.htm" --out "$work/installed.pdf"
  test -s "$work/installed.pdf"
fi
cmake -S "$consumer" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
cd "$work"
"$work/build/consumer" "$source/examples/templates/orders.htm"

cmake -S "$source/examples/embedding" -B "$work/embedding" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_Cups=ON -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON \
  >"$work/embedding.log" || { cat "$work/embedding.log"; exit 1; }
if grep -q "^Qt6_DIR" "$work/embedding/CMakeCache.txt"; then
  echo "the engine components looked for Qt" >&2
  exit 1
fi
cmake --build "$work/embedding" >/dev/null
if ldd "$work/embedding/orders-report" | grep -q -i qt6; then
  echo "the engine components link Qt" >&2
  exit 1
fi
sqlite3 "$work/sample.db" < "$source/examples/sample.sql"
"$work/embedding/orders-report" "$source/examples/templates/orders.htm" "$work/sample.db" "$work/orders"
grep -q "Grand total, 300    orders" "$work/orders.htm"
grep -Eq "Page +1 of [1-9]" "$work/orders.htm"  # the second parse ran
# The mail layer comes from where the package was installed.
if [ -e "$build/mail/libvarlen-mapi.so.1" ]; then
  printf '[Profile Test]\nServer=smtps://127.0.0.1:1\nFrom=reports@example.org\n' > "$work/mail.ini"
  VARLEN_MAIL_PROFILES="$work/mail.ini" "$work/build/consumer" --mail Test
fi
