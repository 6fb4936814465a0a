#!/usr/bin/env bash
# dir /S reads its subtrees on several threads: standard output, standard
# error and their order between them, and the status, byte for byte those of
# the walk on one thread (QCMD_ONE_THREAD_WALK=1), on a tree with odd names,
# links, FIFOs, an unreadable directory, a directory too big to collect, more
# directories than the walk holds at once, and too few descriptors.
source "$(dirname "$0")/qcmd_lib.sh"

t=$scratch/t
mkdir -p "$t"
# Odd names, at several depths: bytes below 32, quotes, percent signs,
# non-ASCII letters, a name with no UTF-8 form, leading dashes and spaces.
odd=($'nl\nname' $'tab\tname' 'quote"name' 'pct%name' 'ümlaut Ärger' '日本語' $'bad\xffbyte' '-dash' ' space'
    "$(printf 'long%.0s' {1..60})" '.dotted' 'UPPER.TXT' 'same.txt')
for a in "${odd[@]}"; do
    mkdir -p "$t/$a/$a"
    for b in "${odd[@]}"; do
        echo x >"$t/$a/$b.txt"
    done
    echo y >"$t/$a/$a/inner.txt"
done
# A bushy part: more directories than are read ahead at once, some empty.
for i in $(seq 1 40); do
    for j in $(seq 1 8); do
        mkdir -p "$t/bush/b$i/c$j"
        [ $((j % 3)) = 0 ] || echo z >"$t/bush/b$i/c$j/f$j.txt"
    done
done
# A deep part.
deep=$t/deep
for i in $(seq 1 60); do deep=$deep/level$i; done
mkdir -p "$deep" && echo d >"$deep/bottom.txt"
# A directory whose lines are more than are collected in memory.
mkdir "$t/big"
for i in $(seq 1 1500); do : >"$t/big/file-with-a-rather-long-name-number-$i.txt"; done
mkdir "$t/big/after"
echo a >"$t/big/after/a.txt"
# Links, to a directory, to a file, broken, and a FIFO.
ln -s ../bush "$t/deep/link_to_bush"
ln -s ../bush/b1/c1/f1.txt "$t/deep/link.txt"
ln -s nowhere "$t/deep/broken.txt"
mkfifo "$t/bush/b2/fifo.txt"

# compare DESCRIPTION DIR LINE [PREFIX...]: the walk on threads against the
# one on a thread, the two streams in one file so that their order counts.
compare() {
    local what=$1 dir=$2 line=$3 status_one status_many
    shift 3
    (cd "$dir" && QCMD_ONE_THREAD_WALK=1 "$@" "$QCMD" /C "$line" >"$scratch/one" 2>&1)
    status_one=$?
    # The threads from the first directory on, however small the tree: the
    # tree is kept small so that each case runs quickly.
    (cd "$dir" && QCMD_THREADS_AT_ONCE_WALK=1 "$@" "$QCMD" /C "$line" >"$scratch/many" 2>&1)
    status_many=$?
    (cd "$dir" && QCMD_THREADS_AT_ONCE_WALK=1 "$@" "$QCMD" /C "$line" >"$scratch/out" 2>"$scratch/err")
    if [ ! -s "$scratch/one" ]; then
        fail "$what: the walk on one thread wrote nothing"
    elif ! cmp -s "$scratch/one" "$scratch/many"; then
        fail "$what: the walk on threads differs"
        diff <(od -c "$scratch/one") <(od -c "$scratch/many") | head -10
    elif [ "$status_one" != "$status_many" ]; then
        fail "$what: status $status_many, not $status_one"
    elif ! cmp -s <(cat "$scratch/out" "$scratch/err" | LC_ALL=C sort) <(LC_ALL=C sort "$scratch/one"); then
        fail "$what: standard output and error hold other lines when apart"
    else
        pass "$what"
    fi
}

for line in 'dir /s /b' 'dir *.txt /s /b' 'dir /s' 'dir "*name*" /s' 'dir same.txt /s /b' 'dir nothing.at.all /s'; do
    compare "$line" "$t" "$line"
done
# Left to itself, the walk takes threads once the directories prove large:
# small directories first, then 48 of 64 names each, which start them midway.
w=$scratch/w
for i in $(seq 1 20); do mkdir -p "$w/a_small/s$i" && echo s >"$w/a_small/s$i/s.txt"; done
for i in $(seq 1 48); do
    mkdir -p "$w/wide/w$i"
    for j in $(seq 1 64); do : >"$w/wide/w$i/n$j.txt"; done
done
(cd "$w" && QCMD_ONE_THREAD_WALK=1 "$QCMD" /C 'dir /s /b' >"$scratch/one" 2>&1)
(cd "$w" && "$QCMD" /C 'dir /s /b' >"$scratch/many" 2>&1)
if cmp -s "$scratch/one" "$scratch/many"; then
    pass "threads started midway: the same bytes"
else
    fail "threads started midway: the walk differs"
fi
# A large tree of small directories, shared by all the threads.
huge=$scratch/huge
for i in $(seq 1 300); do
    mkdir -p "$huge/h$i"
    (cd "$huge/h$i" && touch n{1..64}.txt)
done
(cd "$huge" && QCMD_ONE_THREAD_WALK=1 "$QCMD" /C 'dir /s /b' >"$scratch/one" 2>&1)
(cd "$huge" && "$QCMD" /C 'dir /s /b' >"$scratch/many" 2>&1)
if cmp -s "$scratch/one" "$scratch/many"; then
    pass "a large tree of small directories: the same bytes"
else
    fail "a large tree of small directories: the walk differs"
fi
# That they did start, where strace can tell: small directories alone never
# start them, the wide part does. (The leak checker of a sanitizer build
# makes a thread of its own at the exit: it is left out. ThreadSanitizer
# starts one of its own with the first thread the program makes.)
sanitizer_threads=0
if grep -q -a __tsan_init "$QCMD"; then sanitizer_threads=1; fi
if command -v strace >/dev/null && strace -f -qq -e trace=clone,clone3 -o "$scratch/threads" true 2>/dev/null; then
    threads_made() {
        (cd "$1" && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=clone,clone3 -o "$scratch/threads" \
            "$QCMD" /C 'dir /s /b' >/dev/null 2>&1)
        grep -c clone "$scratch/threads"
    }
    [ "$(threads_made "$w/a_small")" = 0 ] && pass "small directories: one thread" || fail "small directories: threads made"
    [ "$(threads_made "$w")" -gt 0 ] && pass "large directories: threads made" || fail "large directories: no thread made"
    # Once started, all of them at once: a middling tree makes as many as a
    # large one.
    if [ "$(nproc)" -ge 5 ]; then
        made=$(threads_made "$w")
        [ "$made" -gt $((3 + sanitizer_threads)) ] && [ "$made" = "$(threads_made "$huge")" ] &&
            pass "a middling tree: all threads at once" ||
            fail "a middling tree: $made threads made, a large one $(threads_made "$huge")"
    fi
else
    echo "note: strace cannot trace here; whether threads start is not checked"
fi
compare "a directory part, below the current one" "$t/bush" 'dir b1\*.txt /s /b'
# On two processors the one thread beside the main one reads pieces late in
# the walk: the same bytes, also where it holds as many pieces as it may
# (1,100 directories, 1,024 held at most) and the main thread walks on alone.
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
    compare "two processors" "$t" 'dir /s' taskset -c 0-1
    many=$scratch/many_dirs
    for i in $(seq 1 11); do
        for j in $(seq 1 100); do mkdir -p "$many/m$i/d$j"; done
        : >"$many/m$i/d1/only.txt"
    done
    compare "two processors, more directories than are held" "$many" 'dir /s /b' taskset -c 0-1
fi
# Few descriptors: the threads leave the main thread its share, and one that
# finds none left has the directory opened in its turn. (The deep part is left
# out: the walk on one thread holds a descriptor a level.)
for limit in 12 260 300; do
    compare "$limit descriptors" "$t/bush" 'dir /s /b' bash -c "ulimit -n $limit && exec \"\$@\"" limit
done

# Memory that runs out in the threads: a thread gives its directory back to
# the main thread, which opens it (every allocation failing: the thread's
# first open) or reads it again from its first name (the large ones failing:
# the 1,500 names of $t/big outgrow them halfway), and the walk goes on on
# the main thread. Under a data limit the threads take no more than half.
walk_under() {
    local label=$1
    shift
    compare "$label" "$t" 'dir /s' "$@"
}
memory_cases walk_under 8000 24000

# A directory the other user cannot read: its message in the same place.
chmod 755 "$scratch"
chmod -R a+rX "$t"
if ! other_user_setup "$scratch/bin"; then
    echo "note: $other_user_reason; the unreadable directory not run"
else
    chmod 000 "$t/bush/b7" "$t/big/after"
    if (cd "$t" && ${as_other[@]+"${as_other[@]}"} test -r bush/b7); then
        echo "note: cannot make an unreadable directory here; that case not run"
    else
        QCMD=$other_qcmd compare "unreadable directories" "$t" 'dir /s /b' ${as_other[@]+"${as_other[@]}"}
        grep -q "Access denied - $t/bush/b7" "$scratch/one" || fail "no message for the unreadable directory"
    fi
    chmod 755 "$t/bush/b7" "$t/big/after"
fi

finish
