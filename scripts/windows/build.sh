#!/usr/bin/env bash
# Cross-compiles the program, the tests and the installer's contents for Windows with MinGW, from the
# "mingw" preset (cmake/mingw-cross.cmake). Warnings are errors here too.
#
# usage: scripts/windows/build.sh [extra cmake --build arguments, e.g. --target quorix]
# env:   BUILD_DIR               build folder (default build/mingw)
#        QUORIX_TOOLCHAINS       folder holding qt6-mingw-6.4.2.tar.xz (default ../shared/toolchains)
#        QUORIX_TOOLCHAIN_CACHE  where it is unpacked (default <build folder>/_toolchain)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
build_dir=${BUILD_DIR:-build/mingw}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Paths inside the checkout are hashed relative to it, so another clone of the same sources hits the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake --preset mingw -B "$build_dir" "${launcher[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" "$@"
