#!/usr/bin/env bash
# The Debian package on this system, as an administrator meets it: builds it, lintian, dpkg -i,
# the installed program on the simulator, the installed unit checked, an edited conffile kept
# over a reinstall, then a purge that leaves the system's file list as it found it.
#   package_test.sh PACKAGE_BUILD_DIR SOURCE_DIR [BUILD_DIR]   (as root; changes the system meanwhile)
# The package's build tree sits beside the main one, at the same depth, so ccache serves it.
set -euo pipefail
tree=$1
source=$(cd "$2" && pwd)
build=$(cd "${3:-$1}" && pwd)  # where ctest keeps its own logs
mkdir -p "$tree/test-logs"
tree=$(cd "$tree" && pwd)
work=$tree/test-logs
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (dpkg -i)"
if dpkg-query -W -f='${Status}' kestrin 2>/dev/null | grep -q installed; then
  fail "a kestrin package is installed already; this test would remove it"
fi

rm -f "$tree"/kestrin_*.deb
"$source/packaging/build-deb.sh" "$tree" "$tree" >"$work/build.log" 2>&1 \
  || { tail -40 "$work/build.log"; fail "building the package"; }
deb=$(ls "$tree"/kestrin_*_amd64.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Depends | tee "$work/depends"
grep -q 'libqt6core6' "$work/depends" || fail "dependencies were not read from the binaries"

lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian.txt" || fail "lintian found errors"

# What any dpkg or apt run touches, and what this test itself writes.
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
      -o -path "$source" -o -path "$tree" -o -path "$build" -o -path /var/cache -o -path /var/log \
      -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /root/.cache \) -prune -o -print | sort
}
snapshot >"$work/before.txt"
cleanup() { dpkg --purge kestrin >/dev/null 2>&1 || true; }
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >"$work/dpkg-i.log" 2>&1 || { cat "$work/dpkg-i.log"; fail "dpkg -i"; }
id kestrin | grep -q '(dialout)' || fail "user kestrin is not in dialout: $(id kestrin)"
dpkg-query -W -f='${Conffiles}\n' kestrin | grep -q '/etc/kestrin/kestrin.conf' || fail "kestrin.conf is no conffile"
unit=$(dpkg -L kestrin | grep '/systemd/system/kestrin.service$')
systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit"
systemd-analyze security --offline=yes "$unit" | tail -1

# The installed program, as the service would run it, on the simulator.
home=$(mktemp -d /tmp/kestrin-package-run.XXXXXX)
chmod 700 "$home"
env -i PATH=/usr/bin:/bin HOME="$home" XDG_STATE_HOME="$home" XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$home" \
  timeout 20 /usr/bin/kestrin --headless --simulate --poll-ms 200 --refresh-ms 200 >"$home/out" 2>"$home/err" &
runner=$!
for _ in $(seq 100); do
  [ -s "$home/out" ] && break
  sleep 0.2
done
kill "$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
[ -s "$home/out" ] || { cat "$home/err"; fail "the installed kestrin printed no log line"; }
head -3 "$home/out"
rm -rf "$home"

# An operator's edit survives a reinstall of the package.
echo "port = /dev/ttyUSB0" >>/etc/kestrin/kestrin.conf
DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >"$work/dpkg-again.log" 2>&1 || { cat "$work/dpkg-again.log"; fail "reinstall"; }
grep -q '^port = /dev/ttyUSB0$' /etc/kestrin/kestrin.conf || fail "the reinstall overwrote the operator's kestrin.conf"

dpkg --purge kestrin >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
trap - EXIT
getent passwd kestrin >/dev/null && fail "user kestrin is still there after the purge"
getent group kestrin >/dev/null && fail "group kestrin is still there after the purge"
snapshot >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" >"$work/difference.txt"; then
  cat "$work/difference.txt"
  fail "the purge left the system's file list changed"
fi
echo "purged; the file list is as before"
