#!/usr/bin/env bash
# Where the tool finds its message box helper: next to it in the build folder, in
# libexec/varnok beside the installed program's folder (also when started through a symbolic
# link), and, where there is none, the box's text on standard error with the reason, while the
# window still opens. The box is the start-up one: no service manager is reachable.
source "$(dirname "$0")/lib.sh"

prefix=$work/prefix
cmake --install "$VARNOK_BUILD_DIR" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
mkdir -p "$work/links" "$work/lonely/bin"
ln -s "$prefix/bin/varnok" "$work/links/varnok"
cp "$VARNOK_BUILD_DIR/bin/varnok" "$work/lonely/bin/varnok"
start_display

# The programs that the threads of process $1 started.
children() { cat /proc/"$1"/task/*/children 2>/dev/null | tr ' ' '\n' | sed '/^$/d'; }
helper_of() {
    local child
    for child in $(children "$1"); do readlink "/proc/$child/exe" 2>/dev/null; done
}

cases=(
    # program                      the helper that shows its box
    "$VARNOK_BUILD_DIR/bin/varnok  $VARNOK_BUILD_DIR/bin/varnok-message-box"
    "$prefix/bin/varnok            $prefix/libexec/varnok/varnok-message-box"
    "$work/links/varnok            $prefix/libexec/varnok/varnok-message-box"
)
for c in "${cases[@]}"; do
    read -r program helper <<<"$c"
    DBUS_SYSTEM_BUS_ADDRESS=$no_manager "$program" >"$work/tool.log" 2>&1 &
    tool=$!
    started "$tool"
    check "$program: its box is shown" appears "$box_caption"
    check "$program: by $helper" test "$(helper_of "$tool")" = "$helper"
    stop "$tool"
    check "$program: nothing on stderr about the box" sh -c "! grep -q 'message box' '$work/tool.log'"
done

# Alone: no helper next to it, no libexec folder beside its own.
DBUS_SYSTEM_BUS_ADDRESS=$no_manager "$work/lonely/bin/varnok" >"$work/tool.log" 2>&1 &
tool=$!
started "$tool"
check "without a helper: the window still opens" appears "$title"
stop "$tool"
expected="varnok: cannot show a message box: varnok-message-box is in neither $work/lonely/bin nor $work/lonely/libexec/varnok
Error: The service manager cannot be reached."
check "without a helper: stderr says why, then the box's text" holds "$work/tool.log" "$expected"
[ "$failures" -eq 0 ] || cat "$work/tool.log"

finish
