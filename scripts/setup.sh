#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Safe to run again.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-serialport-dev
  qt6-tools-dev libqt6opengl6-dev
  libsqlite3-dev qt6-charts-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-arphic-uming fontconfig
  xvfb xauth
  nut-client nut-server openssl libssl-dev
  snmpd snmp snmptrapd libsnmp-dev
  python3 iproute2 procps time ccache strace
  prometheus python3-prometheus-client
  libboost-dev curl wrk
  chromium chromium-driver python3-selenium fonts-noto-cjk
  systemd dpkg-dev fakeroot lintian adduser man-db util-linux
  debhelper git
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
