#!/usr/bin/env bash
# The Debian packages on this system, as an administrator meets them: builds every package,
# lintian on all of them, the headless monitor's dependencies free of any desktop library,
# dpkg -i, the installed service program on the simulator and the installed window offscreen,
# an edited conffile kept over a reinstall, a remove that keeps the settings and the data, then
# a purge that leaves the system's file and user lists as it found them.
#   package_test.sh PACKAGE_BUILD_DIR SOURCE_DIR [BUILD_DIR]   (as root; changes the system meanwhile)
# The package's build tree sits beside the main one, at the same depth, so ccache serves it.
set -euo pipefail
tree=$1
source=$(cd "$2" && pwd)
build=$(cd "${3:-$1}" && pwd)  # where ctest keeps its own logs
mkdir -p "$tree/test-logs"
tree=$(cd "$tree" && pwd)
work=$tree/test-logs
# shellcheck source=package_common.sh
. "$(dirname "$0")/package_common.sh"
require_clean_system

build_packages "$work/build.log"
mapfile -t debs < <(built_debs)
[ "${#debs[@]}" -eq "$(our_packages | wc -l)" ] || fail "not every package was built"
echo "packages: ${debs[*]##*/}"
for p in $(our_packages); do
  # Only the development package has no binary of its own to carry debugging symbols for.
  [ "$p" = libquorvel-dev ] || ls "$tree/${p}-dbgsym"_*.deb >/dev/null 2>&1 || fail "no ${p}-dbgsym package"
done

changes=$(ls "$tree"/kestrin_*.changes)
lintian --pedantic --info --fail-on error,warning --tag-display-limit 0 "$changes" | tee "$work/lintian.txt" \
  || fail "lintian found errors or warnings"

# The headless monitor, down to the last dependency of a dependency: no desktop.
deb_of() { built_debs "$1"; }
closure() {  # PACKAGE NAMES: every installed package they pull in (alternatives: the first)
  local -A seen=()
  local queue=("$@") p deps d
  while ((${#queue[@]})); do
    p=${queue[0]}; queue=("${queue[@]:1}")
    [ -z "${seen[$p]:-}" ] || continue
    seen[$p]=1
    echo "$p"
    deps=$(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$p" 2>/dev/null || true)
    for d in $(echo "$deps" | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:any//; s/ //g' | grep .); do
      queue+=("$d")
    done
  done
}
dpkg-deb -f "$(deb_of kestrin)" Depends | tee "$work/depends"
grep -q 'libqt6core6' "$work/depends" || fail "kestrin's dependencies were not read from its binaries"
mapfile -t direct < <(dpkg-deb -f "$(deb_of kestrin)" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/ //g' | grep .)
closure "${direct[@]}" | sort >"$work/closure"
desktop='^(libqt6(gui|widgets|charts|opengl|openglwidgets)6|libx11-|libxcb|libgl1|libglx|libegl|libopengl|libwayland|libxkbcommon)'
if grep -E "$desktop" "$work/closure"; then
  fail "the headless kestrin pulls in desktop libraries (above)"
fi
echo "kestrin pulls in $(wc -l <"$work/closure") packages, none of a desktop"

snapshot >"$work/before.txt"
trap purge_ours EXIT

DEBIAN_FRONTEND=noninteractive dpkg -i "${debs[@]}" >"$work/dpkg-i.log" 2>&1 || { cat "$work/dpkg-i.log"; fail "dpkg -i"; }
id kestrin | grep -q '(dialout)' || fail "user kestrin is not in dialout: $(id kestrin)"
dpkg-query -W -f='${Conffiles}\n' kestrin | grep -q '/etc/kestrin/kestrin.conf' || fail "kestrin.conf is no conffile"
unit=$(dpkg -L kestrin | grep '/systemd/system/kestrin.service$')
systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit"
systemd-analyze security --offline=yes "$unit" | tail -1
[ ! -e /etc/systemd/system/multi-user.target.wants/kestrin.service ] || fail "the service was enabled by the install"
# The program the service runs maps no desktop library.
if ldd /usr/bin/kestrin | grep -E 'libQt6(Gui|Widgets|Charts|OpenGL)|libX11|libGL|libEGL'; then
  fail "/usr/bin/kestrin links a desktop library (above)"
fi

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

# The installed window, from kestrin-gui: its readouts come from libquorvel1's library, found
# where the library package put it, and it draws the diagram from its pictures.
env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen XDG_STATE_HOME="$home" XDG_CONFIG_HOME="$home" \
  XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" LD_DEBUG=files LD_DEBUG_OUTPUT="$home/ld" \
  timeout 60 /usr/bin/kestrin --simulate --poll-ms 200 --refresh-ms 400 --screenshot 3 --screenshot-dir "$home" \
  >"$home/window-out" 2>"$home/window-err" || { cat "$home/window-err"; fail "the installed window"; }
library=$(dpkg -L libquorvel1 | grep '/libquorvel\.so\.1$')
grep -q "file=$library\(\.[0-9.]*\)\? \[0\];  generating link map" "$home"/ld.* \
  || fail "the installed window did not load $library"
if grep -qi "unavailable\|not shown\|cannot" "$home/window-err"; then
  cat "$home/window-err"; fail "the installed window reported a problem"
fi
[ -s "$home/kestrin-tab3.png" ] || fail "the installed window drew no diagram tab"
rm -rf "$home"

# An operator's edit survives a reinstall of the package.
echo "port = /dev/ttyUSB0" >>/etc/kestrin/kestrin.conf
DEBIAN_FRONTEND=noninteractive dpkg -i "$(deb_of kestrin)" >"$work/dpkg-again.log" 2>&1 \
  || { cat "$work/dpkg-again.log"; fail "reinstall"; }
grep -q '^port = /dev/ttyUSB0$' /etc/kestrin/kestrin.conf || fail "the reinstall overwrote the operator's kestrin.conf"

# Removing keeps what is the operator's: the settings, the data, the logs and the user.
write_service_data
# shellcheck disable=SC2046
dpkg --remove $(our_packages) >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg --remove"; }
[ ! -e /usr/bin/kestrin ] || fail "/usr/bin/kestrin is still there after the remove"
check_service_data "after the remove"

# shellcheck disable=SC2046
dpkg --purge $(our_packages) >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
trap - EXIT
snapshot >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" >"$work/difference.txt"; then
  cat "$work/difference.txt"
  fail "the purge left the system's file or user list changed"
fi
echo "removed with the operator's files kept; purged, and the file and user lists are as before"
