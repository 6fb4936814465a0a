// The chcp command: shows or sets the active code page.
#include "qcmd/commands/chcp.h"

#include "qcmd/commands/builtin.h"

#include <charconv>

namespace qcmd {

// Shows or sets a code page number that the caller owns and passes by reference. The new number is
// stored only after every check has passed, so a refused line leaves the old one active.
// builtin_chcp runs this on the session's number and keeps the result as the session's status.
int run_chcp(const Arguments& arguments, Streams& streams, int& code_page) {
    if (arguments.words.empty()) {
        streams.out.write("Active code page: ");
        streams.out.write_number(static_cast<unsigned long long>(code_page));
        streams.out.write("\r\n");
        return streams.finish_output() ? exit_status::kOk : exit_status::kFailed;
    }
    const auto& value = arguments.words.front().value;
    int wanted = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), wanted);
    // The parse must reach the end of the word: "437x" yields 437 but stops early, so it is
    // refused.
    bool known = error == std::errc() && end == value.data() + value.size() &&
                 (wanted == kCodePage437 || wanted == kCodePageUtf8);
    if (!known || arguments.words.size() > 1) {
        streams.report("Invalid code page");
        return exit_status::kFailed;
    }
    code_page = wanted;
    return exit_status::kOk;
}

void builtin_chcp(Invocation& invocation) {
    invocation.session.status =
        run_chcp(invocation.arguments(), invocation.streams, invocation.session.code_page);
}

}  // namespace qcmd
