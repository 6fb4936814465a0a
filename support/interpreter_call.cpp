// The command interpreter call: its path, its command tail, and the memory given up around it.
#include "support/interpreter_call.h"

#include "support/console.h"
#include "support/keyboard_watch.h"
#include "support/errors.h"
#include "support/runtime.h"
#include "support/textfile.h"

namespace support {

void check_command_line(std::string_view command_line) {
    if (command_line.size() > kCommandLineMax) raise(errcode::kIllegalFunctionCall);
}

std::string interpreter_tail(std::string_view command_line) {
    check_command_line(command_line);
    std::string tail;
    if (command_line.empty()) {
        tail.push_back('\0');
    } else {
        tail.push_back(static_cast<char>(command_line.size() + 3));
        tail += "/C ";
        tail.append(command_line);
    }
    tail.push_back('\r');
    return tail;
}

std::string interpreter_path(const std::vector<std::string>& environment, const std::string& default_path) {
    constexpr std::string_view kKey = "COMSPEC=";
    for (const std::string& entry : environment)
        if (entry.compare(0, kKey.size(), kKey) == 0) return entry.substr(kKey.size());
    return default_path;
}

namespace {

// A refused resize of the program's own block: DOS's arena is broken (7) or
// the far memory was found inconsistent (anything else).
[[noreturn]] void memory_failure(const host::Answer& answer) {
    raise(answer.error == host::doserr::kMemoryChainDestroyed ? errcode::kDosMemoryArena
                                                             : errcode::kFarHeapCorrupt);
}

void give_memory_back(Runtime& rt) {
    if (rt.memory_block <= Runtime::kDataParagraphs) return;
    host::Answer a = rt.dos.system.resize_memory(Runtime::kDataParagraphs);
    if (!a.ok()) memory_failure(a);
}

void take_memory_back(Runtime& rt) {
    if (rt.memory_block <= Runtime::kDataParagraphs) return;
    host::Answer a = rt.dos.system.resize_memory(rt.memory_block);
    if (a.ok()) return;
    if (a.error != host::doserr::kNotEnoughMemory) memory_failure(a);
    // Less is free than before: take what DOS has.
    host::Answer smaller = rt.dos.system.resize_memory(a.value);
    if (smaller.ok()) {
        rt.memory_block = a.value;
        return;
    }
    if (smaller.error == host::doserr::kNotEnoughMemory) raise(errcode::kOutOfMemory);
    memory_failure(smaller);
}

}  // namespace

void run_command(Runtime& rt, std::string_view command_line, std::string_view fresh_output) {
    check_command_line(command_line);  // before anything changes
    host::System& system = rt.dos.system;
    std::string path = interpreter_path(system.environment(), system.default_interpreter());
    if (!fresh_output.empty()) rt.files.remove(fresh_output);

    give_memory_back(rt);
    rt.watch.give_back();
    if (rt.break_setting_saved) system.set_break_checking(rt.saved_break_setting);
    system.give_back();
    rt.console.show_cursor_for_command();

    host::Answer result = system.exec(path, std::string(command_line));

    system.take_over();
    rt.watch.take_over();
    rt.console.take_cursor_after_command();
    rt.saved_break_setting = system.break_checking();
    rt.break_setting_saved = true;
    system.set_break_checking(false);
    take_memory_back(rt);

    // The user broke the command off: what it left (a list cut short) must
    // not be taken for its work.
    if (result.ok() && (system.return_code() >> 8) == host::termination::kCtrlC) rt.watch.request_break();
    if (result.ok()) return;
    if (result.kind == host::Answer::Kind::error && result.error == host::doserr::kNotEnoughMemory)
        raise(errcode::kOutOfMemory);
    raise(errcode::kIllegalFunctionCall);
}

}  // namespace support
