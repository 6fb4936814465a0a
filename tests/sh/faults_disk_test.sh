#!/usr/bin/env bash
# The disk fails the job: a full disk at each point where the search batch
# reaches it, a read-only file system, a search batch the user may not
# write, and a list file that is a directory. Every case ends with exit status
# 1 and one fatal report, and leaves each file either untouched or holding
# what was written before the failure. A full disk and a read-only file system
# need a tmpfs, which only root can mount; without one the test says so, and
# the in-memory host's tests (job_sim_test, textfile_test) cover those paths.
source "$(dirname "$0")/faults_lib.sh"

page=$(getconf PAGESIZE)
line_bytes=$(expected_batch 1 zilk | wc -c)
old_result=$'old results\r\n'

# A full disk. The tmpfs has a page for the result file, one for the list and
# one for the batch: the batch gets a page of whole blocks, no more.
#   loop:  the batch needs more than a page and a block: a write in the loop fails
#   close: the last part of a block past the page is written by the close
#   none:  the disk is full before the first block
full_disk_case() {
    local where=$1 lines
    case $where in
    loop) lines=$((page / line_bytes + 20)) ;;
    close) lines=$((page / line_bytes + 1)) ;;
    none) lines=$((page / line_bytes + 20)) ;;
    esac
    new_run
    if ! mount_tmpfs "$run" $((3 * page)); then
        echo "not root or no tmpfs: the full disk ($where) is left to the in-memory host's tests"
        return
    fi
    echo "# full disk ($where): a tmpfs of $((3 * page)) bytes, $lines list lines"
    make_list "$lines" "$scratch/list.$where"
    expected_batch "$lines" zilk > "$scratch/batch.$where"
    make_copying_interpreter "$scratch/comspec" "$scratch/list.$where"
    printf '%s' "$old_result" > "$run/quorbisk.out"
    [ "$where" = none ] && head -c "$page" /dev/zero > "$run/filler" 2> /dev/null
    COMSPEC=$scratch/comspec run_quorbisk file=*.htm search=zilk
    local size
    size=$(stat -c %s "$run/quorbsk.bat" 2> /dev/null || echo missing)
    check "$where: exit status 1" test "$rc" = 1
    check "$where: one report of the full disk" has_report "$run.out" "Diskette/Festplatte voll"
    check "$where: the batch holds whole blocks ($size bytes)" test "$((size % 512))" = 0
    check "$where: the batch is the start of the full batch" is_prefix_of "$run/quorbsk.bat" "$scratch/batch.$where"
    check "$where: the batch stops short of the full batch" test "$size" -lt "$(stat -c %s "$scratch/batch.$where")"
    if [ "$where" = none ]; then
        check "none: nothing of the batch reached the disk" test "$size" = 0
    else
        check "$where: a page of the batch reached the disk" test "$size" = "$page"
    fi
    check "$where: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
    check "$where: the list file is intact" cmp -s "$run/quorbisk.dte" "$scratch/list.$where"
    case $where in
    loop | none) check "$where: the report follows Found" \
        grep -a -q $'^Found\r$' "$run.out" ;;
    close) check "close: the count line came before the report" \
        grep -a -q "^Found $lines files."$'\r$' "$run.out" ;;
    esac
}
for where in loop close none; do full_disk_case "$where"; done

# A full device, which needs no root: the batch is a link to /dev/full.
echo "# the search batch on a full device"
new_run
make_list 3 "$scratch/list.device"
make_copying_interpreter "$scratch/comspec" "$scratch/list.device"
printf '%s' "$old_result" > "$run/quorbisk.out"
ln -s /dev/full "$run/quorbsk.bat"
COMSPEC=$scratch/comspec run_quorbisk file=*.htm search=zilk
check "full device: exit status 1" test "$rc" = 1
check "full device: one report of the full disk" has_report "$run.out" "Diskette/Festplatte voll"
check "full device: the result file is untouched" holds "$run/quorbisk.out" "$old_result"

# A file-size limit (ulimit -f) is a disk that is full for this one file:
# SIGXFSZ is ignored, so the write comes back short.
echo "# a file-size limit of 16 KiB"
new_run
lines=$((16384 / line_bytes + 40))
make_list "$lines" "$scratch/list.limit"
expected_batch "$lines" zilk > "$scratch/batch.limit"
make_copying_interpreter "$scratch/comspec" "$scratch/list.limit"
printf '%s' "$old_result" > "$run/quorbisk.out"
(ulimit -f 16 && COMSPEC=$scratch/comspec run_quorbisk file=*.htm search=zilk && exit "$rc")
rc=$?
check "size limit: the batch holds whole blocks" test "$(($(stat -c %s "$run/quorbsk.bat") % 512))" = 0
check "size limit: the batch is the start of the full batch" is_prefix_of "$run/quorbsk.bat" "$scratch/batch.limit"
check "size limit: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
check "size limit: exit status 1" test "$rc" = 1
check "size limit: one report of the full disk" has_report "$run.out" "Diskette/Festplatte voll"

# Too few descriptors (ulimit -n). Files never take the standard handles 0
# to 4, so a limit of 6 leaves one handle: the list gets it and the batch
# finds none (error 67). A limit of 5 leaves none for the list, which is
# error 53 for a file opened for input.
echo "# too few descriptors"
# qcmd writes the list: an interpreter that is a shell script would itself
# need more descriptors than the limit leaves.
# Without a controlling terminal, so that no descriptor goes to /dev/tty.
detach=()
command -v setsid > /dev/null && detach=(setsid)
while read -r limit code text; do
    new_run
    printf '%s' "$old_result" > "$run/quorbisk.out"
    touch "$run/a.htm" "$run/b.htm" "$run/c.htm"
    # Only the standard descriptors go along, so that the limit counts.
    (cd "$run" && COMSPEC=$QCMD exec ${detach[@]+"${detach[@]}"} bash -c '
        for fd in /proc/$$/fd/*; do fd=${fd##*/}; [ "$fd" -gt 2 ] && eval "exec $fd>&-"; done
        ulimit -n "$1" && exec "$2" file=*.htm search=zilk' limit "$limit" "$QUORBISK" \
        < /dev/null > "$run.out" 2> "$run.err")
    rc=$?
    check "limit $limit: exit status 1" test "$rc" = 1
    check "limit $limit: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
    check "limit $limit: one report of error $code" has_report "$run.out" "$text"
done << EOF
6 67 Zu viele Dateien
5 53 Datei nicht gefunden
EOF

# The current directory is removed while the interpreter runs: no full name
# can be made for the list file.
echo "# the current directory removed by the interpreter"
new_run
printf '#!/bin/sh
rm -rf "$PWD"
' > "$scratch/remover"
chmod 755 "$scratch/remover"
COMSPEC=$scratch/remover run_quorbisk file=*.htm search=zilk
check "directory gone: exit status 1" test "$rc" = 1
check "directory gone: one report of the device not available" has_report "$run.out" $'Ger\x84t nicht verf\x81gbar'

# A read-only file system: the old list cannot be removed, so the run stops
# before the interpreter, which could not write a new one.
for batch in absent present; do
    new_run
    if ! mount_tmpfs "$run" 64k; then
        echo "not root or no tmpfs: the read-only file system ($batch batch) is left to the in-memory host's tests"
        continue
    fi
    echo "# a read-only file system, the batch $batch"
    printf '/t/a.htm\r\n' > "$run/quorbisk.dte"
    printf '%s' "$old_result" > "$run/quorbisk.out"
    [ "$batch" = present ] && printf 'old batch\r\n' > "$run/quorbsk.bat"
    mount -o remount,ro "$run"
    run_quorbisk file=*.htm search=zilk
    check "read-only ($batch): exit status 1" test "$rc" = 1
    check "read-only ($batch): one report of access denied" has_report "$run.out" "Zugriff nicht gestattet"
    check "read-only ($batch): before the interpreter" grep -a -q $'an Adresse 0011:0010\r$' "$run.out"
    check "read-only ($batch): the list file is untouched" holds "$run/quorbisk.dte" $'/t/a.htm\r\n'
    check "read-only ($batch): the result file is untouched" holds "$run/quorbisk.out" "$old_result"
    if [ "$batch" = present ]; then
        check "read-only: the old batch is untouched" holds "$run/quorbsk.bat" $'old batch\r\n'
    else
        check "read-only: no batch appeared" test ! -e "$run/quorbsk.bat"
    fi
done

# A search batch that its owner made read-only: for anyone but root that is
# an access error. Root runs this case as nobody.
if ! other_user_setup "$scratch/bin"; then
    echo "note: $other_user_reason: the read-only batch is left to the in-memory host's tests"
else
    echo "# a read-only search batch, run as $(${as_other[@]+"${as_other[@]}"} id -un)"
    new_run
    printf 'old batch\r\n' > "$run/quorbsk.bat"
    printf '%s' "$old_result" > "$run/quorbisk.out"
    chmod 444 "$run/quorbsk.bat"
    is_root && chown -R nobody "$run"
    (cd "$run" && exec ${as_other[@]+"${as_other[@]}"} "$other_quorbisk" file=*.htm search=zilk < /dev/null > "$run.out" 2> "$run.err")
    rc=$?
    check "read-only batch: exit status 1" test "$rc" = 1
    check "read-only batch: one report of the access error" has_report "$run.out" "Pfad-/Datei-Zugriffsfehler"
    check "read-only batch: the batch is untouched" holds "$run/quorbsk.bat" $'old batch\r\n'
    check "read-only batch: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
    check "read-only batch: the list was made" test -f "$run/quorbisk.dte"

    echo "# a list file that may not be read, run as $(${as_other[@]+"${as_other[@]}"} id -un)"
    new_run
    printf '#!/bin/sh\nprintf "/t/a.htm\\r\\n" > quorbisk.dte\nchmod 000 quorbisk.dte\n' > "$scratch/unreadable"
    chmod 755 "$scratch/unreadable"
    printf '%s' "$old_result" > "$run/quorbisk.out"
    is_root && chown -R nobody "$run"
    (cd "$run" && COMSPEC=$scratch/unreadable exec ${as_other[@]+"${as_other[@]}"} "$other_quorbisk" file=*.htm search=zilk \
        < /dev/null > "$run.out" 2> "$run.err")
    rc=$?
    check "unreadable list: exit status 1" test "$rc" = 1
    check "unreadable list: one report of the access error" has_report "$run.out" "Pfad-/Datei-Zugriffsfehler"
    check "unreadable list: no batch was made" test ! -e "$run/quorbsk.bat"
    check "unreadable list: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
fi

# The list file is a directory: the interpreter cannot write it, and opening
# it for input is refused. No batch is made.
echo "# the list file is a directory"
new_run
mkdir "$run/quorbisk.dte"
printf '%s' "$old_result" > "$run/quorbisk.out"
run_quorbisk file=*.htm search=zilk
check "list a directory: exit status 1" test "$rc" = 1
check "list a directory: one report of the access error" has_report "$run.out" "Pfad-/Datei-Zugriffsfehler"
check "list a directory: no batch was made" test ! -e "$run/quorbsk.bat"
check "list a directory: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
check "list a directory: it is still a directory" test -d "$run/quorbisk.dte"

finish
