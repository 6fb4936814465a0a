#!/usr/bin/env bash
# The search batch run ahead on several threads writes the very bytes that
# running it one line at a time writes (QCMD_ONE_LINE_AT_A_TIME=1): the files,
# standard output, standard error and the exit status, over the sample, a
# copy of /usr/include, batches with other commands between the find lines,
# a search of the result file itself, an unreadable file and a break.
source "$(dirname "$0")/qcmd_lib.sh"

chmod 755 "$scratch"
work=$scratch/work       # every run happens here, so paths are the same
fixture=$scratch/fixture # what each run starts from

# snapshot DIR: a digest of every file below DIR, and each link's target.
snapshot() {
    (cd "$1" && { find . -type f -print0 | xargs -0 -r sha256sum; find . -type l -printf 'link %p -> %l\n'; } | LC_ALL=C sort)
}

# run_mode MODE [PREFIX...]: the batch in a fresh copy of the fixture.
run_mode() {
    local mode=$1
    shift
    rm -rf "$work"
    cp -a "$fixture" "$work"
    local serial=()
    [ "$mode" = serial ] && serial=(QCMD_ONE_LINE_AT_A_TIME=1)
    (cd "$work" && env ${serial[@]+"${serial[@]}"} "$@" quorbsk.bat </dev/null \
        >"$scratch/$mode.stdout" 2>"$scratch/$mode.stderr"; echo $? >"$scratch/$mode.status")
    snapshot "$work" >"$scratch/$mode.files"
}

# same_as_serial LABEL [PREFIX...]: runs the fixture's batch both ways.
same_as_serial() {
    local label=$1
    shift
    [ $# -gt 0 ] || set -- "$QCMD"
    run_mode fast "$@"
    run_mode serial "$@"
    local differ=""
    for part in files stdout stderr status; do
        cmp -s "$scratch/fast.$part" "$scratch/serial.$part" || differ="$differ $part"
    done
    if [ -z "$differ" ]; then
        pass "$label: the same files, output, messages and status ($(wc -c <"$scratch/fast.stdout") bytes echoed, status $(cat "$scratch/fast.status"))"
    else
        fail "$label: differs in$differ"
        for part in $differ; do diff "$scratch/serial.$part" "$scratch/fast.$part" | head -10; done
    fi
}

# make_fixture: an empty fixture directory, entered.
make_fixture() { rm -rf "$fixture"; mkdir -p "$fixture"; cd "$fixture"; }

# quorbisk's own batch over the fixture; its result file then starts empty.
quorbisk_batch() { env -u COMSPEC "$QUORBISK" "file=$1" "search=$2" </dev/null >/dev/null 2>&1; }

# The sample that comes with the program.
make_fixture
cp -a "$SOURCE_DIR/sample/." .
quorbisk_batch '*.txt' the
same_as_serial "the sample"

# A real tree nobody here wrote.
if [ -d /usr/include ]; then
    make_fixture
    cp -a /usr/include/. .
    quorbisk_batch '*.h' size_t
    same_as_serial "a copy of /usr/include ($(wc -l <quorbsk.bat) lines)"
    # Each thread closes its files a few dozen at a time, where descriptors
    # allow it: below that, one at a time, none refused for want of them.
    for limit in 40 300; do
        same_as_serial "a copy of /usr/include, $limit descriptors" bash -c "ulimit -n $limit && exec \"\$@\"" limit "$QCMD"
    done
    # Most of them already taken by descriptors that qcmd was started with:
    # the files waiting to be closed make way when an open finds none left.
    # On one processor the main thread, whose table holds those, opens every
    # file itself.
    one_processor=()
    command -v taskset >/dev/null && one_processor=(taskset -c 0)
    same_as_serial "a copy of /usr/include, 300 descriptors, 250 of them inherited" bash -c \
        'ulimit -n 300 && for fd in $(seq 10 259); do eval "exec $fd</dev/null"; done && exec "$@"' inherited \
        ${one_processor[@]+"${one_processor[@]}"} "$QCMD"
else
    echo "note: no /usr/include here; that comparison not run"
fi

# Other commands between the find lines, other targets, odd switches, a
# file read by a later line after an earlier one wrote to it, standard
# input, devices, a FIFO, a link to /dev/zero, a wildcard, a missing file,
# code pages, and a file whose matches pass what a search ahead may hold.
make_fixture
mkdir sub
printf 'one zilk\r\ntwo\r\nZILK three\r\n' >a.txt
printf 'no match here\nnor here\n' >b.txt
printf 'zilk at the end without a line end' >c.txt
printf 'zIlK in sub\n' >sub/d.txt
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "line %d of many with zilk in it\n", i }' >big.txt
printf 'Grüße aus Köln, ZILK\nGRÜSSE\n' >utf.txt
mkfifo trap.txt
ln -s /dev/zero zero.txt
cat >quorbsk.bat <<'EOF_BATCH'
find "zilk" /I "a.txt" >>quorbisk.out
find "zilk" /I "b.txt" >>quorbisk.out
echo between >>quorbisk.out
find "zilk" /I /N "c.txt" >>quorbisk.out
rem a remark >>quorbisk.out
find "zilk" /I "missing.txt" >>quorbisk.out
:label

find "zilk" /C "a.txt" b.txt >>quorbisk.out
find "zilk" /I "a.txt" >>other.out
find "zilk" /I "other.out" >>quorbisk.out
find "zilk" /I "big.txt" >>quorbisk.out
find "zilk" /V "b.txt" >>quorbisk.out
@find "zilk" /I "*.txt" >>quorbisk.out
find "zilk" "a.txt"
find "zilk" /I <a.txt >>quorbisk.out
find "zilk" /I "/dev/null" >>quorbisk.out
dir *.txt /b >>quorbisk.out
find "zilk" /I "sub\d.txt" >>quorbisk.out
find "zilk" /X "a.txt" >>quorbisk.out
find zilk "a.txt" >>quorbisk.out
echo off
find "zilk" /I "c.txt" >>quorbisk.out
find "zilk" /I "big.txt" "a.txt" >>quorbisk.out
echo on
find "zilk" /I "a.txt" >>"quoted name.out"
find "zilk" /I "trap.txt" >>quorbisk.out
find "zilk" /I "zero.txt" "a.txt" >>quorbisk.out
find "zilk" /I NUL >>quorbisk.out
find "zilk" /I CON >>quorbisk.out
find "zilk" /I "a.txt" >>NUL
chcp 437
find "köln" /I "utf.txt" >>quorbisk.out
chcp 65001
find "köln" /I "utf.txt" >>quorbisk.out
find "grüsse" /I "utf.txt" >>quorbisk.out
find "zilk" /I "a.txt" >> quorbisk.out
find "zilk" /I "b.txt" >>quorbisk.out
EOF_BATCH
same_as_serial "other commands between the find lines"

# The result file searched by a line of the batch, under its own name,
# another spelling, a symbolic link and a hard link: each reads it as far as
# it reached when that line began.
make_fixture
for i in 1 2 3 4 5 6; do printf 'zilk %s\n' "$i" >"f$i.txt"; done
: >quorbisk.out
ln -s quorbisk.out link.out
ln quorbisk.out hard.out
{
    for i in 1 2; do echo "find \"zilk\" /I \"f$i.txt\" >>quorbisk.out"; done
    echo 'find "zilk" /I "quorbisk.out" >>quorbisk.out'
    echo 'find "zilk" /I "f3.txt" >>quorbisk.out'
    echo 'find "zilk" /I "./quorbisk.out" >>quorbisk.out'
    echo 'find "zilk" /I "f4.txt" >>quorbisk.out'
    echo 'find "zilk" /I /N "link.out" >>quorbisk.out'
    echo 'find "zilk" /I "f5.txt" >>quorbisk.out'
    echo 'find "zilk" /I /C "hard.out" >>quorbisk.out'
    echo 'find "zilk" /I "f6.txt" "quorbisk.out" "f1.txt" >>quorbisk.out'
} | sed 's/$/\r/' >quorbsk.bat
same_as_serial "a search of the result file itself"
if [ "$(grep -c 'zilk 1' "$work/quorbisk.out")" -gt 1 ] && [ "$(wc -c <"$work/quorbisk.out")" -lt 100000 ]; then
    pass "the self-searching lines found the earlier results and stopped where the file ended"
else
    fail "the self-search: $(wc -c <"$work/quorbisk.out") bytes"
fi

# A file that may not be read, run as another user when the tests run as root.
make_fixture
printf 'zilk open\n' >a.txt
printf 'zilk secret\n' >secret.txt
printf 'zilk open too\n' >b.txt
chmod 000 secret.txt
quorbisk_batch '*.txt' zilk
if other_user_setup "$scratch/bin"; then
    chmod 777 "$fixture"
    chmod 666 quorbisk.out quorbsk.bat quorbisk.dte
    chmod 755 "$scratch"
    same_as_serial "an unreadable file" ${as_other[@]+"${as_other[@]}"} "$other_qcmd"
    if grep -q secret "$scratch/fast.stderr"; then
        pass "the unreadable file got its message"
    else
        fail "no message for the unreadable file: $(cat "$scratch/fast.stderr")"
    fi
else
    echo "note: $other_user_reason: the unreadable file not run"
fi

# A break at a line that waits on a FIFO: all before it has reached the
# files and standard output, in both ways alike.
make_fixture
for i in 1 2 3; do printf 'zilk %s\n' "$i" >"f$i.txt"; done
mkfifo pipe
{
    for i in 1 2; do echo "find \"zilk\" /I \"f$i.txt\" >>quorbisk.out"; done
    echo 'find "zilk" /I <pipe >>quorbisk.out'
    echo 'find "zilk" /I "f3.txt" >>quorbisk.out'
} | sed 's/$/\r/' >quorbsk.bat
break_at_fifo() {  # break_at_fifo MODE
    local mode=$1 serial=()
    rm -rf "$work"
    cp -a "$fixture" "$work"
    [ "$mode" = serial ] && serial=(QCMD_ONE_LINE_AT_A_TIME=1)
    (
        set -m # a job of its own, which does not ignore SIGINT as a background command would
        cd "$work"
        env ${serial[@]+"${serial[@]}"} "$QCMD" quorbsk.bat </dev/null >"$scratch/$mode.stdout" 2>"$scratch/$mode.stderr" &
        pid=$!
        exec 3>pipe # returns once qcmd has the FIFO open
        kill -INT "$pid"
        wait "$pid"
        echo $? >"$scratch/$mode.status"
        exec 3>&-
    )
    snapshot "$work" >"$scratch/$mode.files"
}
break_at_fifo fast
break_at_fifo serial
if cmp -s "$scratch/fast.files" "$scratch/serial.files" && cmp -s "$scratch/fast.stdout" "$scratch/serial.stdout" \
    && cmp -s "$scratch/fast.stderr" "$scratch/serial.stderr" && cmp -s "$scratch/fast.status" "$scratch/serial.status"; then
    pass "a break at a waiting line: the same in both ways (status $(cat "$scratch/fast.status"))"
else
    fail "a break at a waiting line differs"
    diff "$scratch/serial.files" "$scratch/fast.files"; diff "$scratch/serial.stdout" "$scratch/fast.stdout"
fi
if [ "$(cat "$scratch/fast.status")" = 130 ] && [ "$(grep -c zilk "$work/quorbisk.out")" = 2 ] \
    && [ "$(grep -c -a 'find ' "$scratch/fast.stdout")" = 3 ]; then
    pass "the break ended qcmd by SIGINT with the two earlier results and three echoed lines kept"
else
    fail "after the break: status $(cat "$scratch/fast.status"), $(grep -c zilk "$work/quorbisk.out") results"
fi

# A break at any moment of a long batch loses nothing: the result file and
# standard output are the beginning of those of a whole run, and hold the
# results of every line echoed but perhaps the last.
make_fixture
awk 'BEGIN {
    for (i = 1; i <= 400; i++) { name = "f" i ".txt"; printf "zilk %d\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", i >name; close(name) }
    for (round = 0; round < 100; round++)
        for (i = 1; i <= 400; i++) printf "find \"zilk\" /I \"f%d.txt\" >>quorbisk.out\r\n", i >"quorbsk.bat"
}'
run_mode whole "$QCMD"
cp "$work/quorbisk.out" "$scratch/whole.out"
for mode in fast serial; do
    rm -rf "$work"
    cp -a "$fixture" "$work"
    serial=()
    [ "$mode" = serial ] && serial=(QCMD_ONE_LINE_AT_A_TIME=1)
    (
        set -m # a job of its own, which does not ignore SIGINT as a background command would
        cd "$work"
        env ${serial[@]+"${serial[@]}"} "$QCMD" quorbsk.bat </dev/null >"$scratch/$mode.stdout" 2>"$scratch/$mode.stderr" &
        pid=$!
        while [ "$(stat -c %s quorbisk.out 2>/dev/null || echo 0)" -lt 100000 ] && kill -0 "$pid" 2>/dev/null; do :; done
        kill -INT "$pid" 2>/dev/null
        wait "$pid"
        echo $? >"$scratch/$mode.status"
    )
    size=$(stat -c %s "$work/quorbisk.out")
    echoed=$(grep -c -a 'find "zilk"' "$scratch/$mode.stdout" || true)
    results=$(grep -c -a '^zilk ' "$work/quorbisk.out" || true)
    if [ "$(cat "$scratch/$mode.status")" != 130 ]; then
        echo "note: the $mode run ended before the break came (status $(cat "$scratch/$mode.status"))"
    elif cmp -s -n "$size" "$work/quorbisk.out" "$scratch/whole.out" \
        && cmp -s -n "$(stat -c %s "$scratch/$mode.stdout")" "$scratch/$mode.stdout" "$scratch/whole.stdout" \
        && [ "$results" -ge $((echoed - 1)) ] && [ "$results" -le "$echoed" ]; then
        pass "a break in a long $mode run: $results results for $echoed echoed lines, all as a whole run wrote them"
    else
        fail "a break in a long $mode run: $results results for $echoed echoed lines, size $size"
    fi
done

# A result file that cannot grow (a file-size limit, as a full disk): the
# failure is told, the status says so, and what reached the file is the
# beginning of what a whole run writes. No line waits for ever. Standard
# error goes through a pipe, which the limit leaves alone: the lines after the
# failure tell of it too, and a file under the limit would fill with that.
rm -rf "$work"
cp -a "$fixture" "$work"
(cd "$work" && trap '' XFSZ && ulimit -f 256 && exec "$QCMD" quorbsk.bat </dev/null 2>&1 >/dev/null) | cat >"$scratch/limit.stderr"
status=${PIPESTATUS[0]}
size=$(stat -c %s "$work/quorbisk.out")
if [ "$status" = 2 ] && grep -q -a '^Write error - quorbisk.out: File too large' "$scratch/limit.stderr" \
    && [ "$size" -gt 0 ] && [ "$size" -le 262144 ] && cmp -s -n "$size" "$work/quorbisk.out" "$scratch/whole.out"; then
    pass "a result file that cannot grow: Write error, status 2, $size bytes as a whole run began them"
else
    fail "a result file that cannot grow: status $status, $size bytes; $(head -2 "$scratch/limit.stderr")"
fi

# Results that come far ahead of their turn: while a large file holds up the
# oldest line, the threads search the lines behind it, whose results are tens
# of KiB each, one of them more than a line may hold at all. The bytes are
# those of a run a line at a time, and what is held meanwhile stays bounded:
# the lines far from the oldest wait before they hold more than a little.
make_fixture
awk 'BEGIN {
    for (i = 0; i < 600000; i++) print "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" >"big.txt"
    for (i = 0; i < 800; i++) printf "zilk %05d yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\n", i >"many.txt"
    for (i = 0; i < 60; i++) printf "Zilk %05d\n", i >"some.txt"
    for (i = 0; i < 4000; i++) printf "ZILK %05d yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\n", i >"most.txt"
    printf "find \"zilk\" /I \"big.txt\" >>quorbisk.out\r\n" >"quorbsk.bat"
    for (i = 1; i <= 1100; i++) {
        name = (i % 7 == 0) ? "some.txt" : (i == 600) ? "most.txt" : "many.txt"
        printf "find \"zilk\" /I \"%s\" >>quorbisk.out\r\n", name >"quorbsk.bat"
    }
}'
same_as_serial "results far ahead of their turn"
# (A sanitizer's own memory would hide it.)
if sanitized; then
    echo "note: the peak of results far ahead is not measured under a sanitizer"
else
    rm -rf "$work"
    cp -a "$fixture" "$work"
    peak=$(cd "$work" && python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$QCMD" quorbsk.bat)
    # Each line's results held to its turn would be 1,100 times 45 KiB.
    if [ "$peak" -lt 32768 ]; then
        pass "results far ahead of their turn: $peak KiB at the peak"
    else
        fail "results far ahead of their turn: $peak KiB at the peak"
    fi
fi

# Memory that runs out in the threads: each thread hands its line back to
# the main thread, which searches it in its turn, and ends; the batch writes
# what it writes one line at a time. Under a data limit the threads and the
# results they may hold take at most half of it: none at 16 MB (with eleven
# threads the run stopped at 19 MB), a few at 64 MB.
# From the first byte on, a thread cannot even take its line apart.
search_under() {
    local label=$1
    shift
    same_as_serial "results far ahead, $label" "$@" "$QCMD"
}
memory_cases search_under 16000 64000

echo "$failures failed"
[ "$failures" = 0 ]
