# Shared by the tests that install the Debian packages on this very system (sourced).
#   needs: $source (the source tree), $tree (the package build tree), $build (ctest's tree)
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every binary package debian/control declares, in its order.
our_packages() {
  sed -n 's/^Package: *//p' "$source/debian/control"
}

installed_packages() {
  local p
  for p in $(our_packages); do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q ' installed$\|config-files'; then
      echo "$p"
    fi
  done
}

require_clean_system() {
  [ "$(id -u)" -eq 0 ] || fail "needs root (dpkg -i)"
  local left
  left=$(installed_packages | tr '\n' ' ')
  [ -z "$left" ] || fail "installed already, and this test would remove them: $left"
}

purge_ours() {
  # shellcheck disable=SC2046
  dpkg --purge $(our_packages) "$@" >/dev/null 2>&1 || true
}

# What any dpkg or apt run touches, and what the test itself writes, are left out; so are the
# folders in KESTRIN_SNAPSHOT_IGNORE (colon-separated), for a machine where other work goes on
# meanwhile.
snapshot() {
  local ignore=() extra=() d
  IFS=: read -r -a extra <<<"${KESTRIN_SNAPSHOT_IGNORE:-}"
  for d in "${extra[@]}"; do [ -z "$d" ] || ignore+=(-o -path "$d"); done
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
      -o -path "$source" -o -path "$tree" -o -path "$build" -o -path /var/cache -o -path /var/log \
      -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /root/.cache "${ignore[@]}" \) -prune -o -print | sort
  # The service's log folder is the one /var/log entry the packages own or make.
  [ ! -e /var/log/kestrin ] || find /var/log/kestrin | sort
  getent passwd | cut -d: -f1 | sort | sed 's/^/user: /'
  getent group | cut -d: -f1,4 | sort | sed 's/^/group: /'
}

# The freshly built packages: every one, or the ones named.
built_debs() {
  local p list=("$@")
  ((${#list[@]})) || mapfile -t list < <(our_packages)
  for p in "${list[@]}"; do
    ls "$tree"/"${p}"_*_*.deb || fail "no package $p in $tree"
  done
}

build_packages() {  # LOG
  rm -f "$tree"/*.deb
  "$source/packaging/build-deb.sh" "$tree" "$tree" >"$1" 2>&1 \
    || { tail -60 "$1"; fail "building the packages (log: $1)"; }
}

# The files a running service would have written.
write_service_data() {
  install -d -o kestrin -g kestrin -m 0750 /var/lib/kestrin /var/log/kestrin
  echo "history rows" >/var/lib/kestrin/history.sqlite
  echo "an event line" >/var/log/kestrin/events.log
  chown kestrin:kestrin /var/lib/kestrin/history.sqlite /var/log/kestrin/events.log
}

check_service_data() {  # WHEN
  [ "$(stat -c %U /var/lib/kestrin/history.sqlite 2>/dev/null)" = kestrin ] \
    || fail "the history file is gone or changed owner $1"
  grep -q '^an event line$' /var/log/kestrin/events.log 2>/dev/null || fail "the event log is gone $1"
  grep -q '^port = /dev/ttyUSB0$' /etc/kestrin/kestrin.conf 2>/dev/null || fail "the operator's kestrin.conf edit is gone $1"
  getent passwd kestrin >/dev/null || fail "user kestrin is gone $1"
}
