// The DOS device names as DOS reads them: the last part of a name, any case, any extension.
#include "qcmd/names/dos_device.h"

#include "qcmd/names/names.h"
#include "qcmd/os/fs.h"

#include <algorithm>

namespace qcmd {

std::optional<DeviceName> parse_device_name(std::string_view path) {
    auto separator = last_path_separator(path);
    auto name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    name = name.substr(0, name.find('.'));
    static constexpr DeviceName kDevices[] = {
        {DosDevice::nul, "NUL"},      {DosDevice::console, "CON"}, {DosDevice::printer, "PRN"},
        {DosDevice::printer, "LPT1"}, {DosDevice::serial, "AUX"},  {DosDevice::serial, "COM1"},
    };
    // Every device's name has three or four letters: most names are left
    // at once, and each line of a search batch asks twice.
    static_assert([] {
        for (const auto& device : kDevices)
            if (device.name.size() != 3 && device.name.size() != 4) return false;
        return true;
    }());
    if (name.size() != 3 && name.size() != 4) return std::nullopt;
    for (const auto& device : kDevices) {
        if (equals_ignoring_case(name, device.name)) return device;
    }
    return std::nullopt;
}

std::optional<DeviceName> dos_device(const std::string& path) {
    auto device = parse_device_name(path);
    auto separator = last_path_separator(path);
    if (!device || separator == std::string::npos || path.find('\0') != std::string::npos) return device;
    auto directory = path.substr(0, separator + 1);
    auto is_directory = [](const std::string& name) {
        auto status = fs::status(name);
        return status && status->kind == fs::FileKind::directory;
    };
    if (is_directory(directory)) return device;
    std::replace(directory.begin(), directory.end(), '\\', '/');
    if (is_directory(directory)) return device;
    return std::nullopt;
}

}  // namespace qcmd
