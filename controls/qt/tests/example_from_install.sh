#!/bin/bash
# Installs Quorvel from the build tree into a fresh prefix, builds examples/ups-dashboard against
# that prefix alone, and runs it offscreen on the UPS simulator until readings arrive.
#   example_from_install.sh BUILD_DIR SOURCE_DIR UPS_SIM WORK_DIR [CMAKE_ARG...]
# The CMAKE_ARGs (the compiler and its flags) go to the example's configure.
set -euo pipefail
build=$1 source=$2 sim=$3 work=$4
shift 4
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

for component in quorvel quorvel-widgets quorvel-dev quorvel-designer; do
    cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The package registry could point back into the build tree; only the prefix may be found.
cmake -S "$source/examples/ups-dashboard" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "${launcher[@]}" "$@" >"$work/configure.log" \
    || { cat "$work/configure.log"; fail "the example does not configure against $prefix"; }
found=$(sed -n 's/^Quorvel_DIR:PATH=//p' "$work/build/CMakeCache.txt")
[ "$found" = "$prefix/lib/cmake/Quorvel" ] || fail "Quorvel found at '$found', not in $prefix"
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the example does not build"; }

# A host that binds to the controls itself links Quorvel::quorvel alone, with its compiler's
# default language level: the package must bring the C++20 its headers need.
mkdir -p "$work/host"
cat >"$work/host/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(QuorvelHost LANGUAGES CXX)
find_package(Quorvel 1 REQUIRED)
add_executable(quorvel-host host.cpp)
target_link_libraries(quorvel-host PRIVATE Quorvel::quorvel)
END
cat >"$work/host/host.cpp" <<'END'
#include <quorvel/com.h>
extern "C" int32_t DllGetClassObject(const quorvel::Guid *, const quorvel::Guid *, void **);
int main() {
    const auto lcd = quorvel::Guid::parse(QStringLiteral("{53F6EEAA-3A6F-4936-9166-501423998CDA}"));
    const quorvel::Guid factoryIid = quorvel::ClassFactoryIid();
    void *factory = nullptr;
    if (!lcd || DllGetClassObject(&*lcd, &factoryIid, &factory) != quorvel::hr::Ok || !factory) return 1;
    static_cast<quorvel::IClassFactory *>(factory)->Release();
    return 0;
}
END
cmake -S "$work/host" -B "$work/host/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    "${launcher[@]}" "$@" >"$work/host.log" 2>&1 && cmake --build "$work/host/build" >>"$work/host.log" 2>&1 \
    || { cat "$work/host.log"; fail "a host of Quorvel::quorvel alone does not build"; }
"$work/host/build/quorvel-host" || fail "the host built on Quorvel::quorvel gets no class factory for CtlLCD"

program=$work/build/ups-dashboard
for lib in libquorvel-widgets.so.1 libquorvel.so.1; do
    resolved=$(ldd "$program" | awk -v l="$lib" '$1 == l { print $3 }')
    case "$resolved" in
        "$prefix"/*) ;;
        *) fail "$lib resolves to '$resolved', not into $prefix" ;;
    esac
done

"$sim" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [ -s "$work/sim.out" ] && break
    sleep 0.1
done
device=$(head -n 1 "$work/sim.out")
[ -n "$device" ] || { cat "$work/sim.err"; fail "the simulator named no device"; }

# The UPS has no thermometer; the cabinet's temperature comes from a thermal-zone style file.
echo 31500 >"$work/cabinet-temp"
timeout 60 "$program" "$device" --temperature "$work/cabinet-temp" --readings 3 --screenshot "$work/dashboard.png" --timeout-ms 15000 \
    >"$work/run.out" 2>"$work/run.err" || { cat "$work/run.out" "$work/run.err"; fail "the example did not finish"; }
cat "$work/run.out"
# The simulator's own readings, as the serial link control decodes them.
grep -q '^reading 3: Vi0=220 Vi1=221 Vi2=219 Vo0=220 BV=380 .* T=31.5$' "$work/run.out" || fail "unexpected readings"
[ "$(head -c 8 "$work/dashboard.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG written"
echo "screenshot: $work/dashboard.png"
