#!/usr/bin/env bash
# scripts/demo and its window end together: the script stopped by SIGTERM or SIGINT, or killed
# by SIGKILL, takes the window and the sandboxed systemd along; the window gone ends the script
# and the sandbox. As root, like the demo.
source "$(dirname "$0")/lib.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the demo's sandbox needs root"
    exit 77
fi
start_display

# Starts the demo on this display; $demo is the script's PID, $tool the window's process,
# $window the window, $state the sandbox's folder.
start_demo() {
    # As from a terminal: a job started in the background here would ignore SIGINT.
    env --default-signal=INT "$VARNOK_SOURCE_DIR/scripts/demo" --build "$VARNOK_BUILD_DIR" >"$work/demo.log" 2>&1 &
    demo=$!
    started "$demo"
    window=$(wait_window "$title") || { fail "the demo shows no window"; cat "$work/demo.log"; return 1; }
    tool=$(xprop -id "$window" _NET_WM_PID | sed -n 's/.* = \([0-9]*\)$/\1/p')
    state=$(sed -n 's|^demo: systemd sandbox at unix:path=\(.*\)/xdg/bus;.*|\1|p' "$work/demo.log")
    [ -n "$tool" ] && [ -d "$state" ] || { fail "the demo's window or sandbox not found"; cat "$work/demo.log"; return 1; }
    started "$tool"
}
# Within 5 s: the process, the window and the sandbox's folder are gone.
all_gone() {
    wait_for 50 gone "$1" || { echo "process $1 is still running"; return 1; }
    wait_for 50 window_gone "$window" || { echo "window $window is still there"; return 1; }
    wait_for 50 test ! -e "$state" || { echo "sandbox $state is still there"; return 1; }
}

# Whatever a case left is ended before the next one begins.
end_case() {
    stop "$demo"
    stop "$tool"
    wait_for 50 test ! -e "$state" || "$VARNOK_SOURCE_DIR/sandbox/varnok-sandbox" down "$state"
}

for signal in TERM INT KILL; do
    start_demo || continue
    kill -"$signal" "$demo"
    check "the demo stopped by SIG$signal: its window and sandbox go" all_gone "$tool"
    end_case
done

if start_demo; then
    "$VARNOK_DESTROY_WINDOW" "$window"
    check "the window gone: the demo ends, and its sandbox goes" all_gone "$demo"
    end_case
fi

finish
