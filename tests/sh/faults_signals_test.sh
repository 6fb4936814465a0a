#!/usr/bin/env bash
# SIGTERM and SIGHUP at many points of a long run: during start-up, while the
# interpreter runs, in the loop over a long list, at the end. Wherever the
# signal lands, the program ends with the status of how it ended (0 after the
# count line, 128 + the signal's number after the break), the search batch is the
# start of the full batch in whole lines, the result file keeps its old
# content unless the job got that far, and standard output ends either with
# the count line or with the break text. In a terminal the settings, the
# cursor and the scroll region are given back as well.
source "$(dirname "$0")/faults_lib.sh"

lines=${FAULT_SIGNAL_LINES:-1000000}
points=${FAULT_SIGNAL_POINTS:-20}
old_result=$'old results\r\n'

make_files() {
    seq -f '/t/pages/page-%07.0f.htm' 1 "$lines" | sed 's/$/\r/' > "$scratch/list"
    seq -f 'find "zilk" /I "/t/pages/page-%07.0f.htm" >>quorbisk.out' 1 "$lines" | sed 's/$/\r/' > "$scratch/batch"
}
make_files
# The interpreter takes a moment, so that some signals come while it runs;
# it leaves a mark when it starts.
printf '#!/bin/sh\n: > interpreter.started\nsleep 0.1\ncat "%s" > quorbisk.dte\n' "$scratch/list" > "$scratch/comspec"
chmod 755 "$scratch/comspec"
export COMSPEC=$scratch/comspec

# A SIGTERM or SIGHUP while the interpreter runs must not end the program
# by the signal's default action: the program keeps its handlers for them
# and breaks once the interpreter has ended. A run that ends so fails here.
killed_in_the_interpreter_call() {  # OUTPUT
    [ -e "$run/interpreter.started" ] || return 1
    case $1 in *Found* | *Unterbrochen*) return 1 ;; esac
    check "$what: ended by the program (the signal came while the interpreter ran)" false
}

# The status says how the run ended: 0 with the count line, 128 + the
# signal's number with the break text. status_fits RC OUTPUT SIGNAL
status_fits() {
    local expected=0
    case $2 in *Unterbrochen*) expected=$((128 + $(kill -l "$3"))) ;; esac
    [ "$1" = "$expected" ] || { echo "  status $1, expected $expected"; return 1; }
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The invariants of any run that the signal may have stopped. $1 names the
# run, $2 the file standard output went to ("" for a terminal).
after_the_signal() {
    local what=$1 out=$2
    check "$what: the batch is whole lines of the full batch" is_line_prefix_of "$run/quorbsk.bat" "$scratch/batch"
    local complete=no batch_lines=none
    [ -f "$run/quorbsk.bat" ] && batch_lines=$(wc -l < "$run/quorbsk.bat")
    [ -f "$run/quorbsk.bat" ] && cmp -s "$run/quorbsk.bat" "$scratch/batch" && complete=yes
    echo "   $what: batch lines: $batch_lines"
    if holds "$run/quorbisk.out" ""; then
        check "$what: the result file was emptied only after the whole batch" test "$complete" = yes
    else
        check "$what: the result file keeps its old content" holds "$run/quorbisk.out" "$old_result"
    fi
    [ -n "$out" ] || return 0
    local count_line="Found $lines files.RN" end
    end=$(tail -c ${#count_line} "$out" | tr '\r\n' 'RN')
    check "$what: output ends with the count line or the break text" \
        eval '[ "$end" = "$count_line" ] || [ "${end: -14}" = "*Unterbrochen*" ]'
}

# One run that takes everything, for its length. A slow machine (or a
# sanitizer build) gets a shorter list, so that the many runs stay short.
whole_run() {
    new_run
    printf '%s' "$old_result" > "$run/quorbisk.out"
    start=$(now_ms)
    run_quorbisk file=*.htm search=zilk
    duration=$(($(now_ms) - start))
}
whole_run
if [ "$duration" -gt 1500 ]; then
    rm -rf "$run"
    lines=$((lines * 1500 / duration))
    make_files
    whole_run
fi
check "a whole run: exit code 0" test "$rc" = 0
check "a whole run: the batch is complete" cmp -s "$run/quorbsk.bat" "$scratch/batch"
rm -rf "$run"
echo "# a whole run over $lines list lines takes $duration ms; signals at $points points over it"

for signal in TERM HUP; do
    for ((i = 0; i <= points; i++)); do
        delay_ms=$((duration * i / points))
        new_run
        printf '%s' "$old_result" > "$run/quorbisk.out"
        (cd "$run" && exec "$QUORBISK" file=*.htm search=zilk < /dev/null > "$run.out" 2> "$run.err") &
        pid=$!
        sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
        kill -"$signal" "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
        rc=$?
        what="SIG$signal after $delay_ms ms"
        if [ "$rc" != 0 ] && [ ! -s "$run.out" ] && [ ! -e "$run/quorbisk.dte" ]; then
            # The signal came before the program had started at all.
            echo "ok: $what: ended by the signal before the program began (status $rc), nothing written"
        elif [ "$rc" != 0 ] && killed_in_the_interpreter_call "$(cat "$run.out")"; then
            after_the_signal "$what" ""
        else
            check "$what: the exit status of its ending" status_fits "$rc" "$(cat "$run.out")" "$signal"
            after_the_signal "$what" "$run.out"
        fi
        rm -rf "$run" "$run.out" "$run.err"
    done
done

# In a terminal: the program's output on the screen, the break text, the exit
# prompt answered with a key, then the terminal as it was.
if ! command -v tmux > /dev/null; then
    echo "tmux is not installed: the runs in a terminal did not take place"
    finish
fi
# Each terminal has a tmux server of its own, so that a server still on its
# way out never meets the next session.
socket=""
T() { tmux -L "$socket" -f /dev/null "$@"; }
trap '[ -n "$socket" ] && T kill-server 2> /dev/null; cleanup' EXIT
on_screen() { T capture-pane -p 2> /dev/null | grep -q -F -- "$1"; }
terminal_points=${FAULT_SIGNAL_TERMINAL_POINTS:-5}
for signal in TERM HUP; do
    for ((i = 1; i <= terminal_points; i++)); do
        delay_ms=$((duration * i / (terminal_points + 1)))
        what="SIG$signal after $delay_ms ms in a terminal"
        new_run
        printf '%s' "$old_result" > "$run/quorbisk.out"
        cat > "$run/run.sh" << EOS
stty -g > "$run/stty.before"
sh -c 'echo \$\$ > "$run/pid"; exec "$QUORBISK" file=*.htm search=zilk'
echo \$? > "$run/rc"
stty -g > "$run/stty.after"
EOS
        [ -n "$socket" ] && T kill-server 2> /dev/null
        socket=faults-signals-$$-$signal-$i
        T new-session -d -x 80 -y 25 -c "$run" "bash --norc --noprofile $run/run.sh; sleep 60"
        if ! wait_until 20 test -s "$run/pid"; then
            check "$what: the program started" false
            continue
        fi
        sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
        kill -"$signal" "$(cat "$run/pid")" 2> /dev/null
        # A break shows the exit prompt; a key ends it.
        for ((k = 0; k < 400; k++)); do
            [ -s "$run/stty.after" ] && break
            on_screen "Beliebige Taste" && T send-keys x
            sleep 0.05
        done
        check "$what: the program ended" test -s "$run/stty.after"
        rc=$(cat "$run/rc" 2> /dev/null)
        if [ "$rc" = 0 ] || ! killed_in_the_interpreter_call "$(T capture-pane -p)"; then
            check "$what: the exit status of its ending" status_fits "$rc" "$(T capture-pane -p)" "$signal"
            check "$what: the break text or the count line is on the screen" \
                eval 'on_screen "*Unterbrochen*" || on_screen "Found $lines files."'
        fi
        check "$what: the terminal settings are as before" cmp -s "$run/stty.before" "$run/stty.after"
        check "$what: the cursor is shown" test "$(T display-message -p '#{cursor_flag}')" = 1
        check "$what: the scroll region is the whole screen" \
            test "$(T display-message -p '#{scroll_region_upper},#{scroll_region_lower}')" = "0,24"
        after_the_signal "$what" ""
        rm -rf "$run"
    done
done
T kill-server 2> /dev/null
socket=""

finish
