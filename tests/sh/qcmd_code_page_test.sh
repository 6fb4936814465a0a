#!/usr/bin/env bash
# What find /I folds under each code page: a table of UTF-8 case pairs under
# 65001, held against grep -i -F in C.UTF-8 where the two agree; the false
# matches that code page 437 makes in UTF-8 text; Latin-1 bytes; and chcp,
# its default from the locale and its setting in a batch.
source "$(dirname "$0")/qcmd_lib.sh"
cd "$scratch"
n=$'\r\n'


utf8_locale=""
for name in C.UTF-8 C.utf8 en_US.UTF-8; do
    if locale -a 2>/dev/null | grep -qix "${name/UTF-8/utf8}\|$name"; then utf8_locale=$name; break; fi
done
[ -n "$utf8_locale" ] || echo "note: no UTF-8 locale installed: find is run under chcp 65001, grep not compared"

# TEXT|LINE|qcmd finds it (1/0)|grep -i -F agrees (same/differs)
pairs='Ä|ä|1|same
ä|Ä|1|same
ñ|Ñ|1|same
É|é|1|same
café|CAFÉ|1|same
σ|Σ|1|same
ς|Σ|1|same
Σ|ς|1|same
ÿ|Ÿ|1|same
ⱥ|Ⱥ|1|same
Ω|ω|1|same
µ|μ|1|same
ǅ|Ǆ|1|same
Ꭰ|ꭰ|1|same
k|K|1|same
S|ſ|1|same
Ä|Î|0|same
À|Ç|0|same
Á|Ú|0|same
ā|Ě|0|same
ß|ss|0|same
i|İ|0|same
ß|ẞ|1|differs
ı|I|0|differs'

agree=0
while IFS='|' read -r text line want grep_says; do
    printf 'before\n%s\nafter\n' "$line" >pair.txt
    printf '@chcp 65001\n@find /c "%s" /I pair.txt\n' "$text" >pair.bat
    got=$("$QCMD" pair.bat 2>&1 | tr -d '\r' | sed -n 's/^---------- pair.txt: //p')
    if [ "$got" != "$want" ]; then
        fail "\"$text\" in \"$line\": find counts $got, not $want"
        continue
    fi
    if [ -n "$utf8_locale" ]; then
        g=$(LC_ALL=$utf8_locale grep -c -i -F -- "$text" pair.txt)
        if [ "$grep_says" = same ] && [ "$g" != "$want" ]; then
            fail "\"$text\" in \"$line\": grep -i -F counts $g, qcmd $got"
            continue
        fi
        if [ "$grep_says" = differs ]; then
            echo "note: \"$text\" in \"$line\": qcmd $got, grep -i -F $g (simple case folding against towupper)"
        fi
        [ "$grep_says" = same ] && agree=$((agree + 1))
    fi
done <<<"$pairs"
pass "the table of UTF-8 case pairs under 65001 ($agree rows also as grep -i -F finds them)"

# A file as the issue met it: under 437 the fold of 84h onto 8Eh hits the
# second byte of UTF-8 characters; under 65001 only the right lines come.
printf 'Ä eins\nÎ zwei\nä drei\nÇ vier\nCAFÉ\ncafé\n' >mixed.txt
printf 'chcp 437\nfind "Ä" /I mixed.txt\nchcp 65001\nfind "Ä" /I mixed.txt\nfind "café" /I mixed.txt\nchcp\n' >pages.bat
"$QCMD" pages.bat >stdout 2>stderr
want="${n}$(pwd -P)>chcp 437${n}${n}$(pwd -P)>find \"Ä\" /I mixed.txt${n}${n}---------- mixed.txt${n}Ä eins${n}Î zwei${n}"
want+="${n}$(pwd -P)>chcp 65001${n}${n}$(pwd -P)>find \"Ä\" /I mixed.txt${n}${n}---------- mixed.txt${n}Ä eins${n}ä drei${n}"
want+="${n}$(pwd -P)>find \"café\" /I mixed.txt${n}${n}---------- mixed.txt${n}CAFÉ${n}café${n}"
want+="${n}$(pwd -P)>chcp${n}Active code page: 65001${n}"
same "chcp in a batch: 437 folds bytes, 65001 folds characters" stdout "$want"
same "... with nothing on standard error" stderr ""

# Latin-1 text is not UTF-8: under 65001 its bytes match only themselves.
printf 'caf\xe9 one\nCAF\xc9 two\ncaf\xc3\xa9 three\n' >latin1.txt
printf '@chcp 65001\n@find "caf\xe9" /I latin1.txt\n@find "CAF\xc3\x89" /I latin1.txt\n' >latin1.bat
"$QCMD" latin1.bat >stdout 2>&1
want="${n}---------- latin1.txt${n}caf"$'\xe9'" one${n}${n}---------- latin1.txt${n}caf"$'\xc3\xa9'" three${n}"
same "Latin-1 bytes under 65001 match only the same bytes" stdout "$want"

# The default code page follows the locale as setlocale(3) reads it:
# LC_ALL, then LC_CTYPE, then LANG; a locale that is not installed still
# says UTF-8 by its name.
# ENV...|EXPECTED
while IFS='|' read -r vars want; do
    got=$(env -u LC_ALL -u LC_CTYPE -u LANG $vars "$QCMD" /C chcp 2>&1 | tr -d '\r')
    [ "$got" = "Active code page: $want" ] && pass "default code page with ${vars:-no locale}: $want" \
        || fail "default code page with ${vars:-no locale}: $got"
done <<EOF
|437
LC_ALL=C|437
LANG=C|437
LC_ALL=${utf8_locale:-C.UTF-8}|65001
LANG=${utf8_locale:-C.UTF-8}|65001
LC_CTYPE=C LANG=${utf8_locale:-C.UTF-8}|437
LC_ALL=C LANG=${utf8_locale:-C.UTF-8}|437
LC_ALL=xx_NOWHERE.UTF-8|65001
LANG=xx_NOWHERE.utf8@euro|65001
LANG=xx_NOWHERE.ISO-8859-1|437
LANG=xx_NOWHERE|437
LC_ALL= LANG=${utf8_locale:-C.UTF-8}|65001
EOF

# chcp takes the two code pages and nothing else; a failed chcp keeps the old one.
printf '@chcp 850\n@chcp 65001 437\n@chcp\n@chcp 437\n@chcp\n' >bad.bat
LC_ALL=C "$QCMD" bad.bat >stdout 2>stderr
status=$?
same "chcp refuses other code pages and extra words" stderr "Invalid code page${n}Invalid code page${n}"
same "... and keeps the code page it had" stdout "Active code page: 437${n}Active code page: 437${n}"
[ $status = 0 ] && pass "... and the last chcp's status is the batch's" || fail "status $status after chcp 437"

[ "$failures" = 0 ] || exit 1
