#!/usr/bin/env bash
# qcmd's dir over real trees: the listing order, full paths and CR LF of
# /B /S, names that begin with a dot, links, names with odd bytes, patterns
# with a directory part, redirection, the failures, and /usr/include against
# find -iname.
source "$(dirname "$0")/qcmd_lib.sh"

# expect_output DESCRIPTION EXPECTED-BYTES EXPECTED-STATUS DIR LINE
expect_output() {
    local what=$1 expected=$2 want_status=$3 dir=$4 line=$5 status
    (cd "$dir" && "$QCMD" /C "$line" >"$scratch/out" 2>"$scratch/err")
    status=$?
    printf '%s' "$expected" >"$scratch/expected"
    if ! cmp -s "$scratch/out" "$scratch/expected"; then
        fail "$what: output differs"
        diff <(od -c "$scratch/expected") <(od -c "$scratch/out") | head -20
    elif [ "$status" != "$want_status" ]; then
        fail "$what: status $status, not $want_status"
    else
        pass "$what"
    fi
}

t=$scratch/t
mkdir -p "$t/sub/Deep" "$t/sub/zz" "$t/dir.txt" "$t/.hiddendir"
for f in a.txt B.TXT _under.txt noext .hidden.txt .hiddendir/x.txt sub/c.txt sub/Deep/d.TXT \
    dir.txt/inner.txt $'nl\nname.txt' $'tab\tname.txt' 'quote"name.txt' 'pct%name.txt'; do
    echo "$f" >"$t/$f"
done
ln -s sub "$t/link_to_sub"
ln -s a.txt "$t/link.txt"

nl=$'\r\n'
expect_output "dir /b /s: own matches sorted, then each subdirectory; odd bytes as ?" \
"$t/a.txt${nl}$t/B.TXT${nl}$t/dir.txt${nl}$t/link.txt${nl}$t/nl?name.txt${nl}$t/pct%name.txt${nl}\
$t/quote\"name.txt${nl}$t/tab?name.txt${nl}$t/_under.txt${nl}$t/dir.txt/inner.txt${nl}$t/sub/c.txt${nl}\
$t/sub/Deep/d.TXT${nl}" 0 "$t" 'dir *.txt /b /s'

expect_output "a link to a directory is listed as a name but not gone into" \
"$t/link_to_sub${nl}$t/sub${nl}" 0 "$t" 'dir *sub* /b /s'
expect_output "a name without wildcards is looked for in every directory" \
"$t/sub/c.txt${nl}" 0 "$t" 'dir C.TXT /s /b'
expect_output "*.* matches names without a dot; /B alone gives names" \
"a.txt${nl}B.TXT${nl}dir.txt${nl}link.txt${nl}link_to_sub${nl}nl?name.txt${nl}noext${nl}pct%name.txt${nl}\
quote\"name.txt${nl}sub${nl}tab?name.txt${nl}_under.txt${nl}" 0 "$t" 'dir *.* /b'

for line in 'dir sub\*.txt /b /s' 'dir sub/*.TXT /S /B' 'dir/s/b "sub/*.txt"' "dir /b $t/sub/*.txt /s" \
    'dir ./sub//*.txt /b /s'; do
    expect_output "directory part: $line" "$t/sub/c.txt${nl}$t/sub/Deep/d.TXT${nl}" 0 "$t" "$line"
done
expect_output "a pattern naming a directory lists what is in it" "c.txt${nl}Deep${nl}zz${nl}" 0 "$t" 'dir sub /b'
expect_output "... and with /S all below it" "$t/sub/c.txt${nl}$t/sub/Deep${nl}$t/sub/zz${nl}$t/sub/Deep/d.TXT${nl}" \
    0 "$t" 'dir sub /s /b'
expect_output "an empty directory: nothing on standard output" "" 1 "$t/sub/zz" 'dir /b /s'
if [ "$(cat "$scratch/err")" = $'File Not Found\r' ]; then
    pass "nothing found: File Not Found on standard error"
else
    fail "nothing found gave: $(od -c "$scratch/err" | head -3)"
fi
expect_output "a missing directory part finds nothing" "" 1 "$t" 'dir nowhere\*.txt /b /s'
expect_output "an unknown switch is refused" "" 1 "$t" 'dir /W'
grep -q 'Invalid switch - /W' "$scratch/err" && pass "its message" || fail "unknown switch message: $(cat "$scratch/err")"

# Redirection: the list goes to the file, >> appends, a bad target runs nothing.
(cd "$t" && "$QCMD" /C 'dir *.txt /b /s >list.dte' && "$QCMD" /C 'dir noext /b /s>>list.dte') >"$scratch/out" 2>&1
{ (cd "$t" && "$QCMD" /C 'dir *.txt /b /s'); printf '%s\r\n' "$t/noext"; } >"$scratch/expected"
if [ ! -s "$scratch/out" ] && cmp -s "$t/list.dte" "$scratch/expected"; then
    pass "> writes the list into the file, >> appends to it"
else
    fail "redirected list differs"
fi
rm -f "$t/list.dte"
expect_output "a target that cannot be made" "" 1 "$t" 'dir *.txt /b >nodir/list.dte'
grep -q 'File creation error - nodir/list.dte' "$scratch/err" && pass "its message" \
    || fail "creation error message: $(cat "$scratch/err")"

# Without /B: a listing for a person, a block a directory.
(cd "$t" && "$QCMD" /C 'dir *.txt /s') >"$scratch/out" 2>&1
listing=$(tr -d '\r' <"$scratch/out")
if grep -q "^ Directory of $t\$" <<<"$listing" && grep -q "^ Directory of $t/sub/Deep\$" <<<"$listing" \
    && grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2}  [0-9]{2}:[0-9]{2} +6 a\.txt$' <<<"$listing" \
    && grep -Eq '<DIR> +dir\.txt$' <<<"$listing" && grep -q 'Total Files Listed:' <<<"$listing" \
    && ! grep -q hidden <<<"$listing" && grep -q 'nl?name.txt' <<<"$listing"; then
    pass "the plain listing"
else
    fail "the plain listing:"; echo "$listing"
fi

# A directory that cannot be read is passed over with a message. Root reads
# everything, so this runs as nobody when it can.
u=$scratch/u
mkdir -p "$u/locked" "$u/open"
echo x >"$u/locked/secret.txt"; echo x >"$u/open/b.txt"; echo x >"$u/a.txt"
chmod 755 "$scratch" "$u" "$u/open"; chmod 644 "$u/a.txt" "$u/open/b.txt"; chmod 000 "$u/locked"
if ! other_user_setup "$scratch/bin"; then
    echo "note: $other_user_reason; the unreadable directory not run"
elif (cd "$u" && ${as_other[@]+"${as_other[@]}"} test -r locked); then
    echo "note: cannot make an unreadable directory here; that case not run"
else
    (cd "$u" && ${as_other[@]+"${as_other[@]}"} "$other_qcmd" /C 'dir *.txt /b /s') >"$scratch/out" 2>"$scratch/err"
    status=$?
    if [ "$(tr -d '\r' <"$scratch/out")" = "$u/a.txt"$'\n'"$u/open/b.txt" ] && [ $status = 0 ] \
        && [ "$(tr -d '\r' <"$scratch/err")" = "Access denied - $u/locked" ]; then
        pass "an unreadable directory is passed over with a message"
    else
        fail "unreadable directory: status $status, out $(cat "$scratch/out"), err $(cat "$scratch/err")"
    fi
fi
chmod 755 "$u/locked"

# A real tree that nobody here wrote: the same paths as find -iname, less
# the names that begin with a dot.
if [ -d /usr/include ]; then
    cp -a /usr/include "$scratch/include"
    (cd "$scratch/include" && "$QCMD" /C "dir *.h /b /s") | tr -d '\r' | LC_ALL=C sort >"$scratch/qcmd.list"
    find "$scratch/include" -mindepth 1 \( -name '.*' -prune \) -o -iname '*.h' -print \
        | LC_ALL=C sort >"$scratch/find.list"
    count=$(wc -l <"$scratch/find.list")
    if [ "$count" -gt 100 ] && cmp -s "$scratch/qcmd.list" "$scratch/find.list"; then
        pass "/usr/include: the same $count paths as find -iname '*.h'"
    else
        fail "/usr/include differs from find ($count paths)"
        diff "$scratch/find.list" "$scratch/qcmd.list" | head
    fi
else
    echo "note: no /usr/include here; that comparison not run"
fi

echo "$failures failed"
[ "$failures" = 0 ]
