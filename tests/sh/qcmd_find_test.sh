#!/usr/bin/env bash
# qcmd's find on real files: the bytes it writes for each switch, standard
# input, files that cannot be read, wildcards in FILE (also where a '?'
# stands for a double quote or a line feed), and its exit status.
source "$(dirname "$0")/qcmd_lib.sh"
cd "$scratch"

# expect DESCRIPTION EXPECTED-STDOUT EXPECTED-STDERR EXPECTED-STATUS LINE [STDIN-FILE]
expect() {
    local what=$1 out=$2 err=$3 want_status=$4 line=$5 input=${6:-/dev/null} status
    "$QCMD" /C "$line" <"$input" >"$scratch/got.out" 2>"$scratch/got.err"
    status=$?
    printf '%s' "$out" >"$scratch/want.out"
    printf '%s' "$err" >"$scratch/want.err"
    if ! cmp -s "$scratch/got.out" "$scratch/want.out"; then
        fail "$what: standard output differs"
        diff <(od -c "$scratch/want.out") <(od -c "$scratch/got.out") | head -20
    elif ! cmp -s "$scratch/got.err" "$scratch/want.err"; then
        fail "$what: standard error is $(od -c "$scratch/got.err" | head -3)"
    elif [ "$status" != "$want_status" ]; then
        fail "$what: status $status, not $want_status"
    else
        pass "$what"
    fi
}

printf 'one zilk\r\nnothing\r\nZILK two\r\n' >crlf.txt
printf 'zilk first\nmiddle\nlast Zilk' >lf.txt
printf 'no match here\n' >none.txt
n=$'\r\n'

expect "/I over two files: a header each, the lines with CR LF" \
"${n}---------- crlf.txt${n}one zilk${n}ZILK two${n}${n}---------- lf.txt${n}zilk first${n}last Zilk${n}" \
    "" 0 'find "zilk" /I crlf.txt lf.txt'
expect "without /I the case counts" "${n}---------- lf.txt${n}zilk first${n}" "" 0 'find "zilk" lf.txt'
expect "/C writes the count in place of the lines" \
    "${n}---------- crlf.txt: 2${n}${n}---------- none.txt: 0${n}" "" 0 'find /c /i "zilk" crlf.txt none.txt'
expect "/N numbers, /V inverts, together" "${n}---------- crlf.txt${n}[2]nothing${n}" "" 0 \
    'find "zilk" /i /N /v crlf.txt'
expect "/V/N given as one word" "${n}---------- lf.txt${n}[2]middle${n}" "" 0 'find /V/N/I "zilk" lf.txt'
expect "no line matched: the header, status 1" "${n}---------- none.txt${n}" "" 1 'find "zilk" none.txt'
expect "standard input: the lines only" "one zilk${n}ZILK two${n}" "" 0 'find /I "zilk"' crlf.txt
expect "standard input through <" "zilk first${n}" "" 0 'find "zilk" <lf.txt'
expect "/C on standard input" "2${n}" "" 0 'find "zilk" /c /i' lf.txt
printf 'say "hi"\nsay hi\n' >quote.dat
expect "a doubled quote in the text is one quote" "say \"hi\"${n}" "" 0 'find "say ""hi""" <quote.dat'
expect "a missing file is told, the others are still searched, status 2" \
    "${n}---------- lf.txt${n}zilk first${n}${n}---------- none.txt${n}" "File not found - missing.txt${n}" 2 \
    'find "zilk" lf.txt missing.txt none.txt'
mkdir sub
expect "a directory is no file to search, and is told as one" "" "Directory not searched - sub${n}" 2 'find "zilk" sub'
expect "the text must be quoted" "" "FIND: Parameter format not correct${n}" 2 'find zilk lf.txt'
expect "no text at all" "" "FIND: Parameter format not correct${n}" 2 'find /i'
expect "an unknown switch" "" "FIND: Invalid switch${n}" 2 'find "zilk" /Q lf.txt'
if [ -w /dev/full ]; then
    expect "output that cannot be written is an error, not a success" "" \
        "Write error - /dev/full: No space left on device${n}" 2 'find "zilk" lf.txt >/dev/full'
fi

# A file that is also the output (the search batch's own result file in its
# listing) is searched as it was when the search began: it does not grow
# without end, however much of it matches.
yes zilk | head -n 100000 >self.dat
timeout 60 "$QCMD" /C 'find "zilk" self.dat >>self.dat'
status=$?
header=$'\r\n---------- self.dat\r\n'
if [ $status = 0 ] && [ "$(stat -c %s self.dat)" = $((500000 + ${#header} + 600000)) ]; then
    pass "a file searched into itself is read as far as it reached at the start"
else
    fail "a file searched into itself: status $status, size $(stat -c %s self.dat)"
fi

# Wildcards in FILE match names as dir does, in listing order.
expect "* in a FILE argument" \
    "${n}---------- crlf.txt: 2${n}${n}---------- lf.txt: 2${n}${n}---------- none.txt: 0${n}" "" 0 \
    'find "zilk" /i /c *.TXT'
expect "a wildcard matching nothing" "" "File not found - *.htm${n}" 2 'find "zilk" *.htm'

# In a listed path a '?' stands for a double quote or a line feed. Such a
# path finds its file, and not a neighbour that only the wildcard matches.
mkdir q1 q2 'd"ir'
printf 'zilk in quote\n' >'q1/a"b.txt'
printf 'zilk in neighbour\n' >q1/aXb.txt
printf 'zilk in line feed\n' >$'q2/a\nb.txt'
printf 'zilk deep\n' >'d"ir/f.txt'
expect "? for a double quote" "${n}---------- q1/a\"b.txt${n}zilk in quote${n}" "" 0 'find "zilk" "q1/a?b.txt"'
expect "? for a line feed, shown as ?" "${n}---------- q2/a?b.txt${n}zilk in line feed${n}" "" 0 \
    'find "zilk" "q2/a?b.txt"'
expect "? in a directory part of a full path" "${n}---------- $scratch/d\"ir/f.txt${n}zilk deep${n}" "" 0 \
    "find \"zilk\" \"$scratch/d?ir/f.txt\""
expect "a plain wildcard still takes every match" \
    "${n}---------- q1/a\"b.txt: 1${n}${n}---------- q1/aXb.txt: 1${n}" "" 0 'find /c "zilk" "q1/a?b.*"'
expect "the exact name is taken as it is" "${n}---------- q1/aXb.txt${n}zilk in neighbour${n}" "" 0 \
    'find "zilk" q1/aXb.txt'

echo "$failures failed"
[ "$failures" = 0 ]
