#!/usr/bin/env bash
# Start-up smoke: quorix.exe under Wine on the real "windows" platform must show its login window,
# 420 x 900, centred on the screen and painted, within a minute. Leaves a screenshot of the screen and
# of the window.
#
# usage: smoke.sh [--installed] QUORIX_EXE ARTIFACT_PREFIX
#   --installed  run with nothing but the Windows system on the DLL search path, as a user's copy
#                runs: every DLL and plugin must come from the program's own folder
#   writes ARTIFACT_PREFIX-screen.png and ARTIFACT_PREFIX-window.png
# env:   DISPLAY (an X server; without one the smoke runs in its own Xvfb), WINEPREFIX, QT_MINGW_PREFIX
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
installed=0
if [ "${1:-}" = "--installed" ]; then installed=1; shift; fi
[ $# -eq 2 ] || { echo "usage: $0 [--installed] QUORIX_EXE ARTIFACT_PREFIX" >&2; exit 2; }
exe=$1
artifacts=$2
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi
mkdir -p "$(dirname "$artifacts")"

# The program's own platform: no QT_* overrides may reach it.
unset WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR
if [ "$installed" = 1 ]; then
    env -u WINEPATH -u QT_MINGW_PREFIX -u QUORIX_WINEPATH_SET "$here/wine-exec.sh" "$exe" >"$artifacts.log" 2>&1 &
else
    "$here/wine-exec.sh" "$exe" >"$artifacts.log" 2>&1 &
fi
pid=$!
stop() {
    local status=$?
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exit "$status"
}
trap stop EXIT

# A top-level X window of exactly 420 x 900 (xwininfo: "0x... "Quorix": (...)  420x900+X+Y  +X+Y").
geometry=
for _ in $(seq 600); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "smoke: quorix.exe ended before showing a window; its output:" >&2
        cat "$artifacts.log" >&2
        exit 1
    fi
    geometry=$(xwininfo -root -tree 2>/dev/null | awk '$0 ~ / 420x900\+/ { print $NF; exit }')
    [ -n "$geometry" ] && break
    sleep 0.1
done
if [ -z "$geometry" ]; then
    echo "smoke: no 420x900 window within 60 s; windows on the screen:" >&2
    xwininfo -root -tree | grep -E '[0-9]+x[0-9]+\+' | grep -v '1x1+' >&2 || true
    import -window root "$artifacts-screen.png" || true
    exit 1
fi
sleep 2 # let the first frame land
x=$(echo "$geometry" | cut -d+ -f2)
y=$(echo "$geometry" | cut -d+ -f3)
read -r screen_w screen_h < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
import -window root "$artifacts-screen.png"
convert "$artifacts-screen.png" -crop "420x900+$x+$y" +repage "$artifacts-window.png"
# A painted login screen has text, fields and a logo: many colours. A blank window has one or two.
colours=$(convert "$artifacts-window.png" -format %k info:)
echo "smoke: login window 420x900 at +$x+$y on a ${screen_w}x$screen_h screen, $colours colours," \
    "screenshot $artifacts-window.png"
if [ "$colours" -lt 16 ]; then
    echo "smoke: the window looks blank" >&2
    exit 1
fi
# Centred in the work area, which on a bare X server is the whole screen (a pixel of rounding allowed).
off_x=$((x - (screen_w - 420) / 2))
off_y=$((y - (screen_h - 900) / 2))
if [ "${off_x#-}" -gt 1 ] || [ "${off_y#-}" -gt 1 ]; then
    echo "smoke: the window is not centred (expected +$(((screen_w - 420) / 2))+$(((screen_h - 900) / 2)))" >&2
    exit 1
fi
exit 0
