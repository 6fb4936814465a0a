#!/usr/bin/env bash
# The Windows packages as a user gets them: the zip's files, and the
# installer under wine, silently, in a fresh wine prefix: installed into
# Program Files with and without the PATH entry, the whole job run from the
# installed files, then uninstalled, leaving no file, no Uninstall key and no
# PATH entry behind. The PATH cases include values at and beyond what the
# installer can edit: those must stay byte for byte as they were.
source "$(dirname "$0")/lib.sh"
: "${SOURCE_DIR:?}" "${BUILD_DIR:?}"

require_windows_tools
command -v makensis >/dev/null || skip "no makensis (nsis)"

# A build directory of its own, so that this test and the other Windows test
# never build in one directory at once.
win_build="$BUILD_DIR-win32-packages"
mkdir -p "$win_build"
echo "building the Windows programs and packages in $win_build"
{
    cmake -S "$SOURCE_DIR" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$SOURCE_DIR/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$win_build" -j8 &&
        rm -rf "$win_build/packages" &&
        (cd "$win_build" && cpack --config CPackConfig.cmake -B "$win_build/packages")
} >"$win_build/test-build.log" 2>&1 || {
    tail -n 40 "$win_build/test-build.log"
    echo "FAIL: the Windows build or its packages"
    exit 1
}
version=$(sed -n 's/^set(QUORBISK_VERSION_TEXT "\(.*\)")$/\1/p' "$SOURCE_DIR/CMakeLists.txt")
zip_file="$win_build/packages/quorbisk-$version-win64.zip"
installer="$win_build/packages/quorbisk-$version-win64.exe"
helper="$win_build/win32_test_helper.exe"

scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    cd /
    wineserver -k >/dev/null 2>&1
    [ -n "${KEEP_SCRATCH:-}" ] && { echo "kept $scratch"; return; }
    rm -rf "$scratch"
}
trap cleanup EXIT

# ---- the zip -----------------------------------------------------------------
shipped="LICENSE.txt README.txt qcmd.exe qcmd.txt quorbisk.cmd quorbisk.exe quorbisk.txt"
contents=$(cmake -E tar tf "$zip_file" | sed 's|^[^/]*/||' | LC_ALL=C sort | tr '\n' ' ')
check "the zip holds the programs, the licence and the texts [$contents]" test "$contents" = "$shipped "
mkdir "$scratch/zip"
(cd "$scratch/zip" && cmake -E tar xf "$zip_file")
unzipped=$(echo "$scratch"/zip/*)
# Every line of a text file ends with CR LF: no LF alone, no CR alone.
crlf_only() { LC_ALL=C perl -0777 -ne 'exit((/\r\n\z/ && !/(?<!\r)\n/ && !/\r(?!\n)/) ? 0 : 1)' "$1"; }
for text in LICENSE.txt README.txt quorbisk.cmd quorbisk.txt qcmd.txt; do
    check "zip: $text ends its lines with CR LF" crlf_only "$unzipped/$text"
done
check "zip: LICENSE.txt is the licence" cmp <(tr -d '\r' <"$unzipped/LICENSE.txt") "$SOURCE_DIR/LICENSE"
check "zip: the README speaks of Windows, not of a POSIX shell or its files" \
    eval '! grep -i -E "bash|/tmp|protected_symlinks" "$unzipped/README.txt" && grep -q "cmd.exe" "$unzipped/README.txt"'
check "zip: the README names this version" grep -q -F "quorbisk-$version-win64.exe" "$unzipped/README.txt"

# ---- the installer as a file ------------------------------------------------
# A 64-bit program (a 32-bit stub does not start on a system without WOW64)
# from NSIS's Unicode stub: it calls the W functions of Windows.
objdump=x86_64-w64-mingw32-objdump
check "the installer is a 64-bit Windows program" \
    eval '"$objdump" -f "$installer" | grep -q "file format pei-x86-64"'
imports=$("$objdump" -p "$installer" | awk '$1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print $3 }')
check "the installer's stub is the Unicode one" \
    eval 'grep -qx CreateProcessW <<<"$imports" && grep -qx GetCommandLineW <<<"$imports" &&
        ! grep -qx -E "(CreateProcess|GetCommandLine|RegSetValueEx)A" <<<"$imports"'

# ---- the installer under wine ----------------------------------------------
wineboot -i >/dev/null 2>&1
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
env_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QUORBISK'
# The system PATH as stored, unexpanded, and its type.
system_path() { wine reg query "$env_key" /v PATH | tr -d '\r' | sed -n 's/^ *PATH *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p'; }
set_path() { wine reg add "$env_key" /v PATH /t REG_EXPAND_SZ /d "$1" /f >/dev/null; }
unix_dir() { printf '%s' "$WINEPREFIX/drive_c/${1#C:\\}" | tr '\\' '/'; }
# The installer and uninstaller of NSIS end before their work when a copy of
# them does it; wineserver -w waits until every wine process has ended.
# The installer's command line goes through the helper as written: NSIS
# takes /D= only unquoted and last, blanks and all.
install() {
    printf 'run "%s" /S %s\r\n' "$(winpath "$installer")" "$*" >"$scratch/install.script"
    wine "$helper" run "$(winpath "$scratch/install.script")" </dev/null >/dev/null 2>&1
    wineserver -w
}
uninstall() { wine "$(unix_dir "$1")/Uninstall.exe" /S </dev/null >/dev/null 2>&1; wineserver -w; }

original_path=$(system_path)
check "wine has a system PATH to start from [$original_path]" test "${original_path#REG_EXPAND_SZ }" != "$original_path"
base=${original_path#REG_EXPAND_SZ }

# The whole job from the installed files: quorbisk.exe with qcmd.exe as the
# interpreter, then qcmd.exe quorbsk.bat, both by the names $1 and $2 (bare
# names are found through PATH).
run_job() {
    local what=$1 program=$2 interpreter=$3 comspec=$4
    local tree="$scratch/tree-$what"
    mkdir -p "$tree/sub dir/deeper"
    printf 'one zilk\r\nnothing\r\n' >"$tree/a.txt"
    printf 'ZILK in capitals\r\n' >"$tree/sub dir/B.TXT"
    printf 'no match\r\n' >"$tree/sub dir/deeper/c.txt"
    printf 'zilk, but htm\r\n' >"$tree/d.htm"
    printf 'set COMSPEC=%s\r\nrun %s file=*.txt search=zilk\r\n' "$comspec" "$program" >"$scratch/job.script"
    (cd "$tree" && wine "$helper" run "$(winpath "$scratch/job.script")" </dev/null >"$scratch/job.out" 2>&1)
    check "$what: quorbisk.exe found 3 files" grep -a -q $'^Found 3 files.\r$' "$scratch/job.out"
    printf 'run %s quorbsk.bat\r\n' "$interpreter" >"$scratch/batch.script"
    (cd "$tree" && wine "$helper" run "$(winpath "$scratch/batch.script")" </dev/null >"$scratch/batch.out" 2>&1)
    local path
    while IFS= read -r path; do
        path=${path%$'\r'}
        printf '\r\n---------- %s\r\n' "$path"
        path=${path#Z:}
        LC_ALL=C grep -a -i -F zilk "${path//\\//}" || true
    done <"$tree/quorbisk.dte" >"$scratch/expected.out"
    check "$what: quorbisk.out holds the lines found" cmp "$scratch/expected.out" "$tree/quorbisk.out"
    check "$what: the capitals found" grep -a -q -F "ZILK in capitals" "$tree/quorbisk.out"
}

default_dir='C:\Program Files\QUORBISK'
default_unix=$(unix_dir "$default_dir")

# Installed with the PATH entry, into the 64-bit Program Files.
install /ADDTOPATH
check "installed into Program Files" test -f "$default_unix/quorbisk.exe" -a -f "$default_unix/qcmd.exe" \
    -a -f "$default_unix/LICENSE.txt" -a -f "$default_unix/Uninstall.exe"
check "nothing in the 32-bit Program Files" test ! -e "$WINEPREFIX/drive_c/Program Files (x86)/QUORBISK"
key=$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
check "among the installed programs, with its uninstaller" \
    eval 'grep -q -F "UninstallString    REG_SZ    \"$default_dir\\Uninstall.exe\"" <<<"$key" &&
        grep -q -E "DisplayName +REG_SZ +QUORBISK $version" <<<"$key"'
check "PATH: the entry added at the end, the rest unchanged" \
    test "$(system_path)" = "REG_EXPAND_SZ $base;$default_dir"
run_job "through PATH" quorbisk.exe qcmd.exe "$default_dir\\qcmd.exe"
# Another program's entry, added after the install, stays.
set_path "$base;$default_dir;C:\\other tool"
uninstall "$default_dir"
check "uninstalled: no files left" test ! -e "$default_unix"
check "uninstalled: no Uninstall key" eval '! wine reg query "$uninstall_key" >/dev/null 2>&1'
check "uninstalled: its PATH entry gone, the other program's kept" \
    test "$(system_path)" = "REG_EXPAND_SZ $base;C:\\other tool"

# Installed without the PATH entry, into a folder of the user's choice that
# also holds a file of the user's own: that file and the folder stay.
set_path "$base"
chosen='C:\Tools\QUORBISK 64'
chosen_unix=$(unix_dir "$chosen")
mkdir -p "$chosen_unix"
echo mine >"$chosen_unix/notes.txt"
install "/D=$chosen"
check "/D=: installed where chosen" test -f "$chosen_unix/quorbisk.exe" -a ! -e "$default_unix"
check "no PATH entry unless chosen [$(system_path)]" test "$(system_path)" = "REG_EXPAND_SZ $base"
run_job "full names" "\"$chosen\\quorbisk.exe\"" "\"$chosen\\qcmd.exe\"" "$chosen\\qcmd.exe"
uninstall "$chosen"
check "uninstalled: only the user's file is left" test "$(ls -A "$chosen_unix")" = notes.txt
check "uninstalled: no Uninstall key" eval '! wine reg query "$uninstall_key" >/dev/null 2>&1'
check "uninstalled: PATH as it was" test "$(system_path)" = "REG_EXPAND_SZ $base"

# PATH values the installer must either edit whole or leave alone. An NSIS
# string holds 1023 characters and its zero, and the search for an entry
# puts a ';' at both ends: the PATH with the entry may be 1021 characters.
# Each case: a name, the PATH before, whether the entry goes in. An entry
# already there is the user's own and stays at uninstall.
filler() { # a PATH of exactly $1 characters: the base, then entries of d's
    local want=$1 path=$base
    while [ ${#path} -lt "$want" ]; do
        local room=$((want - ${#path} - 4))
        [ "$room" -gt 60 ] && room=60
        [ "$room" -lt 1 ] && { path+=";"; continue; }
        path+=";C:\\$(printf 'd%.0s' $(seq 1 "$room"))"
    done
    printf '%s' "${path:0:want}"
}
fits=$((1021 - 1 - ${#default_dir}))
path_cases=(
    "longest that fits|$(filler "$fits")|added"
    "one too long|$(filler $((fits + 1)))|kept"
    "longer than NSIS reads|$(filler 1500)|kept"
    "longer than 4096|$(filler 5000)|kept"
    "entry there already, other case|$base;c:\\program files\\quorbisk|kept"
)
for entry in "${path_cases[@]}"; do
    IFS='|' read -r what before outcome <<<"$entry"
    set_path "$before"
    check "PATH $what: set up (${#before} characters)" test "$(system_path)" = "REG_EXPAND_SZ $before"
    install /ADDTOPATH
    check "PATH $what: installed anyway" test -f "$default_unix/quorbisk.exe"
    if [ "$outcome" = added ]; then
        check "PATH $what: the entry added whole" test "$(system_path)" = "REG_EXPAND_SZ $before;$default_dir"
    else
        check "PATH $what: left byte for byte" test "$(system_path)" = "REG_EXPAND_SZ $before"
    fi
    uninstall "$default_dir"
    check "PATH $what: as it was after the uninstall" test "$(system_path)" = "REG_EXPAND_SZ $before"
    check "PATH $what: no files left" test ! -e "$default_unix"
done

# A PATH that grew too long after the install: the uninstaller cannot take
# its entry out safely, and leaves the whole value as it is.
set_path "$base"
install /ADDTOPATH
grown="$(filler 1500);$default_dir"
set_path "$grown"
uninstall "$default_dir"
check "PATH grown too long after the install: the uninstall leaves it byte for byte" \
    test "$(system_path)" = "REG_EXPAND_SZ $grown"
check "PATH grown too long after the install: uninstalled all the same" \
    eval 'test ! -e "$default_unix" && ! wine reg query "$uninstall_key" >/dev/null 2>&1'

finish
