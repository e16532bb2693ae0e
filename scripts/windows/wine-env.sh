# Shared set-up of the Windows scripts: sourced, not run.
# Quiet Wine without the Mono and Gecko installers, and the DLL search path of the build tree.

export WINEDEBUG=${WINEDEBUG:--all}
# winemenubuilder would write menu entries and file associations into the host user's home.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine}
QUORIX_MINGW_TRIPLE=x86_64-w64-mingw32

# Wine maps Z: onto the Unix root.
quorix_winpath() { local p=${1//\//\\}; echo "Z:$p"; }

quorix_wine_path() {
    local qt=${QT_MINGW_PREFIX:?QT_MINGW_PREFIX names the Windows Qt}
    local rt
    rt=$(dirname "$($QUORIX_MINGW_TRIPLE-g++-posix -print-file-name=libstdc++-6.dll)")
    echo "$(quorix_winpath "$qt/bin");$(quorix_winpath "$rt");$(quorix_winpath /usr/$QUORIX_MINGW_TRIPLE/lib)"
}

# Makes the prefix once (about 15 s); parallel runners wait on a lock instead of racing.
quorix_wine_prefix() {
    [ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/.quorix-win10" ] && return 0
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.quorix-win10" ]; then
            wine wineboot --init >/dev/null 2>&1
            wine winecfg -v win10 >/dev/null 2>&1
            wineserver -w
            touch "$WINEPREFIX/.quorix-win10"
        fi
    ) 9>"$WINEPREFIX.lock"
}

if [ -n "${QT_MINGW_PREFIX:-}" ] && [ -z "${QUORIX_WINEPATH_SET:-}" ]; then
    export QUORIX_WINEPATH_SET=1
    WINEPATH="$(quorix_wine_path)${WINEPATH:+;$WINEPATH}"
    export WINEPATH
fi
