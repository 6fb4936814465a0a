// The default code page on Windows: UTF-8, the one code page of the job.
#include "qcmd/os/code_page.h"

namespace qcmd {

// Names, arguments, the environment and the batch's bytes are UTF-8 here
// whatever the system's ANSI code page (they come from the wide calls), so
// find /I folds UTF-8 unless chcp says otherwise.
int code_page_of_locale() { return kCodePageUtf8; }

}  // namespace qcmd
