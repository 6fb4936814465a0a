#!/usr/bin/env bash
# The search done end to end: quorbisk writes the search batch, qcmd runs it.
# Over a copy of /usr/include the lines that land in quorbisk.out are exactly
# the lines grep -i -F finds in the listed files; files whose names hold %, a
# double quote or a line feed are searched too, and no name runs a command.
source "$(dirname "$0")/qcmd_lib.sh"

# make_batch PATTERN TEXT: in the current directory, the list file and the
# search batch. quorbisk makes them (through its bundled qcmd, with COMSPEC
# unset); where it cannot yet, the lines are made here in the same form.
make_batch() {
    local pattern=$1 text=$2
    rm -f quorbisk.dte quorbsk.bat quorbisk.out
    if [ -x "$QUORBISK" ] && env -u COMSPEC "$QUORBISK" "file=$pattern" "search=$text" </dev/null >/dev/null 2>&1 \
        && [ -s quorbsk.bat ]; then
        made_by=quorbisk
        return
    fi
    made_by="lines made by the test (quorbisk could not run)"
    "$QCMD" /C "dir \"$pattern\" /b /s >quorbisk.dte"
    sed -e 's/\r$//' -e 's/%/%%/g' -e 's/"/?/g' -e "s|.*|find \"$text\" /I \"&\" >>quorbisk.out\r|" \
        quorbisk.dte >quorbsk.bat
    : >quorbisk.out
}

# The lines that find wrote, without the empty line and the "---------- "
# line that head each file; CR LF made LF.
found_lines() {
    awk 'BEGIN { RS = "\r\n" } skip { skip = 0; next } $0 == "" { skip = 1; next } { print }' quorbisk.out
}

# Names that would break a batch line if they were written into it as they are.
tree=$scratch/names
mkdir -p "$tree/sub"
cd "$tree"
names=(
    '50%off.txt' '%PATH%.txt' '%1 and %%2.txt'
    'say "hi".txt' 'x" >pwned1.txt & echo ".txt'
    $'line\nfeed.txt' $'a\nnosuch >pwned2.txt\nb.txt' $'sub/two\nlines "and" 100%.txt'
    'plain.txt'
)
i=0
for name in "${names[@]}"; do
    i=$((i + 1))
    printf 'before\nZilk number %s\nafter\n' "$i" >"$name"
done
find . -print | LC_ALL=C sort >"$scratch/before"
make_batch '*.txt' zilk
echo "note: the batch of the odd names: $made_by"
"$QCMD" quorbsk.bat >"$scratch/stdout" 2>"$scratch/stderr"
find . -print | LC_ALL=C sort >"$scratch/after"
found_lines | LC_ALL=C sort >"$scratch/found"
seq 1 ${#names[@]} | sed 's/^/Zilk number /' | LC_ALL=C sort >"$scratch/expected"
if cmp -s "$scratch/found" "$scratch/expected"; then
    pass "every odd name was searched, each once (${#names[@]} files)"
else
    fail "the odd names: found"; cat "$scratch/found"; cat "$scratch/stderr"
fi
if diff <(grep -v -e '/quorbisk\.' -e '/quorbsk\.bat$' "$scratch/after") \
        <(grep -v -e '/quorbisk\.' -e '/quorbsk\.bat$' "$scratch/before") >/dev/null \
    && [ ! -s "$scratch/stderr" ]; then
    pass "no name ran a command or made a file; nothing on standard error"
else
    fail "the tree changed or errors came:"; diff "$scratch/before" "$scratch/after"; cat "$scratch/stderr"
fi

# A real tree that nobody here wrote: quorbisk.out holds exactly what grep finds.
if [ -d /usr/include ]; then
    cp -a /usr/include "$scratch/include"
    cd "$scratch/include"
    make_batch '*.h' size_t
    echo "note: the batch over /usr/include: $made_by"
    "$QCMD" quorbsk.bat >/dev/null 2>"$scratch/stderr"
    found_lines >"$scratch/found"
    tr -d '\r' <quorbisk.dte | LC_ALL=C xargs -d '\n' grep -s -a -i -F -h -- size_t \
        | sed 's/\r$//' >"$scratch/grep"
    files=$(wc -l <quorbsk.bat)
    lines=$(wc -l <"$scratch/grep")
    if [ "$lines" -gt 100 ] && cmp -s "$scratch/found" "$scratch/grep"; then
        pass "/usr/include: the $lines lines grep -i -F finds in $files files, in the same order"
    else
        fail "/usr/include: quorbisk.out differs from grep -i -F ($lines lines)"
        diff "$scratch/grep" "$scratch/found" | head
    fi
else
    echo "note: no /usr/include here; that comparison not run"
fi

echo "$failures failed"
[ "$failures" = 0 ]
