#!/usr/bin/env bash
# Signals during the loop: SIGTERM, SIGHUP, and SIGINT without a terminal are
# a user break at the next step, so that the files are closed whole; SIGPIPE
# does not end the program.
source "$(dirname "$0")/lib_tmux.sh"
tmux_setup break-signal

# The program's pid, as its stand-in interpreter recorded it.
program_pid() { cat "$run/quorbisk.pid"; }

# Standard output of the run ends in "Found" and the break text, with no line
# end and no exit prompt behind it.
ends_in_break_text() {
    [ "$(tail -c 21 "$1" | tr '\r\n' 'RN')" = "RNFound*Unterbrochen*" ]
}

echo "# without a terminal"
# The exit status names the signal: 128 + its number, after the files are closed.
declare -A signal_status=([INT]=130 [TERM]=143 [HUP]=129)
for signal in INT TERM HUP; do
    new_run
    make_fifo_interpreter "$run/comspec" "$run/list.fifo"
    start_feeder "$run/list.fifo" "$ctl"
    printf 'old content\r\n' > "$run/quorbisk.out"
    (cd "$run" && COMSPEC="$run/comspec" exec setsid "$QUORBISK" file=*.txt search=abc \
        < /dev/null > out.txt 2> err.txt) &
    runner=$!
    feed_to "$ctl" 4
    wait_until 10 grep -qs Found "$run/out.txt"
    sleep 0.3
    kill -"$signal" "$(program_pid)"
    sleep 0.2
    let_through "$ctl" 7
    wait "$runner"
    rc=$?
    check "SIG$signal: exit status ${signal_status[$signal]}" test "$rc" = "${signal_status[$signal]}"
    check "SIG$signal: the break text behind Found, no prompt" ends_in_break_text "$run/out.txt"
    check "SIG$signal: the batch holds the 4 lines before the break" batch_holds "$run/quorbsk.bat" 4
    check "SIG$signal: the result file keeps its old content" \
        test "$(cat -v "$run/quorbisk.out")" = "old content^M"
    end_feed "$ctl"
done

echo "# a hangup that the caller ignores (nohup) is no break"
new_run
make_fifo_interpreter "$run/comspec" "$run/list.fifo"
start_feeder "$run/list.fifo" "$ctl"
(cd "$run" && trap '' HUP && COMSPEC="$run/comspec" exec setsid "$QUORBISK" file=*.txt search=abc \
    < /dev/null > out.txt 2> err.txt) &
runner=$!
feed_to "$ctl" 2
wait_until 10 grep -qs Found "$run/out.txt"
kill -HUP "$(program_pid)"
sleep 0.2
let_through "$ctl" 4
end_feed "$ctl"
wait "$runner"
rc=$?
check "exit code 0" test "$rc" = 0
check "the run goes on to its end" test "$(tail -c 16 "$run/out.txt" | tr '\r\n' 'RN')" = "Found 4 files.RN"
check "the batch holds all 4 lines" batch_holds "$run/quorbsk.bat" 4

echo "# SIGTERM while the interpreter runs: a break once it has ended"
new_run
printf '#!/bin/sh\necho $PPID > quorbisk.pid\ntouch waiting\nwhile [ ! -e go ]; do sleep 0.05; done\n: > quorbisk.dte\n' \
    > "$run/comspec"
chmod +x "$run/comspec"
(cd "$run" && COMSPEC="$run/comspec" exec setsid "$QUORBISK" file=*.txt search=abc \
    < /dev/null > out.txt 2> err.txt) &
runner=$!
if wait_file "$run/waiting" 20; then
    kill -TERM "$(program_pid)"
    sleep 0.2
    touch "$run/go"
    wait "$runner"
    rc=$?
    check "exit status 143" test "$rc" = 143
    check "the interpreter ran to its end" test -e "$run/quorbisk.dte"
    check "the break text right after the interpreter" \
        test "$(tail -c 16 "$run/out.txt" | tr '\r\n' 'RN')" = "RN*Unterbrochen*"
    check "no batch: the break came before the loop" test ! -e "$run/quorbsk.bat"
else
    fail "the interpreter did not start"
    kill "$runner"
fi

echo "# a standard output nobody reads any more"
new_run
printf '%s\r\n' one two three > "$run/list.txt"
printf '#!/bin/sh\nsleep 0.5\ncp "%s" quorbisk.dte\n' "$run/list.txt" > "$run/comspec"
chmod +x "$run/comspec"
(cd "$run" && COMSPEC="$run/comspec" setsid "$QUORBISK" file=*.txt search=abc < /dev/null 2> err.txt | true)
rc=${PIPESTATUS[0]}
check "SIGPIPE: exit code 0" test "$rc" = 0
check "SIGPIPE: the job is done all the same" \
    test "$(cat "$run/quorbsk.bat")" = "$(printf 'find "abc" /I "%s" >>quorbisk.out\r\n' one two three)"
check "SIGPIPE: the result file is emptied" test -e "$run/quorbisk.out" -a ! -s "$run/quorbisk.out"

echo "# SIGTERM in a terminal, output redirected"
new_run
make_fifo_interpreter "$run/comspec" "$run/list.fifo"
start_feeder "$run/list.fifo" "$ctl"
start_program 80 25 "$run/comspec" "file=*.txt search=abc > out.txt"
feed_to "$ctl" 3
wait_until 10 grep -qs Found "$run/out.txt"
sleep 0.3
kill -TERM "$(program_pid)"
sleep 0.2
let_through "$ctl" 5
check "exit status 143" wait_row 'rc=143' 20
check "the break text behind Found, no prompt" ends_in_break_text "$run/out.txt"
check "the batch holds the 3 lines before the break" batch_holds "$run/quorbsk.bat" 3
check "terminal settings as before (SIGTERM)" settings_restored

finish
