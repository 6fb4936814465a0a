// The rem command: a remark, which does nothing and leaves the status as it was.
#include "qcmd/commands/builtin.h"
#include "qcmd/commands/command_line.h"
#include "qcmd/names/names.h"

namespace qcmd {

bool is_remark(std::string_view line) {
    if (line.size() < 3 || !equals_ignoring_case(line.substr(0, 3), "rem")) return false;
    return line.size() == 3 || is_blank(line[3]) || line[3] == '.';
}

void builtin_rem(Invocation&) {}

}  // namespace qcmd
