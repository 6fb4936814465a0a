#!/usr/bin/env bash
# Hostile input to the real program: parameters longer than a text string
# can hold, and a list file full of control bytes. Long values end in one
# fatal report before any file is made; odd list bytes follow the reading
# rules, and a Ctrl-Z ends the list.
source "$(dirname "$0")/faults_lib.sh"

old_result=$'old results\r\n'
printf '%s\r\n' /t/a.htm > "$scratch/list"
make_copying_interpreter "$scratch/comspec" "$scratch/list"
export COMSPEC=$scratch/comspec

echo "# long search texts"
# The text memory holds the parameter line, the values, the list line and the
# batch line made from it: a search text of 20,000 bytes fits beside them, one
# of 32,700 fits until the batch line is made; a longer one makes a parameter
# line longer than any text string.
while read -r length outcome; do
    new_run
    printf '%s' "$old_result" > "$run/quorbisk.out"
    text=$(head -c "$length" /dev/zero | tr '\0' y)
    run_quorbisk file=*.htm "search=$text"
    status=1
    [ "$outcome" = runs ] && status=0
    check "$length bytes: exit status $status" test "$rc" = "$status"
    case $outcome in
    runs)
        check "$length bytes: no report" no_report "$run.out"
        check "$length bytes: the batch line holds the text" \
            holds "$run/quorbsk.bat" "find \"$text\" /I \"/t/a.htm\" >>quorbisk.out"$'\r\n'
        ;;
    loop)
        check "$length bytes: one report of the full text memory" \
            has_report "$run.out" $'Platz f\x81r Zeichenkette nicht ausreichend'
        ;;
    early)
        check "$length bytes: one report of the text string limit" \
            has_report "$run.out" $'Unzul\x84ssiger Funktionsaufruf'
        ;;
    esac
    [ "$outcome" = runs ] || check "$length bytes: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
    case $outcome in
    loop) check "$length bytes: the batch was made and stays empty" holds "$run/quorbsk.bat" "" ;;
    early) check "$length bytes: no list and no batch" test ! -e "$run/quorbisk.dte" -a ! -e "$run/quorbsk.bat" ;;
    esac
done << EOF
20000 runs
32700 loop
40000 early
100000 early
EOF

echo "# a list file of control bytes"
new_run
# NUL dropped, LF kept in the line (and mended to ? in the batch), a lone CR
# ends a line, bytes above 127 kept, % doubled, a Ctrl-Z ends the list.
printf 'a\0b\r\nc\nd\re\xff%%\r\n\r\nlast\x1aafter\r\nnever\r\n' > "$scratch/odd-list"
make_copying_interpreter "$scratch/odd" "$scratch/odd-list"
COMSPEC=$scratch/odd run_quorbisk file=*.htm search=zilk
check "odd list: exit code 0" test "$rc" = 0
check "odd list: five lines counted" grep -a -q $'^Found 5 files.\r$' "$run.out"
expected=""
for line in ab 'c?d' $'e\xff%%' '' last; do
    expected+="find \"zilk\" /I \"$line\" >>quorbisk.out"$'\r\n'
done
check "odd list: the batch lines by the reading rules" holds "$run/quorbsk.bat" "$expected"

finish
