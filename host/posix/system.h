// The DOS system services on a POSIX host: what is process-wide, with the terminal's part of it.
#pragma once

#include <string>
#include <vector>

#include "host/dos.h"

namespace host::posix {

class PosixFiles;
class Terminal;

// Everything process-wide that the System services need from the terminal
// side: the direct console output, the keyboard wait, the handover.
class PosixSystem final : public System {
public:
    PosixSystem(Terminal& terminal, PosixFiles& files, int argc, char** argv);
    Version version() override { return Version{5, 0}; }
    std::string command_tail() override { return tail_; }
    const std::vector<std::string>& environment() override { return environment_; }
    uint16_t device_info(int handle) override;
    Answer resize_memory(uint32_t paragraphs) override;
    bool break_checking() override { return break_checking_; }
    void set_break_checking(bool on) override { break_checking_ = on; }
    void take_over() override;
    void give_back() override;
    std::string default_interpreter() override;
    Answer exec(const std::string& path, const std::string& command_line) override;
    uint16_t return_code() override { return return_code_; }
    void direct_output(uint8_t byte) override;
    void flush_keyboard() override;
    void flush_and_wait_key() override;
    void disk_reset() override {}
    uint16_t extended_error() override;

private:
    Terminal& terminal_;
    PosixFiles& files_;
    std::string tail_;
    std::vector<std::string> environment_;
    std::string argv0_;
    bool break_checking_ = false;
    uint16_t return_code_ = 0;
};

}  // namespace host::posix
