#!/usr/bin/env bash
# The whole program over a list of 1,000,000 paths, against the floor that
# 512-byte blocks set (dd bs=512 reading the list and writing as many bytes as
# the batch holds) and against awk making the same lines; and the peak memory
# for 10 and for 1,000,000 lines. Usage: bench/job/run.sh [BUILD_DIR] [LINES]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
lines=${2:-1000000}
exe="$build/quorbisk"
[ -x "$exe" ] || { echo "build $exe first" >&2; exit 1; }

work=$(mktemp -d /tmp/quorbisk-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/job" "$work/tools"

make_list() {  # make_list COUNT FILE
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "/home/user/projects/site%03d/pages/page%07d.htm\r\n", i % 1000, i }' >"$2"
}
make_list "$lines" "$work/tools/list"
make_list 10 "$work/tools/list10"
cat >"$work/tools/comspec" <<SCRIPT
#!/bin/sh
cp "\$LIST" quorbisk.dte
SCRIPT
chmod +x "$work/tools/comspec"

. "$top/bench/lib.sh"

run_program() {
    (cd "$work/job" && LIST="$1" COMSPEC="$work/tools/comspec" "$exe" file=*.htm search=zilk </dev/null)
}
run_full() { run_program "$work/tools/list"; }

t_prog=$(seconds run_full)
batch_bytes=$(stat -c %s "$work/job/quorbsk.bat")
list_bytes=$(stat -c %s "$work/tools/list")

floor() {
    cp "$work/tools/list" "$work/job/copy.dte"
    dd if="$work/job/copy.dte" of=/dev/null bs=512 status=none
    head -c "$batch_bytes" /dev/zero | dd of="$work/job/floor.bat" bs=512 iflag=fullblock status=none
}
t_floor=$(seconds floor)
awk_lines() {
    awk '{ sub(/\r$/, ""); printf "find \"zilk\" /I \"%s\" >>quorbisk.out\r\n", $0 }' "$work/tools/list" >"$work/job/awk.bat"
}
t_awk=$(seconds awk_lines)
awk_lines
if cmp -s "$work/job/awk.bat" "$work/job/quorbsk.bat"; then same="the same bytes"; else same="DIFFERENT bytes"; fi

peak() {  # peak LIST: maximum resident set of the program in KiB
    (cd "$work/job" && LIST="$1" COMSPEC="$work/tools/comspec" /usr/bin/time -f %M "$exe" file=*.htm search=zilk </dev/null 2>&1 >/dev/null | tail -1)
}
m10=$(peak "$work/tools/list10")
mfull=$(peak "$work/tools/list")

printf 'list: %d lines, %d bytes; batch: %d bytes (awk made %s)\n' "$lines" "$list_bytes" "$batch_bytes" "$same"
printf 'quorbisk            %8.3f s\n' "$t_prog"
printf 'dd bs=512 floor     %8.3f s   ratio %.2f (goal <= 1.3)\n' "$t_floor" "$(calc "$t_prog / $t_floor")"
printf 'awk                 %8.3f s   ratio %.2f\n' "$t_awk" "$(calc "$t_prog / $t_awk")"
printf 'peak memory         %8d KiB for 10 lines, %d KiB for %d lines, difference %d KiB (goal < 1024)\n' \
    "$m10" "$mfull" "$lines" "$((mfull - m10))"
