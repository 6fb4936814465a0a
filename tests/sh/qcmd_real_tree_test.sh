#!/usr/bin/env bash
# A tree as trees really are, through quorbisk and then qcmd quorbsk.bat: a
# link to /dev/zero and one to /dev/urandom, a FIFO, a socket, a file that
# may not be read, a dangling link, a path longer than 4,096 bytes, a line of
# 3 MiB, UTF-8 and Latin-1 text. The batch ends within a bound and in
# bounded memory (the peak is measured), every ordinary file is searched, and
# each odd one gets its one message. Then endless input through a
# redirection: the batch goes on after it.
source "$(dirname "$0")/qcmd_lib.sh"
if ! command -v python3 >/dev/null; then
    echo "python3 is missing: no socket can be made and no peak measured; the tree is not checked"
    exit 0
fi
memory_limit_kib=$((48 * 1024))
if ldd "$QCMD" 2>/dev/null | grep -q libasan; then
    memory_limit_kib=$((512 * 1024)) # the sanitizers' own shadow memory
fi

# Who runs the search: as root an unreadable file is unreadable only to
# another user, so the tree is nobody's and nobody runs it. The programs are
# copied to a place that nobody can reach.
chmod 755 "$scratch"
check_denied=yes
if ! other_user_setup "$scratch/bin"; then
    echo "note: $other_user_reason: the unreadable file is not checked"
    check_denied=no
    as_other=()
fi
quorbisk=$other_quorbisk
qcmd=$other_qcmd
as_user=(${as_other[@]+"${as_other[@]}"})

tree=$scratch/tree
mkdir "$tree"
cd "$tree"
printf 'one\nzilk plain\n' >plain.txt
printf 'Gr\xc3\xbc\xc3\x9fe, ZILK \xc3\x84\r\nnothing\r\n' >utf8.txt
printf 'Gr\xfc\xdfe zilk \xc4\n' >latin1.txt
printf 'secret zilk\n' >secret.txt
ln -s /dev/zero zero.txt
ln -s /dev/urandom urandom.txt
ln -s nowhere.txt gone.txt
mkfifo trap.txt
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' sock.txt
{ head -c $((3 * 1024 * 1024)) /dev/zero | tr '\0' 'a'; printf ' zilk\nshort zilk\n'; } >long.txt
part=$(printf 'd%.0s' $(seq 1 200))
deep=$tree
(for _ in $(seq 1 22); do mkdir "$part" && cd "$part" || exit 1; done; printf 'zilk deep\n' >deep.txt) \
    || fail "could not make the deep tree"
for _ in $(seq 1 22); do deep=$deep/$part; done
deep=$deep/deep.txt
[ ${#deep} -gt 4096 ] || fail "the deep path is only ${#deep} bytes"
if [ ${#as_user[@]} -gt 0 ]; then
    chown -R nobody "$tree"
fi
chmod 000 secret.txt

# peak LIMIT-SECONDS COMMAND...: runs it and writes its status and the peak
# resident memory of the processes it made (KiB) to peak.txt.
peak() {
    python3 - "$@" <<'EOF_PY'
import resource, subprocess, sys
seconds, command = sys.argv[1], sys.argv[2:]
try:
    status = subprocess.run(command, timeout=float(seconds)).returncode
except subprocess.TimeoutExpired:
    status = "timeout"
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
open("../peak.txt", "w").write("%s %d\n" % (status, peak))
EOF_PY
}

env -u COMSPEC "${as_user[@]}" "$quorbisk" 'file=*.txt' 'search=zilk' </dev/null >"$scratch/quorbisk.out" 2>&1
lines=$(wc -l <quorbsk.bat)
[ "$lines" = 11 ] && pass "quorbisk lists the 11 names, odd ones included" \
    || { fail "quorbsk.bat has $lines lines"; cat "$scratch/quorbisk.out"; }

peak 120 env "${as_user[@]}" "$qcmd" quorbsk.bat </dev/null >"$scratch/stdout" 2>"$scratch/stderr"
read -r status peak_kib <"$scratch/peak.txt"
if [ "$status" = timeout ]; then
    fail "qcmd quorbsk.bat did not end wait_until 120 s"
else
    pass "qcmd quorbsk.bat ended (status $status)"
fi
if [ "$peak_kib" -lt "$memory_limit_kib" ]; then
    pass "its peak memory, $peak_kib KiB, stays under $memory_limit_kib KiB"
else
    fail "its peak memory is $peak_kib KiB"
fi

# Every ordinary file has its heading, and its lines are there.
for file in plain.txt utf8.txt latin1.txt long.txt; do
    grep -aqFx -- "---------- $tree/$file"$'\r' quorbisk.out && pass "$file was searched" || fail "no heading for $file"
done
grep -aqFx -- "---------- $deep"$'\r' quorbisk.out && pass "the file ${#deep} bytes deep was searched" \
    || fail "the deep file was not searched"
want_lines=$(printf '%s\n' 'zilk plain' $'Gr\xc3\xbc\xc3\x9fe, ZILK \xc3\x84' $'Gr\xfc\xdfe zilk \xc4' 'short zilk' \
    'zilk deep' | LC_ALL=C sort)
got_lines=$(tr -d '\r' <quorbisk.out | grep -a -v -e '^$' -e '^---------- ' -e '^aaaa' | LC_ALL=C sort)
[ "$got_lines" = "$want_lines" ] && pass "the found lines, UTF-8 and Latin-1 among them" \
    || { fail "found lines"; printf '%s\n' "$got_lines" | cut -c1-80; }
long_head=$(grep -a '^aaaa' quorbisk.out | tr -d '\r' | wc -c)
[ "$long_head" = $((1024 * 1024 + 1)) ] && pass "the 3 MiB line, searched to its end, is written with its first 1 MiB" \
    || fail "the long line came out with $long_head bytes"

# Each odd name its message, and nothing else on standard error.
{
    echo "Device not searched - $tree/zero.txt"
    echo "Device not searched - $tree/urandom.txt"
    echo "FIFO not searched - $tree/trap.txt"
    echo "Socket not searched - $tree/sock.txt"
    echo "File not found - $tree/gone.txt"
    echo "Lines longer than 1 MiB written in part - $tree/long.txt"
    [ "$check_denied" = yes ] && echo "Access denied - $tree/secret.txt"
} | LC_ALL=C sort >"$scratch/want.err"
tr -d '\r' <"$scratch/stderr" | LC_ALL=C sort >"$scratch/got.err"
if cmp -s "$scratch/want.err" "$scratch/got.err"; then
    pass "each odd file has its one message on standard error"
else
    fail "standard error"; diff "$scratch/want.err" "$scratch/got.err" | cut -c1-150
fi

# Input without end, given on purpose through a redirection, stops at its
# bound, and the batch goes on with its next line.
# Random bytes hold a short text now and then (64 MiB hold "zilk" once in
# about 60 runs); a long one keeps what stands on standard output fixed.
printf '@find "zilk" </dev/zero\r\n@find "zilk, zilk and zilk again" <"urandom.txt"\r\n@find /c "zilk" <long.txt\r\n@echo the end\r\n' >endless.bat
chmod 644 endless.bat
peak 120 env "${as_user[@]}" "$qcmd" endless.bat </dev/null >"$scratch/stdout" 2>"$scratch/stderr"
read -r status peak_kib <"$scratch/peak.txt"
if [ "$status" != timeout ] && tail -c 9 "$scratch/stdout" | grep -q "the end" \
    && grep -c "Device read stopped at 64 MiB - standard input" "$scratch/stderr" | grep -qx 2; then
    pass "/dev/zero and /dev/urandom stop at 64 MiB, and the batch goes on"
else
    fail "endless input: status $status"; cat "$scratch/stderr"; tail -c 100 "$scratch/stdout" | od -c | tail -3
fi
head -c 3 "$scratch/stdout" | cmp -s - <(printf '2\r\n') && pass "/C counts the lines of the long file" \
    || fail "count of long.txt: $(od -c "$scratch/stdout" | head -2)"
[ "$peak_kib" -lt "$memory_limit_kib" ] && pass "... in $peak_kib KiB at the peak" || fail "endless input took $peak_kib KiB"

# The deep file named relative to the current directory, as find's file and
# through a redirection.
relative=${deep#"$tree"/}
got=$("$qcmd" /C "find /c \"zilk\" \"$relative\"" 2>&1 | tr -d '\r' | sed -n 's/^---------- .*: /: /p')
got_input=$("$qcmd" /C "find /c \"zilk\" <\"$relative\"" 2>&1 | tr -d '\r')
[ "$got" = ": 1" ] && [ "$got_input" = 1 ] && pass "the deep file by a relative name, also through <" \
    || fail "the deep file by a relative name: '$got' '$got_input'"

# dir in its long form looks at every entry, the odd ones too, and opens none.
timeout 60 env "${as_user[@]}" "$qcmd" /C 'dir /s' </dev/null >"$scratch/stdout" 2>"$scratch/stderr"
status=$?
listed=$(tr -d '\r' <"$scratch/stdout" | grep -c -E ' (trap|sock|zero|urandom|gone|secret)\.txt$')
[ "$status" = 0 ] && [ "$listed" = 6 ] && [ ! -s "$scratch/stderr" ] && pass "dir /s lists the odd names without waiting" \
    || { fail "dir /s: status $status, $listed odd names"; cat "$scratch/stderr"; }

if [ "$check_denied" = yes ]; then
    got=$(env "${as_user[@]}" "$qcmd" /C 'find "zilk" <secret.txt' 2>&1 | tr -d '\r')
    [ "$got" = "Access denied - secret.txt" ] && pass "a redirection from the unreadable file: Access denied" \
        || fail "redirection from the unreadable file: $got"
fi

[ "$failures" = 0 ] || exit 1
