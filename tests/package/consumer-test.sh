#!/usr/bin/env bash
# consumer-test.sh BUILD_DIR CONSUMER_SOURCE SOURCE_DIR
# Installs the build under a prefix of its own, outside the build tree (so
# that nothing of the build is found by being near it), and builds and runs
# programs against the installed package.
set -euo pipefail
build=$1 consumer=$2 source=$3
work=$(mktemp -d /tmp/varlen-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH VARLEN_MAPI_LIBRARY
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$consumer" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DVARLEN_SOURCE_DIR="$source" >/dev/null
cmake --build "$work/build" >/dev/null
cd "$work"
"$work/build/consumer" "$source/examples/templates/orders.htm"
# The embedding example runs the sample template over the sample database.
sqlite3 "$work/sample.db" < "$source/examples/sample.sql"
"$work/build/embedding/orders-report" "$source/examples/templates/orders.htm" "$work/sample.db" "$work/orders"
grep -q "Grand total, 300    orders" "$work/orders.htm"
# The mail layer comes from where the package was installed.
if [ -e "$build/mail/libvarlen-mapi.so.1" ]; then
  printf '[Profile Test]\nServer=smtps://127.0.0.1:1\nFrom=reports@example.org\n' > "$work/mail.ini"
  VARLEN_MAIL_PROFILES="$work/mail.ini" "$work/build/consumer" --mail Test
fi
