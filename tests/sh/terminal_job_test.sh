#!/usr/bin/env bash
# The program owns the terminal as a job of its own: its three keys reach it
# alone, never a pipeline partner or the script that started it; what the
# user types ahead reaches the shell afterwards; a run in the background takes
# nothing; the cursor, the settings and the program's own end survive breaks,
# signals, a killed wrapper and a closed terminal.
source "$(dirname "$0")/lib_tmux.sh"
tmux_setup terminal-job
: "${QCMD:=$(dirname "$QUORBISK")/qcmd}"

settle() { sleep 0.4; }
program_pid() { cat "$run/quorbisk.pid" 2>/dev/null; }
# The process the caller started: the parent of the one that does the work.
caller_pid() { awk '{print $4}' "/proc/$(program_pid)/stat" 2>/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# prepare_run: a fresh run over a fed list. launch BODY: the interactive
# shell sources a script that records the settings, runs BODY and records
# them again; @CMD@ in BODY is the program with its COMSPEC, @RUN@ the run's
# directory. It returns once the loop has taken 3 list lines.
prepare_run() {
    new_run
    make_fifo_interpreter "$run/comspec" "$run/list.fifo"
    start_feeder "$run/list.fifo" "$ctl"
    printf 'old content\r\n' > "$run/quorbisk.out"
}
launch() {
    local cmd="COMSPEC='$run/comspec' '$QUORBISK' file=*.txt search=abc"
    local body=${1//@CMD@/$cmd}
    body=${body//@RUN@/$run}
    printf '%s\n' "stty -a > '$run/stty.before'" "$body" "stty -a > '$run/stty.after'" > "$run/run.sh"
    pane_start "$run" 80 25
    keys ". $run/run.sh" Enter
    wait_file "$run/quorbisk.pid" 20 && feed_to "$ctl" 3 && settle
}
start_script() { prepare_run; launch "$1"; }

# A pipeline partner that logs every signal that reaches it and copies its
# input to a log (cat in the same group would die of a key's signal too).
make_partner() {
    cat > "$run/partner.sh" <<EOF
for s in INT QUIT TSTP TTIN TTOU TERM HUP CONT; do trap "echo \$s >> '$run/signals.log'" \$s; done
cat > '$run/log'
EOF
}

# A calling script: the program, then a command of its own.
make_wrapper() {  # ARGUMENTS
    printf '%s\n' "echo \$\$ > '$run/wrapper.pid'" \
        "COMSPEC='$run/comspec' '$QUORBISK' file=*.txt search=abc $1" \
        'echo "wrapper goes on rc=$?"' > "$run/wrapper.sh"
}

log_ends_with() { [ "$(tail -c ${#1} "$run/log" 2>/dev/null | tr '\r\n' 'RN')" = "$1" ]; }

echo "# the keys reach the program alone"
# Each setting runs twice: Ctrl+S, a key and Ctrl+P, then a normal end; and
# Ctrl+C, a break. A partner without a terminal of its own sees no exit prompt.
while read -r setting body; do
    for keys_used in pause-echo break; do
        what="$setting, $keys_used"
        prepare_run
        make_partner
        make_wrapper "4>'$run/printer.txt'"
        launch "$body"
        if [ "$keys_used" = pause-echo ]; then
            keys C-s
            settle
            feed_to "$ctl" 6 && settle
            check "$what: paused" never_shows "Found 6" 1
            keys x
            settle
            keys C-p
            settle
            let_through "$ctl" 8
            end_feed "$ctl"
        else
            keys C-c
            settle
            let_through "$ctl" 5
            [ "$setting" = wrapper ] && wait_for "Beliebige Taste" 20 && keys x
        fi
        # tee's copy of the output may stand on the same row. The program's
        # status is 0 after a normal end, 130 after the break; a wrapper's
        # own is 0.
        status=0
        [ "$keys_used" = break ] && status=130
        if [ "$setting" = wrapper ]; then
            check "$what: the caller goes on" wait_row '.*after rc=0.*' 20
        else
            check "$what: the caller goes on" wait_row ".*after rc=$status 0.*" 20
        fi
        case $setting in
        tee | partner)
            if [ "$keys_used" = pause-echo ]; then
                check "$what: the log holds the whole output" log_ends_with "RNFound 8 files.RN"
            else
                check "$what: the log holds the output up to the break" log_ends_with "RNFound*Unterbrochen*"
            fi
            ;;
        wrapper) check "$what: the wrapper went on after the program" screen_has -x "wrapper goes on rc=$status" ;;
        esac
        [ "$setting" = partner ] &&
            check "$what: the partner got no signal" test ! -s "$run/signals.log"
        check "$what: terminal settings as before" settings_restored
    done
done <<'EOF'
tee @CMD@ | tee '@RUN@/log'; echo "after rc=${PIPESTATUS[*]}"
partner @CMD@ | bash '@RUN@/partner.sh'; echo "after rc=${PIPESTATUS[*]}"
wrapper sh '@RUN@/wrapper.sh'; echo "after rc=$?"
EOF

echo "# keys typed during the interpreter call and the loop reach the shell as one line"
new_run
printf '%s\r\n' "$scratch/a.txt" "$scratch/b.txt" > "$run/list.txt"
cat > "$run/comspec" <<EOF
#!/bin/sh
echo "interpreter runs"
touch waiting
while [ ! -e go ]; do sleep 0.05; done
cp "$run/list.txt" quorbisk.dte
EOF
chmod +x "$run/comspec"
start_program 80 25 "$run/comspec" "file=*.txt search=abc"
if wait_file "$run/waiting" 20; then
    keys "echo typed-$$-"
    settle
    touch "$run/go"
    check "the program ends normally" wait_row 'rc=0' 20
    keys "during-interpreter" Enter
    check "the shell ran the typed line" wait_row "typed-$$-during-interpreter" 10
    check "the count line is on the screen" screen_has -x "Found 2 files."
else
    fail "the interpreter did not start"
fi
check "terminal settings as before (typed during the interpreter)" settings_restored

# The same, with the keys typed while the interpreter runs and then while the
# loop runs: the program takes none of them.
start_script '@CMD@; echo rc=$?'
keys "echo typed-$$-"
feed_to "$ctl" 4 && settle
keys "in-loop" Enter
settle
let_through "$ctl" 5
end_feed "$ctl"
check "the run ends normally" wait_row 'rc=0' 20
check "the shell ran the line typed in the loop" wait_row "typed-$$-in-loop" 10
check "terminal settings as before (typed in the loop)" settings_restored

echo "# in the background"
start_script "@CMD@ > '@RUN@/bg.out' 2>&1 &"
keys "echo alive-$$" Enter
check "the shell runs commands meanwhile" wait_row "alive-$$" 10
let_through "$ctl" 4
end_feed "$ctl"
check "the program ran to its end" wait_until 20 grep -qa 'Found 4 files' "$run/bg.out"
keys "stty -a > $run/stty.after; echo checked-$$" Enter
check "the shell goes on" wait_row "checked-$$" 10
check "the job was never stopped" test -z "$(screen_rows | grep -F Stopped)"
check "terminal settings as before (background)" settings_restored

echo "# the cursor after a break: the shell's prompt stands below the break text"
while read -r what input how; do
    [ "$input" = - ] && input=""
    start_script "@CMD@ $input; echo rc=\$?"
    case $how in
    key) keys C-c ;;
    SIGTERM) kill -TERM "$(program_pid)" ;;
    esac
    settle
    let_through "$ctl" 4
    [ -z "$input" ] && wait_for "Beliebige Taste" 20 && keys x
    status=130
    [ "$how" = SIGTERM ] && status=143
    check "$what: exit status $status" wait_row "rc=$status" 20
    check "$what: break text behind Found" test "$(row 12)" = "Found*Unterbrochen*"
    if [ -z "$input" ]; then
        check "$what: the prompt, then the shell" test "$(row 13)/$(row 14)" = "Beliebige Taste zum Fortsetzen drücken/rc=$status"
    else
        check "$what: the shell on the row below" test "$(row 13)" = "rc=$status"
    fi
    check "$what: terminal settings as before" settings_restored
done <<'EOF'
Ctrl+C-no-terminal-input </dev/null key
SIGTERM-no-terminal-input </dev/null SIGTERM
SIGTERM-with-prompt - SIGTERM
EOF

echo "# Ctrl+P ends the exit prompt, Ctrl+C and Ctrl+S do not"
start_script '@CMD@; echo rc=$?'
keys C-c
settle
let_through "$ctl" 4
if wait_for "Beliebige Taste" 20; then
    keys C-c
    keys C-s
    check "Ctrl+C and Ctrl+S leave the prompt waiting" never_shows "rc=" 1
    keys C-p
    check "Ctrl+P ends it" wait_row 'rc=130' 10
else
    fail "no exit prompt"
fi
check "terminal settings as before (Ctrl+P at the prompt)" settings_restored

echo "# SIGTERM during a pause"
while read -r what target body; do
    prepare_run
    make_wrapper "</dev/null"
    launch "$body"
    keys C-s
    settle
    feed_to "$ctl" 6 && settle
    case $target in
    program) kill -TERM "$(program_pid)" ;;
    caller) kill -TERM "$(caller_pid)" ;;
    esac
    settle
    let_through "$ctl" 7
    # The program ends with SIGTERM's status; a wrapper goes on with its own.
    check "$what: the caller goes on" wait_row '(after rc=0|rc=143)' 20
    check "$what: the break text" screen_has -x "Found\*Unterbrochen\*"
    check "$what: no line taken during the pause" batch_holds "$run/quorbsk.bat" 3
    check "$what: terminal settings as before" settings_restored
done <<'EOF'
plain program @CMD@ </dev/null; echo rc=$?
wrapper program sh '@RUN@/wrapper.sh'; echo "after rc=$?"
signal-to-the-caller caller @CMD@ </dev/null; echo rc=$?
EOF

echo "# the wrapper of a paused program killed, then the terminal closed"
prepare_run
make_wrapper "</dev/null"
launch "sh '@RUN@/wrapper.sh'"
keys C-s
settle
# The pause begins at the next step.
feed_to "$ctl" 4 && settle
worker=$(program_pid)
caller=$(caller_pid)
kill -KILL "$(cat "$run/wrapper.pid")"
settle
T kill-server
check "the program has ended" wait_until 5 gone "$worker"
check "its caller has ended" wait_until 5 gone "$caller"

echo "# Ctrl+C during a long dir"
# qcmd lists into a named pipe that the test opens and never reads, so that
# dir is still under way when the key comes.
new_run
mkdir -p "$run/tree"
for d in $(seq 1 40); do
    mkdir "$run/tree/directory-with-a-long-name-$d"
    (cd "$run/tree/directory-with-a-long-name-$d" && seq 1 60 | sed 's/$/-file-with-a-long-name.txt/' | xargs touch)
done
mkfifo "$run/list.fifo"
printf '#!/bin/sh\necho $PPID > quorbisk.pid\nln -sf "%s" quorbisk.dte\nexec "%s" "$@"\n' \
    "$run/list.fifo" "$QCMD" > "$run/comspec"
chmod +x "$run/comspec"
printf 'old content\r\n' > "$run/quorbisk.out"
sleep 300 < "$run/list.fifo" &
feeder_pids+=($!)
start_program 80 25 "$run/comspec" "file=*.txt search=abc"
wait_file "$run/quorbisk.pid" 20
# Blocked in a write: the pipe holds what it can take.
wait_until 20 test "$(awk '{print $3}' "/proc/$(pgrep -P "$(program_pid)" | head -1)/stat" 2>/dev/null)" = S
settle
keys C-c
if wait_for "Beliebige Taste" 20; then
    check "the break text" screen_has -F '*Unterbrochen*'
    keys x
    check "exit status 130" wait_row 'rc=130' 10
else
    fail "no break after Ctrl+C during dir"
fi
check "no batch from the partial list" test ! -e "$run/quorbsk.bat"
check "the result file keeps its old content" test "$(cat -v "$run/quorbisk.out")" = "old content^M"
check "terminal settings as before (long dir)" settings_restored

echo "# qcmd on SIGINT during dir"
new_run
mkfifo "$run/out.fifo"
sleep 300 < "$run/out.fifo" &
feeder_pids+=($!)
# With job control on, a job in the background gets SIGINT as it was found.
set -m
(cd "$scratch" && exec "$QCMD" /C "dir *.txt /b /s >$run/out.fifo" 2> "$run/err") &
qcmd_pid=$!
set +m
wait_until 20 test "$(awk '{print $3}' "/proc/$qcmd_pid/stat" 2>/dev/null)" = S
kill -INT "$qcmd_pid"
wait_until 10 gone "$qcmd_pid" || kill -KILL "$qcmd_pid"
wait "$qcmd_pid"
rc=$?
check "exit status 130" test "$rc" = 130
check "^C on standard error" test "$(tr '\r\n' 'RN' < "$run/err")" = "^CRN"

finish
