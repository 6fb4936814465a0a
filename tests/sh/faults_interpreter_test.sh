#!/usr/bin/env bash
# The command interpreter fails: COMSPEC names something that cannot be
# started, or the interpreter dies of a signal. An interpreter that cannot
# start is the report of an illegal function call, before any file of the job
# is made; one that dies is not looked at, and the job goes on with whatever
# list it left.
source "$(dirname "$0")/faults_lib.sh"

old_result=$'old results\r\n'

echo "# COMSPEC names no program"
mkdir "$scratch/a-directory"
printf 'dir %%1\r\n' > "$scratch/text-file"
printf 'dir\r\n' > "$scratch/executable-text"
chmod 755 "$scratch/executable-text"
head -c 600 /dev/urandom | tr -d '#' > "$scratch/executable-garbage"
printf '\177ELF' | dd of="$scratch/executable-garbage" conv=notrunc status=none
chmod 755 "$scratch/executable-garbage"
while read -r what comspec; do
    new_run
    printf '%s' "$old_result" > "$run/quorbisk.out"
    COMSPEC=$comspec run_quorbisk file=*.htm search=zilk
    check "$what: exit status 1" test "$rc" = 1
    check "$what: one report of an illegal function call" has_report "$run.out" "$kUnzulaessig"
    check "$what: no list and no batch" test ! -e "$run/quorbisk.dte" -a ! -e "$run/quorbsk.bat"
    check "$what: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
    check "$what: nothing came after the report" \
        test "$(tail -c 2 "$run.out" | od -An -c | tr -d ' ')" = '\r\n'
done <<EOF
a directory $scratch/a-directory
a text file, not executable $scratch/text-file
an executable text file without an interpreter line $scratch/executable-text
an executable that is no program $scratch/executable-garbage
a file that does not exist $scratch/nothing-here
EOF
new_run
printf '%s' "$old_result" > "$run/quorbisk.out"
COMSPEC= run_quorbisk file=*.htm search=zilk
check "an empty COMSPEC: exit status 1" test "$rc" = 1
check "an empty COMSPEC: one report of an illegal function call" has_report "$run.out" "$kUnzulaessig"
check "an empty COMSPEC: the result file is untouched" holds "$run/quorbisk.out" "$old_result"

echo "# the interpreter dies of a signal"
make_list 3 "$scratch/list"
expected_batch 3 zilk > "$scratch/batch"
for signal in KILL SEGV TERM; do
    # After writing the list: the job is done as usual.
    printf '#!/bin/sh\ncat "%s" > quorbisk.dte\nkill -%s $$\nsleep 5\n' "$scratch/list" "$signal" > "$scratch/dies-after"
    chmod 755 "$scratch/dies-after"
    new_run
    printf '%s' "$old_result" > "$run/quorbisk.out"
    COMSPEC=$scratch/dies-after run_quorbisk file=*.htm search=zilk
    check "SIG$signal after the list: exit code 0" test "$rc" = 0
    check "SIG$signal after the list: no report" no_report "$run.out"
    check "SIG$signal after the list: the count line" grep -a -q $'^Found 3 files.\r$' "$run.out"
    check "SIG$signal after the list: the batch is complete" cmp -s "$run/quorbsk.bat" "$scratch/batch"
    check "SIG$signal after the list: the result file is emptied" holds "$run/quorbisk.out" ""

    # Before it: the list file is missing.
    printf '#!/bin/sh\nkill -%s $$\nsleep 5\n' "$signal" > "$scratch/dies-before"
    chmod 755 "$scratch/dies-before"
    new_run
    printf '%s' "$old_result" > "$run/quorbisk.out"
    COMSPEC=$scratch/dies-before run_quorbisk file=*.htm search=zilk
    check "SIG$signal before the list: exit status 1" test "$rc" = 1
    check "SIG$signal before the list: one report of the missing list" has_report "$run.out" "Datei nicht gefunden"
    check "SIG$signal before the list: no batch" test ! -e "$run/quorbsk.bat"
    check "SIG$signal before the list: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
done

echo "# the interpreter ended by the user's break"
# A list written in full does not count: the break came during the command.
while read -r what ending; do
    printf '#!/bin/sh\ncat "%s" > quorbisk.dte\n%s\n' "$scratch/list" "$ending" > "$scratch/broken-off"
    chmod 755 "$scratch/broken-off"
    new_run
    printf '%s' "$old_result" > "$run/quorbisk.out"
    COMSPEC=$scratch/broken-off run_quorbisk file=*.htm search=zilk
    check "$what: exit status 130, the break's" test "$rc" = 130
    check "$what: the break text right after the interpreter, no report" \
        test "$(tail -c 17 "$run.out" | tr '\r\n' 'RN')" = '"RN*Unterbrochen*'
    check "$what: no batch" test ! -e "$run/quorbsk.bat"
    check "$what: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
done <<'EOF'
SIGINT kill -INT $$; sleep 5
status-130 exit 130
EOF
# Any other status is the command's own business.
printf '#!/bin/sh\ncat "%s" > quorbisk.dte\nexit 129\n' "$scratch/list" > "$scratch/other-status"
chmod 755 "$scratch/other-status"
new_run
COMSPEC=$scratch/other-status run_quorbisk file=*.htm search=zilk
check "exit status 129: the program's own is 0" test "$rc" = 0
check "exit status 129: the count line" grep -a -q $'^Found 3 files.\r$' "$run.out"
check "exit status 129: the batch is complete" cmp -s "$run/quorbsk.bat" "$scratch/batch"

finish
