// The exit command: the interpreter stops, with the status given or the one it has.
#include "qcmd/builtin.h"

#include <charconv>

namespace qcmd {

void builtin_exit(Invocation& invocation) {
    invocation.session.exit = true;
    if (invocation.rest.empty()) return;
    const auto& value = invocation.rest.front().value;
    int code = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), code);
    if (error == std::errc() && end == value.data() + value.size()) invocation.session.status = code;
}

}  // namespace qcmd
