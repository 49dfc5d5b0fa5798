# Run in the machine while README's demo shows its window: closes the window as a user would,
# with close_window.cpp built here for it from the clone (the demo has installed the compiler and
# the X library). The display and its cookie are the window's own, which xvfb-run set.
set -euo pipefail
clone=$1
tool=$clone/build-tool/bin/varnok
pid=""
for _ in $(seq 100); do
    for process in /proc/[0-9]*; do
        [ "$(readlink "$process/exe" 2>/dev/null)" != "$tool" ] || pid=${process#/proc/}
    done
    [ -z "$pid" ] || break
    sleep 0.1
done
[ -n "$pid" ] || { echo "close-demo: no $tool running" >&2; exit 1; }
while IFS= read -r -d '' setting; do
    case "$setting" in DISPLAY=* | XAUTHORITY=*) export "${setting?}" ;; esac
done <"/proc/$pid/environ"
built=$(mktemp -d /run/varnok-close-window.XXXXXX)
trap 'rm -rf "$built"' EXIT
g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -o "$built/close-window" "$clone/tests/machine/close_window.cpp" -lxcb
"$built/close-window" "Varnok (Qt-based)"
