#!/usr/bin/env bash
# qcmd running batch files: echo and its switches, @, rem and labels, the %
# replacements, redirection per line, unknown commands, batch files that name
# batch files, exit, lines from standard input, and that no line ever starts a
# program of its own.
source "$(dirname "$0")/qcmd_lib.sh"
cd "$scratch"
here=$(pwd -P)
n=$'\r\n'


with_crlf() { sed 's/$/\r/'; }

cat >features.lf <<'EOF_BATCH'
echo first
@echo second
rem >made_by_rem.txt
:label >made_by_label.txt

   
echo 100%% of %1 and [%2] [%3] %0
echo var=%QCMD_TEST_VAR% [%QCMD_UNSET_VAR%]
echo off
echo hidden line >>out.txt
echo more>>out.txt
nosuchcommand arg
echo
echo on
echo
EOF_BATCH
with_crlf <features.lf >run.bat
cp features.lf runlf.bat

expected="${n}$here>echo first${n}first${n}second${n}${n}$here>rem >made_by_rem.txt${n}\
${n}$here>echo 100% of one and [two words] [] run.bat${n}100% of one and [two words] [] run.bat${n}\
${n}$here>echo var=a value []${n}var=a value []${n}\
${n}$here>echo off${n}ECHO is off${n}${n}$here>echo${n}ECHO is on${n}"

QCMD_TEST_VAR="a value" "$QCMD" run.bat one "two words" >stdout 2>stderr
status=$?
same "a batch file with CR LF lines: what it shows" stdout "$expected"
same "an unknown command is named on standard error with its line, and the batch goes on" stderr \
    "Bad command or file name - nosuchcommand (line 12 of run.bat)${n}"
[ "$status" = 1 ] && pass "the status is the last command's" || fail "status $status"
same "redirection per line, > and >> alike" out.txt "hidden line ${n}more${n}"
[ ! -e made_by_rem.txt ] && [ ! -e made_by_label.txt ] && pass "rem lines and labels do nothing" \
    || fail "a rem line or a label made a file"

rm -f out.txt
QCMD_TEST_VAR="a value" "$QCMD" /C 'runlf one "two words"' >stdout 2>stderr
same "the same batch with LF lines, by /C and without .bat" stdout "${expected//run.bat/runlf}"
same "... and its redirections" out.txt "hidden line ${n}more${n}"

# A batch file that names another goes on in that one, as on DOS.
printf '@echo off\r\necho in first\r\nsecond.bat x\r\necho not reached\r\n' >first.bat
printf 'echo in second %%1\r\n' >second.bat
"$QCMD" first.bat >stdout 2>&1
same "a batch file naming another goes on there and does not come back" stdout "in first${n}in second x${n}"

printf '@echo off\r\necho a\r\nexit 3\r\necho b\r\n' >exit.bat
"$QCMD" /C exit.bat >stdout 2>&1
status=$?
same "exit ends the batch" stdout "a${n}"
[ "$status" = 3 ] && pass "exit N gives the status" || fail "exit status $status"

printf 'echo hi\nexit 4\necho no\n' | "$QCMD" >stdout 2>&1
status=$?
same "command lines from standard input" stdout "hi${n}"
[ "$status" = 4 ] && pass "... and their exit" || fail "standard input status $status"

# Exit status of /C is the command's.
printf 'zilk\n' >a.txt
for case in '0:find "zilk" a.txt' '1:find "nope" a.txt' '2:find "zilk" missing.txt' '1:dir *.none /b' \
    '0:dir a.txt /b' '1:nosuchcommand'; do
    want=${case%%:*} line=${case#*:}
    "$QCMD" /C "$line" >/dev/null 2>&1
    status=$?
    [ "$status" = "$want" ] && pass "status $want of: $line" || fail "status $status of: $line"
done

# Nothing in a line starts a program: stand-ins for every program a line
# could name, and for the shells, leave a mark when they run.
mkdir bin
for program in find dir echo sh bash nosuch touch; do
    printf '#!/bin/sh\necho "$0" >>%s/ran\n' "$here" >"bin/$program"
    chmod +x "bin/$program"
done
cat >safety.bat <<'EOF_BATCH'
find "zilk" /I "a.txt" >>quorbisk.out
dir a.txt /b >>quorbisk.out
nosuch
bin/nosuch
"bin/nosuch"
find "zilk" /I "$(touch pwned).txt" >>quorbisk.out
find "zilk" /I "`touch pwned`" >>quorbisk.out
find "zilk" /I "a.txt; touch pwned" >>quorbisk.out
find "zilk" /I "a.txt | touch pwned" >>quorbisk.out
find "zilk" /I "a.txt & touch pwned" >>quorbisk.out
EOF_BATCH
PATH="$here/bin:$PATH" SHELL="$here/bin/sh" COMSPEC="$here/bin/sh" "$QCMD" safety.bat >stdout 2>stderr
if [ ! -e ran ] && [ ! -e pwned ] && [ "$(grep -c 'Bad command or file name' stderr)" = 3 ] \
    && [ "$(grep -c 'File not found' stderr)" = 5 ] && [ "$(grep -c zilk quorbisk.out)" = 1 ]; then
    pass "no line started a program; the built-in find and dir ran in-process"
else
    fail "a program ran or the lines went wrong: $(cat ran 2>/dev/null) $(cat stderr)"
fi

# A batch file that cannot be read to its end is no success: the error is
# told and the status is not 0. /proc/self/mem is the running qcmd's own
# memory, a regular file whose first page cannot be read.
if [ -r /proc/self/mem ]; then
    "$QCMD" /proc/self/mem >stdout 2>stderr
    status=$?
    same "a read error of the batch file is told on standard error" stderr \
        "Read error - /proc/self/mem: Input/output error${n}"
    [ "$status" != 0 ] && pass "... and the batch ends with status $status" || fail "a read error ended with status 0"
fi

# A batch file with no line end for megabytes is read in bounded memory: the
# lines before it run, then the batch ends with a message and status 1.
{ printf 'echo before\r\n'; head -c $((5 * 1024 * 1024)) /dev/zero | tr '\0' a; printf '\r\necho after\r\n'; } >endless.bat
"$QCMD" endless.bat >stdout 2>stderr
status=$?
same "a line longer than 4 MiB ends the batch with a message" stderr "Line too long - endless.bat${n}"
if [ "$status" = 1 ] && grep -q '^before' stdout && ! grep -q '^after' stdout; then
    pass "... after the lines before it, with status 1"
else
    fail "a line too long: status $status, output $(head -c 300 stdout)"
fi

echo "$failures failed"
[ "$failures" = 0 ]
