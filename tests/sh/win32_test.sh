#!/usr/bin/env bash
# The Windows programs under wine: built here with MinGW-w64 into a build
# directory of their own, and run beside the POSIX build on the same cases.
# What a redirected standard output gets must be the same bytes.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/win32_lib.sh"
: "${QCMD:?}"

list=

# Runs quorbisk.exe in directory $1 with the command tail $2 exactly as
# typed, COMSPEC set to $3 (a Windows path); stdout into $4. The helper
# starts it, since wine would quote the arguments and set its own COMSPEC.
run_windows() {
    local dir=$1 tail=$2 comspec=$3 out=$4
    {
        printf 'set COMSPEC=%s\r\n' "$comspec"
        printf 'set QUORBISK_TEST_LIST=%s\r\n' "${list:+$(winpath "$list")}"
        printf 'set QUORBISK_TEST_EXIT=%s\r\n' "${interpreter_exit:-}"
        printf 'run "%s" %s\r\n' "$(winpath "$WQUORBISK")" "$tail"
    } > "$scratch/script"
    (cd "$dir" && exec wine "$WHELPER" run "$(winpath "$scratch/script")" < /dev/null > "$out" 2> "$out.err")
    wrc=$?
}
run_posix() {
    local dir=$1 tail=$2 comspec=$3 out=$4
    if [ -z "$tail" ]; then
        (cd "$dir" && COMSPEC=$comspec exec "$QUORBISK" < /dev/null > "$out" 2> "$out.err")
    else
        (cd "$dir" && COMSPEC=$comspec exec "$QUORBISK" "$tail" < /dev/null > "$out" 2> "$out.err")
    fi
    prc=$?
}
same_bytes() {
    cmp -s "$1" "$2" && [ "$wrc" = "$prc" ] || {
        echo "  exit codes: windows $wrc, posix $prc"
        diff <(od -c "$1") <(od -c "$2") | head -n 20
        return 1
    }
}
new_dir() {
    dir=$(mktemp -d "$scratch/run.XXXXXX")
    printf 'zilk\r\n' > "$dir/a.txt"
}

# ---- the start-up screen, the parameter cases, the missing keys ------------
# The interpreter is missing on both sides: a tail that holds both keys
# ends in the fatal report of the interpreter call, after the parameters
# have been shown.
cases=(
    ""
    "search=zilk"
    "file=*.txt"
    "file="
    "   file=*.txt   search=zilk   "
    "FILE=*.TXT SEARCH=Zilk"
    "search=zilk file=*.txt"
    "file=\"*.txt\" search=\"a b\""
    "file=*.txt search=z\"i\"lk tail"
    "file=*.txt	search=tab"
    "search=file=x"
    # Bytes above 127: the job's one code page is UTF-8 on both sides.
    "file=äö.txt search=Ü"
)
for tail in "${cases[@]}"; do
    new_dir
    run_windows "$dir" "$tail" 'C:\nowhere\qcmd.exe' "$dir.win"
    run_posix "$dir" "$tail" "$scratch/nowhere/qcmd" "$dir.posix"
    check "tail [$tail]: same bytes" same_bytes "$dir.win" "$dir.posix"
done

# ---- the file errors that wine can show -----------------------------------
# An interpreter that makes no list file: the list file is missing.
list=
new_dir
run_windows "$dir" "file=*.txt search=zilk" "$(winpath "$WHELPER")" "$dir.win"
run_posix "$dir" "file=*.txt search=zilk" /bin/true "$dir.posix"
check "missing list file: same bytes" same_bytes "$dir.win" "$dir.posix"
check "missing list file: the report is Datei nicht gefunden" grep -a -q "^Datei nicht gefunden in Zeile" "$dir.win"

# Interpreters that copy a list into place, whatever command they get.
list="$scratch/list"
printf 'Z:\\x\\a.txt\r\n' > "$list"
printf '#!/bin/sh\ncat "%s" > quorbisk.dte\n' "$list" > "$scratch/copying"
chmod 755 "$scratch/copying"

# Each name of the program's files as a directory.
for name in quorbisk.dte quorbsk.bat quorbisk.out; do
    new_dir
    mkdir "$dir/$name"
    run_windows "$dir" "file=*.txt search=zilk" "$(winpath "$WHELPER")" "$dir.win"
    run_posix "$dir" "file=*.txt search=zilk" "$scratch/copying" "$dir.posix"
    check "$name a directory: same bytes" same_bytes "$dir.win" "$dir.posix"
    check "$name a directory: a fatal report" grep -a -q " von Modul QUORBISK an Adresse " "$dir.win"
    [ "$name" = quorbsk.bat ] && batch_report="$dir.win"
done
check "the search batch a directory: error 75" grep -a -q "^Pfad-/Datei-Zugriffsfehler in Zeile" "$batch_report"

# An interpreter that ends with the break status (130, as qcmd and shells
# end when a break stopped them) ended by the user's break: the program stops
# with the break text instead of taking the list for the interpreter's work.
new_dir
printf '#!/bin/sh\ncat "%s" > quorbisk.dte\nexit 130\n' "$list" > "$scratch/broken"
chmod 755 "$scratch/broken"
interpreter_exit=130
run_windows "$dir" "file=*.txt search=zilk" "$(winpath "$WHELPER")" "$dir.win"
interpreter_exit=
run_posix "$dir" "file=*.txt search=zilk" "$scratch/broken" "$dir.posix"
check "interpreter ended with the break status: same bytes" same_bytes "$dir.win" "$dir.posix"
check "interpreter ended with the break status: the break text" grep -a -q -F "*Unterbrochen*" "$dir.win"

# A second program holds the search batch open without sharing: the open for
# output is a sharing violation, error 70, at the step where a directory in
# its place gives error 75.
new_dir
mkdir "$dir/quorbsk.bat"
run_posix "$dir" "file=*.txt search=zilk" "$scratch/copying" "$dir.posix"
rmdir "$dir/quorbsk.bat"
fifo="$scratch/hold.fifo"
mkfifo "$fifo"
(cd "$dir" && exec wine "$WHELPER" hold quorbsk.bat < "$fifo" > "$scratch/hold.out" 2>&1) &
holder=$!
exec 7> "$fifo"
for _ in $(seq 1 100); do
    grep -q held "$scratch/hold.out" 2>/dev/null && break
    sleep 0.1
done
run_windows "$dir" "file=*.txt search=zilk" "$(winpath "$WHELPER")" "$dir.win"
exec 7>&-
wait "$holder"
LC_ALL=C sed 's|Pfad-/Datei-Zugriffsfehler in Zeile|Zugriff nicht gestattet in Zeile|' "$dir.posix" > "$dir.expected"
prc=1  # the posix run this stands for ends with the same fatal report
check "sharing violation: error 70 where a directory gives 75" same_bytes "$dir.win" "$dir.expected"

if [ "$(id -u)" != 0 ]; then
    new_dir
    printf 'old\r\n' > "$dir/quorbsk.bat"
    chmod a-w "$dir/quorbsk.bat"
    run_windows "$dir" "file=*.txt search=zilk" "$(winpath "$WHELPER")" "$dir.win"
    run_posix "$dir" "file=*.txt search=zilk" "$scratch/copying" "$dir.posix"
    check "read-only search batch: same bytes" same_bytes "$dir.win" "$dir.posix"
else
    echo "skip: a read-only file under wine (root writes to it)"
fi

# ---- two runs at once in one directory --------------------------------------
# The first one's interpreter waits for a file; the second run is refused
# before it touches a file, with the same bytes as on POSIX.
wait_for_text() {
    local file=$1 text=$2 i
    for i in $(seq 1 200); do
        grep -a -q -F -- "$text" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
list=
new_dir
release="$scratch/release.win"
printf 'set COMSPEC=%s\r\nset QUORBISK_TEST_WAIT=%s\r\nrun "%s" file=*.txt search=zilk\r\n' \
    "$(winpath "$WHELPER")" "$(winpath "$release")" "$(winpath "$WQUORBISK")" > "$scratch/first.script"
(cd "$dir" && exec wine "$WHELPER" run "$(winpath "$scratch/first.script")" < /dev/null > "$dir.first" 2>&1) &
first=$!
if wait_for_text "$dir.first" 'Search: "zilk"'; then
    run_windows "$dir" "file=*.txt search=zilk" "$(winpath "$WHELPER")" "$dir.win"
else
    echo "  the first run did not start"
fi
touch "$release"
wait "$first"
printf '#!/bin/sh\nwhile [ ! -e "%s" ]; do sleep 0.05; done\n' "$scratch/release.posix" > "$scratch/waiting"
chmod 755 "$scratch/waiting"
(cd "$dir" && COMSPEC="$scratch/waiting" exec "$QUORBISK" file=*.txt search=zilk < /dev/null > "$dir.pfirst" 2>&1) &
first=$!
if wait_for_text "$dir.pfirst" 'Search: "zilk"'; then
    run_posix "$dir" "file=*.txt search=zilk" /bin/true "$dir.posix"
fi
touch "$scratch/release.posix"
wait "$first"
check "a second run at once: same bytes" same_bytes "$dir.win" "$dir.posix"
check "a second run at once: refused with error 70" grep -a -q "^Zugriff nicht gestattet in Zeile" "$dir.win"

# ---- the whole job with qcmd.exe as the interpreter -------------------------
# The same tree on both sides; the POSIX run's paths in Windows form.
windows_form() {
    local root=$1 file=$2
    ROOT=$root WROOT=$(winpath "$root") perl -pe '
        s{\Q$ENV{ROOT}\E([^"\r\n> ]*)}{ my $rest = $1; $rest =~ tr|/|\\|; $ENV{WROOT} . $rest }ge' "$file"
}
make_tree() {
    local root=$1
    mkdir -p "$root/sub/deeper" "$root/Other" "$root/.hidden"
    printf 'one zilk\r\nnothing\r\nZILK again\r\n' > "$root/a.txt"
    printf 'Zilk in b\r\n' > "$root/sub/B.TXT"
    printf 'no match\r\n' > "$root/sub/deeper/c.txt"
    printf 'zilk but htm\r\n' > "$root/sub/d.htm"
    printf 'last line without end zilk' > "$root/Other/e.txt"
    printf 'zilk hidden\r\n' > "$root/.hidden/f.txt"
    # A link to a directory is listed but not descended into, on both sides.
    ln -s sub "$root/linked"
}
job_same() {
    local what=$1 win=$2 posix=$3
    windows_form "$job" "$posix" > "$posix.w"
    check "$what" cmp "$win" "$posix.w"
}
# Both sides on one tree, one after the other; the POSIX side's files are
# moved aside before the Windows side runs.
list=
job="$scratch/job"
make_tree "$job"
run_posix "$job" "file=*.txt search=zilk" "$QCMD" "$scratch/job.posix"
(cd "$job" && exec "$QCMD" quorbsk.bat < /dev/null > "$scratch/batch.posix" 2> "$scratch/batch.posix.err")
batch_prc=$?
mkdir "$scratch/posix-files"
mv "$job"/quorbisk.* "$job"/quorbsk.bat "$scratch/posix-files/"

run_windows "$job" "file=*.txt search=zilk" "$(winpath "$WQCMD")" "$scratch/job.win"
check "the job: both ended with 0" [ "$wrc" = 0 ] && [ "$prc" = 0 ]
job_same "the job: the console" "$scratch/job.win" "$scratch/job.posix"
for name in quorbisk.dte quorbsk.bat; do
    job_same "the job: $name" "$job/$name" "$scratch/posix-files/$name"
done
check "the job: four files found" grep -a -q "^Found 4 files" "$scratch/job.win"
(cd "$job" && exec wine "$WQCMD" quorbsk.bat < /dev/null > "$scratch/batch.win" 2> "$scratch/batch.win.err")
wrc=$?
check "qcmd quorbsk.bat: the same exit code ($wrc)" [ "$wrc" = "$batch_prc" ]
job_same "qcmd quorbsk.bat: what it echoes" "$scratch/batch.win" "$scratch/batch.posix"
job_same "qcmd quorbsk.bat: quorbisk.out" "$job/quorbisk.out" "$scratch/posix-files/quorbisk.out"
check "qcmd quorbsk.bat: the lines found" grep -a -q -F "Zilk in b" "$job/quorbisk.out"

# qcmd.exe /C takes its line from the raw command line; one that begins with
# a quote loses that quote and the last one, as cmd.exe's do.
for line in 'dir "*.txt" /b /s' '"dir *.txt /b /s"' ' "dir "*.TXT" /s /b"'; do
    printf 'run "%s" /C %s\r\n' "$(winpath "$WQCMD")" "$line" > "$scratch/script"
    (cd "$job" && exec wine "$WHELPER" run "$(winpath "$scratch/script")" < /dev/null > "$scratch/dir.win" 2>&1)
    (cd "$job" && exec "$QCMD" /C 'dir *.txt /b /s' < /dev/null > "$scratch/dir.posix" 2>&1)
    job_same "qcmd.exe /C $line: the listing" "$scratch/dir.win" "$scratch/dir.posix"
done

# ---- qcmd.exe's device names, code pages and long paths --------------------
# The same lines through qcmd.exe /C and the POSIX qcmd, in one directory:
# the same bytes on both outputs and the same exit code. The deep file's
# path is longer than Windows' MAX_PATH; it is given with '/' to find, since
# on POSIX a path with '\' is one name there, too long for the system.
qdir="$scratch/qcmd"
long=$(printf 'd%.0s' {1..60})
long="$long\\$long\\$long\\$long\\$long"
mkdir -p "$qdir/sub" "$qdir/${long//\\//}"
printf 'one zilk\r\nnone\r\n' > "$qdir/a.txt"
printf 'zilk deep down\r\n' > "$qdir/${long//\\//}/deep.txt"
run_qcmd_line() {
    local line=$1
    printf 'run "%s" /C %s\r\n' "$(winpath "$WQCMD")" "$line" > "$scratch/script"
    (cd "$qdir" && exec wine "$WHELPER" run "$(winpath "$scratch/script")" < /dev/null > "$scratch/line.win" 2>&1)
    wrc=$?
    (cd "$qdir" && exec "$QCMD" /C "$line" < /dev/null > "$scratch/line.posix" 2>&1)
    prc=$?
}
while IFS= read -r line; do
    run_qcmd_line "$line"
    check "qcmd.exe /C $line: same bytes" same_bytes "$scratch/line.win" "$scratch/line.posix"
done <<LINES
find "zilk" NUL
find "zilk" a.txt >NUL
find "zilk" nul.txt sub\\nul a.txt
find /c "zilk" <NUL
find "zilk" PRN
find "zilk" LPT1 COM1 AUX
find "zilk" CON.txt
echo lost >sub\\con.log
find "zilk" sub
chcp 65001
chcp 850
find "zilk" ${long//\\//}/deep.txt
dir /b $long
LINES
check "qcmd.exe: sub\\con.log is the console, no file" test ! -e "$qdir/sub/con.log"
run_qcmd_line "find \"zilk\" ${long//\\//}/deep.txt"
check "qcmd.exe: the deep file searched" grep -a -q -F "zilk deep down" "$scratch/line.win"
# The code page a run starts with follows wine's ANSI code page.
run_qcmd_line chcp
check "qcmd.exe: chcp names 437 or 65001 [$(tr -d '\r' < "$scratch/line.win")]" \
    grep -a -q -E $'^Active code page: (437|65001)\r$' "$scratch/line.win"

# ---- the zip package -------------------------------------------------------
# Into the test's own directory, under the build's lock: a second run of the
# test at once neither rebuilds the programs nor empties the staging area
# while this one packs them.
if (cd "$win_build" && flock "$win_build/test-build.lock" \
    cpack --config CPackConfig.cmake -B "$scratch/packages" > "$scratch/cpack.log" 2>&1); then
    zip_file=$(ls "$scratch"/packages/quorbisk-*-win64.zip)
    contents=$(cmake -E tar tf "$zip_file" | sed 's|^[^/]*/||' | LC_ALL=C sort | tr '\n' ' ')
    check "the zip holds the programs, the texts and the example [$contents]" \
        test "$contents" = "LICENSE.txt README.txt qcmd.exe qcmd.txt quorbisk.cmd quorbisk.exe quorbisk.txt "
    mkdir "$scratch/unzipped"
    (cd "$scratch/unzipped" && cmake -E tar xf "$zip_file")
    new_dir
    WQUORBISK_SAVED=$WQUORBISK
    WQUORBISK=$(ls "$scratch"/unzipped/*/quorbisk.exe)
    run_windows "$dir" "" 'C:\nowhere\qcmd.exe' "$dir.win"
    WQUORBISK=$WQUORBISK_SAVED
    run_posix "$dir" "" "$scratch/nowhere/qcmd" "$dir.posix"
    check "the zip's quorbisk.exe: the start-up screen" same_bytes "$dir.win" "$dir.posix"
else
    tail -n 20 "$scratch/cpack.log"
    check "cpack makes the zip" false
fi

# ---- the console window, through wine's console on a tmux terminal ----------
# Wine draws its console on the terminal it runs in. The helper puts keys
# into the console input that a terminal cannot send (Pause, Ctrl+P as a key
# record); the interpreter it stands in for copies a list, and with
# QUORBISK_TEST_WAIT waits until the console's Ctrl+C ends it.
if command -v tmux >/dev/null; then
    socket="quorbisk-win32-$$"
    Tm() { tmux -L "$socket" -f /dev/null "$@"; }
    screen() { Tm capture-pane -p -t main; }
    wait_screen() {
        local text=$1 i
        for i in $(seq 1 300); do
            screen | grep -q -F -- "$text" && return 0
            sleep 0.1
        done
        echo "  not on the screen: $text"
        screen | sed 's/^/  | /'
        return 1
    }
    no_break_text() { ! screen | grep -q -F Unterbrochen; }
    wait_file() {
        local i
        for i in $(seq 1 300); do
            [ -e "$1" ] && return 0
            sleep 0.1
        done
        echo "  no $1"
        return 1
    }
    # The exit prompt empties the console input after it is shown: a key for
    # it must come once the program waits. Once the prompt shows, the helper
    # puts a Shift key (which ends no wait) into the input and says when the
    # input is empty again: the prompt has flushed it or read it, so it waits.
    key_for_prompt() {
        wait_screen "Beliebige Taste zum Fortsetzen" || return 1
        touch "$console/prompt.seen"
        wait_file "$console/prompt.ready" || return 1
        Tm send-keys -t main x
    }
    console="$scratch/console"
    mkdir "$console"
    printf 'zilk\r\n' > "$console/a.txt"
    awk 'BEGIN { for (i = 1; i <= 1000000; i++) printf "Z:\\t\\pages\\page-%07d.htm\r\n", i }' > "$scratch/big.lst"
    # start_console SCRIPT-LINES...: quorbisk.exe in a fresh tmux session,
    # after a line "before"; the lines go into the helper's script in front
    # of the run line, "after" lines behind it.
    start_console() {
        local line
        Tm kill-server 2>/dev/null
        rm -f "$console"/quorbisk.* "$console/quorbsk.bat" "$console"/go* "$console/interpreter.waiting" \
            "$console"/prompt.* "$console/taken"
        {
            printf 'set COMSPEC=%s\r\n' "$(winpath "$WHELPER")"
            for line in "$@"; do
                case $line in after* | empty*) ;; *) printf '%s\r\n' "$line" ;; esac
            done
            printf 'run "%s" file=*.txt search=zilk\r\n' "$(winpath "$WQUORBISK")"
            for line in "$@"; do
                case $line in after* | empty*) printf '%s\r\n' "$line" ;; esac
            done
            printf 'after %s shift\r\nempty %s\r\n' "$(winpath "$console/prompt.seen")" \
                "$(winpath "$console/prompt.ready")"
        } > "$scratch/console.script"
        Tm new-session -d -s main -x 80 -y 25 \
            "cd '$console' && printf 'before\\n' && wine '$WHELPER' run '$(winpath "$scratch/console.script")'; echo rc=\$?; sleep 600"
    }

    start_console "set QUORBISK_TEST_WAIT=$(winpath "$console/never")"
    if check "console: the parameters shown" wait_screen 'Search: "zilk"' &&
        check "console: the interpreter runs" wait_file "$console/interpreter.waiting"; then
        check "console: the start-up screen on the first row of a cleared window" \
            test "$(screen | head -n 1)" = "QUORBISK - Output of all lines with search string in files."
        check "console: nothing left of what was there before" test -z "$(screen | grep -x before)"
        Tm send-keys -t main C-c
        # Ctrl+C is the interpreter's: it ends, and the program goes on to
        # a list file that the interpreter never wrote.
        check "console: after Ctrl+C to the interpreter the program goes on" \
            wait_screen "Datei nicht gefunden in Zeile"
        check "console: no break for the program" no_break_text
        check "console: the exit prompt, its code page 437 letter as the glyph" \
            wait_screen "Beliebige Taste zum Fortsetzen drücken"
        key_for_prompt
        check "console: a key ends the program, with a fatal report's status 1" wait_screen "rc=1"
        check "console: the cursor shows again after the program" \
            test "$(Tm display-message -p -t main '#{cursor_flag}')" = 1
    fi

    # Ctrl+C between the program's own steps: a long list keeps it busy.
    start_console "set QUORBISK_TEST_LIST=$(winpath "$scratch/big.lst")"
    if check "console (break): the loop begins" wait_screen "Found"; then
        Tm send-keys -t main C-c
        check "console (break): Ctrl+C is a user break" wait_screen "*Unterbrochen*"
        check "console (break): the batch stops short" \
            test "$(wc -l < "$console/quorbsk.bat")" -lt 1000000
        check "console (break): the exit prompt" wait_screen "Beliebige Taste zum Fortsetzen"
        key_for_prompt
        check "console (break): the break's status 130" wait_screen "rc=130"
    fi

    # The Pause key typed ahead pauses the program at its first step; while
    # paused, Ctrl+C ends the pause and is no break, and the run goes on.
    # The Pause key gone from the input says that the program took it: its
    # control handler is in place and it pauses.
    taken="empty $(winpath "$console/taken")"
    start_console "set QUORBISK_TEST_LIST=$(winpath "$scratch/list")" "key pause" "$taken"
    check "console (pause): the program takes the Pause key" wait_file "$console/taken"
    check "console (pause): paused before the start-up screen" test -z "$(screen | grep -F QUORBISK)"
    check "console (pause): the Pause key left no trace in the input" test -z "$(screen | grep -v -x -e before -e '')"
    Tm send-keys -t main C-c
    check "console (pause): Ctrl+C ends the pause, the run goes on" wait_screen "Found 1 files."
    check "console (pause): no break" no_break_text
    check "console (pause): exit code 0" wait_screen "rc=0"

    # Any key ends the pause too.
    start_console "set QUORBISK_TEST_LIST=$(winpath "$scratch/list")" "key pause" "$taken" \
        "after $(winpath "$console/go") x"
    check "console (pause, key): the program takes the Pause key" wait_file "$console/taken"
    check "console (pause, key): still paused" test -z "$(screen | grep -F QUORBISK)"
    touch "$console/go"
    check "console (pause, key): a key ends the pause" wait_screen "Found 1 files."
    check "console (pause, key): exit code 0" wait_screen "rc=0"

    # Ctrl+P typed ahead: the printer echo from the first step on. The
    # printer PRN cannot be opened under wine: the first byte of the screen
    # is the device's fatal report.
    start_console "set QUORBISK_TEST_LIST=$(winpath "$scratch/list")" "key ctrl-p"
    check "console (echo): a printer that cannot be opened ends the run" \
        wait_screen "Laufzeitfehler am Gerät in Zeile"
    key_for_prompt
    check "console (echo): a fatal report's status 1" wait_screen "rc=1"
    # qcmd.exe's own break key: find reading the console waits; Ctrl+C
    # stops it with the break status. (Wine's console echoes "^C" itself, so
    # qcmd's own "^C" cannot be told from it here.) A key typed ahead stays
    # in the console input until a read of a line takes it: once it is gone,
    # find reads, and qcmd.exe's break key is in place.
    Tm kill-server 2>/dev/null
    rm -f "$console/taken"
    printf 'key x\r\nrun "%s" /C find "zilk"\r\n%s\r\n' "$(winpath "$WQCMD")" "$taken" > "$scratch/qcmd.script"
    Tm new-session -d -s main -x 80 -y 25 \
        "cd '$console' && wine '$WHELPER' run '$(winpath "$scratch/qcmd.script")'; echo rc=\$?; sleep 600"
    check "console (qcmd.exe): find reads the console" wait_file "$console/taken"
    Tm send-keys -t main C-c
    check "console (qcmd.exe): Ctrl+C ends find with the break status" wait_screen "rc=130"
    Tm kill-server 2>/dev/null
else
    echo "skip: no tmux for the console checks"
fi

finish
