#!/usr/bin/env bash
# qcmd's dir /b /s over a tree of 100,000 files against find -iname over the
# same tree; the goal is at most 1.5 times find's time.
# Usage: bench/qcmd/dir.sh [BUILD_DIR] [FILES]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
files=${2:-100000}
qcmd="$build/qcmd"
[ -x "$qcmd" ] || { echo "build $qcmd first" >&2; exit 1; }

work=$(mktemp -d /tmp/qcmd-dir-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"

# 1,000 directories three deep, 100 files in each, in four kinds of name.
per_dir=100
dirs=$(( (files + per_dir - 1) / per_dir ))
made=0
for ((d = 0; d < dirs; d++)); do
    dir="$tree/d$((d / 100))/e$((d / 10 % 10))/f$((d % 10))"
    mkdir -p "$dir"
    (cd "$dir" && touch page{00..24}.htm Page{25..49}.HTM notes{50..74}.txt data{75..99}.bin)
    made=$((made + per_dir))
done

. "$top/bench/lib.sh"

run_qcmd() { (cd "$tree" && "$qcmd" /C 'dir *.htm /b /s'); }
run_find() { find "$tree" -iname '*.htm'; }

[ "$(run_qcmd | wc -l)" = "$(run_find | wc -l)" ] || { echo "qcmd and find list different counts" >&2; exit 1; }
t_qcmd=$(seconds run_qcmd)
t_find=$(seconds run_find)
ratio=$(calc "$t_qcmd / $t_find")
echo "dir /b /s over $made files ($(run_find | wc -l) matches): qcmd ${t_qcmd}s, find -iname ${t_find}s"
echo "ratio qcmd/find: $ratio (goal at most 1.5)"
