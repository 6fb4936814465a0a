// The console: the screen target (cells in the display) or the redirected
// target (bytes to handle 1), the fit rule and the text window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos.h"

namespace support {

// Whether a device information word names the console: a character device
// with console input or output.
bool is_console_device(uint16_t device_word);

class Console {
public:
    explicit Console(host::Dos& dos);

    void start_up();
    void clear();
    void write_line(std::string_view text);
    void write(std::string_view text);
    void write_number(float value);
    void exit();
    void switch_printer_echo();

    bool screen_target() const { return screen_; }
    bool printer_echo() const { return echo_; }
    uint8_t row() const { return row_; }        // 1-based
    uint16_t column() const { return column_; }  // 1-based, up to width + 1
    uint8_t width() const { return width_; }
    uint8_t rows() const { return rows_; }
    // Not bounded by the width: a redirected line grows as long as its bytes.
    uint32_t column_count() const { return column_count_; }

    // Around a command interpreter call: the hardware cursor shown at the
    // console cursor, then the console cursor taken back from it.
    void show_cursor_for_command();
    void take_cursor_after_command();
    // After a CR LF written through DOS direct output: column 1 of the next
    // row, not below the text window's bottom row; nothing scrolls.
    void after_direct_line_end();
    // After other bytes written through DOS direct output: on the screen the
    // console cursor goes on where the teletype output left the cursor.
    void follow_direct_output();

private:
    void write_item(std::string_view item, bool line_end_after);
    void fit(std::size_t length);
    void put(uint8_t byte);
    void put_screen(uint8_t byte);
    void put_redirected(uint8_t byte);
    void line_end();
    void store_char(uint8_t byte);
    void use_display();
    void echo(uint8_t byte);
    void printer_write(uint8_t byte);
    void scroll_window();  // up by one row; the bottom line stays
    void sync_bios_cursor();
    void place_hardware_cursor();
    uint8_t window_bottom() const;  // 1-based row

    host::Dos& dos_;
    bool screen_ = false;
    bool echo_ = false;
    bool display_used_ = false;
    bool scroll_pending_ = false;
    uint8_t width_ = 80;
    uint8_t rows_ = 25;
    uint8_t row_ = 1;
    uint16_t column_ = 1;  // a 255-column display reaches 256
    uint32_t column_count_ = 1;
    host::CursorShape startup_shape_{};
};

}  // namespace support
