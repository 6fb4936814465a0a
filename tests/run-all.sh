#!/usr/bin/env bash
# Installs what the tests need when it is missing, then builds everything
# twice, normally and with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test in both builds; then builds qcmd and its tests with
# ThreadSanitizer and runs those that drive its threads.
#
#   bash tests/run-all.sh              install what is missing, build, test
#   QUORBISK_NO_INSTALL=1 bash ...     only report what is missing
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# What the tests use, as command or file to look for and the Debian package
# that brings it.
missing_packages() {
    local need=()
    command -v cmake >/dev/null || need+=(cmake)
    command -v g++ >/dev/null || need+=(g++)
    command -v tmux >/dev/null || need+=(tmux)              # terminal tests
    command -v less >/dev/null || need+=(less)              # the pager test
    command -v more >/dev/null || need+=(util-linux)        # the pager test
    command -v setpriv >/dev/null || need+=(util-linux)     # runs as another user
    # clang with libFuzzer's run time, for the fuzz smoke test
    command -v clang++ >/dev/null || need+=(clang)
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
        || need+=(libclang-rt-dev)
    command -v groff >/dev/null || need+=(groff-base)       # manual page checks
    command -v valgrind >/dev/null || need+=(valgrind)      # memcheck test
    command -v strace >/dev/null || need+=(strace)          # what qcmd opens
    command -v readelf >/dev/null || need+=(binutils)      # what the packaged programs load
    [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
    [ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
    command -v dpkg-deb >/dev/null || need+=(dpkg)          # package test
    command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev) # the package's dependencies
    command -v lintian >/dev/null || need+=(lintian)        # the package checked by Debian's rules
    command -v makensis >/dev/null || need+=(nsis)          # the Windows installer
    # the Windows programs, built with MinGW-w64 and tried under wine
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
    command -v wine >/dev/null || need+=(wine64 wine)
    echo "${need[@]+"${need[@]}"}"
}

need=$(missing_packages)
if [ -n "$need" ]; then
    if [ -n "${QUORBISK_NO_INSTALL:-}" ]; then
        echo "missing for the tests: $need" >&2
        exit 1
    fi
    as_root=()
    if [ "$(id -u)" != 0 ]; then
        if command -v sudo >/dev/null; then
            as_root=(sudo)
        else
            echo "the tests need these Debian packages, and installing them needs root: $need" >&2
            exit 1
        fi
    fi
    echo "=== installing: $need"
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    "${as_root[@]+"${as_root[@]}"}" apt-get update -qq
    # shellcheck disable=SC2086
    "${as_root[@]+"${as_root[@]}"}" apt-get install -y -qq $need
fi

status=0
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Any report ends the program with a failure, so no report goes unseen.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
for variant in normal sanitize tsan; do
    build="$top/build"
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    targets=()
    selected=()
    case $variant in
    sanitize)
        build="$top/build-sanitize"
        flags+=(-DQUORBISK_SANITIZE=ON)
        ;;
    tsan)
        # qcmd's threads: the programs (quorbisk starts qcmd in some of
        # them), qcmd's unit tests, and the shell tests of its pipeline.
        build="$top/build-tsan"
        flags+=(-DQUORBISK_TSAN=ON -DQUORBISK_BENCH=OFF)
        targets=(--target qcmd quorbisk qcmd_batch_test qcmd_builtin_test qcmd_command_line_test
            qcmd_line_search_test qcmd_wildcard_test)
        selected=(-R '^(Qcmd|sh\.qcmd_(search|standard_streams|differential|batch|find|dir))')
        ;;
    esac
    echo "=== $variant build in $build"
    cmake -S "$top" -B "$build" "${flags[@]}"
    cmake --build "$build" -j"$jobs" "${targets[@]+"${targets[@]}"}"
    if ! ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900 "${selected[@]+"${selected[@]}"}"; then
        status=1
    fi
done
exit $status
