// Start-up, the fatal report and the common exit.
#include "support/runtime.h"

#include <cstdio>

namespace support {

namespace {

std::string hex4(uint16_t v) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

constexpr const char* kModuleName = "QUORBISK";

}  // namespace

std::string fatal_report(uint16_t code, const StepRecord& where) {
    std::string out = "\r\n";
    out += error_text(code);
    if (code < errcode::kDosVersion) {
        if (code < errcode::kNoLineNumber) {
            out += message_text(0x8008);  // " in "
            // The line part names the source line of the failing step; before
            // the first step there is none to name.
            if (where.line != 0) {
                out += message_text(0x800A);  // "Zeile "
                out += std::to_string(where.line);
                out += message_text(0x8009);  // " von "
            }
        }
        out += message_text(0x800B);  // "Modul "
        out += kModuleName;
        out += message_text(0x800C);  // " an Adresse "
        out += hex4(where.step) + ":" + hex4(where.operation);
    }
    out += "\r\n";
    return out;
}

void Runtime::normal_end(int status) {
    last_error = 0;
    exit_code = status;
    throw ExitNow{};
}

namespace {

// Direct console output of a text; each CR LF moves the console cursor down.
void write_direct(Runtime& rt, const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        rt.dos.system.direct_output(static_cast<uint8_t>(bytes[i]));
        if (bytes[i] == '\n' && i > 0 && bytes[i - 1] == '\r') rt.console.after_direct_line_end();
    }
}

bool is_console(host::System& system, int handle) {
    return is_console_device(system.device_info(handle));
}

// Takes the largest memory block DOS allows: ask for everything, which DOS
// refuses with error 8 and the largest size, then ask for that.
void grow_memory_block(Runtime& rt) {
    host::Answer first = rt.dos.system.resize_memory(0xFFFF);
    if (first.ok()) raise(errcode::kDosMemoryArena);
    if (first.error == host::doserr::kMemoryChainDestroyed) raise(errcode::kDosMemoryArena);
    if (first.error != host::doserr::kNotEnoughMemory) raise(errcode::kFarHeapCorrupt);
    host::Answer second = rt.dos.system.resize_memory(first.value);
    if (!second.ok()) {
        if (second.error == host::doserr::kMemoryChainDestroyed || second.error == host::doserr::kNotEnoughMemory)
            raise(errcode::kDosMemoryArena);
        raise(errcode::kFarHeapCorrupt);
    }
    rt.memory_block = first.value;
}

void start_up(Runtime& rt) {
    host::System& system = rt.dos.system;
    rt.dos_version = system.version();
    // A DOS version below 2.10 is refused, but only after the arithmetic
    // set-up has had its say.
    for (const std::string& entry : system.environment()) {
        if (entry.compare(0, 5, "NO87=") != 0) continue;
        std::string value = trim_blanks_left(std::string_view(entry).substr(5));
        if (!value.empty()) {
            value += "\r\n";
            rt.dos.files.write(1, reinterpret_cast<const uint8_t*>(value.data()),
                               static_cast<uint16_t>(value.size() > 0xFFFF ? 0xFFFF : value.size()));
        }
        break;
    }
    if (rt.dos_version.major == 2 && rt.dos_version.minor < 10) raise(errcode::kDosVersion);
    system.take_over();
    rt.taken_over = true;
    rt.console.start_up();
    grow_memory_block(rt);
    rt.stdin_console = is_console(system, 0);
    rt.stdout_console = is_console(system, 1);
    rt.saved_break_setting = system.break_checking();
    system.set_break_checking(false);
    rt.break_setting_saved = true;
    rt.watch.arm();
}

void exit_prompt(Runtime& rt) {
    write_direct(rt, "\r\n" + message_text(0x8007));
    rt.dos.system.flush_and_wait_key();
    write_direct(rt, "\r\n");
}

// Everything after the closing of the files; nothing here can raise.
void give_everything_back(Runtime& rt) {
    bool full = rt.last_error < errcode::kDosVersion;
    if (full) rt.console.exit();
    rt.watch.give_back();
    if (full && rt.break_setting_saved) rt.dos.system.set_break_checking(rt.saved_break_setting);
    if (rt.taken_over) {
        rt.dos.system.give_back();
        rt.taken_over = false;
    }
}

}  // namespace

int Runtime::run(MainRoutine main_routine) {
    if (dos.system.version().major < 2) return 0;  // DOS 1: ends without a word
    auto report = [this](uint16_t code) {
        last_error = code;
        exit_code = exit_status::kFatalReport;
        write_direct(*this, fatal_report(code, where));
    };
    try {
        start_up(*this);
        main_routine(*this);
        last_error = 0;
        exit_code = exit_status::kNormal;
    } catch (const Raised& raised) {
        report(raised.code);
    } catch (const ExitNow&) {
    } catch (const BreakTaken& taken) {
        last_error = errcode::kUserBreak;
        exit_code = taken.signal != 0 ? exit_status::kSignalBase + taken.signal : exit_status::kUserBreak;
    }
    // The common exit. Closing the files can fail again (a full disk on the
    // last block): that is reported like any failure and the exit starts over;
    // the failed file is released first, so this ends.
    for (;;) {
        try {
            files.close_all();
            break;
        } catch (const Raised& raised) {
            report(raised.code);
        }
    }
    // With the files closed the directory is free for the next run, also
    // while this one still waits at the exit prompt.
    files.unlock_directory();
    if (last_error != 0 && last_error < errcode::kDosVersion && stdin_console && stdout_console)
        exit_prompt(*this);
    give_everything_back(*this);
    return exit_code;
}

int run_program(host::Dos& dos, MainRoutine main_routine) {
    Services services(dos);
    return services.runtime.run(main_routine);
}

}  // namespace support
