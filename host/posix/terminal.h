// The terminal as the PC display and keyboard: cells drawn with ANSI/VT
// sequences in UTF-8, the text window in a scroll region, the three special
// keys as signals, and the terminal settings taken over and given back.
#pragma once

#include <string>
#include <vector>

#include "host/dos.h"

namespace host::posix {

class Terminal;

class PosixDisplay final : public Display {
public:
    explicit PosixDisplay(Terminal& terminal) : terminal_(terminal) {}
    uint8_t columns() override;
    uint8_t rows() override;
    bool monochrome() override { return false; }
    void store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) override;
    void scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) override;
    void set_cursor(uint8_t row, uint8_t column) override;
    void cursor(uint8_t& row, uint8_t& column) override;
    CursorShape cursor_shape() override;
    void set_cursor_shape(CursorShape shape) override;
    void set_cursor_visible(bool visible) override;
    void teletype(uint8_t byte) override;
    void reread_cursor() override;
    void release() override;

private:
    Terminal& terminal_;
};

class PosixKeyboard final : public Keyboard {
public:
    explicit PosixKeyboard(Terminal& terminal) : terminal_(terminal) {}
    void install() override;
    void remove() override;
    bool stroke_waiting() override;
    std::optional<KeyStroke> next_stroke() override;
    void set_paused(bool paused) override;

private:
    Terminal& terminal_;
};

// Everything process-wide that the System services need from the terminal
// side: the direct console output, the keyboard wait, the handover.
class PosixSystem final : public System {
public:
    PosixSystem(Terminal& terminal, class PosixFiles& files, int argc, char** argv);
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
};

// Owns the terminal state: the display device (standard output, else
// /dev/tty, else nothing), the settings found, the signal handlers.
Terminal* make_terminal();
void destroy_terminal(Terminal* terminal);

}  // namespace host::posix
