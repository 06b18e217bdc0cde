#!/usr/bin/env bash
# Builds every Debian package of the tree (and their -dbgsym packages) with debian/rules:
#   packaging/build-deb.sh [BUILD_DIR [OUT_DIR]]
# The tree is copied into BUILD_DIR first, so the build leaves the source tree untouched and
# dpkg-buildpackage's products (written beside the tree it builds) land in BUILD_DIR. The
# copy keeps the files' times and its CMake build folder between runs, so a second run only
# rebuilds what changed.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-deb}
out_dir=${2:-$build_dir}
mkdir -p "$build_dir" "$out_dir"
build_dir=$(cd "$build_dir" && pwd)
out_dir=$(cd "$out_dir" && pwd)
tree=$build_dir/kestrin

# What is in the tree: tracked files and new ones not ignored (a build tree is ignored).
list_files() {
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard \
      | while IFS= read -r -d '' f; do [ -e "$source_dir/$f" ] && printf '%s\0' "$f"; done
  else
    (cd "$source_dir" && find . -path './build*' -prune -o ! -type d -print0)
  fi
}
mkdir -p "$tree"
find "$tree" -mindepth 1 -maxdepth 1 ! -name 'obj-*' -exec rm -rf {} +
list_files | tar -C "$source_dir" --null -T - -cf - | tar -C "$tree" -xf -

if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$tree
fi
export DEB_BUILD_OPTIONS="parallel=${JOBS:-2} ${DEB_BUILD_OPTIONS:-}"
rm -f "$build_dir"/*.deb "$build_dir"/kestrin_*.changes "$build_dir"/kestrin_*.buildinfo
# -nc keeps the CMake build folder of the previous run; the copy above already started afresh.
(cd "$tree" && dpkg-buildpackage -us -uc -b -nc)
if [ "$out_dir" != "$build_dir" ]; then
  rm -f "$out_dir"/*.deb "$out_dir"/kestrin_*.changes "$out_dir"/kestrin_*.buildinfo
  mv "$build_dir"/*.deb "$build_dir"/kestrin_*.changes "$build_dir"/kestrin_*.buildinfo "$out_dir"/
fi
ls "$out_dir"/*.deb
