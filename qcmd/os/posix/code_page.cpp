// The default code page on POSIX: the one the locale asks for.
#include "qcmd/os/code_page.h"

#include <langinfo.h>
#include <locale.h>
#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qcmd {

namespace {

// "UTF-8", "utf8", "UTF8" alike.
bool is_utf8_name(std::string_view codeset) {
    std::string letters;
    for (char c : codeset) {
        if (c == '-' || c == '_') continue;
        letters.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return letters == "utf8";
}

}  // namespace

int code_page_of_locale() {
    // The C library knows best what the environment names, aliases included.
    if (locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        bool utf8 = is_utf8_name(::nl_langinfo_l(CODESET, locale));
        ::freelocale(locale);
        return utf8 ? kCodePageUtf8 : kCodePage437;
    }
    // A locale that is not installed still says what text the user has: the
    // first of the three variables that is set, its code set after the dot.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string_view name(value);
        auto dot = name.find('.');
        if (dot == std::string_view::npos) return kCodePage437;
        auto codeset = name.substr(dot + 1);
        return is_utf8_name(codeset.substr(0, codeset.find('@'))) ? kCodePageUtf8 : kCodePage437;
    }
    return kCodePage437;
}

}  // namespace qcmd
