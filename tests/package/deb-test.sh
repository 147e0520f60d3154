#!/usr/bin/env bash
# deb-test.sh BUILD_DIR SOURCE_DIR [python]: makes the Debian packages, installs them
# with apt-get as a user would, runs the sample with the installed command,
# builds the embedding example with find_package(Varlen) and with
# pkg-config, then removes the packages and checks that nothing is left.
# Root only, and never over a Varlen that is already installed.
set -euo pipefail
build=$1 source=$2
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
command -v apt-get >/dev/null && command -v dpkg-shlibdeps >/dev/null || skip "no apt-get or dpkg-dev here"
packages=(libvarlen1 libvarlen-dev varlen varlen-designer)
[ -n "${3:-}" ] && packages+=(python3-varlen)
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    skip "$p is installed on this machine already"
  fi
done

work=$(mktemp -d /tmp/varlen-deb.XXXXXX)
cleanup() {
  apt-get -o DPkg::Lock::Timeout=300 remove -y -qq "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
(cd "$build" && cpack -B "$work/packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/packages/*.deb)
[ ${#debs[@]} -eq ${#packages[@]} ] || { echo "expected ${#packages[@]} packages, got: ${debs[*]}" >&2; exit 1; }
if command -v lintian >/dev/null; then
  if lintian "${debs[@]}" 2>/dev/null | grep '^E:'; then echo "lintian found errors" >&2; exit 1; fi
fi

# What the system had before, to compare with after the removal.
snapshot() { find /usr /etc -xdev \( -path /usr/share/doc -o -path /var \) -prune -o -print 2>/dev/null \
             | grep -i varlen | sort; }
before=$(snapshot)
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${debs[@]}" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }

cd "$work"
unset VARLEN_MAPI_LIBRARY LD_LIBRARY_PATH
[ "$(command -v varlen)" = /usr/bin/varlen ]
/usr/bin/varlen --version
man -w varlen-run >/dev/null
sqlite3 sample.db < "$source/examples/sample.sql"
/usr/bin/varlen run "$source/examples/templates/orders.htm" --data sample.db --table orders_by_region \
  --group 1=customer --group 2=region --option prAutoSum --option prDoubleParse --page-size 50 --out orders
grep -q "Grand total, 300    orders" orders.htm
if [[ " ${packages[*]} " == *" python3-varlen "* ]]; then
  # The system's Python finds the module and the installed command.
  env -u PYTHONPATH -u VARLEN_COMMAND /usr/bin/python3 -c '
import varlen, sys
report = varlen.run(sys.argv[1], data="sample.db", table="orders_by_region", groups={1: "customer", 2: "region"},
                    options=["prAutoSum", "prDoubleParse"], page_size=50)
assert b"Grand total, 300    orders" in report, report[-300:]
' "$source/examples/templates/orders.htm"
fi

# The embedding example, once through the CMake package and once through
# pkg-config against the shared library.
cmake -S "$source/examples/embedding" -B embedding -G Ninja >/dev/null
cmake --build embedding >/dev/null
./embedding/orders-report "$source/examples/templates/orders.htm" sample.db cmake-out
grep -q "Grand total, 300    orders" cmake-out.htm
# shellcheck disable=SC2046
g++ -std=c++20 -o pc-report "$source/examples/embedding/main.cpp" $(pkg-config --cflags --libs varlen-engine)
ldd pc-report | grep -Eq "libvarlen.so.1 => (/usr)?/lib/libvarlen.so.1"
./pc-report "$source/examples/templates/orders.htm" sample.db pc-out
# The same bytes but for the time of day.
diff <(grep -v "^<P>Printed " cmake-out.htm) <(grep -v "^<P>Printed " pc-out.htm)

apt-get -o DPkg::Lock::Timeout=300 remove -y -qq "${packages[@]}" >/dev/null 2>&1
after=$(snapshot)
if [ "$before" != "$after" ]; then
  echo "left behind after apt-get remove:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi
echo "packages installed, used and removed: ${debs[*]##*/}"
