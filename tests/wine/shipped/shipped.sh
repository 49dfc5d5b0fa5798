#!/usr/bin/env bash
# The tool as a Windows user gets it, tried from outside: the unpacked zip, or the MSI installed,
# upgraded and removed, in a fresh Wine prefix on a virtual X display with a window manager. Real
# X input clicks the buttons, copies the output pane to the clipboard, answers a box with a key
# and drags the frame; the exe's resources are read from the file.
#   shipped.sh zip PREFIX ZIP HELPERS SOURCE VERSION
#   shipped.sh msi PREFIX MSI HELPERS SOURCE VERSION FOLDER
# HELPERS: the folder of the helper programs and the test service; SOURCE: the project's source;
# FOLDER: the Windows folder the MSI was made from. Prints each check; the exit code is the
# number of failed checks (2 for bad arguments).
set -uo pipefail
mode=${1:?mode} prefix=${2:?prefix} artifact=${3:?artifact} helpers=${4:?helpers} source=${5:?source}
version=${6:?version}
here=$(cd "$(dirname "$0")" && pwd)
wine_prefix=$here/../wine_prefix.sh
wine=${VARNOK_WINE:-wine}
for tool in Xvfb openbox xdotool xclip xwininfo xprop msiinfo; do
    command -v "$tool" >/dev/null || { echo "needs $tool (scripts/apt-packages/wine)" >&2; exit 2; }
done

failures=0
check() {  # check WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
same() {  # same ACTUAL EXPECTED: prints both when they differ
    [[ $1 == "$2" ]] && return 0
    printf -- '--- expected\n%s\n--- actual\n%s\n---\n' "$2" "$1"
    return 1
}
# Waits up to SECONDS for COMMAND to succeed.
within() {
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < until)) || return 1
        sleep 0.2
    done
}

# The display, its window manager and the prefix, all ended by PID (or by the prefix's own
# server) when the script ends, whatever ends it.
xvfb='' openbox=''
cleanup() {
    "$wine_prefix" remove "$prefix" >/dev/null 2>&1
    local pid
    for pid in $openbox $xvfb; do
        kill "$pid" 2>/dev/null
        timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -9 "$pid" 2>/dev/null
    done
    rm -rf -- "${scratch:-}"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
scratch=$(mktemp -d)
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
within 20 test -s "$scratch/display" || { echo "Xvfb did not start: $(cat "$scratch/xvfb.log")"; exit 1; }
display=:$(cat "$scratch/display")
export DISPLAY=$display VARNOK_WINE_DISPLAY=$display
openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
openbox=$!
openbox_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
within 20 openbox_up ||
    { echo "openbox did not start: $(cat "$scratch/openbox.log")"; exit 1; }
"$wine_prefix" create "$prefix" >"$scratch/prefix.log" 2>&1 || { cat "$scratch/prefix.log"; exit 1; }
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Runs a Windows program, bounded in time; its output through a file, as a process that Wine starts
# on the way (its desktop) may keep a pipe open.
run() {  # run SECONDS PROGRAM [ARG...]
    local out status
    out=$(mktemp -p "$scratch")
    timeout -k 5 "$1" "$wine" "${@:2}" >"$out" 2>&1
    status=$?
    tr -d '\r' <"$out"
    rm -f -- "$out"
    return "$status"
}
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
helper() { echo "$helpers/varnok_$1.exe"; }

# --- What lies beside the exe -------------------------------------------------------------

contents() {  # contents FOLDER (Unix path)
    local folder=$1 named missing=
    check "the licence and the notices are there" test -f "$folder/LICENSE.txt" -a -f "$folder/NOTICES.txt"
    for named in $(grep -o 'notices\\[A-Za-z0-9-]*\.txt' "$folder/NOTICES.txt" | sort -u); do
        [[ -s $folder/notices/${named#notices\\} ]] || missing+=" $named"
    done
    check "every licence text NOTICES.txt names is there:${missing:- yes}" test -z "$missing"
    check "the notices say where Qt's source is" grep -q "^  Source: Debian's source package qt6-base " "$folder/NOTICES.txt"
    # A path of the machine that built Qt (its cache entries are qt-mingw-KEY) has no place there.
    check "no file names the folder Qt was built in" test -z "$(grep -rla 'qt-mingw-' "$folder")"
}

# --- What the exe says without a window -----------------------------------------------------

resources() {  # resources EXE
    local out=$scratch/resources
    rm -rf -- "$out" && mkdir -p -- "$out"
    local read
    read=$(run 60 "$(helper read_resources)" "$1" "$(windows_path "$out")")
    local file=${version}.0.0.0
    file=$(cut -d. -f1-4 <<<"$file")
    local copyright
    copyright=$(grep -m1 '^Copyright ' "$source/LICENSE")
    check "the version information reads $version" same "$(grep -E '^(fixed|file type|Company|File|Legal|Original|Product|Internal)' <<<"$read")" \
"fixed file version: $file
fixed product version: $file
file type: application
CompanyName: ${copyright#Copyright (c) * }
FileDescription: Varnok
FileVersion: $version
InternalName: varnok
LegalCopyright: $copyright
OriginalFilename: varnok.exe
ProductName: Varnok
ProductVersion: $version"
    check "the manifest asks for an administrator" grep -q 'requestedExecutionLevel level="requireAdministrator"' <<<"$read"
    check "the manifest asks for Common Controls 6" grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$read"
    check "the manifest declares per-monitor DPI awareness v2" grep -q '<dpiAwareness[^>]*>PerMonitorV2<' <<<"$read"
    local size icons=ok
    for size in 16 24 32 48 64 256; do
        cmp -s "$out/icon-$size.png" "$source/share/icons/varnok-$size.png" || icons="$size differs"
    done
    check "the icon's images are the Linux icon's PNGs ($icons)" test "$icons" = ok
}

answers() {  # answers EXE
    local exe=$1 out
    out=$(run 90 "$(helper run_in_console)" console "$exe" --version)
    check "--version from a command prompt prints in its console" same "$out" "varnok $version
exit code: 0"
    out=$(run 90 "$(helper run_in_console)" console "$exe" --help)
    check "--help from a command prompt prints the usage" same "$(head -n1 <<<"$out")" "Usage: $exe [options]"
    check "--help lists --host" grep -q '^  --host <HOST> ' <<<"$out"
    check "--help ends with exit code 0" same "$(tail -n1 <<<"$out")" "exit code: 0"
    out=$(run 90 "$(helper run_in_console)" pipe "$exe" --help-all)
    check "--help-all into a pipe lists Qt's options" grep -q '^  --platform <platformName\[:options\]>' <<<"$out"
    check "--help-all ends with exit code 0" same "$(tail -n1 <<<"$out")" "exit code: 0"
    out=$(run 90 "$(helper run_in_console)" pipe "$exe" --host=)
    check "--host= without a machine is an error" same "$out" "varnok: Missing value after '--host'.
exit code: 1"
    # Started with neither a console nor redirected output (Explorer's way, and Wine's from a
    # Unix shell): the answer comes in a box, which a key press closes.
    run 90 "$exe" --version >"$scratch/box.out" &
    local started=$!
    out=$(run 70 "$(helper read_box)" varnok)
    check "--version with no console shows its box" same "$out" "varnok $version"
    press_in_box varnok Return
    wait "$started"
    check "the box's key press ends --version with exit code 0" test $? -eq 0
}

# --- The window, through X ------------------------------------------------------------------

window=
find_window() { xdotool search --name "^$1\$" 2>/dev/null | head -n1; }
press_in_box() {  # press_in_box CAPTION KEY
    local box
    within 20 test -n "$(find_window "$1")" && box=$(find_window "$1") &&
        xdotool windowactivate --sync "$box" key --clearmodifiers "$2"
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1 && sleep 0.1; }
# The pane's text as a user copies it: a click into it, select all, copy, the clipboard read.
pane() {
    click 280 200
    xdotool key --clearmodifiers ctrl+a ctrl+c
    sleep 0.2
    xclip -o -selection clipboard 2>/dev/null
}
pane_reads() {  # pane_reads PATTERN (bash's extended glob, all of it)
    shopt -s extglob
    last=$(pane)
    # shellcheck disable=SC2053
    [[ $last == $1 ]]
}
await_pane() {  # await_pane WHAT PATTERN
    last=
    if within 30 pane_reads "$2"; then
        echo "ok: $1"
    else
        printf -- 'FAILED: %s\n--- expected\n%s\n--- actual\n%s\n---\n' "$1" "$2" "$last"
        failures=$((failures + 1))
    fi
}
report() {  # report NAME DISPLAY STATE
    printf 'Information about "%s":\n\nDescription:\n  %s\n\nCurrent State:\n  %s\n\nService Type:\n  Own process' "$@"
}
geometry() { xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
# Where the window's client area lies on the screen: x y width height.
placement() {
    xwininfo -id "$window" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}

the_window() {  # the_window EXE
    local exe=$1 accepting=VarnokShipped_Accepting disabled=VarnokShipped_Disabled service
    service=$(windows_path "$helpers/varnok_test_service.exe")
    run 30 sc create "$accepting" binpath= "\"$service\" normal" displayname= "Shipped: accepting" >/dev/null
    run 30 sc create "$disabled" binpath= "\"$service\" normal" displayname= "Shipped: disabled" start= disabled >/dev/null

    run 170 "$exe" >"$scratch/window.out" &
    local started=$!
    within 60 test -n "$(find_window 'Varnok \(Qt-based\)')"
    window=$(find_window 'Varnok \(Qt-based\)')
    check "the window opens" test -n "$window"
    [[ -n $window ]] || return
    check "the window is 420x315" same "$(geometry)" 420x315

    # A timeout that outlasts the box's answer on a busy machine: typed into its box.
    click 187 15
    xdotool key --clearmodifiers ctrl+a && xdotool type "20"
    # The list takes the keyboard: a click into it and the name typed.
    click 70 100
    xdotool type --delay 30 "$accepting"
    await_pane "the highlighted service's report" "$(report "$accepting" "Shipped: accepting" Stopped)"
    local button state
    for button in "Start 277 15 Running" "Pause 277 40 Paused" "Continue 367 40 Running" "Stop 367 15 Stopped"; do
        read -r button x y state <<<"$button"
        click "$x" "$y"
        await_pane "$button: the fresh report reads $state" "$(report "$accepting" "Shipped: accepting" "$state")"
    done
    run 30 sc start "$accepting" >/dev/null
    within 20 eval 'run 10 sc query "$accepting" | grep -q RUNNING'
    click 187 40
    await_pane "Update Info: the service started from outside reads Running" "$(report "$accepting" "Shipped: accepting" Running)"

    # A refused start: the worker's box, answered with Enter, and the verdict after it.
    click 70 100
    xdotool type --delay 30 "$disabled"
    await_pane "the disabled service's report" "$(report "$disabled" "Shipped: disabled" Stopped)"
    click 277 15
    local text
    text=$(run 70 "$(helper read_box)" Error)
    check "the refused start shows the system's text in a box" grep -qi disabled <<<"$text"
    sleep 1.5  # the window counts down while the box is open
    check "a key press answers the box" press_in_box Error Return
    await_pane "the verdict after the box" "Starting $disabled ...
  Remaining: 20 seconds ...*([^U])Unknown Error (Errorcode: 1)"

    # The frame: its corner dragged, and its title bar double-clicked (which maximizes a window
    # that may be).
    local x y w h right top bottom
    read -r x y w h < <(placement)
    read -r _ right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    # The frame's last pixel, at its lower right: the window manager's grip where it has one. The
    # pointer moves in steps, as a hand does, for the window manager to follow.
    x=$((x + w + right - 1)) y=$((y + h + bottom - 1))
    xdotool mousemove "$x" "$y" sleep 0.3 mousedown 1 sleep 0.3 mousemove $((x + 20)) $((y + 15)) sleep 0.3 \
        mousemove $((x + 80)) $((y + 60)) sleep 0.3 mouseup 1
    sleep 1
    check "the frame's corner dragged: still 420x315" same "$(geometry)" 420x315
    read -r x y w h < <(placement)
    xdotool mousemove $((x + 100)) $((y - top / 2)) click --repeat 2 --delay 80 1
    sleep 1
    check "the title bar double-clicked: still 420x315" same "$(geometry)" 420x315

    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
    wait "$started"
    check "closing the window ends the tool with exit code 0" test $? -eq 0
}

# --- The two ways a user gets it -------------------------------------------------------------

shipped_exe() {  # shipped_exe EXE: everything above
    resources "$1"
    answers "$1"
    the_window "$1"
}

uninstall_entries() {
    run 30 reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
        awk '/^HKEY/ { key = $0 } /DisplayName.*REG_SZ.*Varnok$/ { print key }'
}
entry_version() { run 30 reg query "$1" /v DisplayVersion | awk '/DisplayVersion/ { print $3 }'; }
absent_key() { ! run 30 reg query "$1" >/dev/null; }
files_of() { (cd "$1" && find . -type f | LC_ALL=C sort); }

case $mode in
zip)
    unpacked=$prefix/drive_c/unpacked
    mkdir -p -- "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$artifact") || exit 1
    folder=$(basename -- "$artifact" .zip)
    contents "$unpacked/$folder"
    shipped_exe "C:\\unpacked\\$folder\\varnok.exe"
    ;;
msi)
    folder=${7:?folder}
    installed=$prefix/drive_c/Program\ Files/Varnok
    check "the MSI installs per machine" grep -qx $'ALLUSERS\t1' < <(msiinfo export "$artifact" Property | tr -d '\r')
    # Windows puts a per-machine install's shortcut into the common Start Menu; Wine's msiexec
    # puts it into the installing user's.
    common=$prefix/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Varnok.lnk
    shortcut=$common
    run 120 msiexec /i "$(windows_path "$artifact")" /qn >"$scratch/install.log"
    check "msiexec /i /qn installs it" test $? -eq 0
    check "the installed files are the folder's" same "$(files_of "$installed")" "$(files_of "$folder")"
    check "each installed file is the folder's" diff -rq "$installed" "$folder"
    if [[ ! -e $common ]]; then
        shortcut=$(echo "$prefix"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Varnok.lnk)
        echo "(Wine: the shortcut is in the user's Start Menu, $shortcut)"
    fi
    check "the Start Menu shortcut starts the installed exe" grep -aq 'Varnok\\varnok.exe' "$shortcut"
    entries=$(uninstall_entries)
    check "Apps & features has one entry" test "$(wc -l <<<"$entries")" -eq 1 -a -n "$entries"
    contents "$installed"
    shipped_exe 'C:\Program Files\Varnok\varnok.exe'

    # A newer version replaces it: made from the same folder, one number higher.
    newer=${version}.0.0
    newer=$(cut -d. -f1-2 <<<"$newer").$(($(cut -d. -f3 <<<"$newer") + 1))
    "$source/packaging/windows/make-msi" "$folder" "$newer" "Test" "$source/share/icons/varnok.ico" "$scratch/newer.msi" \
        >"$scratch/newer.log" 2>&1 || cat "$scratch/newer.log"
    run 120 msiexec /i "$(windows_path "$scratch/newer.msi")" /qn >"$scratch/upgrade.log"
    check "msiexec /i /qn installs version $newer over it" test $? -eq 0
    entries=$(uninstall_entries)
    check "Apps & features has one entry, version $newer" same "$(wc -l <<<"$entries") $(entry_version "$entries")" "1 $newer"
    check "the files are still there" same "$(files_of "$installed")" "$(files_of "$folder")"

    run 120 msiexec /x "$(windows_path "$scratch/newer.msi")" /qn >"$scratch/uninstall.log"
    check "msiexec /x /qn removes it" test $? -eq 0
    check "no installed file is left" test ! -e "$installed"
    check "no shortcut is left" test ! -e "$shortcut"
    check "no entry in Apps & features is left" test -z "$(uninstall_entries)"
    check "no registry key of its own is left" absent_key 'HKLM\Software\Varnok'
    ;;
*)
    echo "unknown mode '$mode'" >&2
    exit 2
    ;;
esac
echo "$failures failed"
exit "$failures"
