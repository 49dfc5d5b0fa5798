#!/usr/bin/env bash
# A window that goes from outside, not closed, takes its process along: the tool's window
# destroyed by another X client, or the tool cut off from the X server; and the start-up box
# destroyed, which ends its helper, so that the box's text goes to stderr and the window opens.
source "$(dirname "$0")/lib.sh"

tool_program=$VARNOK_BUILD_DIR/bin/varnok
start_display

# Starts the tool with no reachable service manager and waits for its window, past the start-up
# box, which is destroyed; $tool is its PID, $window its window.
open_window() {
    DBUS_SYSTEM_BUS_ADDRESS=$no_manager "$tool_program" >"$work/tool.log" 2>&1 &
    tool=$!
    started "$tool"
    local box
    box=$(wait_window "$box_caption") || { fail "no start-up box"; return 1; }
    "$VARNOK_DESTROY_WINDOW" "$box"
    window=$(wait_window "$title") || { fail "no window"; return 1; }
}
# Waits up to 5 s for the tool to end, and gives its exit code.
ended_with() {
    wait_for 50 gone "$tool" || return 1
    local status=0
    wait "$tool" || status=$?
    [ "$status" = "$1" ]
}

icons() { xprop -len 1000000 -id "$1" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -t'(' -k2n | tr '\n' ' '; }
if open_window; then
    check "the window carries the tool's icon" test "$(icons "$window")" = \
        "Icon (16 x 16) Icon (22 x 22) Icon (24 x 24) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) Icon (128 x 128) Icon (256 x 256) "
    check "the box destroyed from outside: its text goes to stderr, with the reason" holds "$work/tool.log" \
        "varnok: cannot show a message box: $VARNOK_BUILD_DIR/bin/varnok-message-box ended with no answer
Error: The service manager cannot be reached."
    check "the box destroyed from outside: its helper ends" test -z "$(cat /proc/"$tool"/task/*/children)"
    "$VARNOK_DESTROY_WINDOW" "$window"
    check "the window destroyed from outside: the tool ends with exit code 1" ended_with 1
    check "the window destroyed from outside: it says so" grep -qx "varnok: the window was destroyed from outside" "$work/tool.log"
fi

if open_window; then
    xkill -id "$window" >/dev/null
    check "cut off from the X server: the tool ends with exit code 1" ended_with 1
    check "cut off from the X server: its window is gone" window_gone "$window"
fi

finish
