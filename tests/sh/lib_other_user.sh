# Running the programs as another user (nobody) when the tests run as root.
# The build may lie in a directory that user cannot enter (a clone in a
# mode-0700 directory), so the programs are copied into a directory of its
# own that the user can reach. Sourced, not run.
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
