#!/usr/bin/env bash
# Builds kestrin_<version>_amd64.deb: a build tree of its own laid out for /usr, only what is
# installed (no tests or benchmarks), then CPack.
#   packaging/build-deb.sh [BUILD_DIR [OUT_DIR]]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-deb}
out_dir=${2:-$build_dir}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$source_dir}
fi
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_INSTALL_PREFIX=/usr \
  -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF -DKESTRIN_FUZZ=OFF -DKESTRIN_SANITIZE=OFF "${launcher[@]}" >/dev/null
cmake --build "$build_dir" -j"${JOBS:-2}"
(cd "$build_dir" && cpack -G DEB -B "$out_dir" >/dev/null)
rm -rf "$out_dir/_CPack_Packages"
ls "$out_dir"/kestrin_*.deb
