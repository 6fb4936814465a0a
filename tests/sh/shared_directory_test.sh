#!/usr/bin/env bash
# The job's own files in a directory that others use too: the list is this
# run's own, two runs at once do not mix, and in a sticky world-writable
# directory no file is written through a link another user planted, nor
# another user's file written.
source "$(dirname "$0")/faults_lib.sh" || exit 1
unset COMSPEC
export LC_ALL=C

old_result=$'old results\r\n'
kDenied='Zugriff nicht gestattet'
kAccessError='Pfad-/Datei-Zugriffsfehler'

# The binaries where any user can reach them (a build directory may lie in
# a private one); quorbisk finds qcmd beside itself.
# Root runs the other user's part as nobody, with copies of the programs
# that nobody can reach; everything here runs those copies.
other=()
if is_root; then
    if other_user_setup "$scratch/bin"; then
        other=("${as_other[@]}")
    else
        echo "note: $other_user_reason"
    fi
    QUORBISK=$other_quorbisk
    QCMD=$other_qcmd
fi

# The batch is exactly the finds of the search text on the given files of $run.
batch_is() {
    local search=$1 name
    shift
    for name; do batch_line_for "$search" "$run/$name"; done > "$scratch/expected-batch"
    cmp -s "$run/quorbsk.bat" "$scratch/expected-batch"
}

echo "# a stale list is never read"
new_run
touch "$run/a.txt" "$run/b.txt"
run_quorbisk file=*.txt search=x
check "first run: two files" grep -a -q $'^Found 2 files.\r$' "$run.out"
touch "$run/c.txt"
cp "$run/quorbsk.bat" "$scratch/first-batch"
for interpreter in /bin/bash /bin/false; do
    [ -x "$interpreter" ] || continue
    printf '%s' "$old_result" > "$run/quorbisk.out"
    (cd "$run" && COMSPEC=$interpreter exec "$QUORBISK" file=*.txt search=x < /dev/null > "$run.out" 2> "$run.err")
    check "$interpreter: exit status 1, a fatal report" test $? = 1
    check "$interpreter: the report of a missing list" has_report "$run.out" "Datei nicht gefunden"
    check "$interpreter: no count" eval '! grep -a -q Found "$run.out"'
    check "$interpreter: the old list is gone" test ! -e "$run/quorbisk.dte"
    check "$interpreter: the batch is untouched" cmp -s "$run/quorbsk.bat" "$scratch/first-batch"
    check "$interpreter: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
done

# A read-only list that its owner left: the interpreter could not write it
# again, but it is removed first.
new_run
touch "$run/a.txt" "$run/b.txt" "$run/c.txt"
printf '%s\r\n' "$run/a.txt" "$run/b.txt" > "$run/quorbisk.dte"
chmod 444 "$run/quorbisk.dte"
as=()
if [ ${#other[@]} != 0 ]; then
    as=("${other[@]}")
    chown -R nobody "$run"
fi
(cd "$run" && exec ${as[@]+"${as[@]}"} "$QUORBISK" file=*.txt search=x < /dev/null > "$run.out" 2> "$run.err")
check "read-only stale list: three files" grep -a -q $'^Found 3 files.\r$' "$run.out"
check "read-only stale list: the batch has all three" batch_is x a.txt b.txt c.txt

echo "# two runs at once in one directory"
# The first run's interpreter waits for a word from the test, so the second
# run surely comes while the first is in progress.
new_run
for i in 1 2 3 4 5; do printf 'alpha %d\r\nbeta %d\r\n' "$i" "$i" > "$run/t$i.txt"; done
printf 'old batch\r\n' > "$run/quorbsk.bat"
printf '%s' "$old_result" > "$run/quorbisk.out"
mkfifo "$scratch/started" "$scratch/go"
printf '#!/bin/sh\necho started > "%s"\nread word < "%s"\nexec "%s" "$@"\n' \
    "$scratch/started" "$scratch/go" "$QCMD" > "$scratch/waiting"
printf '#!/bin/sh\ntouch "%s"\nexec "%s" "$@"\n' "$scratch/second-ran" "$QCMD" > "$scratch/second"
chmod 755 "$scratch/waiting" "$scratch/second"
(cd "$run" && COMSPEC=$scratch/waiting exec "$QUORBISK" file=*.txt search=alpha < /dev/null > "$run.first" 2>&1) &
first=$!
read -r word < "$scratch/started"
(cd "$run" && COMSPEC=$scratch/second exec "$QUORBISK" file=t1* search=beta < /dev/null > "$run.second" 2>&1)
check "second run: exit status 1, a fatal report" test $? = 1
check "second run: the report of a sharing violation" has_report "$run.second" "$kDenied"
check "second run: at the start of the job" grep -a -q $'an Adresse 0011:0001\r$' "$run.second"
check "second run: no interpreter" test ! -e "$scratch/second-ran"
check "second run: the batch is untouched" holds "$run/quorbsk.bat" $'old batch\r\n'
check "second run: the result file is untouched" holds "$run/quorbisk.out" "$old_result"
check "second run: no list made" test ! -e "$run/quorbisk.dte"
echo go > "$scratch/go"
wait "$first"
check "first run: exit code 0" test $? = 0
check "first run: no report" no_report "$run.first"
check "first run: five files" grep -a -q $'^Found 5 files.\r$' "$run.first"
check "first run: its own batch" batch_is alpha t1.txt t2.txt t3.txt t4.txt t5.txt
check "first run: the result file emptied" holds "$run/quorbisk.out" ""
(cd "$run" && COMSPEC=$scratch/second exec "$QUORBISK" file=t1* search=beta < /dev/null > "$run.second" 2>&1)
check "after the first: the next run does its job" batch_is beta t1.txt
check "after the first: its interpreter ran" test -e "$scratch/second-ran"
(cd "$run" && "$QCMD" quorbsk.bat < /dev/null > /dev/null 2>&1)
check "after the first: its search" holds "$run/quorbisk.out" $'\r\n'"---------- $run/t1.txt"$'\r\nbeta 1\r\n'

if [ ${#other[@]} = 0 ]; then
    echo "links planted by another user: needs root, setpriv and the user nobody; skipped"
    finish
fi

echo "# links planted by another user in a shared directory (fs.protected_symlinks=$(cat /proc/sys/fs/protected_symlinks 2>/dev/null))"
secret=$scratch/secret
printf 'secret bytes\r\n' > "$secret"
chmod 600 "$secret"
shared=$scratch/shared
# One fresh shared directory: mode 1777, owned by $1, with two files to list.
new_shared() {
    rm -rf "${scratch:?}/shared"
    mkdir "$shared"
    chown "$1" "$shared"
    chmod "${2:-1777}" "$shared"
    printf 'zilk\r\n' > "$shared/a.htm"
    printf 'zilk\r\n' > "$shared/b.htm"
}
plant() { "${other[@]}" ln -s "$secret" "$shared/$1"; }
run_shared() {
    (cd "$shared" && exec "$QUORBISK" file=*.htm search=zilk < /dev/null > "$scratch/shared.out" 2>&1)
}
secret_kept() { holds "$secret" $'secret bytes\r\n'; }

new_shared root
plant quorbisk.out
run_shared
check "result file link: the access error" has_report "$scratch/shared.out" "$kAccessError"
check "result file link: when the result file is opened" grep -a -q $'an Adresse 0011:0090\r$' "$scratch/shared.out"
check "result file link: the secret keeps its bytes" secret_kept
check "result file link: the link stays" test -L "$shared/quorbisk.out"

new_shared root
plant quorbsk.bat
run_shared
check "batch link: the access error" has_report "$scratch/shared.out" "$kAccessError"
check "batch link: when the batch is opened" grep -a -q $'an Adresse 0011:0040\r$' "$scratch/shared.out"
check "batch link: the secret keeps its bytes" secret_kept

# The old list goes before the interpreter writes a new one: the link is
# removed, not followed.
new_shared root
plant quorbisk.dte
run_shared
check "list link: the run does its job" grep -a -q $'^Found 2 files.\r$' "$scratch/shared.out"
check "list link: a list of its own" test -f "$shared/quorbisk.dte" -a ! -L "$shared/quorbisk.dte"
check "list link: the secret keeps its bytes" secret_kept

# A link planted after the old list is gone (here by the interpreter, for
# the other user) is not read either: nothing of the secret reaches the batch.
printf '#!/bin/sh\n%s ln -s "%s" quorbisk.dte\n' "${other[*]}" "$secret" > "$scratch/planting"
chmod 755 "$scratch/planting"
new_shared root
(cd "$shared" && COMSPEC=$scratch/planting exec "$QUORBISK" file=*.htm search=zilk < /dev/null > "$scratch/shared.out" 2>&1)
check "list link read: the access error" has_report "$scratch/shared.out" "$kAccessError"
check "list link read: when the list is opened" grep -a -q $'an Adresse 0011:0030\r$' "$scratch/shared.out"
check "list link read: no batch" test ! -e "$shared/quorbsk.bat"
check "list link read: the secret keeps its bytes" secret_kept

# qcmd's redirections keep the same rule, for the list and for the batch.
new_shared root
plant quorbisk.dte
(cd "$shared" && "$QCMD" /C 'dir *.htm /b /s >quorbisk.dte' < /dev/null > "$scratch/qcmd.out" 2>&1)
check "qcmd list link: refused" grep -a -q 'File creation error - quorbisk.dte' "$scratch/qcmd.out"
check "qcmd list link: the secret keeps its bytes" secret_kept
new_shared root
plant quorbisk.out
printf 'find "zilk" /I "%s" >>quorbisk.out\r\n' "$shared/a.htm" > "$shared/quorbsk.bat"
(cd "$shared" && "$QCMD" quorbsk.bat < /dev/null > "$scratch/qcmd.out" 2>&1)
check "qcmd result link: refused" grep -a -q 'File creation error - quorbisk.out' "$scratch/qcmd.out"
check "qcmd result link: the secret keeps its bytes" secret_kept

# Links that the rule trusts, and links outside a shared directory, are
# followed as before.
mine=$scratch/mine
followed() {
    printf 'mine\r\n' > "$mine"
    chown "$1" "$mine"
    "${@:2}" ln -s "$mine" "$shared/quorbisk.out"
    run_shared
    no_report "$scratch/shared.out" && holds "$mine" ""
}
new_shared root
check "the user's own link is followed" followed root env
new_shared nobody
check "a link of the directory's owner is followed" followed nobody "${other[@]}"
new_shared nobody 0777
check "another user's link outside a sticky directory is followed" followed nobody "${other[@]}"

echo "# files planted by another user in a shared directory (fs.protected_regular=$(cat /proc/sys/fs/protected_regular 2>/dev/null))"
planted_bytes=$'theirs\r\n'
# plant_file NAME: a file of the other user's that anyone may write.
plant_file() {
    "${other[@]}" sh -c 'printf "%s" "$1" > "$2" && chmod 666 "$2"' sh "$planted_bytes" "$shared/$1"
}
planted_kept() { holds "$shared/$1" "$planted_bytes"; }

# quorbisk refuses each of its files, at the step that would write it; the
# old list is not removed either, so no interpreter runs.
printf '#!/bin/sh\ntouch "%s"\nexec "%s" "$@"\n' "$scratch/interpreter-ran" "$QCMD" > "$scratch/marking"
chmod 755 "$scratch/marking"
while IFS='|' read -r name address; do
    new_shared root
    plant_file "$name"
    rm -f "${scratch:?}/interpreter-ran"
    (cd "$shared" && COMSPEC=$scratch/marking exec "$QUORBISK" file=*.htm search=zilk < /dev/null > "$scratch/shared.out" 2>&1)
    check "planted $name: the access error" has_report "$scratch/shared.out" "$kAccessError"
    check "planted $name: at $address" grep -a -q "an Adresse $address"$'\r$' "$scratch/shared.out"
    check "planted $name: it keeps its bytes" planted_kept "$name"
    if [ "$name" = quorbisk.dte ]; then
        check "planted $name: no interpreter ran" test ! -e "$scratch/interpreter-ran"
    fi
done <<'EOF_CASES'
quorbisk.dte|0011:0010
quorbsk.bat|0011:0040
quorbisk.out|0011:0090
EOF_CASES

# qcmd's redirections, run ahead and one line at a time: the batch another
# user made, which would copy a file only root may read into their file.
for mode in pipelined one-at-a-time; do
    serial=()
    [ "$mode" = one-at-a-time ] && serial=(QCMD_ONE_LINE_AT_A_TIME=1)
    new_shared root
    plant_file quorbisk.out
    plant_file quorbisk.dte
    "${other[@]}" sh -c 'printf "find \"\" /I \"%s\" >>quorbisk.out\r\nfind \"\" /I \"%s\" >>quorbisk.out\r\n" "$1" "$1" > "$2"' \
        sh "$secret" "$shared/quorbsk.bat"
    (cd "$shared" && env ${serial[@]+"${serial[@]}"} "$QCMD" quorbsk.bat < /dev/null > "$scratch/qcmd.out" 2>&1)
    check "qcmd $mode, planted result file: refused for each line" \
        test "$(grep -a -c 'File creation error - quorbisk.out' "$scratch/qcmd.out")" = 2
    check "qcmd $mode, planted result file: it keeps its bytes" planted_kept quorbisk.out
    (cd "$shared" && env ${serial[@]+"${serial[@]}"} "$QCMD" /C 'dir *.htm /b /s >quorbisk.dte' < /dev/null > "$scratch/qcmd.out" 2>&1)
    check "qcmd $mode, planted list: refused" grep -a -q 'File creation error - quorbisk.dte' "$scratch/qcmd.out"
    check "qcmd $mode, planted list: it keeps its bytes" planted_kept quorbisk.dte
done
check "the secret keeps its bytes" secret_kept

# Files that the rule trusts, and files outside a sticky directory, are
# written as before.
written() {
    new_shared "$1" "$2"
    plant_file quorbisk.out
    run_shared
    no_report "$scratch/shared.out" && holds "$shared/quorbisk.out" ""
}
check "a file of the directory's owner is written" written nobody 1777
check "another user's file outside a sticky directory is written" written root 0777

finish
