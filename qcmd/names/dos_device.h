// The DOS device names: NUL, CON, PRN, LPT1, AUX and COM1 in redirections and as find's files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qcmd {

enum class DosDevice {
    nul,      // reads as empty, swallows what is written
    console,  // standard input when read, standard output when written
    printer,  // descriptor 4 when it was open at the start
    serial,   // no serial port on this host
};

struct DeviceName {
    DosDevice device;
    std::string_view name;  // as DOS shows it: "NUL", "LPT1", ...
};

// The device that a name stands for as DOS reads it: its last part, in any
// case, up to its first dot ("nul", "Con.txt", "sub\prn.log"). Looks at the
// name only.
std::optional<DeviceName> parse_device_name(std::string_view path);

// The same, but a directory part must name a directory that exists, as on
// DOS ("sub\nul" is the null device only where sub is a directory).
std::optional<DeviceName> dos_device(const std::string& path);

}  // namespace qcmd
