#!/usr/bin/env bash
# Installer round trip under Wine: a silent install (/S), the files, the Start-menu shortcut, the
# uninstall entry and the Run value that starts the program in the tray in place, the installed program
# started to its login window with nothing but its own folder to load from, then a silent uninstall
# that leaves none of it behind; then a silent install with /NOAUTOSTART, which leaves the Run value out.
#
# usage: installer.sh SETUP_EXE ARTIFACT_PREFIX
# env:   WINEPREFIX, DISPLAY (see smoke.sh)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -eq 2 ] || { echo "usage: $0 SETUP_EXE ARTIFACT_PREFIX" >&2; exit 2; }
setup=$1
artifacts=$2
[ -f "$setup" ] || { echo "installer: $setup is missing; make it with cpack in the build folder" >&2; exit 1; }
# shellcheck source=scripts/windows/wine-env.sh
. "$here/wine-env.sh"
quorix_wine_prefix

install_dir="$WINEPREFIX/drive_c/Program Files/Quorix"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorix'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# The Run value's data, or nothing when there is none.
run_value() { wine reg query "$run_key" /v Quorix 2>/dev/null | tr -d '\r' | sed -n 's/^ *Quorix *REG_SZ *//p'; }
shortcut() { find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/Quorix/Quorix.lnk' 2>/dev/null | head -1; }
fail() { echo "installer: $*" >&2; exit 1; }

"$here/wine-exec.sh" "$setup" /S || fail "the silent install failed with exit code $?"

expected=(quorix.exe Uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
    platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll
    imageformats/qico.dll imageformats/qjpeg.dll imageformats/qgif.dll
    data/quorix_assets/assets/app_icon.ico)
for file in "${expected[@]}"; do
    [ -f "$install_dir/$file" ] || fail "the install lacks $file"
done
[ -n "$(shortcut)" ] || fail "no Start-menu shortcut Quorix/Quorix.lnk"
wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "no uninstall entry $uninstall_key"
[ "$(run_value)" = '"C:\Program Files\Quorix\quorix.exe" --background' ] ||
    fail "the Run value is '$(run_value)', not the installed program with --background"
echo "installer: installed ${#expected[@]} files, the shortcut, the uninstall entry and the Run value"

"$here/smoke.sh" --installed "$install_dir/quorix.exe" "$artifacts"

# The uninstaller runs a copy of itself from the temporary folder and returns at once.
"$here/wine-exec.sh" "$install_dir/Uninstall.exe" /S || fail "the silent uninstall failed with exit code $?"
for _ in $(seq 600); do
    [ ! -e "$install_dir/quorix.exe" ] && [ -z "$(shortcut)" ] && ! wine reg query "$uninstall_key" >/dev/null 2>&1 &&
        break
    sleep 0.1
done
[ ! -e "$install_dir/quorix.exe" ] || fail "quorix.exe is still installed after the uninstall"
[ -z "$(shortcut)" ] || fail "the Start-menu shortcut is still there after the uninstall"
[ -z "$(run_value)" ] || fail "the Run value is still there after the uninstall"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry is still there"
if [ -d "$install_dir" ]; then
    leftovers=$(find "$install_dir" -type f | wc -l)
    [ "$leftovers" -eq 0 ] || fail "the uninstall left $leftovers files in Program Files\\Quorix"
fi
echo "installer: uninstalled without leftovers"

# Without starting with Windows: the same install, no Run value.
"$here/wine-exec.sh" "$setup" /S /NOAUTOSTART || fail "the silent install with /NOAUTOSTART failed with exit code $?"
[ -f "$install_dir/quorix.exe" ] || fail "the install with /NOAUTOSTART lacks quorix.exe"
[ -z "$(run_value)" ] || fail "/NOAUTOSTART still wrote the Run value '$(run_value)'"
"$here/wine-exec.sh" "$install_dir/Uninstall.exe" /S || fail "the second uninstall failed with exit code $?"
for _ in $(seq 600); do
    [ ! -e "$install_dir/quorix.exe" ] && break
    sleep 0.1
done
[ ! -e "$install_dir/quorix.exe" ] || fail "quorix.exe is still installed after the second uninstall"
echo "installer: /NOAUTOSTART leaves the Run value out"
