// The safe open of a file that a command names as its input: a regular file only, never waiting.
#pragma once

#include "qcmd/os/fs.h"
#include "qcmd/os/result.h"

#include <string>
#include <string_view>

namespace qcmd {

// A named input, opened for reading; its status is that of what was opened.
struct InputFile {
    int fd{-1};
    fs::Status status;
};

// Why a named input was not opened: the errno value of the call that failed
// (0 when nothing failed), and the kind of what the name stands for (other
// when it could not be looked at). A name that is no regular file has code
// 0 and its kind.
struct InputError {
    int code{0};
    fs::FileKind kind{fs::FileKind::other};
};

// Only a regular file is read: a FIFO, a socket or a device met through a
// name in a tree would block or never end. Its kind is looked at before the
// open, which has effects of its own on FIFOs and devices (a writer woken, a
// tape rewound), and again on what was opened, without waiting. A name with
// a NUL byte names no file here, whatever part of it the system would see.
// A name with '\' that is not found is tried with '/' for '\'. With `base`,
// the name is looked up from the directory it holds where it can be.
Result<InputFile, InputError> open_input_file(const std::string& path, fs::NameBase* base = nullptr);

// The message for that failure: "File not found - NAME", "Access denied -
// NAME", the system's reason, or "Directory not searched - NAME" and the
// like for a name that is no regular file.
std::string input_failure(std::string_view name, const InputError& error);

}  // namespace qcmd
