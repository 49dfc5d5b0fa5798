#!/usr/bin/env bash
# The Debian package on a fresh root of the running Debian release: scripts/package builds it,
# its Depends from dpkg-shlibdeps here; a minimal root (essential packages and apt, from Debian's
# archive) installs it with `apt-get install ./varnok_*.deb` without recommended packages, so that
# its Depends alone must bring what it loads; the tool runs from PATH and through its desktop
# entry, and shows its start-up box and its window on a virtual display; `apt-get remove` leaves
# no file of it behind.
# What it does not show: a desktop's menu reading the entry (the entry is validated instead),
# polkit and a real system bus (the root has none, hence the start-up box).
# As root, with Debian's archive in reach. The root and everything started in it live in private
# mount and PID namespaces, which end with the test.
source "$(dirname "$0")/lib.sh"

release() { . /etc/os-release && echo "${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}"; }

if [ "${1:-}" != --inside ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: the fresh root needs root"
        exit 77
    fi
    "$VARNOK_SOURCE_DIR/scripts/package" --build "$VARNOK_BUILD_DIR" --output "$work/package" >"$work/package.log" 2>&1 ||
        { cat "$work/package.log"; exit 1; }
    deb=$(ls "$work"/package/varnok_*.deb)
    root=$work/root
    # mmdebstrap binds the host's /sys into the root and unmounts it lazily: in a namespace whose
    # mounts are private, or else, where the machine's mounts are shared (systemd as PID 1), that
    # unmount reaches the machine's own /sys/fs/cgroup.
    timeout 300 unshare --mount --propagation private mmdebstrap --quiet --mode=unshare --variant=apt "$(release)" \
        "$root" >"$work/mmdebstrap.log" 2>&1 ||
        { cat "$work/mmdebstrap.log"; exit 1; }
    cp "$deb" "$root/tmp/"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    # PID 1 of the namespace is the inside half of this test; when it ends, so does every process
    # it started, and the mounts go with the namespace.
    TMPDIR=$work timeout --kill-after=10 480 unshare --mount --propagation private --pid --fork --mount-proc \
        --kill-child bash "$0" --inside "$root" "$(basename "$deb")" || exit 1
    exit 0
fi

root=$2
deb=$3
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
start_display
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"

# A command in the root, with a plain environment.
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive DISPLAY="$DISPLAY" "$@"
}
apt_get() { in_root apt-get -o APT::Get::Assume-Yes=true -o Dpkg::Use-Pty=0 -qq "$@" >>"$work/apt.log" 2>&1; }

installs() { apt_get update && apt_get install --no-install-recommends "/tmp/$deb"; }
if ! check "apt-get install ./$deb in a fresh Debian $(. /etc/os-release && echo "$VERSION_ID")" installs; then
    tail -n 30 "$work/apt.log"
    finish
    exit 1
fi
in_root dpkg-query -L varnok >"$work/files"
check "the desktop entry is where menus look" grep -qx /usr/share/applications/varnok.desktop "$work/files"
check "the icon is in the hicolor theme" grep -qx /usr/share/icons/hicolor/48x48/apps/varnok.png "$work/files"

# The tool as started by $@ in the root: its start-up box, by the installed helper, then, the box
# destroyed, its window with the icon; the window destroyed ends it.
runs() {
    local box helper tool window
    box=$(wait_window "$box_caption") || { echo "no box"; return 1; }
    helper=$(xprop -id "$box" _NET_WM_PID | sed -n 's/.* = \([0-9]*\)$/\1/p')
    tool=$(sed -n 's/^PPid:\t//p' "/proc/$helper/status")
    [ "$(readlink "/proc/$tool/exe")" = "$root/usr/bin/varnok" ] || { echo "the box is not the tool's"; return 1; }
    [ "$(readlink "/proc/$helper/exe")" = "$root/usr/libexec/varnok/varnok-message-box" ] ||
        { echo "the box is not shown by the installed helper"; return 1; }
    "$VARNOK_DESTROY_WINDOW" "$box"
    window=$(wait_window "$title") || { echo "no window"; return 1; }
    xprop -len 1000000 -id "$window" _NET_WM_ICON | grep -q 'Icon (48 x 48)' || { echo "no icon on the window"; return 1; }
    "$VARNOK_DESTROY_WINDOW" "$window"
    wait_for 50 gone "$tool" || { echo "the tool did not end with its window"; return 1; }
}

in_root varnok >"$work/path.log" 2>&1 &
started $!
check "varnok from PATH: its box and its window" runs
check "varnok --version from PATH" test "$(in_root varnok --version)" = "varnok $VARNOK_VERSION"

# The desktop entry's Exec line, as a desktop launches it (GLib's launcher).
check "GLib's launcher for the entry" apt_get install --no-install-recommends libglib2.0-bin
in_root gio launch /usr/share/applications/varnok.desktop >"$work/launch.log" 2>&1 &
started $!
check "varnok from its desktop entry: its box and its window" runs

check "apt-get remove varnok" apt_get remove varnok
status=$(in_root dpkg-query -W -f='${db:Status-Status}' varnok 2>/dev/null || true)
check "the package is gone from dpkg's database${status:+ (it reads $status)}" test -z "$status" -o "$status" = not-installed
left=$(while read -r file; do [ ! -f "$root$file" ] && [ ! -L "$root$file" ] || echo "$file"; done <"$work/files")
check "none of its files are left${left:+: $left}" test -z "$left"
strays=$(cd "$root" && find . \( -path ./proc -o -path ./dev -o -path ./tmp/.X11-unix \) -prune -o \
    -name '*varnok*' ! -path "./tmp/$deb" -print)
check "nothing named after it is left${strays:+: $strays}" test -z "$strays"

finish
