# What the tests under wine share: the Windows build (made once, also when
# two tests ask for it at once), a wine prefix of the test's own in a scratch
# directory, Windows paths, and the helper that starts a program with a
# command line exactly as written. Sourced after lib.sh, not run.
: "${QUORBISK:?}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"

require_windows_tools

win_build="$BUILD_DIR-win32"
echo "building the Windows programs in $win_build"
mkdir -p "$win_build"
# The tests run side by side: one builds, the other waits for it.
{
    flock 9
    cmake -S "$SOURCE_DIR" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$SOURCE_DIR/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$win_build/test-build.log" 2>&1 &&
        cmake --build "$win_build" -j8 >> "$win_build/test-build.log" 2>&1
} 9> "$win_build/test-build.lock" || {
    tail -n 40 "$win_build/test-build.log"
    echo "FAIL: the Windows build"
    exit 1
}
WQUORBISK="$win_build/quorbisk.exe"
WQCMD="$win_build/qcmd.exe"
WHELPER="$win_build/win32_test_helper.exe"

# Everything of the test lies below it: no scratch, no test.
scratch=$(mktemp -d) && [ -d "$scratch" ] || {
    echo "FAIL: no scratch directory"
    exit 1
}
# One wine prefix for the whole test: its first start is the slow part.
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    cd /
    wineserver -k >/dev/null 2>&1
    [ -n "${KEEP_SCRATCH:-}" ] && { echo "kept $scratch"; return; }
    rm -rf "$scratch"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1

# The Windows name of a path: wine's drive Z: is the root.
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

# run_script DIR OUT [LINE...]: the helper runs in DIR the "set", "key" and
# "run" lines given (UTF-8, as written: wine would quote the arguments of a
# program started from here, and set its own COMSPEC); standard output
# into OUT, standard error into OUT.err, the exit code in wrc.
run_script() {
    local dir=$1 out=$2 line
    shift 2
    for line in "$@"; do printf '%s\r\n' "$line"; done > "$scratch/script"
    (cd "$dir" && exec wine "$WHELPER" run "$(winpath "$scratch/script")" < /dev/null > "$out" 2> "$out.err")
    wrc=$?
}
