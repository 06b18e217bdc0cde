#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, moves the installed tree elsewhere, hides the
# source and build trees from it, and runs the installed window offscreen on the simulator:
# the readouts must come from the installed control library and the diagram must show its
# picture, exactly as the build tree's own program shows them.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/kestrin-install-test.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
# The tabs and the indicators above the event log, whose lines carry the time of day.
panel_rows=315

# Any prefix: one the build was not configured with, then the whole tree moved.
DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/kestrin >"$work/install.log" \
  || { cat "$work/install.log"; fail "cmake --install"; }
mv "$work/dest/opt/kestrin" "$work/moved"
root=$work/moved
library=$(cd "$root" && find lib* -name libquorvel.so.1 | head -1)
[ -n "$library" ] || fail "no libquorvel.so.1 installed"
libdir=$(dirname "$library")

expected=(
  bin/kestrin bin/ups-sim bin/quorvel-container
  "$libdir/libquorvel.so.1" "$libdir/libquorvel.so" "$libdir/cmake/Quorvel/QuorvelConfig.cmake"
  include/quorvel/com.h
  share/kestrin/pictures/NormalBatFull.GIF share/kestrin/pictures/BypassBatShort.GIF
  share/kestrin/readouts/CtlLCD1.properties share/kestrin/readouts/CtlLCD4.properties
  share/applications/kestrin.desktop share/icons/hicolor/scalable/apps/kestrin.svg
  lib/systemd/system/kestrin.service etc/kestrin/kestrin.conf
  share/man/man1/kestrin.1.gz share/man/man1/ups-sim.1.gz share/man/man1/quorvel-container.1.gz
)
for f in "${expected[@]}"; do
  [ -e "$root/$f" ] || fail "not installed: $f"
done
readelf -d "$root/$libdir/libquorvel.so.1" | grep -q 'SONAME.*\[libquorvel.so.1\]' || fail "SONAME of libquorvel"
if readelf -d "$root/bin/kestrin" | grep -E 'RPATH|RUNPATH' | grep -v '\$ORIGIN' | grep -q .; then
  fail "kestrin has a search path outside its own prefix: $(readelf -d "$root/bin/kestrin" | grep -E 'RPATH|RUNPATH')"
fi
grep -q '^Name\[zh_CN\]=' "$root/share/applications/kestrin.desktop" || fail "desktop entry without Name[zh_CN]"
zcat "$root/share/man/man1/kestrin.1.gz" | grep -q 'nut\\-listen' || fail "man page lacks --nut-listen"

# The same window twice: the build tree's program as the reference, then the installed one
# with the source and build trees out of its reach.
run_window() {  # PROGRAM SHOTS_DIR [hide] [more options]
  local program=$1 shots=$2 hide=${3:-}
  shift 3 2>/dev/null || shift $#
  mkdir -p "$shots" "$work/runtime-$hide" "$work/config" "$work/state"
  chmod 700 "$work/runtime-$hide"
  local env=(env -i PATH=/usr/bin:/bin HOME="$work" QT_QPA_PLATFORM=offscreen
             XDG_RUNTIME_DIR="$work/runtime-$hide" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
             XDG_DATA_HOME="$work/state" LD_DEBUG=files LD_DEBUG_OUTPUT="$shots/ld")
  local args=(--simulate --poll-ms 200 --refresh-ms 400 --screenshot 3 --screenshot-dir "$shots" "$@")
  if [ -n "$hide" ]; then
    local mounts="mount -t tmpfs none '$source'"
    case "$build/" in "$source"/*) ;; *) mounts="$mounts && mount -t tmpfs none '$build'" ;; esac
    unshare -m --propagation private sh -c "$mounts && [ ! -e '$build/CMakeCache.txt' ] && exec \"\$@\"" sh \
      "${env[@]}" "$program" "${args[@]}" >"$shots/out" 2>"$shots/err" \
      || { cat "$shots/err"; fail "installed kestrin exited with $?"; }
  else
    "${env[@]}" "$program" "${args[@]}" >"$shots/out" 2>"$shots/err" || { cat "$shots/err"; fail "build tree kestrin"; }
  fi
}
run_window "$build/monitor/kestrin" "$work/built"
run_window "$root/bin/kestrin" "$work/installed" hide
# Control: without its pictures the diagram tab does look different, so the comparison below
# can see a missing picture.
mkdir -p "$work/no-pictures"
run_window "$root/bin/kestrin" "$work/unpictured" "" --pictures "$work/no-pictures"
"$here/same_pixels.py" "$work/unpictured/kestrin-tab3.png" "$work/installed/kestrin-tab3.png" $panel_rows 2>/dev/null \
  && fail "the diagram tab looks the same without its pictures"

grep -Eq "file=$root/$libdir/libquorvel\.so\.1[.0-9]* \[0\];  generating link map" "$work/installed"/ld.* \
  || fail "the installed program did not load $root/$libdir/libquorvel.so.1"
if grep -qi "unavailable\|not shown\|cannot" "$work/installed/err"; then
  cat "$work/installed/err"; fail "the installed window reported a problem"
fi
for tab in 1 3; do
  png=kestrin-tab$tab.png
  [ -s "$work/installed/$png" ] || fail "no $png from the installed window"
  "$here/same_pixels.py" "$work/built/$png" "$work/installed/$png" $panel_rows \
    || fail "$png differs between the build tree and the installed program"
done
echo "installed tree at a moved prefix: readouts from $libdir/libquorvel.so.1, diagram and readouts as in the build tree"
