# Shared by the fault tests: checks, scratch directories, stand-in
# interpreters, the expected batch, the fatal report. Sourced, not run.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
: "${QUORBISK:?}" "${QCMD:?}"

scratch=$(mktemp -d) || exit 1
# Readable by the unprivileged user some cases run as.
chmod 755 "$scratch"
mounts=()
cleanup() {
    cd /
    local m
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
    rm -rf "${scratch:?}"
}
trap cleanup EXIT

# A fresh directory to run in: $run.
new_run() {
    run=$(mktemp -d "$scratch/run.XXXXXX")
    chmod 755 "$run"
}

is_root() { [ "$(id -u)" = 0 ]; }

# Mounts a tmpfs of the given size at $1; false when that cannot be done.
mount_tmpfs() {
    local at=$1 size=$2
    is_root || return 1
    mkdir -p "$at"
    mount -t tmpfs -o "size=$size" tmpfs "$at" 2>/dev/null || return 1
    mounts+=("$at")
}

# An interpreter that copies a list file into place, whatever command it is
# given: the job's list is then exactly what the test wants.
make_copying_interpreter() {
    local interpreter=$1 list=$2
    printf '#!/bin/sh\ncat "%s" > quorbisk.dte\n' "$list" > "$interpreter"
    chmod 755 "$interpreter"
}

# N list lines of paths of one length, CR LF ended.
make_list() {
    local lines=$1 out=$2 i
    for ((i = 1; i <= lines; i++)); do printf '/t/pages/page-%05d.htm\r\n' "$i"; done > "$out"
}

# The batch that a list made by make_list gives for the search text.
expected_batch() {
    local lines=$1 search=$2 i
    for ((i = 1; i <= lines; i++)); do
        batch_line_for "$search" "$(printf '/t/pages/page-%05d.htm' "$i")"
    done
}

# Runs quorbisk in $run with no terminal: standard output into $run.out
# (outside the directory under test unless told otherwise), exit code in $rc.
run_quorbisk() {
    (cd "$run" && exec "$QUORBISK" "$@" < /dev/null > "$run.out" 2> "$run.err")
    rc=$?
}

# The fatal report with its text: CR LF, the text, the location part, CR LF,
# exactly once in the output file.
has_report() {
    local file=$1 text=$2
    local count
    count=$(LC_ALL=C grep -a -c -F "$text in Zeile " "$file")
    [ "$count" = 1 ] || { echo "  report \"$text\" found $count times in: $(cat -v "$file" | tail -n 3)"; return 1; }
    LC_ALL=C grep -a -q -E "^$text in Zeile [0-9]+ von Modul QUORBISK an Adresse [0-9A-F]{4}:[0-9A-F]{4}"$'\r$' "$file"
}

no_report() { ! LC_ALL=C grep -a -q ' von Modul QUORBISK an Adresse ' "$1"; }

# The file holds exactly the given bytes.
holds() {
    local file=$1 expected=$2
    [ -f "$file" ] && [ "$(od -An -c "$file")" = "$(printf '%s' "$expected" | od -An -c)" ]
}

# file $1 is a prefix of file $2 (byte for byte).
is_prefix_of() {
    local size
    size=$(stat -c %s "$1")
    cmp -s -n "$size" "$1" "$2" && [ "$size" -le "$(stat -c %s "$2")" ]
}

# file $1 is the first k lines of file $2, for some k (an absent file counts
# as none of them).
is_line_prefix_of() {
    [ -e "$1" ] || return 0
    local size
    size=$(stat -c %s "$1")
    is_prefix_of "$1" "$2" || return 1
    [ "$size" = 0 ] || [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" = '\r\n' ]
}

kUnzulaessig=$'Unzul\x84ssiger Funktionsaufruf'
