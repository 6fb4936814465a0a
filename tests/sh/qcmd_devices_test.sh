#!/usr/bin/env bash
# The DOS device names in qcmd's redirections and as find's files, through
# qcmd /C and in a batch: NUL, CON, PRN and LPT1 (descriptor 4), AUX and
# COM1, in any case, with an extension or a directory part; files of such
# names stay untouched. FIFOs met through a redirection never hang a line.
source "$(dirname "$0")/qcmd_lib.sh"
cd "$scratch"
n=$'\r\n'

mkdir sub
printf 'keep me, zilk\n' >nul
printf 'zilk in the file con.txt\n' >con.txt
printf 'keep too\n' >sub/nul.log
printf 'zilk from input\n' >input.txt
mkfifo trap.fifo
snapshot() { find . -path ./run -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum; }
mkdir run
snapshot >run/before

# LINE|STDOUT|STDERR, each ^ a CR LF; standard input is input.txt, descriptor 4 is closed.
rows=$(cat <<'EOF_ROWS'
echo hi >nul||
echo hi >NUL.txt||
echo hi >>Nul||
echo hi >sub\nul||
echo hi >sub/nul.log||
echo hi >./sub\NUL.TXT||
find "zilk" <nul||
find "zilk" /c nul|^---------- nul: 0^|
echo hi >con|hi ^|
find "zilk" <CON|zilk from input^|
find "zilk" con|^---------- con^zilk from input^|
find "zilk" con.txt|^---------- con.txt^zilk from input^|
echo hi >prn||Not ready error writing device PRN^
echo hi >>LPT1.txt||Not ready error writing device LPT1^
find "zilk" prn||Cannot read from device - PRN^
find "zilk" <lpt1||Cannot read from device - LPT1^
echo hi >aux||No serial port - AUX^
echo hi >sub/com1.dat||No serial port - COM1^
find "zilk" Aux||No serial port - AUX^
find "zilk" <com1||No serial port - COM1^
echo hi >nowhere/nul||File creation error - nowhere/nul: No such file or directory^
echo hi >trap.fifo||File creation error - trap.fifo: No such device or address^
find "zilk" <trap.fifo||
find "zilk" trap.fifo||FIFO not searched - trap.fifo^
EOF_ROWS
)

# check HOW LINE STDOUT STDERR: the files written by one run
check() {
    local how=$1 line=$2 out=$3 err=$4
    printf '%s' "$out" >run/want.out
    printf '%s' "$err" >run/want.err
    if ! cmp -s run/got.out run/want.out; then
        fail "$how '$line': standard output"; od -c run/got.out | head -5
    elif ! cmp -s run/got.err run/want.err; then
        fail "$how '$line': standard error"; od -c run/got.err | head -5
    else
        pass "$how '$line'"
    fi
}

while IFS='|' read -r line out err; do
    out=${out//^/$n}
    err=${err//^/$n}
    timeout 20 "$QCMD" /C "$line" <input.txt >run/got.out 2>run/got.err 4>&-
    check "qcmd /C" "$line" "$out" "$err"
    printf '@%s\r\n' "$line" >run/one.bat
    timeout 20 "$QCMD" run/one.bat <input.txt >run/got.out 2>run/got.err 4>&-
    check "a batch line" "$line" "$out" "$err"
done <<<"$rows"

snapshot >run/after
if cmp -s run/before run/after; then
    pass "no file was made or changed: nul, con.txt and sub/nul.log are as they were"
else
    fail "files changed"; diff run/before run/after
fi

# The printer is descriptor 4 when the caller opened it, as quorbisk maps it.
printf '@echo to the printer >prn\r\n@find "zilk" /I input.txt >>lpt1.lst\r\n@echo on the screen\r\n' >run/print.bat
for how in "/C run/print.bat" "run/print.bat"; do
    rm -f run/printer.out
    timeout 20 "$QCMD" $how >run/got.out 2>run/got.err 4>run/printer.out
    printf 'to the printer \r\n\r\n---------- input.txt\r\nzilk from input\r\n' >run/want.printer
    if cmp -s run/printer.out run/want.printer && [ "$(cat run/got.out)" = "on the screen"$'\r' ] && [ ! -s run/got.err ]; then
        pass "qcmd $how: PRN and LPT1 write to descriptor 4"
    else
        fail "qcmd $how: the printer got"; od -c run/printer.out | head; cat run/got.err
    fi
done

# A file named like a device is still a file where the directory part does
# not exist: "nulx" is no device name either.
timeout 20 "$QCMD" /C 'echo hi >nulx' 2>run/got.err
[ "$(cat nulx)" = "hi "$'\r' ] && pass "nulx is an ordinary file" || fail "nulx: $(od -c nulx | head -2)"

[ "$failures" = 0 ] || exit 1
