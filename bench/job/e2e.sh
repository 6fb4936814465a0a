#!/usr/bin/env bash
# The whole job, quorbisk and then qcmd quorbsk.bat, against the tools a user
# would take instead: grep -r, find | xargs grep, and ripgrep and ugrep where
# they are installed. Trees: a copy of /usr/include and generated trees of
# about 1 KB a file. Every round runs each command once, in turn, so that
# they share the machine's state; min and median over the rounds, the ratio
# of the job to each tool, and each command's peak memory.
#
# Usage: bench/job/e2e.sh [BUILD_DIR] [SIZES] [ROUNDS] [TEXT]
#   SIZES: the generated trees, in files, blank-separated ("100000 1000000");
#          "include" stands for the copy of /usr/include. Default: include 100000
#   The environment variable E2E_KEEP=DIR keeps the generated trees in DIR,
#   so that a second run need not make them again.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
sizes=${2:-include 100000}
rounds=${3:-5}
text=${4:-buffer}
exe="$build/quorbisk"
[ -x "$exe" ] && [ -x "$build/qcmd" ] || { echo "build $exe and $build/qcmd first" >&2; exit 1; }
[ "$rounds" -ge 1 ] || { echo "ROUNDS must be at least 1" >&2; exit 1; }

if [ -n "${E2E_KEEP:-}" ]; then
    mkdir -p "$E2E_KEEP"
    trees=$(cd "$E2E_KEEP" && pwd)
    work=$(mktemp -d /tmp/quorbisk-e2e-XXXXXX)
    trap 'rm -rf "$work"' EXIT
else
    work=$(mktemp -d /tmp/quorbisk-e2e-XXXXXX)
    trap 'rm -rf "$work"' EXIT
    trees=$work/trees
    mkdir -p "$trees"
fi
export LC_ALL=C

. "$top/bench/lib.sh"

# make_tree FILES DIR: 100 files a directory, two levels deep; nine in ten are
# headers, about 1 KB each; one header in seven holds the text, in capitals.
make_tree() {
    local files=$1 dir=$2
    [ -f "$dir/.complete" ] && return
    rm -rf "$dir"
    mkdir -p "$dir"
    awk -v n="$files" -v dir="$dir" 'BEGIN {
        for (j = 0; j * 100 < n; j++) printf "%s/d%03d/s%03d\n", dir, int(j / 100), j % 100
    }' | xargs mkdir -p
    awk -v n="$files" -v dir="$dir" -v text="$text" 'BEGIN {
        upper = toupper(text)
        for (i = 0; i < n; i++) {
            j = int(i / 100)
            name = sprintf("%s/d%03d/s%03d/f%07d.%s", dir, int(j / 100), j % 100, i, (i % 10 == 9) ? "txt" : "h")
            for (k = 0; k < 16; k++) {
                if (k == 8 && i % 7 == 0)
                    printf "/* line %2d of file %7d: the %s size is fixed here */\n", k, i, upper > name
                else
                    printf "/* line %2d of file %7d: lorem ipsum dolor sit amet adipiscing */\n", k, i > name
            }
            close(name)
        }
    }'
    : >"$dir/.complete"
}

# The commands, each run inside the tree, results into a file of the work
# directory (the job's own go into the tree's quorbisk.out).
job() { env -u COMSPEC "$exe" 'file=*.h' "search=$text" </dev/null >/dev/null 2>&1 && "$build/qcmd" quorbsk.bat >/dev/null 2>&1 || true; }
grep_r() { grep -r -i -F --include='*.h' -- "$text" . >"$work/out.grep" || true; }
find_xargs() { find . -name '*.h' -type f -print0 | xargs -0 grep -i -F -H -- "$text" >"$work/out.xargs" || true; }
ripgrep() { rg -i -F --no-ignore -g '*.h' -- "$text" . >"$work/out.rg" || true; }
ugrep_r() { ugrep -r -i -F --include='*.h' -- "$text" . >"$work/out.ugrep" || true; }

names=(job grep_r find_xargs)
labels=("quorbisk + qcmd" "grep -r -i -F" "find | xargs grep")
command -v rg >/dev/null && { names+=(ripgrep); labels+=("rg -i -F"); }
command -v ugrep >/dev/null && { names+=(ugrep_r); labels+=("ugrep -r -i -F"); }

now() { date +%s.%N; }
stats() {  # stats FILE: "min median" of the seconds in FILE
    sort -g "$1" | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.3f %.3f\n", t[1], m }'
}
peak_kib() {  # peak_kib NAME: the largest resident set of the command's processes
    local log=$work/peak
    : >"$log"
    if [ "$1" = job ]; then
        env -u COMSPEC /usr/bin/time -a -o "$log" -f %M "$exe" 'file=*.h' "search=$text" </dev/null >/dev/null 2>&1 || true
        /usr/bin/time -a -o "$log" -f %M "$build/qcmd" quorbsk.bat >/dev/null 2>&1 || true
    else
        /usr/bin/time -a -o "$log" -f %M bash -c "$(declare -f "$1"); work=$work text=$text $1" || true
    fi
    sort -n "$log" | tail -1
}

bench_tree() {  # bench_tree LABEL DIR
    local label=$1 dir=$2
    (
        cd "$dir"
        for name in "${names[@]}"; do : >"$work/times.$name"; done
        for _ in $(seq "$rounds"); do
            for name in "${names[@]}"; do
                local start end
                start=$(now)
                "$name"
                end=$(now)
                calc "$end - $start" >>"$work/times.$name"
            done
        done
        local files
        files=$(wc -l <quorbsk.bat)
        printf '\n%s: %d files searched, %s in the tree, text "%s", %d rounds, %d processors\n' \
            "$label" "$files" "$(du -sh . | cut -f1)" "$text" "$rounds" "$(nproc)"
        printf '  %-18s %9s %9s %12s %12s %10s\n' command "min s" "median s" "job/it min" "job/it med" "peak KiB"
        read -r job_min job_med < <(stats "$work/times.job")
        local i
        for i in "${!names[@]}"; do
            local name=${names[$i]} min med
            read -r min med < <(stats "$work/times.$name")
            printf '  %-18s %9.3f %9.3f %12.2f %12.2f %10d\n' "${labels[$i]}" "$min" "$med" \
                "$(calc "$job_min / $min")" "$(calc "$job_med / $med")" "$(peak_kib "$name")"
        done
        local found grepped
        found=$(tr -d '\r' <quorbisk.out | grep -v '^---------- ' | grep -c -i -F -- "$text" || true)
        grepped=$(grep -c '' "$work/out.grep" || true)
        printf '  lines in quorbisk.out with the text: %d; lines grep -r found: %d\n' "$found" "$grepped"
    )
}

for size in $sizes; do
    if [ "$size" = include ]; then
        [ -d /usr/include ] || { echo "no /usr/include here; passed over"; continue; }
        rm -rf "$work/include"
        cp -a /usr/include "$work/include"
        bench_tree "copy of /usr/include" "$work/include"
        rm -rf "$work/include"
    else
        need_kib=$((size * 8))
        avail_kib=$(df -Pk "$trees" | awk 'NR == 2 { print $4 }')
        if [ "$avail_kib" -lt $((need_kib * 2)) ]; then
            echo "not enough disk for $size files ($need_kib KiB needed); passed over"
            continue
        fi
        make_tree "$size" "$trees/tree$size"
        bench_tree "generated tree of $size files" "$trees/tree$size"
        rm -f "$trees/tree$size/quorbisk.dte" "$trees/tree$size/quorbsk.bat" "$trees/tree$size/quorbisk.out"
    fi
done
