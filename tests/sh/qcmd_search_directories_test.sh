#!/usr/bin/env bash
# A run of search lines looks each file up from its directory, held open for
# the run only: a directory replaced between two runs is read anew, and once
# a batch is over no thread of qcmd holds a directory of the tree.
source "$(dirname "$0")/qcmd_lib.sh"

# fill DIR WORD: files whose line names WORD, in DIR and a directory below it.
fill() {
    mkdir -p "$1/below"
    local i
    for i in $(seq 1 40); do
        printf 'zilk %s %s\n' "$2" "$i" >"$1/f$i.txt"
        printf 'zilk %s below %s\n' "$2" "$i" >"$1/below/g$i.txt"
    done
}

# search_lines DIR: a find line for each of the files fill made.
search_lines() {
    local i
    for i in $(seq 1 40); do
        printf 'find "zilk" /I "%s/f%s.txt" >>quorbisk.out\r\n' "$1" "$i"
        printf 'find "zilk" /I "%s/below/g%s.txt" >>quorbisk.out\r\n' "$1" "$i"
    done
}

tree=$scratch/tree
mkdir -p "$tree"
cd "$tree"
fill "$tree/d" old

# Two runs with a line between them that reads the console, during which
# the directory is replaced by another of the same name.
{
    search_lines "$tree/d"
    printf 'find "go" con >nul\r\n'
    search_lines "$tree/d"
} >twice.bat
for mode in pipelined one_at_a_time; do
    : >quorbisk.out
    rm -rf "${tree:?}/d" "${tree:?}/d.old"
    fill "$tree/d" old
    mkfifo "$scratch/console"
    if [ $mode = one_at_a_time ]; then
        QCMD_ONE_LINE_AT_A_TIME=1 "$QCMD" twice.bat <"$scratch/console" >"$scratch/$mode.stdout" 2>&1 &
    else
        "$QCMD" twice.bat <"$scratch/console" >"$scratch/$mode.stdout" 2>&1 &
    fi
    qcmd_pid=$!
    exec 7>"$scratch/console"
    wait_until 10 grep -q 'zilk old below 40' quorbisk.out
    sleep 0.2  # the console line is waiting to be read
    mv "$tree/d" "$tree/d.old"
    fill "$tree/d" new
    echo go >&7
    exec 7>&-
    wait "$qcmd_pid" || true
    rm -f "$scratch/console"
    tr -d '\r' <quorbisk.out | grep '^zilk' >"$scratch/$mode.found"
    old=$(grep -c ' old ' "$scratch/$mode.found")
    new=$(grep -c ' new ' "$scratch/$mode.found")
    if [ "$old" = 80 ] && [ "$new" = 80 ]; then
        pass "$mode: the first run read the old directory, the second the new one (80 lines each)"
    else
        fail "$mode: $old lines of the old directory and $new of the new one, 80 of each expected"
    fi
done
check "both modes wrote the same lines" cmp -s "$scratch/pipelined.found" "$scratch/one_at_a_time.found"

# qcmd at its prompt after a batch: neither its own descriptor table nor
# that of any of its threads holds a directory or a file of the tree; on one
# processor the main thread searches every file itself.
rm -rf "${tree:?}/d.old"
search_lines "$tree/d" >many.bat
prefixes=("")
command -v taskset >/dev/null && prefixes+=("taskset -c 0")
for prefix in "${prefixes[@]}"; do
    : >quorbisk.out
    rm -f "$scratch/commands" "$scratch/prompt.stdout"
    mkfifo "$scratch/commands"
    # shellcheck disable=SC2086
    $prefix "$QCMD" <"$scratch/commands" >"$scratch/prompt.stdout" 2>&1 &
    qcmd_pid=$!
    exec 7>"$scratch/commands"
    printf 'many.bat\r\necho batch over\r\n' >&7
    wait_until 10 grep -q 'batch over' "$scratch/prompt.stdout"
    threads=$(ls /proc/$qcmd_pid/task | wc -l)
    held=$(for task in /proc/$qcmd_pid/task/*; do ls -l "$task/fd" 2>/dev/null; done | grep -c -- "-> $tree" || true)
    lines=$(tr -d '\r' <quorbisk.out | grep -c '^zilk' || true)
    printf 'exit\r\n' >&7
    exec 7>&-
    wait "$qcmd_pid" || true
    if [ "$lines" = 80 ] && [ "$held" = 0 ]; then
        pass "${prefix:-all processors}: after the batch ($lines lines, $threads threads) no descriptor of qcmd names the tree"
    else
        fail "${prefix:-all processors}: after the batch: $lines lines found, $held descriptors still name the tree"
    fi
done

finish
