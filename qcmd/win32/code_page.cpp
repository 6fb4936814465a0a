// The default code page on Windows: UTF-8 where the system's ANSI code page
// is, 437 elsewhere, since find /I folds only those two.
#include "qcmd/chcp.h"

#include <windows.h>

namespace qcmd {

int code_page_of_locale() { return ::GetACP() == CP_UTF8 ? code_page_utf8 : code_page_437; }

}  // namespace qcmd
