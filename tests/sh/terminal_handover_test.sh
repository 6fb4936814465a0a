#!/usr/bin/env bash
# The console around the command interpreter and after a long fatal report:
# output goes on where the interpreter left the cursor, the text window
# scrolls when it left it on the bottom line, and a report that wraps its row
# still leaves the exit prompt and the shell their own rows.
source "$(dirname "$0")/lib_tmux.sh"
export LC_ALL=C.UTF-8
tmux_setup terminal-handover

talking_interpreter() {  # LINES: the interpreter writes that many lines, then an empty list
    cat > "$run/comspec" <<EOS
#!/bin/sh
i=1
while [ \$i -le $1 ]; do echo "interpreter line \$i"; i=\$((i + 1)); done
: > quorbisk.dte
EOS
    chmod +x "$run/comspec"
}

echo "# the count line goes on below what the interpreter wrote"
new_run
talking_interpreter 2
start_program 80 25 "$run/comspec" "file=*.txt search=abc"
if wait_row 'rc=0' 20; then
    check "the interpreter's lines below the parameters" \
        test "$(row 12)" = "interpreter line 1" -a "$(row 13)" = "interpreter line 2"
    check "the count line in the row below them" test "$(row 14)" = "Found 0 files."
    check "the shell below the count line" test "$(row 15)" = "rc=0"
else
    fail "the run did not end"
fi
check "terminal settings as before" settings_restored

echo "# the interpreter leaves the cursor on the bottom line"
new_run
talking_interpreter 40
start_program 80 25 "$run/comspec" "file=*.txt search=abc" 'echo "$?" > rc.txt; read -r _'
if wait_file "$run/rc.txt" 20 && sleep 0.3; then
    # Taken from the bottom line, the cursor goes to the window's last row,
    # which scrolls; the count line's own line end scrolls it once more.
    check "the text window scrolled above the count line" \
        test "$(row 21)" = "interpreter line 39" -a "$(row 22)" = "interpreter line 40"
    check "the count line, then the cursor in the window's last row" \
        test "$(row 23)" = "Found 0 files." -a "$(pane_value cursor_y),$(pane_value cursor_x)" = "23,0"
    check "the bottom line blank" test -z "$(row 24)$(row 25)"
    keys Enter
else
    fail "the run did not end"
fi
check "terminal settings as before (bottom line)" settings_restored

echo "# a fatal report longer than its row"
new_run
pattern=$(printf 'a%.0s' {1..99})
start_program 80 25 "$run/comspec-none" "file=$pattern search=abc"
if wait_for "Beliebige Taste zum Fortsetzen drücken" 20; then
    report=$(screen_rows | grep -n '^Unzulässiger Funktionsaufruf in ' | cut -d: -f1)
    check "the report wraps into a second row" test -n "$report" -a "$(row $((report + 1)))" = "0"
    check "an empty row, then the exit prompt" \
        test -z "$(row $((report + 2)))" -a "$(row $((report + 3)))" = "Beliebige Taste zum Fortsetzen drücken"
    keys x
    check "the shell goes on in the row below the prompt" wait_row 'rc=1' 10
    check "... exactly there" test "$(row $((report + 4)))" = "rc=1"
else
    fail "no fatal report and exit prompt"
fi
check "terminal settings as before (fatal report)" settings_restored

finish
