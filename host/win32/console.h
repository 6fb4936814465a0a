// The Windows console as the PC display and keyboard: the visible window of
// the screen buffer as the text display, cells written as code page 437
// glyphs in UTF-16, the three special keys from the console's control handler
// and input records.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include <windows.h>

#include "host/cell_screen.h"
#include "host/dos.h"

namespace host::win32 {

// Owns the console state: the output and input handles, what was found at
// start-up (cursor, input mode), the control handler. One for the process:
// the control handler feeds it.
class ConsoleDevice : private CellScreen::Painter {
public:
    ConsoleDevice();
    ~ConsoleDevice();
    ConsoleDevice(const ConsoleDevice&) = delete;
    ConsoleDevice& operator=(const ConsoleDevice&) = delete;

    // Standard output is the console itself (not redirected).
    bool stdout_is_console() const { return stdout_console_; }

    // The display, rows and columns from 0 inside the visible window.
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

    // The keyboard watch.
    void install_watch();
    void remove_watch();
    bool stroke_waiting();
    std::optional<KeyStroke> next_stroke();
    void set_paused(bool paused);

    // The process-wide state.
    void take_over();
    void give_back();
    // Around the interpreter: the console's Ctrl+C and Ctrl+Break are the
    // interpreter's; this program only waits.
    void begin_wait_for_child();
    void end_wait_for_child();
    void flush_keyboard();
    void wait_key();
    // Gives everything back at once: the safety net for a way out that
    // skipped the common exit.
    void restore();

private:
    // The cell screen tells the console window of every change.
    void paint_cell(uint8_t row, uint8_t column, const Cell& cell) override;
    void paint_scroll(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) override;
    void ring_bell() override;
    void place_cursor();
    void show_cursor(bool visible);
    // The cursor where the console window has it, kept inside the window.
    void take_cursor_from(const CONSOLE_SCREEN_BUFFER_INFO& info);
    void read_records(bool swallow_all);

    HANDLE out_ = INVALID_HANDLE_VALUE;
    HANDLE in_ = INVALID_HANDLE_VALUE;
    bool own_out_ = false;
    bool own_in_ = false;
    bool stdout_console_ = false;

    // The visible window: its top left cell in the screen buffer.
    SHORT left_ = 0;
    SHORT top_ = 0;
    CellScreen screen_{80, 25, this};
    CursorShape shape_{6, 7};

    bool have_found_cursor_ = false;
    CONSOLE_CURSOR_INFO found_cursor_{};
    bool cursor_hidden_ = false;

    bool handler_added_ = false;
    bool watch_ = false;
    bool paused_ = false;
    ULONGLONG last_look_ = 0;
    std::deque<KeyStroke> typed_;
};

class Win32Display final : public Display {
public:
    explicit Win32Display(ConsoleDevice& console) : console_(console) {}
    uint8_t columns() override { return console_.columns(); }
    uint8_t rows() override { return console_.rows(); }
    bool monochrome() override { return false; }
    void store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) override {
        console_.store(row, column, ch, attribute);
    }
    void scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) override {
        console_.scroll_up(top, bottom, count, attribute);
    }
    void set_cursor(uint8_t row, uint8_t column) override { console_.set_cursor(row, column); }
    void cursor(uint8_t& row, uint8_t& column) override { console_.cursor(row, column); }
    CursorShape cursor_shape() override { return console_.cursor_shape(); }
    void set_cursor_shape(CursorShape shape) override { console_.set_cursor_shape(shape); }
    void set_cursor_visible(bool visible) override { console_.set_cursor_visible(visible); }
    void teletype(uint8_t byte) override { console_.teletype(byte); }
    void reread_cursor() override { console_.reread_cursor(); }
    void release() override { console_.release(); }

private:
    ConsoleDevice& console_;
};

class Win32Keyboard final : public Keyboard {
public:
    explicit Win32Keyboard(ConsoleDevice& console) : console_(console) {}
    void install() override { console_.install_watch(); }
    void remove() override { console_.remove_watch(); }
    bool stroke_waiting() override { return console_.stroke_waiting(); }
    std::optional<KeyStroke> next_stroke() override { return console_.next_stroke(); }
    void set_paused(bool paused) override { console_.set_paused(paused); }

private:
    ConsoleDevice& console_;
};

}  // namespace host::win32
