#!/usr/bin/env bash
# Random trees and random batches, each run ahead on several threads and one
# line at a time (QCMD_ONE_LINE_AT_A_TIME=1): the files, standard output,
# standard error and the status must be the same, byte for byte.
#
#   QCMD_DIFFERENTIAL_CASES=N   how many trees and batches (default 24)
#   QCMD_DIFFERENTIAL_SEED=S    the first case's seed (default 1); case i
#                               takes S+i, and a failure names its seed
set -euo pipefail
source "$(dirname "$0")/qcmd_lib.sh" || exit 1

cases=${QCMD_DIFFERENTIAL_CASES:-24}
first_seed=${QCMD_DIFFERENTIAL_SEED:-1}
fixture=$scratch/fixture
work=$scratch/work # both runs happen here, so paths are the same

pick() { # pick WORD...: one of the words
    local words=("$@")
    printf '%s' "${words[RANDOM % ${#words[@]}]}"
}
chance() { [ $((RANDOM % 100)) -lt "$1" ]; } # chance PERCENT

# A name as users make them: blanks inside and in front, a pipe sign, a
# single quote, a percent sign, non-ASCII letters, dots, any case.
random_name() {
    local name="" parts=$((1 + RANDOM % 3)) i
    for ((i = 0; i < parts; i++)); do
        name+=$(pick zilk Zilk NOTES readme a b 'two words' 'x|y' "it's" 'Grüße' 'Ωmega' 'ü' '100%' 'v1.2' '.hidden' '-dash')
        [ "$i" -lt $((parts - 1)) ] && name+=$(pick ' ' . _ '')
    done
    chance 10 && name=" $name"
    printf '%s%s' "$name" "$(pick .txt .TXT .htm '' .log. .a.b)"
}

# Lines with and without the text, in any line end, with NUL, Ctrl+Z, long
# lines and nothing at all.
random_content() {
    local lines=$((RANDOM % 12)) i
    chance 10 && return 0
    for ((i = 0; i < lines; i++)); do
        case $((RANDOM % 12)) in
        0) printf 'zilk at the start' ;;
        1) printf 'the ZILK in the middle' ;;
        2) printf 'no match here' ;;
        3) printf 'nul\0 zilk after it' ;;
        4) printf 'ctrl-z \032 zilk' ;;
        5) printf 'Grüße, zİlk, ZILK' ;;
        6) head -c $((RANDOM * 4)) /dev/zero | tr '\0' 'x'; printf 'zilk' ;;
        7) printf 'x y zilk x y' ;;
        8) printf "it's zilk's" ;;
        9) printf '' ;;
        10) printf 'ü Ü ü' ;;
        11) printf 'zilkzilkzilk' ;;
        esac
        pick $'\r\n' $'\n' $'\r' $'\r\n' ''
    done
}

# A tree of files, directories, links (to files, to directories, dangling)
# and FIFOs, and the list of names a batch may use.
make_tree() {
    rm -rf "${scratch:?}/fixture"
    mkdir -p "$fixture"
    names=()
    local dirs=(.) count=$((4 + RANDOM % 24)) i dir name
    for ((i = 0; i < count; i++)); do
        dir=${dirs[RANDOM % ${#dirs[@]}]}
        name=$(random_name)
        if [ -e "$fixture/$dir/$name" ] || [ -L "$fixture/$dir/$name" ]; then continue; fi
        case $((RANDOM % 14)) in
        0)
            mkdir "$fixture/$dir/$name"
            dirs+=("$dir/$name")
            ;;
        1) [ ${#names[@]} -gt 0 ] && ln -s "$fixture/${names[0]}" "$fixture/$dir/$name" || continue ;;
        2) ln -s "$fixture/$dir" "$fixture/$dir/$name" ;;
        3) ln -s "$fixture/nowhere" "$fixture/$dir/$name" ;;
        4) mkfifo "$fixture/$dir/$name" ;;
        *) random_content >"$fixture/$dir/$name" ;;
        esac
        names+=("${dir#./}/$name")
    done
    names+=(missing.txt "no dir/x.txt" '*.txt' '*' "${dirs[RANDOM % ${#dirs[@]}]}")
}

# A batch of find lines, mostly appending to the result file, with other
# commands, other targets and odd lines among them.
make_batch() {
    local lines=$((1 + RANDOM % 40)) i name text switches files f
    for ((i = 0; i < lines; i++)); do
        case $((RANDOM % 20)) in
        0) printf 'echo line %d\r\n' "$i" ;;
        1) printf 'rem a remark >>quorbisk.out\r\n' ;;
        2) printf '\r\n' ;;
        3) printf 'echo %s\r\n' "$(pick off on)" ;;
        4) printf ':label\r\n' ;;
        5) printf 'dir %s /b >>quorbisk.out\r\n' "$(pick '*.txt' '*' '*.htm')" ;;
        *)
            text=$(pick zilk ZILK '' 'x y' ü "it's" zilk zilk)
            switches=""
            for f in /I /V /C /N /I; do chance 30 && switches+=" $f"; done
            files=""
            for ((f = 0; f < 1 + (RANDOM % 4 == 0); f++)); do
                name=${names[RANDOM % ${#names[@]}]}
                files+=" \"${name//%/%%}\""
            done
            printf '%sfind "%s"%s%s %s\r\n' "$(pick '' '' '' @)" "$text" "$switches" "$files" \
                "$(pick '>>quorbisk.out' '>>quorbisk.out' '>>quorbisk.out' '>>quorbisk.out' '>>other.out' '>quorbisk.out' '')"
            ;;
        esac
    done
}

# snapshot DIR: a digest of every file below DIR, and each link's target.
snapshot() {
    (cd "$1" && { find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum; find . -type l -printf 'link %p -> %l\n' | LC_ALL=C sort; })
}

# run MODE STREAMS LOCALE: the batch in a fresh copy of the fixture.
run() {
    local mode=$1 streams=$2 locale=$3 serial=()
    [ "$mode" = serial ] && serial=(QCMD_ONE_LINE_AT_A_TIME=1)
    rm -rf "${scratch:?}/work"
    cp -a "$fixture" "$work"
    local q=(env LC_ALL="$locale" ${serial[@]+"${serial[@]}"} "$QCMD" quorbsk.bat)
    set +e
    (
        cd "$work" || exit 99
        case $streams in
        files) "${q[@]}" <"$scratch/input" >"$scratch/$mode.stdout" 2>"$scratch/$mode.stderr" ;;
        same) "${q[@]}" <"$scratch/input" >>quorbisk.out 2>"$scratch/$mode.stderr" ;;
        both) "${q[@]}" <"$scratch/input" >>quorbisk.out 2>&1 ;;
        full) "${q[@]}" <"$scratch/input" >/dev/full 2>"$scratch/$mode.stderr" ;;
        esac
    )
    echo $? >"$scratch/$mode.status"
    set -e
    touch "$scratch/$mode.stdout" "$scratch/$mode.stderr"
    snapshot "$work" >"$scratch/$mode.files"
}

printf 'zilk from standard input\r\n' >"$scratch/input"
compared=0
for ((n = 0; n < cases; n++)); do
    seed=$((first_seed + n))
    RANDOM=$seed
    make_tree
    make_batch >"$fixture/quorbsk.bat"
    chance 50 && : >"$fixture/quorbisk.out"
    streams=$(pick files files files same both full)
    locale=$(pick C C.UTF-8)
    for mode in fast serial; do
        rm -f "$scratch/$mode".*
        run "$mode" "$streams" "$locale"
    done
    differ=$(differing_parts files stdout stderr status)
    if [ -n "$differ" ]; then
        fail "seed $seed ($streams, $locale, $(wc -l <"$fixture/quorbsk.bat") lines): run ahead, differs in$differ"
        for part in $differ; do diff <(cat -v "$scratch/serial.$part") <(cat -v "$scratch/fast.$part") | head -10 || true; done
        echo "  again: QCMD_DIFFERENTIAL_SEED=$seed QCMD_DIFFERENTIAL_CASES=1 bash $0"
    fi
    compared=$((compared + 1))
done
[ "$failures" = 0 ] && pass "$compared random trees and batches from seed $first_seed: the same files, output, messages and status"
finish
