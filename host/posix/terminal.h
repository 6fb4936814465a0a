// The terminal as the PC display and keyboard: the drawing (terminal.cpp), the keys (terminal_keys.cpp)
// and the settings with the signals (terminal_modes.cpp) of the one terminal of the process.
#pragma once

#include <atomic>
#include <csignal>
#include <deque>
#include <string>

#include <termios.h>

#include "host/cell_screen.h"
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
    const std::atomic<bool>* attention() override;
    std::optional<KeyStroke> next_stroke() override;
    void set_paused(bool paused) override;

private:
    Terminal& terminal_;
};

// Owns the terminal state: the display device (standard output, else
// /dev/tty, else nothing), the settings found, the signal handlers. There is
// one for the process: the signal handlers feed it.
// How many signals the terminal takes over (terminal_modes.cpp's kSignals).
constexpr std::size_t kTakenSignals = 9;

class Terminal final : private CellScreen::Painter {
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The display. Rows and columns from 0; a column may be one past the
    // last, as the BIOS keeps it behind a full row.
    uint8_t columns() const { return screen_.columns(); }
    uint8_t rows() const { return screen_.rows(); }
    void store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute);
    void scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute);
    void set_cursor(uint8_t row, uint8_t column);
    void cursor(uint8_t& row, uint8_t& column) const;
    CursorShape cursor_shape() const { return shape_; }
    void set_cursor_shape(CursorShape shape) { shape_ = shape; }
    void set_cursor_visible(bool visible);
    void teletype(uint8_t byte);
    void reread_cursor();
    void release();
    // Another program is about to write to the terminal: what we know of the
    // terminal's state holds no longer, and the cursor is worth asking for.
    void hand_to_other_program();
    // Writes out what the display has buffered.
    void flush();

    // Standard output is the terminal itself (not redirected).
    bool stdout_is_terminal() const { return stdout_terminal_; }

    // The keyboard watch's terminal mode.
    void install_watch();
    void remove_watch();
    bool stroke_waiting();
    // Up while stroke_waiting has anything to do: a stroke, output to write out.
    const std::atomic<bool>* key_attention() const;
    std::optional<KeyStroke> next_stroke();
    void set_paused(bool paused);

    // The process-wide state.
    void take_over();
    // The settings found and the signal handlers back, but for those of the
    // requests to stop (SIGTERM, SIGHUP), which stay.
    void give_back();
    void flush_keyboard();
    void wait_key();

    // Gives everything back at once, whatever the program had got to: the
    // safety net for a way out that skipped the common exit.
    void restore();

private:
    // What the cells' changes send to the terminal.
    void paint_cell(uint8_t row, uint8_t column, const Cell& cell) override;
    void paint_scroll(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) override;
    void ring_bell() override;
    void move_to(int row, int column);
    void use_attribute(uint8_t attribute);
    void show_cursor_if_wanted();
    // The display has changed: the next poll writes it out.
    void output_waits();
    bool set_mode(const termios& mode);
    // One byte at a time and no echo, unless the mode in force is so already;
    // true when it set the mode, and saved then holds the one to set again.
    bool set_quiet_mode(termios& saved);
    void read_typed_keys();
    // This process's group is the terminal's foreground group: only then are
    // the terminal's settings and keys the program's.
    bool owns_terminal() const;
    bool ask_cursor_position(int& row, int& column);
    // A cell of the row shows something: the shell's prompt would write over it.
    bool row_holds_text(uint8_t row) const;

    // Devices: where cells are drawn, and the terminal whose keys and
    // settings the program takes over (the controlling terminal).
    int display_fd_ = -1;
    int tty_fd_ = -1;
    bool own_tty_fd_ = false;
    bool stdout_terminal_ = false;

    // The display as the program sees it.
    CellScreen screen_{80, 25, this};
    CursorShape shape_{6, 7};
    bool visible_ = true;
    bool cursor_moved_ = false;  // the visible cursor must be put where the screen's cursor is

    // The terminal as we last left it.
    std::string out_;
    bool drawn_ = false;  // anything sent at all
    bool painted_ = false;  // cells drawn since the last flush
    bool position_known_ = false;
    int terminal_row_ = 0;
    int terminal_column_ = 0;
    int terminal_attribute_ = -1;  // -1: unknown
    bool terminal_cursor_visible_ = true;
    bool other_program_ran_ = false;

    // Settings and signals.
    bool taken_over_ = false;
    bool have_found_mode_ = false;
    termios found_mode_{};
    bool watch_mode_ = false;
    bool paused_ = false;
    bool terminal_lost_ = false;
    std::deque<uint8_t> typed_;
    struct sigaction found_actions_[kTakenSignals]{};
    bool handler_installed_[kTakenSignals] = {};
};

}  // namespace host::posix
