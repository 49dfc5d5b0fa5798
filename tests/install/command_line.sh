#!/usr/bin/env bash
# The installed tool's command line: --help, --help-all and --version through Qt's parser, with
# no display, and --host's missing value; Qt's own options still work; any other argument is
# ignored and the window opens.
source "$(dirname "$0")/lib.sh"

prefix=$work/prefix
cmake --install "$VARNOK_BUILD_DIR" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
export PATH=$prefix/bin:$PATH

# Runs the tool without any display: stdout to $work/out, stderr to $work/err, and its exit code
# to $work/status, within 10 s.
answer() {
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 varnok "$@" >"$work/out" 2>"$work/err" || status=$?
    echo "$status" >"$work/status"
}
answered() { [ "$(cat "$work/status")" = 0 ] && [ ! -s "$work/err" ]; }

for arguments in --version -v "--frobnicate --version"; do
    answer $arguments
    check "varnok $arguments: the version, without a display" \
        test "$(cat "$work/out")" = "varnok $VARNOK_VERSION"
    check "varnok $arguments: exit code 0 and nothing on stderr" answered
done

options() { sed -n '/^Options:/,/^$/p' "$work/out" | grep '^  -' | sed 's/  \+[A-Z].*//; s/^ *//'; }
for arguments in --help -h "-platform offscreen --help"; do
    answer $arguments
    check "varnok $arguments: usage, without a display" test "$(head -n1 "$work/out")" = "Usage: varnok [options]"
    check "varnok $arguments: the help and version options, and --host" \
        test "$(options | tr '\n' '|')" = "-h, --help|--help-all|-v, --version|--host <HOST>|"
    check "varnok $arguments: exit code 0 and nothing on stderr" answered
done

# A --host without a machine is an error, never this machine in its stead.
for arguments in --host --host= "--frobnicate -host"; do
    answer $arguments
    check "varnok $arguments: Qt's error for the missing value, without a display" \
        test "$(cat "$work/err")" = "varnok: Missing value after '--host'."
    check "varnok $arguments: exit code 1 and no window" sh -c "[ \"\$(cat '$work/status')\" = 1 ] && [ ! -s '$work/out' ]"
done

answer --help-all
check "varnok --help-all: Qt's options as well" grep -q -- '--platform <platformName\[:options\]>' "$work/out"
check "varnok --help-all: exit code 0 and nothing on stderr" answered

# No display to open the window on: one line of the tool's own and exit code 1, not Qt's advice
# to reinstall and an abort with a core dump. (The start-up box, which no manager here answers,
# may have tried the display too, and says so in its helper's words.)
answer
check "varnok without a display: exit code 1" test "$(cat "$work/status")" = 1
check "varnok without a display: says so in its own words" \
    grep -qx "varnok: no display to open a window on (DISPLAY or WAYLAND_DISPLAY, or -platform)" "$work/err"
check "varnok without a display: no advice to reinstall" sh -c "! grep -q Reinstalling '$work/err'"

start_display
# The window opens: past the start-up box (no service manager is reachable), destroyed from
# outside, which the tool takes as unanswered.
opens_window() {
    local tool=$1 box
    box=$(wait_window "$box_caption") || return 1
    "$VARNOK_DESTROY_WINDOW" "$box" || return 1
    wait_window "$title" >/dev/null && alive "$tool"
}
# Qt's own options taken as letters would contain -h or -v; unknown ones are ignored.
# As root outside a login session (no XDG_RUNTIME_DIR), the tool and its box helper say nothing of
# the runtime folder Qt would take.
for arguments in --frobnicate "-reverse" "-platformtheme none -style Fusion" "stray words"; do
    env -u XDG_RUNTIME_DIR DBUS_SYSTEM_BUS_ADDRESS=$no_manager varnok $arguments >"$work/tool.log" 2>&1 &
    tool=$!
    started "$tool"
    check "varnok $arguments: the window opens" opens_window "$tool"
    stop "$tool"
    check "varnok $arguments: no help or version printed" sh -c "! grep -q -e Usage: -e '^varnok [0-9]' '$work/tool.log'"
    check "varnok $arguments: nothing said of XDG_RUNTIME_DIR" sh -c "! grep -q XDG_RUNTIME_DIR '$work/tool.log'"
done

# --host: the window on that machine's services, under a caption that names it. A name that is no
# machine gets the start-up box that says so.
remote_title="$title — not a machine!"
opens_remote_window() {
    local box
    box=$(wait_window "$box_caption") || return 1
    "$VARNOK_DESTROY_WINDOW" "$box" || return 1
    wait_window "$remote_title" >/dev/null && alive "$1"
}
varnok --host 'not a machine!' >"$work/tool.log" 2>&1 &
tool=$!
started "$tool"
check "varnok --host 'not a machine!': the window opens, captioned with the machine" opens_remote_window "$tool"
stop "$tool"

# A Qt option with a value: where the window goes.
placed_at() { xwininfo -name "$title" | grep -q "Absolute upper-left X:  $1" && xwininfo -name "$title" | grep -q "Absolute upper-left Y:  $2"; }
DBUS_SYSTEM_BUS_ADDRESS=$no_manager varnok -qwindowgeometry +37+41 >"$work/tool.log" 2>&1 &
tool=$!
started "$tool"
check "varnok -qwindowgeometry +37+41: the window opens" opens_window "$tool"
check "varnok -qwindowgeometry +37+41: there" placed_at 37 41
stop "$tool"

finish
