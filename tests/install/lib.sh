# What the tests of the installed tool share, sourced by each: checks that count, bounded waits,
# a virtual X display of their own, windows found by title, and the processes and folder that a
# test made, ended by PID and removed however the test ends.
#   VARNOK_SOURCE_DIR, VARNOK_BUILD_DIR, VARNOK_DESTROY_WINDOW  set by CTest
set -euo pipefail

failures=0
passes=0
pids=()                                   # what the test started, ended last first
work=$(mktemp -d "${TMPDIR:-/tmp}/varnok-install-test.XXXXXX")

pass() { passes=$((passes + 1)); echo "ok: $*"; }
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }
# check DESCRIPTION COMMAND...: one check, passed when the command succeeds.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
    echo "$passes passed, $failures failed"
    [ "$failures" -eq 0 ]
}

# shellcheck source=tests/support/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

started() { pids+=("$1"); }
# Ends process $1: SIGTERM, then SIGKILL after 3 s.
stop() {
    kill -TERM "$1" 2>/dev/null || return 0
    wait_for 30 gone "$1" || kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
    [ "$(type -t cleanup_more)" != function ] || cleanup_more
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A virtual X display of its own: Xvfb picks a free number and writes it once it accepts clients.
# It never resets: by default it does once its last client has gone (a tool ended, an xwininfo
# done), and a client that connects meanwhile is turned away, often on a loaded machine.
start_display() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    started $!
    wait_for 100 test -s "$work/display" || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    DISPLAY=:$(head -n1 "$work/display")
    export DISPLAY
}

# The id of a window shown under the title $1, empty when there is none.
window_named() {
    xwininfo -name "$1" 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p'
}
shown() {
    local id
    id=$(window_named "$1")
    [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'
}
# Waits up to 10 s for a window titled $1 to be shown; wait_window prints its id.
appears() { wait_for 100 shown "$1"; }
wait_window() {
    wait_for 100 shown "$1" || return 1
    window_named "$1"
}
window_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }

# Whether file $1 holds the text $2, line breaks and all.
holds() { [[ "$(cat "$1")" == *"$2"* ]]; }

# The tool's texts: the window's title, and the caption of the box that says why a start-up
# found no service manager (as none is reachable at this bus address).
title="Varnok (Qt-based)"
box_caption="Error"
no_manager=unix:path=/nonexistent/varnok-test-bus
