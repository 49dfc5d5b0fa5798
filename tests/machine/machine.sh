# A fresh Debian machine for the stage, sourced by it: its root made once per release with
# mmdebstrap and kept in the cache, booted with systemd-nspawn (sandbox/nspawn.sh) as a machine of
# its own (systemd as PID 1, cgroup v2 only, shared mounts, as on a user's machine), commands run
# in it as a root shell would run them, and ended by PID with nothing left behind. As root.
#   VARNOK_CACHE            the cache folder (/var/cache/varnok)
#   VARNOK_DEBIAN_MIRROR    where the root and the machine's apt fetch (http://deb.debian.org/debian)

CACHE=${VARNOK_CACHE:-/var/cache/varnok}
MIRROR=${VARNOK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
# What a fresh machine has besides Debian's minimal base: systemd as init with its bus (which
# Debian installs with it, as a recommended package), git to clone with, and what README's demo
# line names (xvfb-run, which needs xauth).
ROOT_PACKAGES=git,ca-certificates,systemd-sysv,dbus,xvfb,xauth

# shellcheck source=tests/support/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

# shellcheck source=sandbox/nspawn.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../sandbox/nspawn.sh"

# The root's tarball for release $1 in the cache, made first where it is missing. Its name holds
# a hash of what it is made from, so that a change of any of it makes a new one beside the old.
machine_root() {
    local release=$1 key tarball made
    key=$( { echo "$release $MIRROR $ROOT_PACKAGES"; dpkg-query -W -f='${Version}' mmdebstrap
             declare -f machine_root; } | sha256sum | cut -c1-12)
    tarball=$CACHE/machine-root-$release-$key.tar
    [ -f "$tarball" ] && { echo "$tarball"; return 0; }
    mkdir -p "$CACHE"
    made=$(mktemp "$CACHE/.machine-root-$release.XXXXXX")
    # mmdebstrap as root binds /sys and the rest into the root and unmounts them lazily: in a
    # mount namespace of its own whose mounts are private, so that nothing of that reaches the
    # host where its mounts are shared.
    if ! unshare --mount --propagation private mmdebstrap --quiet --variant=minbase --include="$ROOT_PACKAGES" \
        --format=tar "$release" "$made" "deb $MIRROR $release main" "deb $MIRROR $release-updates main" \
        "deb ${MIRROR%/debian}/debian-security $release-security main" >"$made.log" 2>&1; then
        cat "$made.log" >&2
        rm -f "$made" "$made.log"
        echo "machine: mmdebstrap could not make a $release root" >&2
        return 1
    fi
    rm -f "$made.log"
    mv "$made" "$tarball"
    echo "$tarball"
}

# Boots the root folder $2 as machine $1. Folder $3 keeps what ends it, each as soon as it is
# known (the cgroups, the PIDs of systemd-nspawn and of the machine's PID 1), and its console
# (console.log). Sets MACHINE_LEADER, the host PID of its PID 1. Further arguments go to
# systemd-nspawn (binds). It shares the host's network: the mirror is reached through it.
machine_boot() {
    local name=$1 root=$2 state=$3 nspawn
    shift 3
    nspawn=$(nspawn_binary) || return 1
    echo "$name" >"$root/etc/hostname"
    echo "$name" >"$state/name"
    nspawn_make_cgroups "$name" "$state/cgroups"
    nspawn_lock || { echo "machine: no lock on $NSPAWN_RUN in 30 s" >&2; return 1; }
    nspawn_start "$nspawn" "$state/cgroups" "$state/console.log" --quiet --directory="$root" --machine="$name" \
        --register=no --keep-unit --console=read-only "$@" --boot
    echo "$NSPAWN_PID" >"$state/nspawn.pid"
    nspawn_leader || { cat "$state/console.log" >&2; echo "machine: $name did not start" >&2; return 1; }
    MACHINE_LEADER=$NSPAWN_LEADER
    echo "$MACHINE_LEADER" >"$state/leader.pid"
    nspawn_booted "$MACHINE_LEADER" 600 ||
        { cat "$state/console.log" >&2; echo "machine: $name did not boot" >&2; return 1; }
}

# Runs a command in the machine as a root shell there would: as service UNIT of its systemd, in a
# cgroup of the machine's own, as root with root's home, in FOLDER; its input and output are
# this script's and its exit code is the command's. The unit is gone once it has ended.
#   machine_run UNIT FOLDER [systemd-run options] -- COMMAND...
machine_run() {
    local unit=$1 folder=$2 name settings=()
    shift 2
    # The host's say in how many jobs a build runs, where it has one.
    for name in CMAKE_BUILD_PARALLEL_LEVEL VARNOK_QT_JOBS; do
        [ -z "${!name:-}" ] || settings+=("--setenv=$name=${!name}")
    done
    nsenter -t "$MACHINE_LEADER" -a -- systemd-run --quiet --wait --pipe --collect --service-type=exec \
        --unit="$unit" --property=User=root --working-directory="$folder" --setenv=LANG=C.UTF-8 \
        "${settings[@]}" "$@"
}

# Runs a command in the machine's namespaces directly, as no service of its own: what still works
# where the machine can start none.
machine_exec() { nsenter -t "$MACHINE_LEADER" -a -- "$@"; }

# Ends the machine that folder $1 keeps by its PID 1, and removes its cgroups and what nspawn
# left on the host; nothing where it was ended already.
machine_down() {
    local state=$1
    [ -f "$state/name" ] || return 0
    nspawn_end "$(cat "$state/leader.pid" 2>/dev/null || true)" "$(cat "$state/nspawn.pid" 2>/dev/null || true)" \
        "$(cat "$state/name")" "$state/cgroups" 2>&1 | sed 's/^/machine: /' >&2
    rm -f "$state/name"
}
