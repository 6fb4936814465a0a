#!/usr/bin/env bash
# Standard output that takes nothing: a pipe nobody reads, a full device, a
# file on a disk that fills up while the start-up screen is written, a closed
# descriptor. Console bytes that cannot be written are lost; the job itself
# goes on to its end: the batch complete, the result file emptied, exit code 0.
source "$(dirname "$0")/faults_lib.sh"

lines=40
make_list "$lines" "$scratch/list"
expected_batch "$lines" zilk > "$scratch/batch"
make_copying_interpreter "$scratch/comspec" "$scratch/list"
export COMSPEC=$scratch/comspec

job_done() {
    local what=$1
    check "$what: exit code 0" test "$rc" = 0
    check "$what: the batch is complete" cmp -s "$run/quorbsk.bat" "$scratch/batch"
    check "$what: the result file is emptied" holds "$run/quorbisk.out" ""
}

# What standard output holds when it takes everything.
new_run
printf 'old\r\n' > "$run/quorbisk.out"
run_quorbisk file=*.htm search=zilk
job_done "a file that takes everything"
check "the normal output ends with the count line" \
    test "$(tail -c 17 "$run.out" | tr '\r\n' 'RN')" = "Found $lines files.RN"

# Runs the job with standard output on the descriptor or file the caller set
# up in out_redirect (a word for exec).
run_with_output() {
    new_run
    printf 'old\r\n' > "$run/quorbisk.out"
    (cd "$run" && eval "exec $1" && exec "$QUORBISK" file=*.htm search=zilk < /dev/null 2> "$run.err")
    rc=$?
}

echo "# a pipe whose reader is gone before the program starts"
fifo=$scratch/fifo
mkfifo "$fifo"
exec {keep}<> "$fifo"   # a reader for now, so that the writer's open does not block
exec {writer}> "$fifo"
exec {keep}<&-          # and gone: every write now fails
run_with_output ">&$writer"
exec {writer}>&-
job_done "closed pipe"
check "closed pipe: nothing on standard error" test ! -s "$run.err"

echo "# a full device"
run_with_output "> /dev/full"
job_done "full device"

echo "# a closed standard output"
run_with_output ">&-"
job_done "closed descriptor"

echo "# a disk that fills up while the parameters are shown"
# A search text longer than the disk's one page: the disk fills inside it.
page=$(getconf PAGESIZE)
long=$(head -c $((page + 1000)) /dev/zero | tr '\0' 'y')
expected_batch "$lines" "$long" > "$scratch/long-batch"
new_run
run_quorbisk file=*.htm "search=$long"
long_reference=$run.out
out_disk=$scratch/out-disk
if mount_tmpfs "$out_disk" "$page"; then
    new_run
    printf 'old\r\n' > "$run/quorbisk.out"
    (cd "$run" && exec "$QUORBISK" file=*.htm "search=$long" < /dev/null > "$out_disk/out" 2> "$run.err")
    rc=$?
    check "full disk: exit code 0" test "$rc" = 0
    check "full disk: the batch is complete" cmp -s "$run/quorbsk.bat" "$scratch/long-batch"
    check "full disk: the result file is emptied" holds "$run/quorbisk.out" ""
    check "full disk: standard output is the start of the normal output" \
        is_prefix_of "$out_disk/out" "$long_reference"
    check "full disk: the disk's page of it was written" test "$(stat -c %s "$out_disk/out")" = "$page"
else
    echo "not root or no tmpfs: standard output on a disk that fills up was not tried (the full device stands in)"
fi

finish
