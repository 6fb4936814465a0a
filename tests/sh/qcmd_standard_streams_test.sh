#!/usr/bin/env bash
# Whatever becomes of standard output and standard error (a full device, a
# reader that goes away with SIGPIPE at its default or ignored, the result
# file itself), the search batch run ahead writes what it writes one line at
# a time: the same result file, output, messages and status. A failed write
# is told once and ends the batch with a status that says so.
set -euo pipefail
source "$(dirname "$0")/qcmd_lib.sh" || exit 1

work=$scratch/work
mkdir -p "$work"
cd "$work"
# 3,000 files, each found: far more echo than the 64 KiB kept for a write,
# and a few missing ones for messages on standard error.
awk 'BEGIN {
    for (i = 1; i <= 3000; i++) {
        name = sprintf("f%04d.txt", i)
        printf "zilk %d\r\nnothing\r\n", i > name
        close(name)
        printf "find \"zilk\" /I \"%s\" >>quorbisk.out\r\n", name > "quorbsk.bat"
        if (i % 1000 == 0) printf "find \"zilk\" /I \"missing%d.txt\" >>quorbisk.out\r\n", i > "quorbsk.bat"
    }
}'

# run MODE HOW: the batch in $work with standard output and error as HOW
# says; leaves $scratch/MODE.{out,stdout,stderr,status}.
run() {
    local mode=$1 how=$2 serial=()
    [ "$mode" = serial ] && serial=(QCMD_ONE_LINE_AT_A_TIME=1)
    rm -f "${scratch:?}/work/quorbisk.out" "$scratch/$mode.stdout" "$scratch/$mode.stderr"
    local q=(env ${serial[@]+"${serial[@]}"} "$QCMD" quorbsk.bat)
    set +e
    local piped=(0)
    case $how in
    file) "${q[@]}" >"$scratch/$mode.stdout" 2>"$scratch/$mode.stderr" ;;
    full-stdout) "${q[@]}" >/dev/full 2>"$scratch/$mode.stderr" ;;
    full-stderr) "${q[@]}" >"$scratch/$mode.stdout" 2>/dev/full ;;
    head)
        "${q[@]}" 2>"$scratch/$mode.stderr" | head -c 1 >"$scratch/$mode.stdout"
        piped=("${PIPESTATUS[@]}")
        ;;
    head-ignored)
        (trap '' PIPE && exec "${q[@]}" 2>"$scratch/$mode.stderr") | head -c 1 >"$scratch/$mode.stdout"
        piped=("${PIPESTATUS[@]}")
        ;;
    same-stdout) "${q[@]}" >>quorbisk.out 2>"$scratch/$mode.stderr" ;;
    same-stderr) "${q[@]}" >"$scratch/$mode.stdout" 2>>quorbisk.out ;;
    same-both) "${q[@]}" >>quorbisk.out 2>&1 ;;
    esac
    local ended=$?
    # The status of qcmd, also where it wrote into a pipe.
    if [ "${how#head}" != "$how" ]; then ended=${piped[0]}; fi
    echo "$ended" >"$scratch/$mode.status"
    set -e
    touch "$scratch/$mode.stdout" "$scratch/$mode.stderr"
    cp quorbisk.out "$scratch/$mode.out"
}

# Each case: how the streams go, the status wanted, and the one message on
# standard error for a failed write ("-" when none is to be seen there).
while IFS='|' read -r how status message; do
    run fast "$how"
    run serial "$how"
    differ=$(differing_parts out stdout stderr status)
    if [ -z "$differ" ]; then
        pass "$how: the same result file, output, messages and status ($(wc -c <"$scratch/fast.out") bytes of results)"
    else
        fail "$how: run ahead, differs in$differ"
        for part in $differ; do cmp "$scratch/serial.$part" "$scratch/fast.$part" || true; done
    fi
    check "$how: status $status (is $(cat "$scratch/fast.status"))" test "$(cat "$scratch/fast.status")" = "$status"
    if [ "$message" != - ]; then
        check "$how: '$message' once" test "$(grep -a -c -F "$message" "$scratch/fast.stderr")" = 1
    fi
    # Each message of a missing file comes where its line stands.
    if [ "$how" = same-both ] || [ "$how" = same-stderr ]; then
        check "$how: the messages among the results" \
            grep -a -q $'^zilk 1000\r\nFile not found - missing1000.txt\r\n' <(tr -d '\n' <quorbisk.out | sed 's/\r/\r\n/g')
    fi
done <<'EOF_CASES'
file|2|-
full-stdout|1|Write error - standard output: No space left on device
full-stderr|1|-
head|141|-
head-ignored|1|Write error - standard output: Broken pipe
same-stdout|2|-
same-stderr|2|-
same-both|2|-
EOF_CASES

# The result file ends where the batch ended: after whole lines, the lines
# before the failure all there.
run fast full-stdout
check "standard output full: the results of whole lines" test "$(tail -c 2 "$scratch/fast.out" | od -An -c | tr -d ' ')" = '\r\n'
run fast head
check "a reader gone: some results, not all" test "$(grep -a -c '^zilk' "$scratch/fast.out")" -gt 0 -a \
    "$(grep -a -c '^zilk' "$scratch/fast.out")" -lt 3000

# The same file: each line's echo before its results, in batch order.
run fast same-stdout
expected=$scratch/expected-same
prompt="$(pwd -P)>"
awk -v prompt="$prompt" 'BEGIN {
    for (i = 1; i <= 3000; i++) {
        name = sprintf("f%04d.txt", i)
        printf "\r\n%sfind \"zilk\" /I \"%s\" >>quorbisk.out\r\n\r\n---------- %s\r\nzilk %d\r\n", prompt, name, name, i
        if (i % 1000 == 0) printf "\r\n%sfind \"zilk\" /I \"missing%d.txt\" >>quorbisk.out\r\n", prompt, i
    }
}' >"$expected"
if cmp -s "$expected" "$scratch/fast.out"; then
    pass "standard output is the result file: each echo, then its results"
else
    fail "standard output is the result file: not in line order"
    cmp "$expected" "$scratch/fast.out" || true
fi

finish
