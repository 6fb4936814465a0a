/*
 * Tells whether a path names a DOS device, first by its last component alone, then by whether the
 * directory before it exists.
 */
#include "qcmd/dos_device.h"

#include "qcmd/names.h"
#include "qcmd/open_path.h"

#include <algorithm>
#include <sys/stat.h>

namespace qcmd {

std::optional<DeviceName> parse_device_name(std::string_view path)
{
    auto separator = path.find_last_of("/\\");
    auto name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    // The extension does not count: "out/nul.txt" is cut to "nul.txt", then to "nul", which
    // matches NUL in any case.
    name = name.substr(0, name.find('.'));
    constexpr DeviceName devices[] = {
        { DosDevice::nul, "NUL" },
        { DosDevice::console, "CON" },
        { DosDevice::printer, "PRN" },
        { DosDevice::printer, "LPT1" },
        { DosDevice::serial, "AUX" },
        { DosDevice::serial, "COM1" },
    };
    for (auto const& device : devices) {
        if (equals_ignoring_case(name, device.name))
            return device;
    }
    return std::nullopt;
}

std::optional<DeviceName> dos_device(std::string const& path)
{
    auto device = parse_device_name(path);
    auto separator = path.find_last_of("/\\");
    if (!device || separator == std::string::npos || path.find('\0') != std::string::npos)
        return device;
    // Keeps the separator, so "/nul" looks at "/" and not at an empty name.
    auto directory = path.substr(0, separator + 1);
    struct stat status;
    if (stat_path(directory, status) == 0 && S_ISDIR(status.st_mode))
        return device;
    // A backslash can be part of a POSIX name, so "out\" is tried as typed before "out/".
    std::replace(directory.begin(), directory.end(), '\\', '/');
    if (stat_path(directory, status) == 0 && S_ISDIR(status.st_mode))
        return device;
    return std::nullopt;
}

}
