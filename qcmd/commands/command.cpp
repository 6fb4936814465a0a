// What every built-in command shares: its streams, switches, and error messages.
#include "qcmd/commands/command.h"

#include "qcmd/names/names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qcmd {

// Carries messages and the checks that commands share. With a log, report records the text and the
// current output size; otherwise it flushes both outputs before writing to standard error, which
// keeps the order. finish_output sends a failed flush through report, while open_failure and
// device_refusal only build the text and leave the reporting to their caller.
void Streams::report(std::string_view message) {
    if (messages) {
        messages->entries.push_back({out.contents().size(), std::string(message)});
        return;
    }
    out.flush();
    if (console) console->flush();
    std::string line(message);
    line += "\r\n";
    write_standard_error(line);
}

bool Streams::finish_output() {
    if (out.flush()) return true;
    // Standard output is one Output for the whole run: told of once.
    if (out.failure_to_report())
        report("Write error - " + printable_name(output_name) + ": " + error_text(out.error()));
    // The result is false even when the message is held back, so the caller still sees the
    // failure.
    return false;
}

std::optional<std::string> parse_switches(const Word& word, std::string_view known) {
    const auto& text = word.value;
    // Switches come in pairs of slash and letter: "/s/b" has four characters and gives "sb", while
    // "/sb" has three and is refused.
    if (word.quoted || text.size() < 2 || text.size() % 2 != 0) return std::nullopt;
    std::string letters;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char letter = to_lower_ascii(text[i + 1]);
        // One unknown letter rejects the whole word, including letters already collected.
        if (text[i] != '/' || known.find(letter) == std::string_view::npos) return std::nullopt;
        letters.push_back(letter);
    }
    return letters;
}

bool is_unknown_switch(const Word& word, std::string_view known) {
    const auto& text = word.value;
    if (word.quoted || text.size() != 2 || text[0] != '/') return false;
    char letter = to_lower_ascii(text[1]);
    // Only letters count, so "/1" is not reported as an unknown switch.
    return letter >= 'a' && letter <= 'z' && known.find(letter) == std::string_view::npos;
}

void write_printable(Output& out, std::string_view text) {
    // The cast matters where char is signed: bytes from 128 up, as in UTF-8 text, would be
    // negative and count as control characters.
    bool plain =
        std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
    if (plain)
        out.write(text);
    else
        out.write(printable_name(text));
}

std::string error_text(int error) { return std::strerror(error); }

std::string open_failure(std::string_view name, int error) {
    auto shown = printable_name(name);
    // ENOTDIR means that a directory part of the path is not a directory, so the file cannot exist
    // there.
    if (error == ENOENT || error == ENOTDIR) return "File not found - " + shown;
    if (error == EACCES || error == EPERM) return "Access denied - " + shown;
    return "Cannot open - " + shown + ": " + error_text(error);
}

std::optional<std::string> device_refusal(DeviceName device, bool reading, bool printer_open) {
    std::string name(device.name);
    switch (device.device) {
    case DosDevice::printer:
        // Reading is tested first, so an open printer is still refused as input.
        if (reading) return "Cannot read from device - " + name;
        if (!printer_open) return "Not ready error writing device " + name;
        return std::nullopt;
    case DosDevice::serial:
        return "No serial port - " + name;
    case DosDevice::nul:
    case DosDevice::console:
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace qcmd
