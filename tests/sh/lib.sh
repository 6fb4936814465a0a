# What every shell test shares: where the programs are, the pass and fail
# reports, waiting for a condition, the batch lines a job writes, and running
# the programs as another user. Sourced, not run; the other libraries build on
# it.
set -u
: "${SOURCE_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
: "${QUORBISK:=$SOURCE_DIR/build/quorbisk}"
: "${QCMD:=$SOURCE_DIR/build/qcmd}"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# check DESCRIPTION COMMAND...: passes when COMMAND succeeds. A test may
# define check_failed DESCRIPTION to show more on a failure.
check() {
    local what=$1
    shift
    if "$@"; then
        pass "$what"
    else
        fail "$what"
        if declare -F check_failed >/dev/null; then check_failed "$what"; fi
    fi
}

# Ends the test: exit 1 when a check failed.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# wait_until SECONDS COMMAND...: until COMMAND succeeds, for whole seconds at most.
wait_until() {
    local limit=$1 i
    shift
    for ((i = 0; i < limit * 20; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# batch_line SEARCH PATH: the batch line that a list line PATH gives for the
# search text SEARCH (both free of the bytes the batch writes otherwise).
batch_line_for() { printf 'find "%s" /I "%s" >>quorbisk.out\r\n' "$1" "$2"; }

# Running the programs as another user (nobody) when the tests run as root.
# The build may lie in a directory that user cannot enter (a clone in a
# mode-0700 directory), so the programs are copied into a directory of its
# own that the user can reach.
#
#   other_user_setup DIR   sets as_other (the command prefix, empty when not
#                          root), other_quorbisk and other_qcmd (the copies),
#                          and other_user_reason; returns 1 when the other
#                          user cannot run them, with the reason set.
other_user_setup() {
    local dir=$1
    as_other=()
    other_quorbisk=$QUORBISK
    other_qcmd=$QCMD
    other_user_reason=""
    [ "$(id -u)" = 0 ] || return 0
    if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
        other_user_reason="root without setpriv or the user nobody"
        return 1
    fi
    as_other=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
    mkdir -p "$dir"
    # Both in one directory: without COMSPEC quorbisk starts the qcmd beside it.
    cp "$QUORBISK" "$dir/quorbisk" && cp "$QCMD" "$dir/qcmd" || {
        other_user_reason="cannot copy the programs to $dir"
        return 1
    }
    chmod 755 "$dir" "$dir/quorbisk" "$dir/qcmd"
    other_quorbisk=$dir/quorbisk
    other_qcmd=$dir/qcmd
    if ! "${as_other[@]}" test -x "$other_quorbisk" || ! "${as_other[@]}" test -x "$other_qcmd"; then
        other_user_reason="nobody cannot reach $dir (a parent directory is closed to it)"
        return 1
    fi
}

# The tests under wine: they skip (status 0, with the reason) from a
# sanitizer build, since the Windows programs have none and are tried once
# from the normal build, and where the cross compiler or wine is missing.
skip() {
    echo "skip: $*"
    exit 0
}
require_windows_tools() {
    if grep -q '^QUORBISK_SANITIZE:BOOL=ON' "${BUILD_DIR:?}/CMakeCache.txt" 2>/dev/null; then
        skip "the Windows programs are tried from the normal build"
    fi
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || skip "no MinGW-w64 cross compiler (g++-mingw-w64-x86-64-posix)"
    command -v wine >/dev/null || skip "no wine (wine64)"
}
