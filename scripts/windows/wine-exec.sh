#!/usr/bin/env bash
# Runs one cross-built Windows program under Wine, quietly and headless: ctest's emulator for
# the MinGW build, and the runner of the other scripts here.
#
# usage: wine-exec.sh PROGRAM.exe [args...]
# env:   QT_MINGW_PREFIX  the Windows Qt; its bin/ and the MinGW runtime go on the Windows PATH,
#                         so programs run from the build tree without copying DLLs beside them
#        WINEPREFIX       the Wine prefix (wine's default ~/.wine); made on first use, as
#                         Windows 10, because a new prefix reports Windows 7
#        DISPLAY          left as it is: unset means headless (tests use the offscreen platform)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM.exe [args...]" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/windows/wine-env.sh
. "$here/wine-env.sh"
quorix_wine_prefix
exec wine "$@"
