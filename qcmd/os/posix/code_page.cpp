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
    // The first of the three variables that is set decides, as for
    // setlocale(3). A name with its code set after the dot says it, whether
    // that locale is installed or not: only the others are asked of the C
    // library, which reads the locale files for it (a tenth of a
    // millisecond at every start).
    std::string_view name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        name = value;
        break;
    }
    if (auto dot = name.find('.'); dot != std::string_view::npos) {
        auto codeset = name.substr(dot + 1);
        return is_utf8_name(codeset.substr(0, codeset.find('@'))) ? kCodePageUtf8 : kCodePage437;
    }
    if (name.empty() || name == "C" || name == "POSIX") return kCodePage437;
    // An alias, or a language without a code set: the C library knows what
    // it stands for.
    if (locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        bool utf8 = is_utf8_name(::nl_langinfo_l(CODESET, locale));
        ::freelocale(locale);
        return utf8 ? kCodePageUtf8 : kCodePage437;
    }
    return kCodePage437;
}

}  // namespace qcmd
