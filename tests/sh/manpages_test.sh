#!/usr/bin/env bash
# The two manual pages render without a warning, and what they quote is what
# the programs really write: the messages, the form of a fatal report with its
# address, and the exit statuses.
set -u

: "${SOURCE_DIR:?}" "${QUORBISK:?}" "${QCMD:?}"
pages=("$SOURCE_DIR/docs/man/quorbisk.1" "$SOURCE_DIR/docs/man/qcmd.1")

if ! command -v groff >/dev/null; then
    echo "groff is missing: the manual pages are not checked (CI installs it)"
    exit 0
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "$0")/lib.sh"

for page in "${pages[@]}"; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
done

# A page as one line of plain text: no line breaks, hyphens and quotes as
# typed, every run of blanks one blank.
page_text() {
    groff -man -Tutf8 -rLL=1000n -P-cbou "$1" 2>/dev/null |
        sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g; s/\xe2\x80\x99/'"'"'/g' | tr '\n' ' ' | tr -s ' '
}
page_text "${pages[0]}" >"$scratch/quorbisk.txt"
page_text "${pages[1]}" >"$scratch/qcmd.txt"

page_tells() {  # page_tells PAGE TEXT
    grep -qF -- "$2" "$scratch/$1.txt" || fail "the $1 page does not tell \"$2\""
}

# The last line that quorbisk wrote, from code page 437 into UTF-8, without CR.
run_quorbisk() {  # run_quorbisk DIR [ENV...] -- ARGS...
    local dir=$1
    shift
    local env_args=()
    while [ "$1" != -- ]; do env_args+=("$1"); shift; done
    shift
    mkdir -p "$dir"
    (cd "$dir" && env -u COMSPEC "${env_args[@]}" setsid -w "$QUORBISK" "$@" </dev/null >"$dir/stdout" 2>&1)
    status=$?
    last_line=$(iconv -f CP437 -t UTF-8 "$dir/stdout" | tr -d '\r' | grep -v '^$' | tail -n 1)
}

# quorbisk: the two messages for a missing key, and fatal reports.
long_pattern=$(printf 'x%.0s' $(seq 1 99))
while IFS='|' read -r case env_setting args text expected_status; do
    [ -n "$case" ] || continue
    env_args=()
    [ -n "$env_setting" ] && env_args=("$env_setting")
    read -r -a arg_words <<<"$args"
    run_quorbisk "$scratch/$case" ${env_args[@]+"${env_args[@]}"} -- ${arg_words[@]+"${arg_words[@]}"}
    [ "$status" -eq "$expected_status" ] || fail "$case: quorbisk exit status $status, the page says $expected_status"
    case "$last_line" in
        "$text"*) ;;
        *) fail "$case: quorbisk wrote \"$last_line\", expected \"$text...\"" ;;
    esac
    page_tells quorbisk "$text"
    echo "$last_line" >"$scratch/$case.report"
done <<EOF
no-keys|||file= parameter missing. END|2
file-only||file=x|search= parameter string missing. END|2
no-interpreter|COMSPEC=$scratch/no-such-program|file=a search=b|Unzulässiger Funktionsaufruf|1
pattern-too-long||file=$long_pattern search=b|Unzulässiger Funktionsaufruf|1
no-list-file|COMSPEC=/bin/true|file=a search=b|Datei nicht gefunden|1
EOF

# The page's form of the location part, made a pattern, matches the reports.
form=$(grep -oE ' in Zeile N von Modul QUORBISK an Adresse SSSS:OOOO' "$scratch/quorbisk.txt" | head -n 1)
if [ -z "$form" ]; then
    fail "the quorbisk page does not show the location part"
else
    regex=$(printf '%s' "$form" | sed 's/ N / [0-9]+ /; s/SSSS:OOOO/[0-9A-F]{4}:[0-9A-F]{4}/')
    for case in no-interpreter pattern-too-long no-list-file; do
        grep -qE -- "$regex\$" "$scratch/$case.report" ||
            fail "$case: the report \"$(cat "$scratch/$case.report")\" has not the page's form"
    done
fi
# The address the page gives for opening the list file.
grep -q 'an Adresse 0011:0030$' "$scratch/no-list-file.report" ||
    fail "the missing list file is not reported at 0011:0030, as the page says"
page_tells quorbisk "0011:0030 stands for opening the list file"
page_tells quorbisk "a fatal report (any failure of the run"
page_tells quorbisk "the message for a missing key."

# qcmd: its messages and exit statuses as the page gives them.
while IFS='|' read -r case line text expected_status; do
    [ -n "$case" ] || continue
    mkdir -p "$scratch/$case"
    (cd "$scratch/$case" && "$QCMD" /C "$line" </dev/null >"$scratch/$case/stdout" 2>"$scratch/$case/stderr" 4>&-)
    status=$?
    [ "$status" -eq "$expected_status" ] || fail "qcmd $case: exit status $status, the page says $expected_status"
    grep -qF -- "$text" "$scratch/$case/stderr" || fail "qcmd $case: \"$text\" is not on standard error"
    page_tells qcmd "$text"
done <<'EOF'
unknown-command|nosuchcommand a b|Bad command or file name|1
dir-nothing|dir nothing*.none /b|File Not Found|1
find-missing-file|find "x" missing.txt|File not found - |2
find-directory|find "x" .|Directory not searched - |2
exit-word|exit abc|Invalid exit status - |1
chcp-other|chcp 850|Invalid code page|1
serial-port|echo x >aux|No serial port - |1
printer-closed|echo x >prn|Not ready error writing device |1
printer-read|find "x" prn|Cannot read from device - |2
EOF
page_tells qcmd "Active code page: "
page_tells qcmd "qcmd quorbsk.bat >nul"
page_tells qcmd "0 when something was found, 1 for File Not Found"
page_tells qcmd "0 when a line matched, 1 when none did, 2 on an error"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "manual pages: no warnings; messages, report form and exit statuses agree"
