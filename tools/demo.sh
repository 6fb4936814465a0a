#!/usr/bin/env bash
# Builds QUORBISK and runs the whole job on the shipped sample: quorbisk writes
# the search batch, qcmd runs it, and the results are shown.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# A build of its own, without the tests: the two programs need only a C++
# compiler and CMake.
build="$top/build-demo"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORBISK_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorbisk qcmd >/dev/null

run="$top/sample-run"
rm -rf "$run"
cp -r "$top/sample" "$run"
cd "$run"
if [ -t 1 ]; then
    # On a terminal the program draws its screen: it clears the terminal first.
    "$build/quorbisk" 'file="*.txt"' search=zilk
else
    # Redirected, its bytes go to the pipe; without a controlling terminal it
    # has no display to clear.
    setsid -w "$build/quorbisk" 'file="*.txt"' search=zilk </dev/null | tr -d '\r'
fi
echo "== that was quorbisk file=\"*.txt\" search=zilk, in $run"
echo
echo "== the search batch quorbsk.bat"
tr -d '\r' < quorbsk.bat
echo
echo "== qcmd quorbsk.bat"
"$build/qcmd" quorbsk.bat
echo "== the results in quorbisk.out"
tr -d '\r' < quorbisk.out
