# A fresh Debian machine for the stage, sourced by it: its root made once per release with
# mmdebstrap and kept in the cache, unpacked anew for each run, booted with systemd-nspawn as a
# machine of its own (systemd as PID 1, cgroup v2 only, shared mounts, as on a user's machine),
# commands run in it as a root shell would run them, and ended by PID with nothing left behind.
# As root.
#   VARNOK_CACHE            the cache folder (/var/cache/varnok)
#   VARNOK_DEBIAN_MIRROR    where the root and the machine's apt fetch (http://deb.debian.org/debian)

CACHE=${VARNOK_CACHE:-/var/cache/varnok}
MIRROR=${VARNOK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
# What a fresh machine has besides Debian's minimal base: systemd as init with its bus (which
# Debian installs with it, as a recommended package), git to clone with, and what README's demo
# line names (xvfb-run, which needs xauth).
ROOT_PACKAGES=git,ca-certificates,systemd-sysv,dbus,xvfb,xauth

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local deadline=$((${EPOCHREALTIME/./} + $1 * 100000))
    shift
    until "$@"; do
        [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Running, and not a zombie that waits for its parent.
alive() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}
gone() { ! alive "$1"; }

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

# Boots the root folder $2 as machine $1 with the systemd-nspawn at $NSPAWN: sets MACHINE_LEADER
# (the host PID of its PID 1) and MACHINE_NSPAWN; the console goes to $3. Further arguments go to
# systemd-nspawn (binds). The cgroups it runs in are listed in MACHINE_CGROUPS before they are
# made. It shares the host's network: the mirror is reached through it.
machine_boot() {
    local name=$1 root=$2 console=$3 hierarchy state
    shift 3
    MACHINE_NAME=$name MACHINE_LEADER="" MACHINE_NSPAWN="" MACHINE_CGROUPS=()
    # nspawn puts its payload in subgroups of the cgroup it starts in: one of the machine's own in
    # each hierarchy that the host lets it write.
    for hierarchy in /sys/fs/cgroup/unified /sys/fs/cgroup/systemd /sys/fs/cgroup; do
        [ -e "$hierarchy/cgroup.procs" ] || continue
        MACHINE_CGROUPS+=("$hierarchy/$name")
        mkdir "$hierarchy/$name"
    done
    echo "$name" >"$root/etc/hostname"
    SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 setsid bash -c '
        for cgroup in "${@:2:$1}"; do echo $$ >"$cgroup/cgroup.procs"; done
        shift $(($1 + 1))
        exec "$0" "$@"' "$NSPAWN" ${#MACHINE_CGROUPS[@]} "${MACHINE_CGROUPS[@]}" \
        --quiet --directory="$root" --machine="$name" --register=no --keep-unit --console=read-only \
        "$@" --boot </dev/null >"$console" 2>&1 &
    MACHINE_NSPAWN=$!
    # Its PID 1: the child of nspawn's that is PID 1 in a namespace of its own.
    leader_known() {
        local child depth
        alive "$MACHINE_NSPAWN" || return 0
        read -r depth _ < <(awk '/^NSpid:/ { print NF }' "/proc/$MACHINE_NSPAWN/status")
        for child in $(cat "/proc/$MACHINE_NSPAWN/task/$MACHINE_NSPAWN/children" 2>/dev/null); do
            if [ "$(awk '/^NSpid:/ { print NF, $NF }' "/proc/$child/status" 2>/dev/null)" = "$((depth + 1)) 1" ]; then
                MACHINE_LEADER=$child
                return 0
            fi
        done
        return 1
    }
    wait_for 300 leader_known || true
    [ -n "$MACHINE_LEADER" ] || { cat "$console" >&2; echo "machine: $name did not start" >&2; return 1; }
    booted() {
        state=$(nsenter -t "$MACHINE_LEADER" -a -- systemctl is-system-running 2>/dev/null) || true
        [ "$state" = running ] || [ "$state" = degraded ]
    }
    wait_for 600 booted || { cat "$console" >&2; echo "machine: $name did not boot (${state:-no answer})" >&2; return 1; }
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

# SIGKILL to the machine's PID 1 ends every process in it, and nspawn with it; then its cgroups,
# deepest first.
machine_down() {
    local cgroup pid
    [ -z "${MACHINE_LEADER:-}" ] || kill -KILL "$MACHINE_LEADER" 2>/dev/null || true
    if [ -n "${MACHINE_NSPAWN:-}" ]; then
        wait_for 100 gone "$MACHINE_NSPAWN" || kill -KILL "$MACHINE_NSPAWN" 2>/dev/null || true
        wait "$MACHINE_NSPAWN" 2>/dev/null || true
    fi
    for cgroup in "${MACHINE_CGROUPS[@]}"; do
        [ -d "$cgroup" ] || continue
        for pid in $(find "$cgroup" -name cgroup.procs -exec cat {} + 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
        empty() { [ -z "$(find "$cgroup" -name cgroup.procs -exec cat {} + 2>/dev/null)" ]; }
        wait_for 100 empty || echo "machine: processes are left in $cgroup" >&2
        find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
        [ ! -d "$cgroup" ] || echo "machine: could not remove $cgroup" >&2
    done
    MACHINE_LEADER="" MACHINE_NSPAWN="" MACHINE_CGROUPS=()
}
