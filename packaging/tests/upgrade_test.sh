#!/usr/bin/env bash
# From the single kestrin package of 1.1 to the packages of today, on this system: the
# operator's settings edit, the service's enabled (or disabled) state, the history and event
# files and the user are kept, the window moves to kestrin-gui without a file conflict, and a
# purge afterwards leaves the file and user lists as they were before 1.1 was installed.
#   upgrade_test.sh PACKAGE_BUILD_DIR SOURCE_DIR [BUILD_DIR]   (as root; changes the system meanwhile)
set -euo pipefail
tree=$1
source=$(cd "$2" && pwd)
build=$(cd "${3:-$1}" && pwd)
mkdir -p "$tree/test-logs"
tree=$(cd "$tree" && pwd)
work=$tree/test-logs
# shellcheck source=package_common.sh
. "$(dirname "$0")/package_common.sh"
require_clean_system

# 1.1 was one package built by CPack; it is built once from its own commit and kept.
old_commit=d009b7f
old=$tree/v1.1/kestrin_1.1_amd64.deb
if [ ! -s "$old" ]; then
  git -C "$source" rev-parse -q --verify "$old_commit^{commit}" >/dev/null \
    || fail "commit $old_commit (1.1) is not in $source's history; a full clone has it"
  rm -rf "$tree/v1.1"
  mkdir -p "$tree/v1.1/src"
  git -C "$source" archive "$old_commit" | tar -C "$tree/v1.1/src" -xf -
  # Its build tree inside its source, as the main build tree sits beside its sources: ccache's
  # relative paths then match and the old build is mostly cache hits.
  "$tree/v1.1/src/packaging/build-deb.sh" "$tree/v1.1/src/build-deb" "$tree/v1.1" >"$work/build-1.1.log" 2>&1 \
    || { tail -40 "$work/build-1.1.log"; fail "building the 1.1 package"; }
  rm -rf "$tree/v1.1/src"
fi
[ "$(dpkg-deb -f "$old" Version)" = 1.1 ] || fail "$old is not version 1.1"
build_packages "$work/build.log"

snapshot >"$work/before.txt"
trap purge_ours EXIT
wants=/etc/systemd/system/multi-user.target.wants/kestrin.service

# state     what the administrator upgrades to
cases=(
  "enabled  kestrin kestrin-gui libquorvel1"
  "disabled kestrin"
)
for case in "${cases[@]}"; do
  read -r state packages <<<"$case"
  echo "== 1.1, service $state, upgraded to: $packages"
  DEBIAN_FRONTEND=noninteractive dpkg -i "$old" >"$work/dpkg-1.1.log" 2>&1 || { cat "$work/dpkg-1.1.log"; fail "dpkg -i 1.1"; }
  # 1.1's own postinst enabled the service on a new install; the administrator says otherwise.
  if [ "$state" = enabled ]; then
    systemctl enable kestrin.service >/dev/null 2>&1 || fail "systemctl enable kestrin"
    [ -L "$wants" ] || fail "systemctl enable made no link"
  else
    systemctl disable kestrin.service >/dev/null 2>&1 || fail "systemctl disable kestrin"
    [ ! -e "$wants" ] || fail "systemctl disable left $wants"
  fi
  echo "port = /dev/ttyUSB0" >>/etc/kestrin/kestrin.conf
  write_service_data

  # As an unattended upgrade does: an edited kestrin.conf is kept, the new default goes beside it.
  # shellcheck disable=SC2046
  DEBIAN_FRONTEND=noninteractive dpkg -i --force-confdef --force-confold $(built_debs $packages) >"$work/upgrade.log" 2>&1 \
    || { cat "$work/upgrade.log"; fail "upgrading 1.1 to $packages"; }
  [ "$(dpkg-query -W -f='${Version}' kestrin)" = "$(dpkg-deb -f "$(built_debs kestrin)" Version)" ] \
    || fail "kestrin was not upgraded"
  check_service_data "after the upgrade"
  # 1.1 had its unit under /usr/lib, today's is under /lib: one file, where /lib is /usr/lib.
  unit=$(dpkg -L kestrin | grep '/systemd/system/kestrin.service$')
  [ -s "$unit" ] || fail "the upgrade lost the unit $unit"
  if [ "$state" = enabled ]; then
    [ -L "$wants" ] || fail "the upgrade disabled the service"
  else
    [ ! -e "$wants" ] || fail "the upgrade enabled the service"
  fi
  if [[ " $packages " == *" kestrin-gui "* ]]; then
    [ "$(dpkg -S /usr/bin/kestrin-window | cut -d: -f1)" = kestrin-gui ] || fail "kestrin-window is not kestrin-gui's"
  else
    [ ! -e /usr/bin/kestrin-window ] || fail "the headless upgrade left 1.1's window behind"
  fi
  [ -z "$(dpkg --audit 2>&1)" ] || { dpkg --audit; fail "dpkg --audit after the upgrade"; }

  # shellcheck disable=SC2046
  dpkg --purge $(our_packages) >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
  snapshot >"$work/after.txt"
  if ! diff "$work/before.txt" "$work/after.txt" >"$work/difference.txt"; then
    cat "$work/difference.txt"
    fail "the purge after the upgrade left the system's file or user list changed"
  fi
done
trap - EXIT
echo "1.1 upgraded with the settings, the data and the service's state kept; purged clean"
