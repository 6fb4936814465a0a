#!/bin/bash
# A search batch that does not fit on the disk: the program reports the full
# disk, keeps the whole blocks it wrote, and ends with exit status 1. Needs a
# small tmpfs, which only root can mount; elsewhere the in-memory host's tests
# cover the same path.
set -u
: "${QUORBISK:?}"

if [ "$(id -u)" != 0 ]; then
    echo "not root: no tmpfs can be mounted; the full disk is tested on the in-memory host only"
    exit 0
fi

scratch=$(mktemp -d)
disk=$scratch/disk
mkdir "$disk"
cleanup() {
    cd /
    umount "$disk" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

if ! mount -t tmpfs -o size=32k tmpfs "$disk" 2>/dev/null; then
    echo "mounting a tmpfs failed: the full disk is tested on the in-memory host only"
    exit 0
fi
echo "full disk: a tmpfs of 32 KiB"

fail() {
    echo "FAIL: $*"
    exit 1
}

cd "$disk" || fail "cd"
mkdir pages
for i in $(seq 1 200); do
    : > "pages/a-page-with-a-rather-long-file-name-$i.txt"
done

"$QUORBISK" file=*.txt search=zilk > "$scratch/out" 2>&1 </dev/null
status=$?
[ "$status" = 1 ] || fail "exit status $status, not 1 (a fatal report)"
grep -q 'Diskette/Festplatte voll' "$scratch/out" || fail "no full-disk report in: $(cat "$scratch/out")"
[ "$(grep -c 'Diskette/Festplatte voll' "$scratch/out")" = 1 ] || fail "the report came more than once"

[ -f quorbsk.bat ] || fail "no search batch"
size=$(stat -c %s quorbsk.bat)
[ "$size" -gt 0 ] || fail "the search batch is empty"
[ $((size % 512)) = 0 ] || fail "the search batch holds $size bytes, not whole blocks"
# Whole lines of the batch, but for the last one that the block boundary cut.
whole=$(tr -d '\r' < quorbsk.bat | sed '$d')
[ -n "$whole" ] || fail "not one whole line in the batch"
others=$(printf '%s\n' "$whole" | grep -cv '^find "zilk" /I ".*/pages/a-page-with-a-rather-long-file-name-[0-9]*\.txt" >>quorbisk.out$')
[ "$others" = 0 ] || fail "the batch holds $others other lines"
[ ! -e quorbisk.out ] || fail "the result file was made after the failure"
echo "ok: $size bytes of the search batch kept, full disk reported once"
