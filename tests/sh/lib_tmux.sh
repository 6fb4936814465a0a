# Helpers for the tests that run quorbisk in a real terminal: a private tmux
# server, a scratch directory, waiting for text on the screen, and stand-in
# command interpreters that make the list file.
#
# Source it, then call tmux_setup NAME once. Every test gets QUORBISK from the
# environment (ctest sets it); it falls back to the build next to the source.

set -u

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch=""
socket_base=""
tmux_socket=""
declare -a feeder_pids=()

# On a failed check, the screen as it was.
check_failed() {
    if [ -n "$tmux_socket" ] && T has-session 2>/dev/null; then show_screen "the screen"; fi
}

tmux_cleanup() {
    local pid
    for pid in "${feeder_pids[@]}"; do kill "$pid" 2>/dev/null; done
    [ -n "$tmux_socket" ] && tmux -L "$tmux_socket" kill-server 2>/dev/null
    [ -n "$scratch" ] && rm -rf "$scratch"
}

# tmux_setup NAME: the scratch directory and the socket name; exits 0 with a
# notice when tmux cannot be had (the checks then cannot run anywhere).
tmux_setup() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorbisk-$1.XXXXXX")
    socket_base="quorbisk-$1-$$"
    trap tmux_cleanup EXIT
    if ! command -v tmux >/dev/null 2>&1; then
        echo "tmux is not installed: the terminal checks of $1 did not run"
        exit 0
    fi
    if [ ! -x "$QUORBISK" ]; then
        echo "FAIL: no quorbisk executable at $QUORBISK"
        exit 1
    fi
}

T() { tmux -L "$tmux_socket" -f /dev/null "$@"; }

# pane_start DIR COLUMNS ROWS: a fresh session with a plain interactive bash
# in DIR; returns once the shell shows its prompt.
pane_no=0
pane_start() {
    # Each terminal gets a server of its own: a server that is still going
    # away must not meet the next session.
    [ -n "$tmux_socket" ] && T kill-server 2>/dev/null
    pane_no=$((pane_no + 1))
    tmux_socket="$socket_base-$pane_no"
    LC_ALL=C.UTF-8 T new-session -d -x "$2" -y "$3" -c "$1" \
        "env PS1='$ ' HISTFILE=/dev/null LC_ALL=C.UTF-8 bash --norc --noprofile -i"
    wait_for '$' 20 || fail "the shell in tmux did not start"
}

# The screen row by row, as it is: rows are not joined and trailing blanks cut.
screen_rows() { T capture-pane -p 2>/dev/null; }

show_screen() {  # TITLE
    echo "--- $1"
    screen_rows
    echo "---"
}

screen_has() { screen_rows | grep -q "$@"; }  # GREP_OPTIONS... PATTERN

# wait_for TEXT [SECONDS]: until TEXT stands somewhere on the screen.
wait_for() {
    wait_until "${2:-20}" screen_has -F -- "$1" && return 0
    show_screen "screen while waiting for: $1"
    return 1
}

# wait_row REGEX [SECONDS]: until a whole row matches REGEX (extended).
wait_row() {
    wait_until "${2:-20}" screen_has -xE -- "$1" && return 0
    show_screen "screen while waiting for a row: $1"
    return 1
}

# never_shows TEXT SECONDS: TEXT does not show up within that time.
never_shows() {
    wait_until "$2" screen_has -F -- "$1" || return 0
    show_screen "unexpected on the screen: $1"
    return 1
}

# wait_file PATH [SECONDS]: until PATH exists.
wait_file() { wait_until "${2:-20}" test -e "$1"; }

keys() { T send-keys "$@"; }

# What tmux knows of the pane: cursor_x, cursor_y (from 0), cursor_flag
# (1 when the cursor is shown).
pane_value() { T display-message -p "#{$1}"; }

# Row N (1-based) of the screen.
row() { screen_rows | sed -n "$1p"; }

# A stand-in interpreter that ignores its arguments and copies LIST (a file
# with CR LF lines) to the list file, as the dir command line would have.
make_list_interpreter() {  # PATH LIST
    printf '#!/bin/sh\necho $PPID > quorbisk.pid\ncp "%s" quorbisk.dte\n' "$2" > "$1"
    chmod +x "$1"
}

# A stand-in interpreter whose list file is a named pipe, so that the loop
# over it lasts as long as the test feeds it (see start_feeder).
make_fifo_interpreter() {  # PATH FIFO
    printf '#!/bin/sh\necho $PPID > quorbisk.pid\nln -sf "%s" quorbisk.dte\n' "$2" > "$1"
    chmod +x "$1"
}

# The list line number N that the feeder writes.
list_line() { printf '%s/tree/directory-%04d/some-longer-file-name-%04d.txt' "$scratch" "$1" "$1"; }

# The batch line for list line N, with the search text "abc".
batch_line() { batch_line_for abc "$(list_line "$1")"; }

# start_feeder FIFO CONTROL_DIR: writes list lines into FIFO, as many as the
# number in CONTROL_DIR/want says, and records how many in
# CONTROL_DIR/written; ends when CONTROL_DIR/end exists or the reader has gone.
start_feeder() {
    local fifo=$1 control=$2
    mkfifo "$fifo"
    echo 0 > "$control/want"
    (
        trap 'exit 0' PIPE
        exec 3> "$fifo"
        i=0
        while :; do
            # The end is looked for first: what was let through before it
            # is still written.
            ending=no
            [ -e "$control/end" ] && ending=yes
            want=$(cat "$control/want" 2>/dev/null)
            while [ "$i" -lt "${want:-0}" ]; do
                i=$((i + 1))
                printf '%s\r\n' "$(list_line "$i")" >&3 2>/dev/null || exit 0
            done
            echo "$i" > "$control/written.tmp" && mv "$control/written.tmp" "$control/written"
            [ "$ending" = yes ] && exit 0
            sleep 0.05
        done
    ) &
    feeder_pids+=($!)
}

# feed_to CONTROL_DIR N: lets the feeder write up to list line N and waits
# until it has (the program may not have read them yet).
written_is() { [ "$(cat "$1/written" 2>/dev/null)" = "$2" ]; }
feed_to() {
    echo "$2" > "$1/want"
    wait_until 20 written_is "$1" "$2" && return 0
    fail "the feeder did not write $2 lines"
    return 1
}

# let_through CONTROL_DIR N: the same without waiting (the program may end
# on the first of them).
let_through() { echo "$2" > "$1/want"; }

# end_feed CONTROL_DIR: the list ends after what has been let through.
end_feed() { touch "$1/end"; }

# new_run: fresh directories for one program run: $run (the current
# directory of the program) and $ctl (the feeder's control files).
run_no=0
new_run() {
    run_no=$((run_no + 1))
    run="$scratch/run$run_no"
    ctl="$scratch/ctl$run_no"
    mkdir -p "$run" "$ctl"
}

# start_program COLUMNS ROWS COMSPEC ARGUMENTS [AFTER]: a fresh terminal of
# that size, in which a script records the terminal settings, runs quorbisk
# with the arguments (shell words, redirections allowed) and then runs AFTER,
# by default printing rc=STATUS.
start_program() {
    local columns=$1 rows=$2 comspec=$3 arguments=$4 after=${5:-'echo "rc=$?"'}
    cat > "$run/run.sh" <<EOS
stty -a > "$run/stty.before"
COMSPEC='$comspec' '$QUORBISK' $arguments
$after
stty -a > "$run/stty.after"
EOS
    pane_start "$run" "$columns" "$rows"
    # Sourced by the interactive shell, so that the program runs as a job of
    # its own, alone in the terminal's foreground: the keys that become
    # signals reach it and no script around it.
    keys ". $run/run.sh" Enter
}

# After the run: the terminal settings are those found before it.
# The shell makes the file before stty has written it: compare until it is
# complete.
settings_restored() {
    wait_until 10 cmp -s "$run/stty.before" "$run/stty.after"
}

# The batch holds exactly the batch lines for list lines 1..N, each whole.
batch_holds() {  # FILE N
    local expected="" i
    for ((i = 1; i <= $2; i++)); do expected+=$(batch_line "$i"; echo x); expected=${expected%x}; done
    [ "$(cat "$1"; echo x)" = "${expected}x" ]
}

