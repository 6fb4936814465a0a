#!/usr/bin/env bash
# The whole job under wine as a Windows user has it: every path form that
# cmd.exe's dir takes in the files pattern, names in five scripts, and a
# search text beyond ASCII found in any case, each through quorbisk.exe and
# then the search batch, with qcmd.exe as the interpreter.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/win32_lib.sh"

drive_c="$WINEPREFIX/drive_c"
tree="$drive_c/tree"
mkdir -p "$tree/docs/sub" "$tree/names" "$tree/utf8" "$tree/other"
printf 'zilk one\r\nnothing\r\n' > "$tree/docs/guide.txt"
printf 'ZILK deep\r\n' > "$tree/docs/sub/deep.txt"
printf 'zilk but htm\r\n' > "$tree/docs/page.htm"
# Greek, Turkish, CJK, an emoji, and an e with a combining acute accent.
names=("Ωμέγα" "şık" "日本語" "😀" "$(printf 'e\xcc\x81t\xc3\xa9')")
for name in "${names[@]}"; do
    printf 'zilk in %s\r\n' "$name" > "$tree/names/$name.txt"
done
printf 'über alles\r\nÜBER ALLES\r\nuber ohne\r\nÜber den Wolken\r\n' > "$tree/utf8/lied.txt"
printf 'zilk\r\n' > "$scratch/elsewhere.txt"
# wine reaches \\server\share through this link.
mkdir -p "$WINEPREFIX/dosdevices/unc/server"
ln -s "$tree/docs" "$WINEPREFIX/dosdevices/unc/server/share"

# job DIR TAIL: quorbisk.exe in DIR with the command tail TAIL, qcmd.exe as
# COMSPEC and C:\tree\docs as the current directory of drive C:, then the
# search batch through qcmd.exe; the console's bytes in $scratch/job.out.
job() {
    local dir=$1 tail=$2
    rm -f "$dir"/quorbisk.* "$dir/quorbsk.bat"
    run_script "$dir" "$scratch/job.out" "set COMSPEC=$(winpath "$WQCMD")" 'set =C:=C:\tree\docs' \
        "run \"$(winpath "$WQUORBISK")\" $tail"
    if [ ! -s "$scratch/job.out" ]; then
        # quorbisk.exe always draws its screen: with no byte of it, wine
        # never started the program (seen once under a loaded CI machine).
        echo "note: no console output from wine (status $wrc): $(head -c 300 "$scratch/job.out.err"); once more"
        rm -f "$dir"/quorbisk.* "$dir/quorbsk.bat"
        run_script "$dir" "$scratch/job.out" "set COMSPEC=$(winpath "$WQCMD")" 'set =C:=C:\tree\docs' \
            "run \"$(winpath "$WQUORBISK")\" $tail"
    fi
    job_rc=$wrc
    run_script "$dir" "$scratch/batch.out" 'set =C:=C:\tree\docs' "run \"$(winpath "$WQCMD")\" quorbsk.bat"
    batch_rc=$wrc
}
# lines LINE...: the lines with CR LF, as a list file holds them.
lines() { printf '%s\r\n' "$@"; }
same_file() {
    cmp -s "$1" "$2" || {
        echo "  expected:"
        sed 's/^/  | /' "$2"
        echo "  got:"
        sed 's/^/  | /' "$1" 2> /dev/null
        return 1
    }
}
has_line() { grep -a -q -x -F -- "$2"$'\r' "$1"; }
check_failed() { sed 's/^/  console | /' "$scratch/job.out"; }

# ---- every path form in the files pattern ------------------------------------
# Each: the directory quorbisk.exe runs in, the pattern, and the full path of
# the directory whose guide.txt and sub\deep.txt the list must name (the
# parameter line has lowered A to Z of the pattern; the current directory
# keeps its own case).
while IFS='|' read -r where pattern listed; do
    case $where in
    tree) dir=$tree ;;
    names) dir="$tree/names" ;;
    elsewhere) dir=$scratch ;;
    esac
    job "$dir" "file=\"$pattern\" search=zilk"
    what="pattern $pattern in $where"
    lines "$listed\\guide.txt" "$listed\\sub\\deep.txt" > "$scratch/expected"
    check "$what: the list names the real files" same_file "$dir/quorbisk.dte" "$scratch/expected"
    check "$what: found 2 files, exit code 0" eval 'grep -a -q "^Found 2 files\." "$scratch/job.out" && [ "$job_rc" = 0 ]'
    check "$what: the batch searched both" \
        eval 'has_line "$dir/quorbisk.out" "zilk one" && has_line "$dir/quorbisk.out" "ZILK deep" && [ "$batch_rc" = 0 ]'
done <<'FORMS'
tree|C:\tree\docs\*.txt|c:\tree\docs
tree|c:/tree/docs/*.txt|c:\tree\docs
elsewhere|C:*.txt|C:\tree\docs
elsewhere|C:sub\..\*.txt|C:\tree\docs
names|\tree\docs\*.txt|C:\tree\docs
names|..\docs\sub\..\*.txt|C:\tree\docs
tree|.\docs\.\*.txt|C:\tree\docs
names|/tree/docs/*.txt|C:\tree\docs
tree|\\server\share\*.txt|\\server\share
tree|\\server\share\sub\..\*.txt|\\server\share
tree|\\?\C:\tree\docs\*.txt|\\?\c:\tree\docs
tree|\\?\UNC\server\share\*.txt|\\?\unc\server\share
FORMS

# A pattern that names a directory of another drive lists what is in it.
job "$scratch" 'file="C:\tree\docs" search=zilk'
check "pattern C:\\tree\\docs: what is in it" grep -a -q -x -F $'c:\\tree\\docs\\page.htm\r' "$scratch/quorbisk.dte"
# Nothing there: dir's message, an empty list and batch, no file searched.
job "$tree" 'file="C:\tree\none\*.txt" search=zilk'
check "a pattern in a missing directory: Found 0 files" grep -a -q "^Found 0 files\." "$scratch/job.out"
check "a pattern in a missing directory: an empty batch" test ! -s "$tree/quorbsk.bat"

# ---- names in five scripts ----------------------------------------------------
# Listed by their real names in UTF-8, in the listing's order (by bytes,
# ASCII case aside), and every one of them searched.
job "$tree/names" 'file=*.txt search=zilk'
expected=()
while IFS= read -r name; do expected+=("C:\\tree\\names\\$name.txt"); done < <(printf '%s\n' "${names[@]}" | LC_ALL=C sort)
lines "${expected[@]}" > "$scratch/expected"
check "names in five scripts: listed by their real names" same_file "$tree/names/quorbisk.dte" "$scratch/expected"
check "names in five scripts: found 5 files" grep -a -q "^Found 5 files\." "$scratch/job.out"
for name in "${names[@]}"; do
    check "name $name: searched" has_line "$tree/names/quorbisk.out" "zilk in $name"
    check "name $name: its header" has_line "$tree/names/quorbisk.out" "---------- C:\\tree\\names\\$name.txt"
done
check "names in five scripts: no file missed" test ! -s "$scratch/batch.out.err"
# A name as a pattern of its own.
job "$tree" "file=\"names\\日本語.txt\" search=zilk"
check "a CJK name as the pattern" same_file "$tree/quorbisk.dte" <(lines 'C:\tree\names\日本語.txt')

# ---- a search text beyond ASCII, in any case, in a UTF-8 file ----------------
# The redirected console has the program's bytes; the search batch the text
# as typed (the parameter line lowers only A to Z); qcmd.exe's find /I folds
# UTF-8 by default.
for typed in über ÜBER; do
    job "$tree/utf8" "file=*.txt search=$typed"
    lowered=$(printf '%s' "$typed" | LC_ALL=C tr 'A-Z' 'a-z')
    check "search=$typed: the console shows the bytes typed" grep -a -q -F "Search: \"$lowered\"" "$scratch/job.out"
    check "search=$typed: the batch line" same_file "$tree/utf8/quorbsk.bat" \
        <(printf 'find "%s" /I "C:\\tree\\utf8\\lied.txt" >>quorbisk.out\r\n' "$lowered")
    for found in "über alles" "ÜBER ALLES" "Über den Wolken"; do
        check "search=$typed: finds \"$found\"" has_line "$tree/utf8/quorbisk.out" "$found"
    done
    check "search=$typed: not \"uber ohne\"" eval '! grep -a -q -F "uber ohne" "$tree/utf8/quorbisk.out"'
done

# ---- qcmd.exe's code page, and dir's paths on their own ------------------------
run_script "$tree" "$scratch/chcp.out" "run \"$(winpath "$WQCMD")\" /C chcp"
check "qcmd.exe starts with code page 65001" grep -a -q -x $'Active code page: 65001\r' "$scratch/chcp.out"
# The header of a listing writes the full path as Windows does.
run_script "$tree/names" "$scratch/dir.out" "run \"$(winpath "$WQCMD")\" /C dir ..\\docs\\sub"
check "dir ..\\docs\\sub: the directory's full path" grep -a -q -x -F $' Directory of C:\\tree\\docs\\sub\r' "$scratch/dir.out"

finish
