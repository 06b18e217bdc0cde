#!/usr/bin/env bash
# Prints a Markdown table of Debian packages: the .deb's size, its Installed-Size, and the
# installed size of everything it pulls in on a Debian machine that has none of it (the
# dependency closure from apt's lists, without recommends or suggests; every alternative is
# counted, so the figure leans high). Needs apt's lists (apt-get update).
#   packaging/deb-sizes.sh FILE.deb...
set -euo pipefail
declare -A ours=()
for deb in "$@"; do ours[$(dpkg-deb -f "$deb" Package)]=$deb; done

names() {  # a Depends-style field: the package names
  tr ',|' '\n\n' | sed 's/(.*)//; s/\[.*\]//; s/:any//; s/ //g' | grep . || true
}
# The closure of a package of ours: its own fields, then apt's closure of what it names.
closure() {
  local -A seen=()
  local queue=("$1") p
  local outside=()
  while ((${#queue[@]})); do
    p=${queue[0]}; queue=("${queue[@]:1}")
    [ -z "${seen[$p]:-}" ] || continue
    seen[$p]=1
    if [ -n "${ours[$p]:-}" ]; then
      echo "$p"
      mapfile -t -O "${#queue[@]}" queue < <( { dpkg-deb -f "${ours[$p]}" Depends; echo ,; dpkg-deb -f "${ours[$p]}" Pre-Depends; } | names)
    else
      outside+=("$p")
    fi
  done
  ((${#outside[@]})) || return 0
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${outside[@]}" | grep -v '^ ' | grep -v '^<' || true
}
kib() { dpkg-deb -f "${ours[$1]}" Installed-Size; }  # of a package of ours
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "| package | .deb | installed | with its dependencies (packages) |"
echo "| --- | ---: | ---: | ---: |"
for deb in "$@"; do
  p=$(dpkg-deb -f "$deb" Package)
  total=0 count=0
  mapfile -t all < <(closure "$p" | sort -u)
  outside=()
  for q in "${all[@]}"; do
    count=$((count + 1))
    if [ -n "${ours[$q]:-}" ]; then total=$((total + $(kib "$q"))); else outside+=("$q"); fi
  done
  if ((${#outside[@]})); then
    size=$(apt-cache show --no-all-versions "${outside[@]}" 2>/dev/null \
      | awk '/^Installed-Size:/ { sum += $2 } END { print sum + 0 }')
    total=$((total + size))
  fi
  echo "| $p | $(mib $(( $(stat -c %s "$deb") / 1024 ))) MiB | $(mib "$(dpkg-deb -f "$deb" Installed-Size)") MiB | $(mib "$total") MiB ($count) |"
done
