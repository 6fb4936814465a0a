// The exit command: the interpreter stops, with the status given or the one it has.
#include "qcmd/commands/builtin.h"
#include "qcmd/names/names.h"

#include <charconv>

namespace qcmd {

void builtin_exit(Invocation& invocation) {
    const auto& words = invocation.rest;
    auto& session = invocation.session;
    if (words.empty()) {
        session.exit = true;
        return;
    }
    // A process status is one byte: a larger number would end with what is
    // left of it, 256 as 0, a success.
    const auto& value = words.front().value;
    unsigned code = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), code);
    if (error != std::errc() || end != value.data() + value.size() || code > 255) {
        invocation.streams.report("Invalid exit status - " + printable_name(value) +
                                  ": EXIT takes a number from 0 to 255");
        session.status = exit_status::kFailed;
        return;
    }
    if (words.size() > 1) {
        invocation.streams.report("Too many parameters - " + printable_name(words[1].value));
        session.status = exit_status::kFailed;
        return;
    }
    session.status = static_cast<int>(code);
    session.exit = true;
}

}  // namespace qcmd
