#!/usr/bin/env bash
# The search batch over a copy of /usr/include, run by qcmd, against
# grep -i -F over the same file list; the goal is at most 2 times grep's time.
# quorbisk writes the batch when it can; otherwise the lines are made here in
# the same form. Usage: bench/qcmd/search_batch.sh [BUILD_DIR] [TEXT]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
text=${2:-size_t}
qcmd="$build/qcmd"
[ -x "$qcmd" ] || { echo "build $qcmd first" >&2; exit 1; }
[ -d /usr/include ] || { echo "no /usr/include to search" >&2; exit 1; }

work=$(mktemp -d /tmp/qcmd-search-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -a /usr/include "$work/tree"
cd "$work/tree"

if [ -x "$build/quorbisk" ] && env -u COMSPEC "$build/quorbisk" 'file=*.h' "search=$text" </dev/null >/dev/null 2>&1 \
    && [ -s quorbsk.bat ]; then
    made_by=quorbisk
else
    made_by="this script"
    "$qcmd" /C 'dir "*.h" /b /s >quorbisk.dte'
    sed -e 's/\r$//' -e 's/%/%%/g' -e 's/"/?/g' -e "s|.*|find \"$text\" /I \"&\" >>quorbisk.out\r|" \
        quorbisk.dte >quorbsk.bat
fi
tr -d '\r' <quorbisk.dte >"$work/list"

. "$top/bench/lib.sh"

run_batch() { rm -f quorbisk.out; "$qcmd" quorbsk.bat; }
run_grep() { LC_ALL=C xargs -d '\n' grep -s -a -i -F -h -- "$text" <"$work/list" >"$work/grep.out"; }

t_batch=$(seconds run_batch)
t_grep=$(seconds run_grep)
ratio=$(calc "$t_batch / $t_grep")
echo "search batch of $(wc -l <quorbsk.bat) lines (made by $made_by), $(du -sh . | cut -f1) of files, text \"$text\""
echo "qcmd quorbsk.bat ${t_batch}s, grep -i -F ${t_grep}s"
echo "ratio qcmd/grep: $ratio (goal at most 2)"
