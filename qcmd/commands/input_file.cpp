// The safe open of a named input: a regular file only, in one call where the system can, else looked at around an open that never waits.
#include "qcmd/commands/input_file.h"

#include "qcmd/commands/command.h"
#include "qcmd/names/names.h"

#include <algorithm>
#include <cerrno>

namespace qcmd {

Result<InputFile, InputError> open_input_file(const std::string& path, fs::NameBase* base) {
    if (path.find('\0') != std::string::npos) return InputError{ENOENT};
    // Where the system opens a regular file only, one call looks it up,
    // checks it and opens it. Any failure goes the careful way below, which
    // says what the name is.
    if (auto fd = base ? base->open_regular_no_wait(path) : fs::open_regular_no_wait(path)) {
        auto now = fs::status_of(*fd);
        if (now && now->kind == fs::FileKind::regular) return InputFile{*fd, *now};
        fs::close(*fd);
    }
    auto status_of_name = [base](const std::string& name) { return base ? base->status(name) : fs::status(name); };
    std::string with_slashes;
    auto status = status_of_name(path);
    if (!status && status.error() == ENOENT && path.find('\\') != std::string::npos) {
        with_slashes = path;
        std::replace(with_slashes.begin(), with_slashes.end(), '\\', '/');
        status = status_of_name(with_slashes);
    }
    const auto& opened = with_slashes.empty() ? path : with_slashes;
    if (!status) return InputError{status.error()};
    if (status->kind != fs::FileKind::regular) return InputError{0, status->kind};
    auto fd = base ? base->open_read_no_wait(opened, false) : fs::open_read_no_wait(opened, false);
    if (!fd) return InputError{fd.error()};
    // Replaced since the look: what was opened is looked at again.
    auto now = fs::status_of(*fd);
    if (!now || now->kind != fs::FileKind::regular) {
        fs::close(*fd);
        return InputError{0, now ? now->kind : status->kind};
    }
    return InputFile{*fd, *now};
}

std::string input_failure(std::string_view name, const InputError& error) {
    if (error.code != 0) return open_failure(name, error.code);
    auto shown = printable_name(name);
    switch (error.kind) {
    case fs::FileKind::directory:
        return "Directory not searched - " + shown;
    case fs::FileKind::fifo:
        return "FIFO not searched - " + shown;
    case fs::FileKind::socket:
        return "Socket not searched - " + shown;
    default:
        return "Device not searched - " + shown;
    }
}

}  // namespace qcmd
