# Shared by the qcmd shell tests: where the programs are, the pass and fail
# reports, and a scratch directory (its real path) removed at the end.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

scratch=$(mktemp -d) || exit 1
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
scratch=$(cd "$scratch" && pwd -P)
# Without it every "$scratch/..." would name a path below / itself.
case $scratch in /?*) ;; *) echo "no scratch directory" >&2; exit 1 ;; esac

# same DESCRIPTION FILE EXPECTED-BYTES: FILE holds exactly those bytes
same() {
    printf '%s' "$3" >"$scratch/expected"
    if cmp -s "$2" "$scratch/expected"; then
        pass "$1"
    else
        fail "$1"
        diff <(od -c "$scratch/expected") <(od -c "$2") | head -20
    fi
}

# differing_parts PART...: the parts of the two runs, $scratch/fast.PART and
# $scratch/serial.PART, that are not the same bytes, each after a blank.
differing_parts() {
    local part differ=""
    for part in "$@"; do
        cmp -s "$scratch/fast.$part" "$scratch/serial.$part" || differ="$differ $part"
    done
    printf '%s' "$differ"
}

# sanitized: qcmd is a sanitizer build, whose allocator comes first and
# whose own memory is far beyond any data limit set for qcmd's.
sanitized() { grep -q -a -e __asan_init -e __tsan_init "$QCMD"; }

# thread_memory_fails: builds the library that makes allocations fail in
# every thread but the main one (thread_memory_fails.cpp, for LD_PRELOAD)
# and prints its path; nothing, with the reason on standard error, under a
# sanitizer or without a compiler.
thread_memory_fails() {
    if sanitized; then
        echo "a sanitizer's allocator comes first" >&2
        return 1
    fi
    local compiler=${CXX:-c++}
    command -v "$compiler" >/dev/null || { echo "no C++ compiler ($compiler)" >&2; return 1; }
    "$compiler" -O2 -shared -fPIC -o "$scratch/thread_memory_fails.so" \
        "$(dirname "${BASH_SOURCE[0]}")/thread_memory_fails.cpp" || return 1
    echo "$scratch/thread_memory_fails.so"
}

# memory_cases CHECK LIMIT...: runs `CHECK LABEL PREFIX...` with memory
# failing in every thread but the main one, from the first byte on and from
# 64 KiB on, and under each data limit (KiB); notes what cannot be tried.
memory_cases() {
    local check=$1 preload from limit
    shift
    if preload=$(thread_memory_fails); then
        for from in 1 65536; do
            "$check" "memory failing in the threads from $([ $from = 1 ] && echo 'the first byte' || echo '64 KiB') on" \
                env THREAD_MEMORY_FAILS_FROM=$from LD_PRELOAD="$preload"
        done
    else
        echo "note: memory failing in the threads not tried"
    fi
    if sanitized; then
        echo "note: no data limit under a sanitizer"
    else
        for limit in "$@"; do
            "$check" "a data limit of $limit KiB" bash -c "ulimit -d $limit && exec \"\$@\"" limit
        done
    fi
}
