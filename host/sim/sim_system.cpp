// The in-memory system services and the scripted keyboard.
#include "host/sim/sim.h"

#include <algorithm>

namespace host::sim {

bool SimKeyboard::stroke_waiting() {
    ++polls;
    // Strokes are scheduled by poll number: one under 3 joins the queue when polls reaches 3.
    // next_stroke does not advance the count, so without polling nothing scheduled arrives.
    auto range = scheduled.equal_range(polls);
    for (auto it = range.first; it != range.second; ++it) strokes.push_back(it->second);
    scheduled.erase(range.first, range.second);
    return !strokes.empty();
}

std::optional<KeyStroke> SimKeyboard::next_stroke() {
    if (strokes.empty()) return std::nullopt;
    KeyStroke s = strokes.front();
    strokes.pop_front();
    return s;
}

uint16_t SimSystem::device_info(int handle) {
    auto it = devices.find(handle);
    return it == devices.end() ? 0 : it->second;
}

bool SimSystem::stdout_is_console() const {
    auto it = devices.find(1);
    if (it == devices.end()) return false;
    uint16_t w = it->second;
    // The character device bit alone is not enough: one of the two console bits must be set as
    // well.
    return (w & devinfo::kCharacterDevice) && (w & (devinfo::kConsoleInput | devinfo::kConsoleOutput));
}

Answer SimSystem::resize_memory(uint32_t paragraphs) {
    resize_requests.push_back(paragraphs);
    // Queued answers are used up first, whatever the size asked for.
    if (!memory_answers.empty()) {
        Answer a = memory_answers.front();
        memory_answers.pop_front();
        return a;
    }
    // The failure carries the number of paragraphs that would fit, as DOS reports it.
    if (paragraphs > free_paragraphs) return Answer::failure(doserr::kNotEnoughMemory, free_paragraphs);
    return Answer::success(paragraphs);
}

Answer SimSystem::exec(const std::string& path, const std::string& command_line) {
    // Recorded before the answer is chosen, so a failed start is listed too, with given_back as it
    // stood then.
    execs.push_back(Exec{path, command_line, given_back});
    // A set exec_answer, even a success, keeps the interpreter from being called.
    if (exec_answer) return *exec_answer;
    if (interpreter) interpreter(path, command_line);
    return Answer::success();
}

void SimSystem::direct_output(uint8_t byte) {
    direct.push_back(byte);
    if (stdout_is_console()) {
        display_.teletype(byte);
    } else {
        files_.standard_output.push_back(byte);
    }
}

void SimSystem::flush_and_wait_key() {
    ++key_waits;
    if (on_key_wait) on_key_wait();
}

}  // namespace host::sim
