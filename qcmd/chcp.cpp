#include "qcmd/chcp.h"

#include "qcmd/names.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace qcmd {

namespace {

// "UTF-8", "utf8", "UTF8" alike.
bool is_utf8_name(std::string_view codeset)
{
    std::string letters;
    for (char c : codeset) {
        if (c != '-' && c != '_')
            letters.push_back(to_lower_ascii(c));
    }
    return letters == "utf8";
}

}

int code_page_of_locale()
{
    // The C library knows best what the environment names, aliases included.
    if (locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        bool utf8 = is_utf8_name(::nl_langinfo_l(CODESET, locale));
        ::freelocale(locale);
        return utf8 ? code_page_utf8 : code_page_437;
    }
    // A locale that is not installed still says what text the user has: the
    // first of the three variables that is set, its code set after the dot.
    for (char const* variable : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        char const* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string_view name(value);
        auto dot = name.find('.');
        if (dot == std::string_view::npos)
            return code_page_437;
        auto codeset = name.substr(dot + 1);
        return is_utf8_name(codeset.substr(0, codeset.find('@'))) ? code_page_utf8 : code_page_437;
    }
    return code_page_437;
}

int run_chcp(Arguments const& arguments, Streams& streams, int& code_page)
{
    if (arguments.words.empty()) {
        streams.out.write("Active code page: ");
        streams.out.write_number(static_cast<unsigned long long>(code_page));
        streams.out.write("\r\n");
        return streams.finish_output() ? 0 : 1;
    }
    auto const& value = arguments.words.front().value;
    int wanted = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), wanted);
    bool known = error == std::errc() && end == value.data() + value.size()
        && (wanted == code_page_437 || wanted == code_page_utf8);
    if (!known || arguments.words.size() > 1) {
        streams.report("Invalid code page");
        return 1;
    }
    code_page = wanted;
    return 0;
}

}
