#!/usr/bin/env bash
# Builds QUORBISK and runs the whole job on the shipped sample: quorbisk writes
# the search batch, qcmd runs it, and the results are shown.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorbisk qcmd >/dev/null

run="$top/sample-run"
rm -rf "$run"
cp -r "$top/sample" "$run"
cd "$run"
echo "== quorbisk file=\"*.txt\" search=zilk   (in $run)"
"$build/quorbisk" 'file="*.txt"' search=zilk </dev/null | tr -d '\r'
echo
echo "== the search batch quorbsk.bat"
tr -d '\r' < quorbsk.bat
echo
echo "== qcmd quorbsk.bat"
"$build/qcmd" quorbsk.bat
echo "== the results in quorbisk.out"
tr -d '\r' < quorbisk.out
