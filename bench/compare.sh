#!/usr/bin/env bash
# The whole job side by side with ripgrep and grep -r, on five trees, and the
# batch build against its 512-byte floor; prints the ratios and writes
# docs/performance.md with a table and docs/performance.svg with a chart.
#
#   bench/compare.sh [BUILD_DIR]
#
# The whole job is quorbisk followed by `qcmd quorbsk.bat >/dev/null`, in the
# tree's top directory. Settings, from the environment:
#   SCALE=1      the trees' sizes, file counts and the list's lines times this
#                (SCALE=0.01 gives a run of a minute or two)
#   RUNS=7       runs of each command; the medians are shown, the runs of the
#                commands interleaved
#   TEXT=zilk    the text looked for, the same for every tool
#   BENCH_DIR    where the trees are made (default /tmp); they are removed
#                at the end unless KEEP=1
#   OUT          the report (default docs/performance.md in the source tree)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
scale=${SCALE:-1}
runs=${RUNS:-7}
text=${TEXT:-zilk}
out=${OUT:-$top/docs/performance.md}
svg="${out%.md}.svg"
quorbisk="$build/quorbisk"
qcmd="$build/qcmd"
for exe in "$quorbisk" "$qcmd"; do
    [ -x "$exe" ] || { echo "build $exe first" >&2; exit 1; }
done
for tool in rg grep taskset python3 dd /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "compare.sh needs $tool" >&2; exit 1; }
done

work=$(mktemp -d "${BENCH_DIR:-/tmp}/quorbisk-compare-XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
mkdir "$work/times"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

scaled() { awk -v n="$1" -v s="$scale" 'BEGIN { v = int(n * s); print (v < 1) ? 1 : v }'; }
say() { printf '%s\n' "$*" >&2; }

# ---- the trees --------------------------------------------------------------

# Small files in directories of 100, one in 37 with the text in it, and one
# in ten that is no header (the pattern leaves it out).
make_small_tree() {  # make_small_tree DIR COUNT
    python3 - "$1" "$2" "$text" <<'PY'
import os, sys
top, count, text = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(count):
    d = os.path.join(top, "d%03d" % (i // 10000), "e%03d" % (i // 100 % 100))
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    name = "f%05d.%s" % (i, "c" if i % 10 == 9 else "h")
    body = "/* file %d */\n#include <stddef.h>\nint value_%d(size_t n);\n" % (i, i)
    if i % 37 == 0:
        body += "int %s_%d; /* %s */\n" % (text.upper(), i, text)
    with open(os.path.join(d, name), "w") as f:
        f.write(body)
PY
}

# Files of the headers' text over and over, cut at the size.
make_big_tree() {  # make_big_tree DIR SOURCE_TREE BYTES
    mkdir -p "$1"
    find "$2" -name '*.h' -type f -print0 | sort -z | xargs -0 cat >"$work/headers.txt"
    for i in 1 2 3 4; do
        local file="$1/big$i.h"
        : >"$file"
        while [ "$(stat -c %s "$file")" -lt "$3" ]; do cat "$work/headers.txt" >>"$file"; done
        truncate -s "$3" "$file"
    done
    rm -f "$work/headers.txt"
}

trees=(include small10k small100k small1m big)
declare -A label
say "making the trees under $work (scale $scale)"
cp -rL /usr/include "$work/include" 2>/dev/null || true
label[include]="a /usr/include copy ($(find "$work/include" -name '*.h' -type f | wc -l) headers)"
for spec in small10k:10000 small100k:100000 small1m:1000000; do
    name=${spec%%:*}
    count=$(scaled "${spec#*:}")
    make_small_tree "$work/$name" "$count"
    label[$name]="$count small files"
done
big_bytes=$(scaled 268435456)
make_big_tree "$work/big" "$work/include" "$big_bytes"
label[big]="4 files of $((big_bytes / 1048576)) MiB"

# ---- the commands -----------------------------------------------------------

# The job as a user runs it again: the last run's list, batch and results are
# overwritten, as they are at every run but the first. Only the two programs
# are started: the timed subshell leaves COMSPEC unset itself.
job() {  # the whole job in a tree
    cd "$1" && unset COMSPEC &&
        $2 "$quorbisk" 'file=*.h' "search=$text" </dev/null >/dev/null &&
        { $2 "$qcmd" quorbsk.bat >/dev/null || true; }  # the status says whether find found anything
}
ripgrep() { cd "$1" && $2 rg -i -F -g '*.h' --no-ignore --hidden -- "$text" . >"$work/rg.out" || [ $? = 1 ]; }
grep_r() { cd "$1" && grep -r -i -F --include='*.h' -- "$text" . >"$work/grep.out" || [ $? = 1 ]; }

timed() {  # timed KEY COMMAND...: appends the wall time of one run to the key's list
    local key=$1 start end
    shift
    start=$EPOCHREALTIME
    ("$@") || { say "failed: $*"; exit 1; }
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }' >>"$work/times/$key"
}
median_of() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
median() { median_of <"$work/times/$1"; }
# The median of the ratios run by run: the two commands of a ratio ran one
# right after the other in each round, so a machine whose speed drifts
# between rounds moves both alike.
paired() { printf %.2f "$(paste "$work/times/$1" "$work/times/$2" | awk '{ print $1 / $2 }' | median_of)"; }

# The same matching lines, as FILE:LINE, from our result file and from rg.
same_lines() {  # same_lines TREE
    local dir="$work/$1"
    awk '{ sub(/\r$/, "") } /^---------- / { file = substr($0, 12); next } file != "" && $0 != "" { print file ":" $0 }' \
        "$dir/quorbisk.out" | sed "s|^$dir/|./|" | LC_ALL=C sort >"$work/ours.lines"
    # Ours writes an empty line before each file's name; rg's empty lines
    # that match cannot occur, since the text is not empty.
    sed 's/\r$//' "$work/rg.out" | LC_ALL=C sort >"$work/rg.lines"
    if cmp -s "$work/ours.lines" "$work/rg.lines"; then
        echo "same $(wc -l <"$work/rg.lines") lines"
    else
        echo "DIFFERENT: $(LC_ALL=C comm -3 "$work/ours.lines" "$work/rg.lines" | wc -l) lines differ"
    fi
}

# A million new files are still being written back for a while: runs made
# meanwhile share the disk and the processors with the kernel's writeback.
say "writing the trees back to disk before the runs"
sync
declare -A sanity
say "warm-up and the check of the results"
for tree in "${trees[@]}"; do
    (job "$work/$tree" "")
    (ripgrep "$work/$tree" "")
    (grep_r "$work/$tree")
    sanity[$tree]=$(same_lines "$tree")
    say "  ${label[$tree]}: ${sanity[$tree]}"
done

say "the whole job, $runs runs each"
for ((run = 1; run <= runs; run++)); do
    for tree in "${trees[@]}"; do
        timed "$tree.ours" job "$work/$tree" ""
        timed "$tree.rg" ripgrep "$work/$tree" ""
        timed "$tree.grep" grep_r "$work/$tree"
    done
done

cores=(1 2 4 8)
say "pinned to 1, 2, 4 and 8 cores on ${label[small100k]}"
for ((run = 1; run <= runs; run++)); do
    for c in "${cores[@]}"; do
        pin="taskset -c 0-$((c - 1))"
        timed "pin$c.ours" job "$work/small100k" "$pin"
        timed "pin$c.rg" ripgrep "$work/small100k" "$pin"
    done
done

# ---- the batch build against its 512-byte floor ------------------------------

lines=$(scaled 1000000)
say "the batch build of $lines list lines"
mkdir "$work/batch"
awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) printf "/home/user/projects/site%03d/pages/page%07d.htm\r\n", i % 1000, i }' \
    >"$work/list"
printf '#!/bin/sh\ncp "%s" quorbisk.dte\n' "$work/list" >"$work/comspec"
chmod +x "$work/comspec"
batch_build() { cd "$work/batch" && COMSPEC="$work/comspec" "$quorbisk" 'file=*.htm' "search=$text" </dev/null >/dev/null; }
(batch_build)
batch_bytes=$(stat -c %s "$work/batch/quorbsk.bat")
floor() {
    cp "$work/list" "$work/batch/copy.dte" &&
        dd if="$work/batch/copy.dte" of=/dev/null bs=512 status=none &&
        head -c "$batch_bytes" /dev/zero | dd of="$work/batch/floor.bat" bs=512 iflag=fullblock status=none
}
for ((run = 1; run <= runs; run++)); do
    timed batch.ours batch_build
    timed batch.floor floor
done

# ---- peak memory -------------------------------------------------------------

peak_quorbisk=0 peak_qcmd=0
# The status tells whether find found anything, and time passes it on:
# only the last line, the peak, counts.
peak() { cd "$1" && shift && { /usr/bin/time -f %M "$@" </dev/null 2>&1 >/dev/null || true; } | tail -1; }
# quorbisk's own: without COMSPEC it starts qcmd for the listing, and time
# counts the largest of the processes it waited for; a stand-in copies the
# listing that qcmd made into place instead.
for tree in "${trees[@]}"; do
    cp "$work/$tree/quorbisk.dte" "$work/$tree.dte"
    printf '#!/bin/sh\ncp "%s" quorbisk.dte\n' "$work/$tree.dte" >"$work/comspec.$tree"
    chmod +x "$work/comspec.$tree"
    kib=$(peak "$work/$tree" env COMSPEC="$work/comspec.$tree" "$quorbisk" 'file=*.h' "search=$text")
    if [ "$kib" -gt "$peak_quorbisk" ]; then peak_quorbisk=$kib; fi
    kib=$(peak "$work/$tree" "$qcmd" quorbsk.bat)
    if [ "$kib" -gt "$peak_qcmd" ]; then peak_qcmd=$kib; fi
done

# ---- the report --------------------------------------------------------------

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
rows="$work/rows"  # label, ours/rg, ours/grep, target against rg, target against grep
: >"$rows"
{
    echo "# Performance"
    echo
    echo "Written by \`bench/compare.sh\` on $(date -u +%Y-%m-%d): $(nproc) cores ($cpu), load average $load_before before"
    echo "and $load_after after; scale $scale, median of $runs interleaved runs, warm cache, text \"$text\"; each ratio is"
    echo "the median of the ratios round by round, the two commands of a round run one right after the other."
    echo "Ours is the whole job: \`quorbisk file=*.h search=$text\` and then \`qcmd quorbsk.bat >/dev/null\`,"
    echo "run again in a tree that holds the last run's files, as every run but the first finds it;"
    echo "rg is \`rg -i -F -g '*.h' --no-ignore --hidden\`, grep is \`grep -r -i -F --include='*.h'\`, each writing its"
    echo "lines to a file. The check compares our matching lines with rg's, file by file."
    echo
    echo "| tree | ours s | rg s | grep -r s | ours/rg | ours/grep -r | target | same lines as rg |"
    echo "|---|---|---|---|---|---|---|---|"
    for tree in "${trees[@]}"; do
        o=$(median "$tree.ours") r=$(median "$tree.rg") g=$(median "$tree.grep")
        target="≤ 1.0x rg"
        case $tree in small100k | small1m) target="≤ 0.8x rg" ;; esac
        to_rg=$(paired "$tree.ours" "$tree.rg") to_grep=$(paired "$tree.ours" "$tree.grep")
        printf '| %s | %.3f | %.3f | %.3f | %s | %s | %s, ≤ 0.5x grep | %s |\n' "${label[$tree]}" "$o" "$r" "$g" \
            "$to_rg" "$to_grep" "$target" "${sanity[$tree]}"
        t_rg=1.0
        case $tree in small100k | small1m) t_rg=0.8 ;; esac
        printf '%s\t%s\t%s\t%s\t0.5\n' "${label[$tree]}" "$to_rg" "$to_grep" "$t_rg" >>"$rows"
    done
    echo
    echo "Pinned with taskset, on ${label[small100k]} (target ≤ 1.0x rg):"
    echo
    echo "| cores | ours s | rg s | ours/rg |"
    echo "|---|---|---|---|"
    for c in "${cores[@]}"; do
        o=$(median "pin$c.ours") r=$(median "pin$c.rg")
        to_rg=$(paired "pin$c.ours" "pin$c.rg")
        printf '| %d | %.3f | %.3f | %s |\n' "$c" "$o" "$r" "$to_rg"
        printf '%s\t%s\t\t1.0\t\n' "$c cores, ${label[small100k]}" "$to_rg" >>"$rows"
    done
    echo
    o=$(median batch.ours) f=$(median batch.floor)
    echo "The batch build alone, $lines list lines ($(stat -c %s "$work/list") bytes) into $batch_bytes bytes of batch,"
    echo "against its 512-byte floor (cp of the list, dd bs=512 reading it, dd bs=512 writing the batch's size):"
    to_floor=$(paired batch.ours batch.floor)
    echo "quorbisk $(printf %.3f "$o") s, floor $(printf %.3f "$f") s, ratio $to_floor (target ≤ 1.2)."
    echo
    echo "Peak memory over the five trees (the largest resident size, \`/usr/bin/time -f %M\`): qcmd running the batch"
    echo "$((peak_qcmd / 1024)) MiB ($peak_qcmd KiB; target ≤ 16 MiB), quorbisk $((peak_quorbisk / 1024)) MiB ($peak_quorbisk KiB; target ≤ 4 MiB),"
    echo "its listing copied in by a stand-in for qcmd (the larger of the two is counted)."
    echo
    echo "![ours/rg and ours/grep -r, with the targets](performance.svg)"
} >"$out"
printf '%s\t%s\t\t1.2\t\n' "the batch build against its floor" "$to_floor" >>"$rows"

# The chart: a bar for each ratio, a tick for each target, a line at 1.
awk -F'\t' '
function bar(y, value, colour) {
    if (value == "") return
    printf "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"11\" fill=\"%s\"/>\n", left, y, value * unit, colour
    printf "<text x=\"%.1f\" y=\"%d\" font-size=\"10\">%s</text>\n", left + value * unit + 4, y + 9, value
}
function tick(y, value) {
    if (value == "") return
    printf "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#c00\" stroke-width=\"2\"/>\n", left + value * unit, left + value * unit, y - 1, y + 12
}
{ name[NR] = $1; rg[NR] = $2; gr[NR] = $3; trg[NR] = $4; tgr[NR] = $5
  for (i = 2; i <= 5; i++) if ($i + 0 > top) top = $i + 0 }
END {
    left = 300; width = 420; if (top < 1.5) top = 1.5; unit = width / top
    height = 40 + NR * 34 + 30
    printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\">\n", left + width + 60, height
    printf "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
    printf "<text x=\"10\" y=\"20\" font-size=\"13\">Time as a ratio, lower is better: ours/rg (blue), ours/grep -r (grey); targets in red</text>\n"
    for (i = 1; i <= NR; i++) {
        y = 40 + (i - 1) * 34
        printf "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"end\">%s</text>\n", left - 8, y + 16, name[i]
        bar(y, rg[i], "#3465a4"); tick(y, trg[i])
        bar(y + 13, gr[i], "#999"); tick(y + 13, tgr[i])
    }
    printf "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"32\" y2=\"%d\" stroke=\"black\" stroke-dasharray=\"4 3\"/>\n", left + unit, left + unit, height - 20
    printf "<text x=\"%.1f\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">1.0</text>\n", left + unit, height - 6
    print "</svg>"
}' "$rows" >"$svg"

cat "$out"
echo
echo "wrote $out and $svg"
