#!/usr/bin/env bash
# What the program draws in a real terminal: the start-up screen after the
# clear, a row filled exactly and its overflow, code page 437 bytes as their
# glyphs, the text window scrolling above a bottom line that stays blank, the
# display with output redirected, a fatal report with its umlauts and the
# exit prompt; after each, the cursor and the terminal settings as the shell
# expects them.
source "$(dirname "$0")/lib_tmux.sh"
export LC_ALL=C.UTF-8
tmux_setup terminal-screen

empty_list_interpreter() {
    : > "$run/list.txt"
    make_list_interpreter "$run/comspec" "$run/list.txt"
}

# The screen as one text: a row of full width goes on in the next row.
screen_flat() {
    local columns=$1 line out=""
    while IFS= read -r line; do
        out+=$line
        [ "${#line}" -lt "$columns" ] && out+=$'\n'
    done < <(screen_rows)
    printf '%s' "$out"
}

startup_rows_ok() {  # FIRST_ROW: the eight lines of the start-up screen from there
    local r=$1
    [ "$(row $r)" = "QUORBISK - Output of all lines with search string in files." ] &&
        [ "$(row $((r + 1)))" = "The program is searching all file lines with the search string." ] &&
        [ -z "$(row $((r + 2)))" ] &&
        [ "$(row $((r + 3)))" = "Syntax (Example):" ] &&
        [ "$(row $((r + 4)))" = 'quorbisk.exe file="*.htm" search="zilk"' ] &&
        [ -z "$(row $((r + 5)))" ] &&
        [[ "$(row $((r + 6)))" == *", version 1.01a vom 22. Maerz 2007." ]] &&
        [[ "$(row $((r + 7)))" == "See also "* ]]
}

echo "# the start-up screen, a full row, code page 437 glyphs, tab and bell"
new_run
empty_list_interpreter
pattern=$(printf 'a%.0s' {1..78})
start_program 80 25 "$run/comspec" \
    "file=$pattern search=\$'\\x81\\x09\\x07\\x94\\xe1\\x8e\\x01\\x03\\x1b\\xdb\\xc9\\xcd\\xbb\\x7f\\xb0\\x08'"
if wait_row 'rc=0' 20; then
    check "the start-up screen from the top row, after the clear" startup_rows_ok 1
    check "an empty row before the parameters" test -z "$(row 9)"
    check "\"Files: \" and an 80-byte pattern: 80 characters on one row" \
        test "$(row 10)" = "Files: \"${pattern:0:72}"
    check "... and the other 7 on the next" test "$(row 11)" = "${pattern:0:6}\""
    check "code page 437 bytes drawn as their glyphs, a tab as blanks to column 17" \
        test "$(row 12)" = 'Search: "ü      ößÄ☺♥←█╔═╗⌂░◘"'
    check "the bell byte sounds the bell" test "$(pane_value window_bell_flag)" = 1
    check "the count line" test "$(row 13)" = "Found 0 files."
    check "the shell goes on at column 1 of the row below" test "$(row 14)" = "rc=0"
    check "the cursor is shown again" test "$(pane_value cursor_flag)" = 1
else
    fail "the run did not end"
fi
check "terminal settings as before (normal end)" settings_restored

echo "# a window of 10 rows: the text window scrolls, the last row stays blank"
new_run
empty_list_interpreter
# The shell waits without writing, so that the screen stays as the program left it.
start_program 80 10 "$run/comspec" "file=*.txt search=abc" 'echo "$?" > rc.txt; read -r _'
if wait_file "$run/rc.txt" 20 && sleep 0.3; then
    check "exit code 0" test "$(cat "$run/rc.txt")" = 0
    check "the window shows the last eight lines" \
        test "$(row 1)" = 'quorbisk.exe file="*.htm" search="zilk"' -a \
        "$(row 7)" = 'Search: "abc"' -a "$(row 8)" = "Found 0 files."
    check "the row below the count and the bottom line are blank" test -z "$(row 9)$(row 10)"
    check "the cursor stands at column 1 below the count line" \
        test "$(pane_value cursor_y),$(pane_value cursor_x),$(pane_value cursor_flag)" = "8,0,1"
    keys Enter
else
    fail "the run in 10 rows did not end"
fi
check "terminal settings as before (10 rows)" settings_restored

echo "# output redirected: the display is cleared, the cursor at the top"
new_run
empty_list_interpreter
start_program 80 25 "$run/comspec" "file=*.txt search=abc > out.txt"
if wait_row 'rc=0' 20; then
    check "the display is blank and the shell goes on in row 1, column 1" test "$(row 1)" = "rc=0"
    check "the start-up screen went to the file" \
        test "$(head -n 1 "$run/out.txt")" = $'QUORBISK - Output of all lines with search string in files.\r'
else
    fail "the redirected run did not end"
fi
check "terminal settings as before (redirected)" settings_restored

echo "# output into | tee: the copy stands on the cleared display in order"
new_run
empty_list_interpreter
start_program 80 25 "$run/comspec" "file=*.txt search=abc | tee out.txt" 'echo "rc=${PIPESTATUS[*]}"'
if wait_row 'rc=0 0' 20; then
    check "tee's copy from the top row, as the program wrote it" startup_rows_ok 1
    check "... the parameters" test "$(row 10)" = 'Files: "*.txt"'
    check "... the count line, not overwritten" test "$(row 12)" = "Found 0 files."
    check "the shell goes on in the row below it" test "$(row 13)" = "rc=0 0"
else
    fail "the run into tee did not end"
fi
check "terminal settings as before (tee)" settings_restored

echo "# a fatal report with its umlauts, then the exit prompt"
# Wide enough for the report to stand on one row.
new_run
start_program 100 25 "$run/no-such-interpreter" "file=*.txt search=abc"
if wait_for "Beliebige Taste zum Fortsetzen drücken" 20; then
    check "the start-up screen above it" startup_rows_ok 1
    check "the report with its umlaut and its location" \
        grep -qE '^Unzulässiger Funktionsaufruf in .*Modul QUORBISK an Adresse [0-9A-F]{4}:[0-9A-F]{4}$' \
        <(screen_flat 100)
    check "the exit prompt on a row of its own, after an empty one" \
        grep -qzE $'Adresse [0-9A-F]{4}:[0-9A-F]{4}\n\nBeliebige Taste zum Fortsetzen drücken\n' <(screen_flat 100)
    check "the exit prompt waits for a key" never_shows "rc=" 2
    keys Enter
    check "a key ends it, with the status of a fatal report" wait_row 'rc=1' 10
    check "the shell goes on in the row below the prompt" \
        test "$(screen_rows | grep -A1 -x 'Beliebige Taste zum Fortsetzen drücken' | tail -n 1)" = "rc=1"
else
    fail "no fatal report and exit prompt"
fi
check "terminal settings as before (fatal report)" settings_restored

echo "# a fatal report or the exit prompt on the window's last row stays whole"
# On 12 rows the report's line end leaves the cursor at the start of the
# window's last row; the shell's output must begin on a row of its own.
while read -r what input last; do
    [ "$input" = - ] && input=""
    new_run
    start_program 80 12 /bin/true "file=x search=y $input" 'echo X'
    [ -z "$input" ] && wait_for "Beliebige Taste" 20 && keys x
    if wait_row 'X' 20; then
        x_row=$(screen_rows | grep -n -x X | cut -d: -f1)
        check "$what: the last text whole, the shell's output below it" \
            grep -qxE "$last" <(row $((x_row - 1)))
        check "$what: the report whole" \
            screen_has -xE 'Datei nicht gefunden in Zeile [0-9]+ von Modul QUORBISK an Adresse 0011:0030'
    else
        fail "$what: the shell did not go on"
    fi
    check "terminal settings as before ($what)" settings_restored
done <<'EOF'
report </dev/null Datei nicht gefunden in Zeile [0-9]+ von Modul QUORBISK an Adresse 0011:0030
exit-prompt - Beliebige Taste zum Fortsetzen drücken
EOF

finish
