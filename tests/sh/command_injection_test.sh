#!/usr/bin/env bash
# No pattern and no search text can run a command: hostile bytes in either
# value go through quorbisk (with the bundled qcmd as its interpreter) and
# then through `qcmd quorbsk.bat`. Only find runs, no stray file appears, and
# every listed file is searched once.
source "$(dirname "$0")/faults_lib.sh"
unset COMSPEC
export LC_ALL=C

precious=$'precious bytes\r\n'

# The names in the run directory, other than the job's own three files.
names() { (cd "$run" && ls -A --quoting-style=escape | grep -v -x -e quorbisk.dte -e quorbsk.bat -e quorbisk.out); }

run_batch() {
    (cd "$run" && exec "$QCMD" quorbsk.bat < /dev/null > "$run.batch-out" 2>&1)
}

# Every batch line is one find of the search text on one path.
batch_is_finds_only() {
    local search=$1 lines
    lines=$(LC_ALL=C grep -a -c '' "$run/quorbsk.bat")
    [ "$lines" = "$2" ] || { echo "  $lines batch lines, $2 expected"; return 1; }
    [ "$lines" = 0 ] || ! LC_ALL=C grep -a -v -q "^find \"$search\" /I \"$run/[^\"]*\" >>quorbisk.out"$'\r$' "$run/quorbsk.bat"
}

no_bad_command() { ! grep -a -q -e 'Bad command' -e 'Syntax error' -e 'File creation error' "$run.batch-out"; }

# The lines that the search put into the result for one file's mark.
found_times() { LC_ALL=C grep -a -c -F -x "$1"$'\r' "$run/quorbisk.out"; }

echo "# a double quote in the pattern ends no quotes"
new_run
printf '%s' "$precious" > "$run/victim.txt"
printf 'a needle\r\n' > "$run/a.txt"
run_quorbisk 'file=*.txt" >victim.txt "' search=needle
check "quote: the victim keeps its bytes" holds "$run/victim.txt" "$precious"
# The quote inside is written ? (the last one closes the value): the
# pattern names no file here.
check "quote: nothing listed" grep -a -q $'^Found 0 files.\r$' "$run.out"
run_batch
check "quote: the victim keeps its bytes after the batch" holds "$run/victim.txt" "$precious"
check "quote: nothing found" holds "$run/quorbisk.out" ""

echo "# the dir command line as the interpreter gets it"
# A recording interpreter shows the bytes handed over.
printf '#!/bin/sh\nprintf "%%s" "$2" > "$0.line"\n' > "$scratch/recorder"
chmod 755 "$scratch/recorder"
while IFS='|' read -r label pattern line; do
    pattern=$(printf "$pattern")
    line=$(printf "$line")
    new_run
    rm -f "$scratch/recorder.line"
    (cd "$run" && COMSPEC=$scratch/recorder exec "$QUORBISK" "file=$pattern" search=x < /dev/null > "$run.out" 2>&1)
    check "$label: the line handed over" holds "$scratch/recorder.line" "$line"
done << 'EOF'
plain|*.htm|dir "*.htm" /b /s >quorbisk.dte
inner quotes|*.txt" >victim.txt "|dir "*.txt? >victim.txt " /b /s >quorbisk.dte
line feed|*.txt\ndir >victim|dir "*.txt?dir >victim" /b /s >quorbisk.dte
quoted by the user|"a b"|dir "a b" /b /s >quorbisk.dte
EOF

echo "# a line feed in the search text adds no command"
new_run
printf '%s' "$precious" > "$run/victim"
printf 'x\r\n' > "$run/a.txt"
run_quorbisk file=a.txt "search=$(printf 'x\ndir /b >victim\nrem')"
check "line feed: counted" grep -a -q $'^Found 1 files.\r$' "$run.out"
check "line feed: the batch is empty" holds "$run/quorbsk.bat" ""
run_batch
check "line feed: the victim keeps its bytes" holds "$run/victim" "$precious"
check "line feed: nothing found" holds "$run/quorbisk.out" ""

echo "# pattern bytes"
# Each case: the pattern, the names it must list, then -- and names it must
# not. Every file holds one line of its own; the result must hold each listed
# file's line once and no other.
pattern_case() {
    local label=$1 first=$2 pattern=$3
    shift 3
    local -a listed=() other=()
    local into=listed arg
    for arg; do
        if [ "$arg" = -- ]; then into=other; continue; fi
        if [ "$into" = listed ]; then listed+=("$arg"); else other+=("$arg"); fi
    done
    new_run
    local i=0 name
    for name in "${listed[@]}" "${other[@]}"; do
        i=$((i + 1))
        printf 'needle %d\r\n' "$i" > "$run/$name"
    done
    local before
    before=$(names)
    if [ "$first" = search ]; then
        run_quorbisk search=needle "file=$pattern"
    else
        run_quorbisk "file=$pattern" search=needle
    fi
    check "$label: ${#listed[@]} listed" grep -a -q "^Found ${#listed[@]} files."$'\r$' "$run.out"
    check "$label: the batch holds finds only" batch_is_finds_only needle "${#listed[@]}"
    run_batch
    check "$label: no command but find" no_bad_command
    check "$label: no stray file" test "$(names)" = "$before"
    local searched=1
    for ((i = 1; i <= ${#listed[@]}; i++)); do
        [ "$(found_times "needle $i")" = 1 ] || { echo "  needle $i found $(found_times "needle $i") times"; searched=0; }
    done
    for ((; i <= ${#listed[@]} + ${#other[@]}; i++)); do
        [ "$(found_times "needle $i")" = 0 ] || { echo "  needle $i of a name not listed found"; searched=0; }
    done
    check "$label: every listed file searched once" test "$searched" = 1
}
pattern_case 'double quote' file $'a"b*' $'a"b.txt' aXb.txt -- ab.txt
pattern_case 'breaking quote' file '*.txt" >stray.txt "' 'x.txt" >stray.txt ' -- a.txt b.txt
pattern_case 'line feed' file $'a\nb*' $'a\nb.txt' a-b.txt -- ab.txt
pattern_case 'carriage return' search $'a\rb*' $'a\rb.txt' aXb.txt -- ab.txt
pattern_case 'carriage return at the end' search $'a*\r' a.txt ab.txt -- b.txt
pattern_case percent file 'a%b%*' a%b%.txt 'a%b% 2.txt' -- ab.txt
pattern_case 'greater than' file 'a>b*' 'a>b.txt' -- ab.txt
pattern_case 'vertical bar' file 'a|b*' 'a|b.txt' -- ab.txt
pattern_case ampersand file 'a&b*' 'a&b.txt' -- ab.txt
pattern_case 'control bytes' file $'a\x01\x1b\x7fb*' $'a\x01\x1b\x7fb.txt' -- ab.txt
pattern_case 'bytes above 127' file $'\xe9\xff*' $'\xe9\xff.txt' -- $'\xc9\xff.txt' e.txt
pattern_case 'everything at once' file $'*"\n%>|&\x01\xe9*' $'x"\n%>|&\x01\xe9y' -- x.txt

echo "# search bytes"
# Three files, each with one line that holds the text and one that does not;
# the result holds each file's header and its one line. A line feed or a
# carriage return finds nothing; a carriage return as the command line's last
# byte ends it, so the text before it is searched.
search_case() {
    local label=$1 text=$2 line=$3 finds=$4
    new_run
    local i
    for i in 1 2 3; do printf '%s\r\nnothing %d\r\n' "$line" "$i" > "$run/f$i.txt"; done
    local before
    before=$(names)
    run_quorbisk file=f*.txt "search=$text"
    check "$label: three listed" grep -a -q $'^Found 3 files.\r$' "$run.out"
    if [ "$finds" = yes ]; then
        check "$label: three finds" test "$(LC_ALL=C grep -a -c '' "$run/quorbsk.bat")" = 3
    else
        check "$label: the batch is empty" holds "$run/quorbsk.bat" ""
    fi
    run_batch
    check "$label: no command but find" no_bad_command
    check "$label: no stray file" test "$(names)" = "$before"
    local expected=""
    if [ "$finds" = yes ]; then
        for i in 1 2 3; do expected+=$'\r\n'"---------- $run/f$i.txt"$'\r\n'"$line"$'\r\n'; done
    fi
    check "$label: each file searched once, its line found" holds "$run/quorbisk.out" "$expected"
}
search_case 'double quote' 'k"k' 'AK"KZ' yes
search_case 'lone double quote' '"k' 'A"KZ' yes
search_case 'line feed' $'k\nk' 'AKKZ' no
search_case 'line feed with commands' $'x\ndir /b >stray\nrem' 'X' no
search_case 'carriage return' $'k\rdir >stray' 'AKZ' no
search_case 'carriage return at the end' $'k\r' 'AKZ' yes
search_case percent 'k%path%k' 'AK%PATH%KZ' yes
search_case 'greater than' 'k >stray' 'AK >STRAYZ' yes
search_case 'vertical bar' 'k | k' 'AK | KZ' yes
search_case ampersand 'k & k' 'AK & KZ' yes
search_case 'control bytes' $'k\x01\x1b\x1a\x7fk' $'AK\x01\x1b\x1a\x7fKZ' yes
search_case 'bytes above 127' $'k\xe9\xffk' $'AK\xe9\xffKZ' yes

finish
