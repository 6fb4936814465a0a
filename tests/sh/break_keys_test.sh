#!/usr/bin/env bash
# Ctrl+C (break), Ctrl+S (pause) and Ctrl+P (printer echo) typed in a real
# terminal while the loop over the list file runs. The list file is a named
# pipe that the test feeds line by line, so the loop lasts as long as needed;
# the program blocks between lines, and a key typed then is taken at the next
# step.
source "$(dirname "$0")/lib_tmux.sh"
tmux_setup break-keys

# One run over a fed list, up to the loop; $run and $ctl name it.
start_loop() {  # EXTRA_ARGUMENTS
    new_run
    make_fifo_interpreter "$run/comspec" "$run/list.fifo"
    start_feeder "$run/list.fifo" "$ctl"
    printf 'old content\r\n' > "$run/quorbisk.out"
    start_program 80 25 "$run/comspec" "file=*.txt search=abc ${1:-}"
    wait_row 'Found' 20 || fail "the loop did not start"
}

# Gives a key time to pass through the terminal and become a signal.
settle() { sleep 0.4; }

batch_size() { stat -c %s "$run/quorbsk.bat" 2>/dev/null || echo missing; }

echo "# a break during the loop"
start_loop
feed_to "$ctl" 5 && settle
keys C-c
settle
let_through "$ctl" 8
if wait_for "Beliebige Taste zum Fortsetzen drücken" 20; then
    check "break text directly behind Found" test "$(row 12)" = "Found*Unterbrochen*"
    check "exit prompt on the row below" test "$(row 13)" = "Beliebige Taste zum Fortsetzen drücken"
    check "the exit prompt waits for a key" never_shows "rc=" 1
    keys x
    check "exit status 130 once a key is pressed" wait_row 'rc=130' 10
    check "shell goes on on the row below the prompt" test "$(row 14)" = "rc=130"
else
    fail "no exit prompt after Ctrl+C"
fi
check "the search batch holds the 5 lines taken before the break" batch_holds "$run/quorbsk.bat" 5
check "the result file keeps its old content" test "$(cat -v "$run/quorbisk.out")" = "old content^M"
check "terminal settings as before (break)" settings_restored

echo "# Ctrl+C twice before a poll; Ctrl+C and Ctrl+S during the exit prompt"
start_loop
feed_to "$ctl" 3 && settle
keys C-c
keys C-c
settle
let_through "$ctl" 6
if wait_for "Beliebige Taste" 20; then
    check "one break text" test "$(screen_rows | grep -o 'Unterbrochen' | wc -l)" = 1
    keys C-c
    keys C-s
    check "Ctrl+C and Ctrl+S do not end the exit prompt" never_shows "rc=" 2
    keys Space
    check "another key ends it" wait_row 'rc=130' 10
else
    fail "no exit prompt after Ctrl+C Ctrl+C"
fi
check "the batch holds the 3 lines before the break" batch_holds "$run/quorbsk.bat" 3
check "terminal settings as before (double break)" settings_restored

echo "# Ctrl+S pauses; an ordinary key ends the pause and is swallowed"
start_loop
feed_to "$ctl" 3 && settle
keys C-s
settle
feed_to "$ctl" 40
sleep 1
# 40 batch lines would fill several 512-byte blocks; while paused none is taken.
check "paused: no list line taken while the pipe holds 37" test "$(batch_size)" = 0
end_feed "$ctl"
check "paused: the loop does not finish" never_shows "Found 40" 1
keys q
if wait_row 'rc=0' 20; then
    check "the run ends after the key" test "$(row 12)" = "Found 40 files."
    check "the key ending the pause is swallowed" wait_row '\$ ?' 10
    check "nothing typed reaches the shell" test -z "$(screen_rows | grep -E '^\$ .*q')"
else
    fail "the pause did not end on a key"
fi
check "the batch holds all 40 lines" batch_holds "$run/quorbsk.bat" 40
check "terminal settings as before (pause)" settings_restored

echo "# Ctrl+S, then Ctrl+C only ends the pause; a second Ctrl+C breaks"
start_loop
feed_to "$ctl" 3 && settle
keys C-s
settle
feed_to "$ctl" 10
sleep 1
check "paused before the first Ctrl+C" test "$(batch_size)" = 0
keys C-c
check "the first Ctrl+C does not break" never_shows "Unterbrochen" 2
keys C-c
settle
let_through "$ctl" 11
if wait_for "Beliebige Taste" 20; then
    check "the second Ctrl+C breaks" test "$(row 12)" = "Found*Unterbrochen*"
    keys x
    wait_row 'rc=130' 10 || fail "no end after the exit prompt"
else
    fail "the second Ctrl+C did not break"
fi
check "the batch holds the 10 lines taken before the break" batch_holds "$run/quorbsk.bat" 10
check "terminal settings as before (pause and break)" settings_restored

echo "# Ctrl+P copies the screen output from then on to descriptor 4"
start_loop "4>printer.txt"
feed_to "$ctl" 2 && settle
keys C-p
settle
let_through "$ctl" 3
end_feed "$ctl"
if wait_row 'rc=0' 20; then
    check "the count line on the screen" test "$(row 12)" = "Found 3 files."
    check "the printer got the rest of the line, its line end as CR LF" \
        test "$(tr '\r\n' 'RN' < "$run/printer.txt")" = " 3 files.RN"
else
    fail "the run with Ctrl+P did not end"
fi
check "terminal settings as before (echo)" settings_restored

echo "# keys typed ahead while the program runs reach the shell afterwards"
start_loop
feed_to "$ctl" 2 && settle
keys "echo typed-$$-ahead" Enter
check "typed keys are not shown while the program runs" never_shows "typed-$$" 1
let_through "$ctl" 3
end_feed "$ctl"
check "the program ends normally" wait_row 'rc=0' 20
check "the shell ran the typed command" wait_row "typed-$$-ahead" 10
check "the batch holds the 3 lines" batch_holds "$run/quorbsk.bat" 3
check "terminal settings as before (typed ahead)" settings_restored

finish
