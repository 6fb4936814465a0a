#!/usr/bin/env bash
# A pager on the pipe (| less, | more) reads and sets the terminal itself.
# While the program's own group holds the terminal, the terminal stops it;
# once the program gives the terminal back, the pager goes on and shows the
# output, and no job is left stopped.
source "$(dirname "$0")/lib_tmux.sh"
tmux_setup terminal-pager

tries=${PAGER_TRIES:-7}
# Processes on the pane's terminal that are stopped (not traced).
stopped_on_pane() { ps -t "$(pane_value pane_tty | sed 's|^/dev/||')" -o stat=,pid=,comm= | grep '^T'; }
none_stopped() { ! stopped_on_pane; }

while read -r what pager body; do
    if ! command -v "$pager" >/dev/null; then
        echo "$pager is not installed: the $what case did not run"
        continue
    fi
    shown=0 stopped=0 ended=0
    for ((try = 1; try <= tries; try++)); do
        new_run
        printf '%s\r\n' "$scratch/a.h" "$scratch/b.h" "$scratch/c.h" > "$run/list"
        make_list_interpreter "$run/comspec" "$run/list"
        cmd="COMSPEC='$run/comspec' '$QUORBISK' file=*.h search=size_t"
        body_now=${body//@CMD@/$cmd}
        printf '%s\n' "${body_now//@PAGER@/$pager}" > "$run/run.sh"
        pane_start "$run" 80 25
        keys ". $run/run.sh" Enter
        wait_for "Found 3 files." 10 >/dev/null && shown=$((shown + 1))
        # A stop would show within this time; a pager that goes on stays.
        sleep 0.5
        if screen_has -F Stopped || ! none_stopped; then
            stopped=$((stopped + 1))
            stopped_on_pane
        fi
        keys q
        if wait_row '.*rc=0( 0)?' 10 >/dev/null; then ended=$((ended + 1)); else show_screen "no end"; fi
    done
    check "$what: the pager shows the output ($shown of $tries)" test "$shown" = "$tries"
    check "$what: no job left stopped ($stopped of $tries)" test "$stopped" = 0
    check "$what: the shell goes on with status 0 ($ended of $tries)" test "$ended" = "$tries"
done <<'EOF'
less less @CMD@ | @PAGER@; echo "rc=${PIPESTATUS[*]}"
more more @CMD@ | @PAGER@; echo "rc=${PIPESTATUS[*]}"
EOF

finish
