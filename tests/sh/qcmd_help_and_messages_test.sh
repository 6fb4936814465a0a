#!/usr/bin/env bash
# qcmd for a person: the help screens (qcmd /?, --help, a built-in's /?), an
# unknown command named with its batch line, a pipe, a directory given to
# find, and exit's argument; the bytes on standard output and standard
# error and the status, through qcmd /C and in batch files.
source "$(dirname "$0")/qcmd_lib.sh"
cd "$scratch"
n=$'\r\n'

printf 'zilk here\n' >a.txt
mkdir sub real.dir
ln -s sub link.txt
ln -s real.dir dirlink

# LINE#STDOUT#STDERR#STATUS, each ^ a CR LF.
rows=$(cat <<'EOF_ROWS'
type a.txt##Bad command or file name - type^#1
"my prog" x##Bad command or file name - my prog^#1
find.exe "zilk" a.txt##Bad command or file name - find.exe^#1
find "zilk" a.txt | more##Pipes are not supported by qcmd - use >file and <file^#1
echo a|b##Pipes are not supported by qcmd - use >file and <file^#1
echo "a|b"#"a|b"^##0
find "a|b" a.txt#^---------- a.txt^##1
find "zilk" sub##Directory not searched - sub^#2
find "zilk" link.txt##Directory not searched - link.txt^#2
find "zilk" *.txt#^---------- a.txt^zilk here^##0
find "zilk" *.dir##File not found - *.dir^#2
find "zilk" dir*##File not found - dir*^#2
exit abc##Invalid exit status - abc: EXIT takes a number from 0 to 255^#1
exit 256##Invalid exit status - 256: EXIT takes a number from 0 to 255^#1
exit -1##Invalid exit status - -1: EXIT takes a number from 0 to 255^#1
exit 3 4##Too many parameters - 4^#1
exit 255###255
exit 0###0
EOF_ROWS
)

# ran WHAT STDOUT STDERR STATUS: compares the last run's files and status.
ran() {
    local what=$1 out=$2 err=$3 want=$4
    printf '%s' "$out" >want.out
    printf '%s' "$err" >want.err
    if ! cmp -s got.out want.out; then
        fail "$what: standard output"; od -c got.out | head -5
    elif ! cmp -s got.err want.err; then
        fail "$what: standard error"; od -c got.err | head -5
    elif [ "$status" != "$want" ]; then
        fail "$what: status $status, not $want"
    else
        pass "$what"
    fi
}

while IFS='#' read -r line out err want; do
    "$QCMD" /C "$line" </dev/null >got.out 2>got.err
    status=$?
    ran "qcmd /C '$line'" "${out//^/$n}" "${err//^/$n}" "$want"
done <<<"$rows"

# The help screens: each a line of what the command does, an empty line,
# its usage in capitals, on standard output with CR LF, status 0; the
# command itself does not run.
for row in 'dir|DIR [pattern] [/B] [/S]' 'find|FIND "text" [/I] [/V] [/C] [/N] [file ...]' \
    'echo|ECHO [ON | OFF]' 'chcp|CHCP [437 | 65001]' 'exit|EXIT [status]' 'rem|REM [text]'; do
    name=${row%%|*} usage=${row#*|}
    for spelling in "$name /?" "${name^^}/?" "$name /? >help.txt"; do
        rm -f help.txt
        "$QCMD" /C "$spelling" </dev/null >got.out 2>got.err
        status=$?
        [ -e help.txt ] && cp help.txt got.out
        if [ "$status" = 0 ] && [ ! -s got.err ] && [ "$(sed -n 3p got.out)" = "$usage"$'\r' ] \
            && [ "$(sed -n 2p got.out)" = $'\r' ] && ! grep -qv $'\r$' got.out; then
            pass "'$spelling' writes the help of $name"
        else
            fail "'$spelling': status $status, $(head -c 200 got.out got.err | od -c | head -8)"
        fi
    done
done
"$QCMD" /C 'rem /? >made.txt' </dev/null >got.out 2>&1
[ ! -e made.txt ] && [ "$(sed -n 3p got.out)" = $'REM [text]\r' ] \
    && pass "rem's help: the remark's redirections are still not looked at" || fail "rem /? >made.txt"

for argument in /? --help; do
    "$QCMD" "$argument" </dev/null >got.out 2>got.err
    status=$?
    commands=$(grep -c -E '^  (CHCP|DIR|ECHO|EXIT|FIND|REM) +[A-Z]' got.out)
    if [ "$status" = 0 ] && [ ! -s got.err ] && [ "$commands" = 6 ] && grep -q '^QCMD /C line'$'\r$' got.out \
        && grep -q '^  FIND  Writes the lines of files that hold a text\.'$'\r$' got.out; then
        pass "qcmd $argument: its usage and one line for each command, status 0"
    else
        fail "qcmd $argument: status $status, $commands commands"; cat got.out got.err | head -30
    fi
done

# In a batch: the unknown command and the pipe are named with their line
# and the batch they are in, also in a batch called from another; a help
# screen does not end the batch; a bad exit is no exit.
printf '@echo off\r\nrem one\r\n\r\ntype a.txt\r\ndir /?>nul\r\nexit /?>nul\r\necho x | more\r\nexit nine\r\necho still here\r\ncalled\r\n' >first.bat
printf '@echo off\nnosuch thing\nexit 7\n' >called.bat
"$QCMD" first.bat </dev/null >got.out 2>got.err
status=$?
ran "a batch: each message names its line and its batch, and the batch goes on" "still here$n" \
    "Bad command or file name - type (line 4 of first.bat)${n}Pipes are not supported by qcmd - use >file and <file (line 7 of first.bat)${n}Invalid exit status - nine: EXIT takes a number from 0 to 255${n}Bad command or file name - nosuch (line 2 of called.bat)$n" 7

# The search batch's lines, run ahead, count their lines as the others do.
printf 'find "zilk" a.txt >>out.txt\r\nfind/I "zilk" a.txt >>out.txt\r\nbogus\r\n' >search.bat
"$QCMD" search.bat </dev/null >/dev/null 2>got.err
grep -qx "Bad command or file name - bogus (line 3 of search.bat)"$'\r' got.err \
    && pass "a line after the search lines has its own number" || fail "after the search lines: $(cat got.err)"

# A wildcard over a tree with links to directories: only the files.
mkdir tree && cd tree
printf 'zilk\n' >file.txt
for i in 1 2 3; do mkdir "dir$i.d"; ln -s "dir$i.d" "link$i.txt"; done
"$QCMD" /C 'find "zilk" *.*' </dev/null >../got.out 2>../got.err
status=$?
cd ..
ran "find \"zilk\" *.* where most names are directories or links to them" "$n---------- file.txt${n}zilk$n" "" 0

finish
