#!/usr/bin/env bash
# A throw-away Wine prefix for the Wine suite, with no display (or, where VARNOK_WINE_DISPLAY names
# an X display, with Wine's X11 driver on it).
#   wine_prefix.sh create PREFIX                      a fresh prefix with the null graphics driver
#   wine_prefix.sh run PREFIX SECONDS PROGRAM [ARG]   run a Windows program in it, bounded in time
#   wine_prefix.sh remove PREFIX                      end its wineserver and every process, delete it
# VARNOK_WINE and VARNOK_WINESERVER name the Wine loader and server (default: wine, wineserver).
set -euo pipefail

command=${1:?command}
prefix=${2:?prefix}
shift 2
# Only ever a folder of our own naming: this script deletes it.
if [[ $prefix != /* || $(basename -- "$prefix") != wine-prefix ]]; then
    echo "refusing prefix '$prefix': expected an absolute path ending in /wine-prefix" >&2
    exit 2
fi

wine=${VARNOK_WINE:-wine}
wineserver=${VARNOK_WINESERVER:-wineserver}
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix, and no menu entries in the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
[[ -z ${VARNOK_WINE_DISPLAY:-} ]] || export DISPLAY=$VARNOK_WINE_DISPLAY

# Ends the prefix's server and with it every process of the prefix (services included).
stop_server() {
    timeout 30 "$wineserver" -k 2>/dev/null || true
    timeout 30 "$wineserver" -w 2>/dev/null || true
}

remove() {
    [[ -e $prefix ]] || return 0
    stop_server
    # The server keeps its socket in a folder of the temporary directory whose name it notes in
    # the prefix; it outlives the server.
    local socket_folder
    socket_folder=$(cat -- "$prefix/wineserver" 2>/dev/null || true)
    if [[ $socket_folder =~ ^wine-[A-Za-z0-9]+$ ]]; then
        rm -rf -- "${TMPDIR:-/tmp}/$socket_folder"
    fi
    rm -rf -- "$prefix"
}

case $command in
create)
    remove
    mkdir -p -- "$(dirname -- "$prefix")"
    timeout 120 "$wine" wineboot -i 2>&1 | tr -d '\r'
    if [[ -z ${DISPLAY:-} ]]; then
        # Invisible windows: a message box then waits for the test's own answer instead of failing.
        timeout 30 "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f 2>&1 | tr -d '\r'
    fi
    # The desktop chose its driver at boot: let the prefix wind down so the next start uses null.
    timeout 60 "$wineserver" -w
    ;;
run)
    seconds=${1:?seconds}
    shift
    [[ -d $prefix ]] || { echo "no prefix at $prefix" >&2; exit 2; }
    # Wine writes CRLF; pipefail keeps the program's exit status.
    timeout -k 5 "$seconds" "$wine" "$@" 2>&1 | tr -d '\r'
    ;;
remove)
    remove
    ;;
*)
    echo "unknown command '$command'" >&2
    exit 2
    ;;
esac
