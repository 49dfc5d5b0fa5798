# Shell helpers for the test scripts that start processes and wait on them (tests/install,
# tests/machine): every wait bounded, a process known by its PID.

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local deadline=$((${EPOCHREALTIME/./} + $1 * 100000))
    shift
    until "$@"; do
        [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
        sleep 0.05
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
