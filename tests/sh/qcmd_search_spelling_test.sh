#!/usr/bin/env bash
# A find line runs in the search pipeline however it is spelt: the command
# word in any case, its switches glued to it (find/I), blanks around >> or
# none, the target quoted, '@' in front. The run writes the bytes the lines
# run one at a time write, and opens its target once for all the lines, as
# strace shows; one at a time opens it once a line.
source "$(dirname "$0")/qcmd_lib.sh"
cd "$scratch"
n=$'\r\n'

mkdir files
spellings=(
    'find "zilk" /I "%s" >>quorbisk.out'
    'find/I "zilk" "%s" >>quorbisk.out'
    'FIND "zilk" /i "%s" >> quorbisk.out'
    'find /I "zilk" "%s">>quorbisk.out'
    '@Find/i "zilk" "%s" >>"quorbisk.out"'
    '  find /I /N "zilk" "%s" >>quorbisk.out'
)
lines=0
: >quorbsk.bat
for i in $(seq 1 60); do
    printf 'one Zilk in %d\nnothing\nzilk again\n' "$i" >"files/f$i.txt"
    printf "${spellings[i % ${#spellings[@]}]}\r\n" "files/f$i.txt" >>quorbsk.bat
    lines=$((lines + 1))
done
printf 'echo done\r\n' >>quorbsk.bat

# run MODE [PREFIX...]: the batch with a fresh result file.
run() {
    local mode=$1
    shift
    : >quorbisk.out
    local serial=()
    [ "$mode" = serial ] && serial=(QCMD_ONE_LINE_AT_A_TIME=1)
    env ${serial[@]+"${serial[@]}"} "$@" "$QCMD" quorbsk.bat </dev/null >"$mode.stdout" 2>"$mode.stderr"
    echo $? >"$mode.status"
    cp quorbisk.out "$mode.out"
}
run serial
run fast
differ=""
for part in stdout stderr status out; do cmp -s "serial.$part" "fast.$part" || differ="$differ $part"; done
[ -z "$differ" ] && pass "every spelling: the same bytes run ahead as one at a time ($(wc -c <fast.out) bytes found)" \
    || fail "run ahead, the spellings differ in$differ"
[ "$(grep -c '^---------- ' fast.out)" = "$lines" ] && pass "every line searched its file" \
    || fail "$(grep -c '^---------- ' fast.out) of $lines files searched"

# opens MODE: how often the run opened the result file.
opens() {
    run "$1" strace -f -qq -e trace=open,openat -o "$scratch/$1.trace"
    grep -c '"quorbisk.out"' "$scratch/$1.trace"
}
if ! strace -f -qq -e trace=openat -o /dev/null true 2>/dev/null; then
    echo "strace cannot trace processes here: the count of opens is not checked"
else
    serial_opens=$(opens serial)
    fast_opens=$(opens fast)
    [ "$serial_opens" = "$lines" ] && pass "one at a time, the result file is opened once a line ($serial_opens)" \
        || fail "one at a time, the result file was opened $serial_opens times for $lines lines"
    [ "$fast_opens" = 1 ] && pass "run ahead, the result file is opened once for all $lines lines, every spelling" \
        || fail "run ahead, the result file was opened $fast_opens times: some spellings left the pipeline"
fi

finish
