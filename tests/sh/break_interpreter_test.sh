#!/usr/bin/env bash
# Around the command interpreter the terminal is the user's again: Ctrl+C
# reaches the interpreter and not the program, the settings are those found,
# the cursor shows, and the program goes on where the interpreter left the
# cursor.
source "$(dirname "$0")/lib_tmux.sh"
tmux_setup break-interpreter

new_run
printf '%s\r\n' "$scratch/a.txt" "$scratch/b.txt" > "$run/list.txt"
# The stand-in fills the screen past its bottom, then waits for the test
# (catching Ctrl+C) before it writes the list file.
cat > "$run/comspec" <<EOF
#!/bin/sh
stty -a > stty.during
trap 'echo interrupted > int.seen' INT
i=1
while [ \$i -le 30 ]; do echo "interpreter line \$i"; i=\$((i + 1)); done
touch waiting
while [ ! -e go ]; do sleep 0.1; done
cp "$run/list.txt" quorbisk.dte
EOF
chmod +x "$run/comspec"

start_program 80 25 "$run/comspec" "file=*.txt search=abc"
if wait_file "$run/waiting" 20; then
    check "the interpreter runs with the settings found" cmp -s "$run/stty.before" "$run/stty.during"
    check "the cursor shows while the interpreter runs" test "$(pane_value cursor_flag)" = 1
    sleep 0.2
    keys C-c
    check "Ctrl+C reaches the interpreter" wait_file "$run/int.seen" 10
    touch "$run/go"
    check "the program ends normally" wait_row 'rc=0' 20
    check "no break for the program" test -z "$(screen_rows | grep -F Unterbrochen)"
    # The interpreter left the cursor on the bottom line: the text window
    # scrolls once and the program writes on its last row.
    check "output goes on below the interpreter's" \
        test "$(screen_rows | grep -A1 -x 'interpreter line 30' | tail -n 1)" = "Found 2 files."
    check "the batch holds both lines" \
        test "$(cat "$run/quorbsk.bat")" = "$(printf 'find "abc" /I "%s" >>quorbisk.out\r\n' "$scratch/a.txt" "$scratch/b.txt")"
else
    fail "the interpreter did not start"
fi
check "terminal settings as before (interpreter)" settings_restored

finish
