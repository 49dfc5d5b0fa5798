# What the scripts that boot a container with systemd-nspawn share (varnok-system-sandbox, the
# booted machine of tests/machine), sourced by them: the container in cgroups of its own, its
# PID 1 found, its boot waited for, and its end by PID with nothing left on the host. As root.
# Needs the caller's wait_for (tenths of a second, then a command) and alive (a PID runs).

NSPAWN_RUN=/run/systemd/nspawn
NSPAWN_MADE=$NSPAWN_RUN/.made-by-varnok   # there while a container of ours made NSPAWN_RUN and it is in use
NSPAWN_LOCK=${BASH_SOURCE[0]}

# The systemd-nspawn to run, unpacked from its package (installed, the package would enable
# machines.target on the machine).
nspawn_binary() {
    local folder
    folder=$("$(dirname "$NSPAWN_LOCK")/../scripts/unpack" systemd-container) && echo "$folder/usr/bin/systemd-nspawn"
}

# Serialises, across containers, the use of what systemd-nspawn shares in /run: held while one
# starts, and while one's leftovers there go.
nspawn_lock() { exec 7<"$NSPAWN_LOCK" && flock -w 30 7; }
nspawn_unlock() { exec 7<&-; }

# Makes a cgroup named $1 in each hierarchy that the host lets it write, each listed in file $2
# before it is made: nspawn puts its payload in subgroups of the cgroup it starts in (on a host
# whose PID 1 is not systemd, else at the top of the host's).
nspawn_make_cgroups() {
    local hierarchy
    : >"$2"
    for hierarchy in /sys/fs/cgroup/unified /sys/fs/cgroup/systemd /sys/fs/cgroup; do
        [ -e "$hierarchy/cgroup.procs" ] || continue
        echo "$hierarchy/$1" >>"$2"
        mkdir "$hierarchy/$1"
    done
}

# Starts systemd-nspawn $1 in the cgroups that file $2 lists, cgroup v2 alone in the container,
# its output appended to file $3 and the rest of the arguments its own; sets NSPAWN_PID. With
# nspawn_lock held, until nspawn_leader lets go of it.
nspawn_start() {
    local nspawn=$1 cgroups=$2 log=$3
    shift 3
    if mkdir "$NSPAWN_RUN" 2>/dev/null; then
        touch "$NSPAWN_MADE"
    fi
    SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 setsid bash -c '
        while read -r cgroup; do echo $$ >"$cgroup/cgroup.procs"; done <"$1"
        shift
        exec "$0" "$@"' "$nspawn" "$cgroups" "$@" </dev/null >>"$log" 2>&1 7<&- &
    NSPAWN_PID=$!
}

# The container's PID 1 (NSPAWN_LEADER), within 30 s: the child of nspawn's that is PID 1 in a
# namespace of its own (nspawn has other children on the way there). Lets go of the lock.
nspawn_leader() {
    NSPAWN_LEADER=""
    ids_of() { awk '/^NSpid:/ { print NF, $NF }' "/proc/$1/status" 2>/dev/null; }
    leader_known() {
        local child depth
        alive "$NSPAWN_PID" || return 0
        read -r depth _ < <(ids_of "$NSPAWN_PID")
        for child in $(cat "/proc/$NSPAWN_PID/task/$NSPAWN_PID/children" 2>/dev/null); do
            if [ "$(ids_of "$child")" = "$((depth + 1)) 1" ]; then
                NSPAWN_LEADER=$child
                return 0
            fi
        done
        return 1
    }
    wait_for 300 leader_known || true
    nspawn_unlock
    [ -n "$NSPAWN_LEADER" ]
}

# Waits up to $2 tenths of a second for the systemd of the container whose PID 1 is $1 to have
# booted (running, or degraded).
nspawn_booted() {
    booted() {
        local state
        state=$(nsenter -t "$1" -a -- systemctl is-system-running 2>/dev/null) || true
        [ "$state" = running ] || [ "$state" = degraded ]
    }
    wait_for "$2" booted "$1"
}

# Ends container $3 (PID 1 $1, systemd-nspawn $2) and the cgroups that file $4 lists: SIGKILL to
# its PID 1 ends every process in it, and nspawn with it; then whatever is left in the cgroups,
# the cgroups deepest first, and what nspawn leaves in /run where /run is no tmpfs ("... and we
# can't allow that"). Says what it could not end or remove.
nspawn_end() {
    local leader=$1 nspawn=$2 name=$3 cgroups=$4 cgroup pid
    pids_in() { find "$1" -name cgroup.procs -exec cat {} + 2>/dev/null | sort -un; }
    empty_cgroup() { [ -z "$(pids_in "$1")" ]; }
    gone_process() { ! alive "$1"; }
    [ -z "$leader" ] || kill -KILL "$leader" 2>/dev/null || true
    if [ -n "$nspawn" ]; then
        wait_for 50 gone_process "$nspawn" || kill -KILL "$nspawn" 2>/dev/null || true
        wait_for 30 gone_process "$nspawn" || echo "systemd-nspawn $nspawn is still there" >&2
    fi
    [ ! -f "$cgroups" ] || while read -r cgroup; do
        [ -d "$cgroup" ] || continue
        for pid in $(pids_in "$cgroup"); do kill -KILL "$pid" 2>/dev/null || true; done
        wait_for 50 empty_cgroup "$cgroup" || echo "processes are left in $cgroup" >&2
        find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
        [ ! -d "$cgroup" ] || echo "could not remove $cgroup" >&2
    done <"$cgroups"
    nspawn_lock || { echo "cannot take the lock on $NSPAWN_RUN: left as it is" >&2; return 0; }
    [ -z "$name" ] || rm -rf "${NSPAWN_RUN:?}/propagate/$name"
    if [ -f "$NSPAWN_MADE" ]; then
        rmdir "$NSPAWN_RUN/propagate" "$NSPAWN_RUN/locks" 2>/dev/null || true
        if [ "$(ls -A "$NSPAWN_RUN")" = "$(basename "$NSPAWN_MADE")" ]; then
            rm -f "$NSPAWN_MADE"
            rmdir "$NSPAWN_RUN"
        fi
    fi
    nspawn_unlock
}
