#!/usr/bin/env bash
# quorbisk and qcmd under valgrind's memcheck on their main paths: no invalid
# access, no use of uninitialised values, no leak, no descriptor left open
# by the program. A build with AddressSanitizer cannot run under valgrind;
# there the sanitizers watch the same paths in the other tests.
source "$(dirname "$0")/faults_lib.sh"

if ! command -v valgrind > /dev/null; then
    echo "valgrind is not installed: memcheck did not run"
    exit 0
fi
if grep -q -a __asan_init "$QUORBISK" || grep -q -a __asan_init "$QCMD"; then
    echo "the programs are built with AddressSanitizer: memcheck runs in the build without it"
    exit 0
fi

vg_no=0
standin=$scratch/standin
mkdir "$standin"
# memcheck_start WHAT COMMAND...: starts the command under memcheck in $run
# (with the programs it starts, but not the shells of stand-in interpreters)
# in the background, standard output in $run.out; $vg_pid is the program's
# pid. An interpreter that cannot be started is not among the cases: under
# valgrind a failed exec in posix_spawn looks like a started child.
memcheck_start() {
    vg_what=$1
    shift
    vg_no=$((vg_no + 1))
    vg_log=$scratch/valgrind.$vg_no
    (cd "$run" && exec valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
        --errors-for-leak-kinds=definite,indirect --trace-children=yes \
        --trace-children-skip="$standin/*" --track-fds=yes \
        --log-file="$vg_log.%p" "$@" < /dev/null > "$run.out" 2> "$run.err") &
    vg_pid=$!
}
# memcheck_finish: waits for it; $rc is the command's exit code, which
# valgrind's findings make 99.
memcheck_finish() {
    wait "$vg_pid"
    rc=$?
    local findings
    findings=$(vg_findings)
    if [ -n "$findings" ]; then
        echo "--- valgrind on $vg_what:"
        cat "$vg_log".*
        echo "---"
    fi
    check "$vg_what: memcheck finds nothing" test -z "$findings" -a "$rc" != 99
}
# What the logs of the last run report. Descriptors that the test's shell
# handed down are not the programs'.
vg_findings() {
    cat "$vg_log".* 2> /dev/null | awk '
        /Open file descriptor/ { pending = $0; next }
        pending != "" { if ($0 !~ /inherited from parent/) print pending; pending = "" }
        /Invalid|uninitialised|definitely lost|indirectly lost|Mismatched|overlap/ { print }'
}
memcheck() {
    memcheck_start "$@"
    memcheck_finish
}

echo "# quorbisk"
new_run
memcheck "no parameters" "$QUORBISK"
check "no parameters: the message" grep -a -q $'^file= parameter missing. END\r$' "$run.out"

new_run
mkdir -p "$run/tree/sub"
printf 'zilk here\r\n' > "$run/tree/a.htm"
printf 'no\r\n' > "$run/tree/sub/b.htm"
memcheck "a whole job with qcmd" "$QUORBISK" file=*.htm search=zilk
check "a whole job: the count line" grep -a -q $'^Found 2 files.\r$' "$run.out"

memcheck "qcmd running the search batch" "$QCMD" quorbsk.bat
check "the search batch found the line" grep -a -q 'zilk here' "$run/quorbisk.out"

new_run
printf '#!/bin/sh\nexit 0\n' > "$standin/no-list"
chmod 755 "$standin/no-list"
COMSPEC=$standin/no-list memcheck "a missing list file" "$QUORBISK" file=*.htm search=zilk
check "a missing list file: the report" has_report "$run.out" "Datei nicht gefunden"

# A break in the loop: the list is long enough that memcheck is still in it.
new_run
seq -f '/t/pages/page-%07.0f.htm' 1 300000 | sed 's/$/\r/' > "$scratch/long-list"
printf '#!/bin/sh\ncat "%s" > quorbisk.dte\n' "$scratch/long-list" > "$standin/long"
chmod 755 "$standin/long"
COMSPEC=$standin/long memcheck_start "a break in the loop" "$QUORBISK" file=*.htm search=zilk
for ((i = 0; i < 1200; i++)); do [ -s "$run/quorbsk.bat" ] && break; sleep 0.05; done
kill -TERM "$vg_pid"
memcheck_finish
check "a break in the loop: the break text" grep -a -q 'Unterbrochen' "$run.out"
check "a break in the loop: the batch was cut short" test "$(wc -l < "$run/quorbsk.bat")" -lt 300000

# On a terminal: the screen target, the cursor, the terminal settings.
if command -v tmux > /dev/null; then
    new_run
    vg_no=$((vg_no + 1))
    vg_log=$scratch/valgrind.$vg_no
    vg_what="a whole job on a terminal"
    printf 'zilk\r\n' > "$run/a.htm"
    cat > "$run/run.sh" << EOS
valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \\
    --errors-for-leak-kinds=definite,indirect --trace-children=yes --track-fds=yes \\
    --log-file="$vg_log.%p" "$QUORBISK" file=*.htm search=zilk
echo \$? > "$run/rc"
EOS
    socket=valgrind-$$
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$run" "bash --norc --noprofile $run/run.sh; sleep 30"
    for ((i = 0; i < 1200; i++)); do [ -s "$run/rc" ] && break; sleep 0.05; done
    screen=$(tmux -L "$socket" -f /dev/null capture-pane -p)
    tmux -L "$socket" -f /dev/null kill-server
    rc=$(cat "$run/rc" 2> /dev/null || echo none)
    findings=$(vg_findings)
    [ -z "$findings" ] || cat "$vg_log".*
    check "$vg_what: memcheck finds nothing" test -z "$findings" -a "$rc" = 0
    check "$vg_what: the count line on the screen" grep -q -F "Found 1 files." <<< "$screen"
else
    echo "tmux is not installed: memcheck on a terminal did not run"
fi

echo "# qcmd"
new_run
mkdir -p "$run/d/e"
printf 'Alpha\r\nbeta\r\n' > "$run/d/one.txt"
printf 'ALPHA again\r\n' > "$run/d/e/two.TXT"
memcheck "dir /b /s" "$QCMD" /C 'dir *.txt /b /s'
check "dir /b /s: both files" test "$(wc -l < "$run.out")" = 2
memcheck "dir with nothing found" "$QCMD" /C 'dir *.none'
check "dir with nothing found: exit status 1" test "$rc" = 1
memcheck "find /I into a file" "$QCMD" /C 'find "alpha" /I d/one.txt >>found.txt'
check "find /I: the line" grep -a -q Alpha "$run/found.txt"
printf '@echo off\r\ndir %%1 /b\r\nfind /c "a" d\\one.txt\r\n' > "$run/job.bat"
memcheck "a batch file with an argument" "$QCMD" job.bat d

finish
