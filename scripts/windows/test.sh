#!/usr/bin/env bash
# The Windows stage of CI: the MinGW cross build, the installer, a fresh Wine prefix, then the whole
# QtTest suite under Wine with the start-up smoke and the installer round trip, through ctest. The last
# lines are ctest's summary; the exit code is ctest's.
#
# usage: scripts/windows/test.sh [ctest arguments, e.g. -R test_win_ -V]
# env:   BUILD_DIR               build folder (default build/mingw)
#        QUORIX_HOST_SIM         the Linux fake service to relay to (default: built here)
#        QUORIX_KEEP_WINEPREFIX  1 reuses the Wine prefix of the last run instead of making a new one
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
mkdir -p "${BUILD_DIR:-build/mingw}"
build_dir=$(cd "${BUILD_DIR:-build/mingw}" && pwd)
export BUILD_DIR=$build_dir
export WINEPREFIX=$build_dir/wineprefix
start=$SECONDS
mark=$SECONDS
step() { echo "windows: $1 took $((SECONDS - mark)) s"; mark=$SECONDS; }

# 1. Cross build and installer.
"$here/build.sh"
step "cross build"
(cd "$build_dir" && cpack -G NSIS >"$build_dir/cpack.log" 2>&1) || { cat "$build_dir/cpack.log"; exit 1; }
step "installer ($(basename "$build_dir"/quorix-*-setup.exe))"

# 2. The Linux fake service and the relay that lets Windows tests run it (docs/windows.md).
host_dir=$build_dir/host
mkdir -p "$host_dir"
sim=${QUORIX_HOST_SIM:-}
if [ -z "$sim" ]; then
    if [ -f build/ci/build.ninja ]; then
        host_build=build/ci # CI's Linux build: the sim is already there
    else
        host_build=$host_dir/sim-build
        launcher=()
        command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        [ -f "$host_build/build.ninja" ] || cmake -S . -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DQUORIX_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
    fi
    cmake --build "$host_build" --target quorix-service-sim >/dev/null
    sim=$(cd "$host_build" && pwd)/tools/service-sim/quorix-service-sim
fi
c++ -std=c++17 -O1 -Wall -Wextra -Werror -o "$host_dir/sim-relay" "$here/sim-relay/relay.cpp"
step "host fake service and relay"

# 3. An X server, the relay, a fresh Wine prefix, and one Wine server kept up for the whole run instead
#    of one per test. The tests use the offscreen platform; the smoke and installer runs use the X
#    server, which must be there before Wine's first process: that process fixes the Windows desktop
#    (screen size, work area) for the whole server session.
pids=()
cleanup() {
    set +e
    wineserver -k >/dev/null 2>&1
    for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
}
trap cleanup EXIT
exec 3>"$host_dir/display"
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$host_dir/display" ] && break; sleep 0.1; done
[ -s "$host_dir/display" ] || { echo "windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$host_dir/display")

rm -f "$host_dir/relay.port"
setsid "$host_dir/sim-relay" "$sim" "$host_dir/relay.port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$host_dir/relay.port" ] && break; sleep 0.1; done
[ -s "$host_dir/relay.port" ] || { echo "windows: the relay did not start" >&2; exit 1; }
export QUORIX_SIM_RELAY=127.0.0.1:$(cat "$host_dir/relay.port")

# A fresh Wine prefix (Windows 10), quiet, with no desktop menus written into the host's home.
export QT_MINGW_PREFIX
QT_MINGW_PREFIX=$(sed -n 's/^QT_MINGW_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
[ "${QUORIX_KEEP_WINEPREFIX:-0}" = 1 ] || rm -rf "$WINEPREFIX"
# shellcheck source=scripts/windows/wine-env.sh
. "$here/wine-env.sh"
quorix_wine_prefix
step "Wine prefix"

wineserver -p
# Wine's own services (services.exe, plugplay, ...) and the desktop process (explorer.exe /desktop,
# started by the first program that makes a window) live as long as the server and keep the standard
# output and error of the process that started them. Started here, they hold no test's output open,
# which ctest would otherwise wait on until the test's time-out.
wine wineboot </dev/null >/dev/null 2>&1
wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
sleep 2

mkdir -p "$build_dir/artifacts"
echo "windows: tests under Wine after $((SECONDS - start)) s"
set +e
ctest --test-dir "$build_dir" -j"$(nproc)" --output-on-failure "$@"
status=$?
exit $status
