#!/usr/bin/env bash
# Builds everything twice, normally and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
status=0
for variant in normal sanitize; do
    build="$top/build"
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    if [ "$variant" = sanitize ]; then
        build="$top/build-sanitize"
        flags+=(-DQUORBISK_SANITIZE=ON)
    fi
    echo "=== $variant build in $build"
    cmake -S "$top" -B "$build" "${flags[@]}"
    cmake --build "$build" -j"$jobs"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    if ! ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900; then
        status=1
    fi
done
exit $status
