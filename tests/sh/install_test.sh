#!/usr/bin/env bash
# Installs the build into a scratch prefix and does what a user does: runs
# quorbisk from PATH (and through a symbolic link) without COMSPEC on a copy of
# the sample, then runs the search batch with the installed qcmd. Then builds
# the Debian package, has lintian check it, and runs the same flow from its
# contents.
set -u

: "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
cmake_cmd=${CMAKE_COMMAND:-cmake}
cpack_cmd=${CPACK_COMMAND:-cpack}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "$0")/lib.sh"

search_word=zilk
cr=$'\r'

# The tree to search: the shipped sample, or a small one of our own while the
# sample holds no text files.
make_tree() {
    local dir=$1
    mkdir -p "$dir"
    if [ -n "$(find "$SOURCE_DIR/sample" -name '*.txt' -print -quit 2>/dev/null)" ]; then
        cp -R "$SOURCE_DIR/sample/." "$dir/"
    else
        mkdir -p "$dir/sub dir/deeper"
        printf 'one zilk line\r\nnothing here\r\n' >"$dir/a.txt"
        printf 'ZILK in capitals\nZilk again\n' >"$dir/sub dir/b.txt"
        printf 'no match\n' >"$dir/sub dir/deeper/c.txt"
        printf 'zilk, but not a text file\n' >"$dir/d.htm"
    fi
}

# What the batch must put into quorbisk.out: for each listed file, an empty
# line, a heading with its path and the lines that hold the word, all CR LF.
expected_results() {
    local list=$1 path
    while IFS= read -r path || [ -n "$path" ]; do
        path=${path%"$cr"}
        printf '\r\n---------- %s\r\n' "$path"
        LC_ALL=C grep -a -i -F -- "$search_word" "$path" | sed 's/\r$//; s/$/\r/'
    done <"$list"
}

# Runs the whole flow in a fresh copy of the tree. $1 names the case, $2 is
# the directory put first on PATH, $3 the name quorbisk is started by.
run_flow() {
    local case=$1 bin_dir=$2 program=$3
    local work="$scratch/work-$case" path="$2:/usr/bin:/bin"
    make_tree "$work"
    local files
    files=$(cd "$work" && find . -mindepth 1 -name '.*' -prune -o -iname '*.txt' -print | wc -l)

    # No controlling terminal, so the clear of the screen touches nobody's.
    (cd "$work" && env -u COMSPEC PATH="$path" setsid -w "$program" \
        'file="*.txt"' "search=$search_word" </dev/null >"$scratch/$case.stdout" 2>"$scratch/$case.stderr")
    local status=$?
    [ "$status" -eq 0 ] || fail "$case: quorbisk exit status $status"
    [ -s "$scratch/$case.stderr" ] && fail "$case: quorbisk wrote to standard error: $(head -c 300 "$scratch/$case.stderr")"

    local out="$scratch/$case.stdout"
    head -n 1 "$out" | grep -qx "QUORBISK - Output of all lines with search string in files.$cr" ||
        fail "$case: the start-up screen does not open the output: $(head -c 200 "$out" | od -c | head -3)"
    grep -qx "Files: \"\\*.txt\"$cr" "$out" || fail "$case: no Files line"
    grep -qx "Search: \"$search_word\"$cr" "$out" || fail "$case: no Search line"
    grep -qx "Found $files files.$cr" "$out" ||
        fail "$case: no count line for $files files: $(tail -n 3 "$out" | od -c | tail -5)"

    [ -f "$work/quorbisk.dte" ] || { fail "$case: no list file (the installed qcmd was not found)"; return; }
    [ "$(wc -l <"$work/quorbisk.dte")" -eq "$files" ] || fail "$case: the list file does not list $files files"
    [ -f "$work/quorbisk.out" ] && [ ! -s "$work/quorbisk.out" ] || fail "$case: the result file is not there and empty"
    [ "$(wc -l <"$work/quorbsk.bat")" -eq "$files" ] || fail "$case: the search batch has not $files lines"

    (cd "$work" && env -u COMSPEC PATH="$path" qcmd quorbsk.bat </dev/null >"$scratch/$case.qcmd" 2>&1)
    expected_results "$work/quorbisk.dte" >"$scratch/$case.expected"
    grep -q "$search_word" "$scratch/$case.expected" || fail "$case: the tree holds no line to find"
    if ! cmp -s "$scratch/$case.expected" "$work/quorbisk.out"; then
        fail "$case: quorbisk.out differs from what grep finds"
        diff <(od -c "$scratch/$case.expected") <(od -c "$work/quorbisk.out") | head -20
        head -c 500 "$scratch/$case.qcmd"
    fi
}

# --- cmake --install into a scratch prefix ---------------------------------
prefix="$scratch/prefix"
if ! "$cmake_cmd" --install "$BUILD_DIR" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log"
    fail "cmake --install failed"
    echo "$failures failure(s)"
    exit 1
fi
for f in bin/quorbisk bin/qcmd; do
    [ -x "$prefix/$f" ] && [ -f "$prefix/$f" ] || fail "not installed as a program: $f"
done
# The manual pages and the changelog compressed as Debian wants them
# (gzip -9n: no file name, no time stamp), the copyright file's licence the
# one in LICENSE.
gzip_without_name_or_time() {
    local header
    header=$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')
    # magic 1f 8b, method 08, flags without FNAME (08), time stamp zero
    [ "${header:0:6}" = 1f8b08 ] && [ $((0x${header:6:2} & 8)) -eq 0 ] && [ "${header:8:8}" = 00000000 ]
}
doc="$prefix/share/doc/quorbisk"
for page in quorbisk qcmd; do
    f="$prefix/share/man/man1/$page.1.gz"
    if [ ! -f "$f" ]; then
        fail "not installed: share/man/man1/$page.1.gz"
        continue
    fi
    gzip_without_name_or_time "$f" || fail "$page.1.gz: not made with gzip -9n"
    cmp -s <(gzip -dc "$f") "$SOURCE_DIR/docs/man/$page.1" || fail "$page.1.gz is not docs/man/$page.1"
done
gzip_without_name_or_time "$doc/changelog.gz" || fail "changelog.gz: missing or not made with gzip -9n"
gzip -dc "$doc/changelog.gz" 2>/dev/null | head -n 1 | grep -q '^quorbisk (.*) unstable; urgency=' ||
    fail "changelog.gz does not begin with an entry of the package"
licence_of_copyright() { # the licence paragraph, its continuation lines as plain text
    sed -n '/^License: Expat$/,/^$/p' "$1" | sed '1d; /^$/d; s/^ //; s/^\.$//'
}
if [ ! -f "$doc/copyright" ]; then
    fail "not installed: share/doc/quorbisk/copyright"
else
    head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "the copyright file is not in the machine-readable format"
    cmp -s <(licence_of_copyright "$doc/copyright") <(sed -n '/^Permission is hereby granted/,$p' "$SOURCE_DIR/LICENSE") ||
        fail "the copyright file's licence is not the text of LICENSE"
fi

run_flow path "$prefix/bin" quorbisk

# Through a symbolic link in a directory that holds no qcmd: quorbisk must
# still find the qcmd beside its real file.
mkdir -p "$scratch/links"
ln -s "$prefix/bin/quorbisk" "$scratch/links/qb"
run_flow symlink "$scratch/links:$prefix/bin" qb

# --- the Debian package ----------------------------------------------------
if ! "$cpack_cmd" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    fail "cpack -G DEB failed"
else
    deb=$(find "$scratch/pkg" -maxdepth 1 -name 'quorbisk_*.deb' | head -n 1)
    if [ -z "$deb" ]; then
        fail "cpack made no quorbisk_*.deb: $(ls "$scratch/pkg")"
    elif ! command -v dpkg >/dev/null; then
        echo "dpkg is missing: the package's contents are not checked"
    else
        dpkg -c "$deb" >"$scratch/contents" || fail "dpkg -c cannot read the package"
        for entry in 'usr/bin/quorbisk' 'usr/bin/qcmd' \
            'usr/share/man/man1/quorbisk\.1\.gz' 'usr/share/man/man1/qcmd\.1\.gz' \
            'usr/share/doc/quorbisk/copyright' 'usr/share/doc/quorbisk/changelog\.gz'; do
            grep -Eq "[ .]/$entry\$" "$scratch/contents" || fail "the package does not hold $entry"
        done
        # Each control field and the form its value must have.
        while IFS='|' read -r field pattern; do
            value=$(dpkg-deb -f "$deb" "$field")
            grep -Eq -- "$pattern" <<<"$value" || fail "the package's $field [$value] is not like /$pattern/"
        done <<'FIELDS'
Package|^quorbisk$
Maintainer|^QUORBISK developers <[^@ ]+@[^@ ]+\.[a-z]+>$
Section|^utils$
Priority|^optional$
Depends|(^|, )libc6 \(>= [0-9.]+\)
FIELDS
        # The C++ run time is a dependency exactly when the programs load it:
        # a release build links it in, a sanitizer build does not.
        dpkg-deb -x "$deb" "$scratch/unpacked" || fail "dpkg-deb -x cannot unpack the package"
        loads_libstdcxx=no
        for program in quorbisk qcmd; do
            if LC_ALL=C readelf -d "$scratch/unpacked/usr/bin/$program" | grep -q 'NEEDED.*libstdc++'; then
                loads_libstdcxx=yes
            fi
        done
        depends=$(dpkg-deb -f "$deb" Depends)
        if [ "$loads_libstdcxx" = yes ]; then
            grep -Eq '(^|, )libstdc\+\+6' <<<"$depends" || fail "the package does not depend on libstdc++6 [$depends]"
        else
            grep -Eq '(^|, )libstdc\+\+6' <<<"$depends" && fail "the package depends on libstdc++6, linked in [$depends]"
            for program in quorbisk qcmd; do
                LC_ALL=C readelf -d "$scratch/unpacked/usr/bin/$program" | grep -q 'NEEDED.*libgcc_s' &&
                    fail "$program loads libgcc_s, which the release build links in"
            done
        fi
        dpkg-deb -f "$deb" Maintainer | grep -q localhost && fail "the maintainer's address is at localhost"
        # A short description, and a long one below it.
        [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 2 ] || fail "the package has no long description"
        if command -v dpkg-shlibdeps >/dev/null; then
            if [ "$loads_libstdcxx" = yes ]; then
                grep -q 'libstdc++6 (>= ' <<<"$depends" ||
                    fail "the dependencies are not those that dpkg-shlibdeps finds"
            fi
        fi

        # Debian's own check: no error (warnings and notes are listed in
        # docs/install.md).
        if command -v lintian >/dev/null; then
            lintian --fail-on error --no-tag-display-limit "$deb" >"$scratch/lintian" 2>&1
            lintian_status=$?
            grep -E '^[EW]: ' "$scratch/lintian"
            [ "$lintian_status" -eq 0 ] || fail "lintian reports errors: $(grep '^E: ' "$scratch/lintian" | head -5)"
        else
            echo "lintian is missing: the package is not checked by it"
        fi

        # What the package installs runs like what cmake installs.
        dpkg -x "$deb" "$scratch/root" || fail "dpkg -x cannot unpack the package"
        run_flow package "$scratch/root/usr/bin" quorbisk
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "install, PATH and symbolic-link runs, package: all passed"
