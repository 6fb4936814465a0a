// The console: screen and redirected targets, the fit rule and the text window.
#include "support/console.h"

#include "support/errors.h"
#include "support/number_format.h"

namespace support {

namespace {

constexpr uint8_t kAttribute = 7;  // light grey on black
constexpr uint8_t kBell = 7;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kHome = 11;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kRight = 28;
constexpr uint8_t kLeft = 29;
constexpr uint8_t kUp = 30;
constexpr uint8_t kDown = 31;

// Tab stops sit at columns 9, 17, 25, ...
bool at_tab_stop(uint32_t column) { return (column - 1) % 8 == 0; }

// The one-scan-line cursor used where the found shape is unusable.
host::CursorShape line_cursor(bool monochrome) {
    uint8_t line = monochrome ? 12 : 7;
    return host::CursorShape{line, line};
}

}  // namespace

bool is_console_device(uint16_t device_word) {
    return (device_word & host::devinfo::kCharacterDevice) &&
           (device_word & (host::devinfo::kConsoleInput | host::devinfo::kConsoleOutput));
}

Console::Console(host::Dos& dos) : dos_(dos) {}

uint8_t Console::window_bottom() const {
    // A one-row display has no room for a separate bottom line.
    return rows_ > 1 ? static_cast<uint8_t>(rows_ - 1) : 1;
}

void Console::start_up() {
    screen_ = is_console_device(dos_.system.device_info(1));

    width_ = dos_.display.columns();
    rows_ = dos_.display.rows();
    if (rows_ == 0) rows_ = 25;  // an adapter that cannot tell

    uint8_t r = 0, c = 0;
    dos_.display.cursor(r, c);
    row_ = static_cast<uint8_t>(r < rows_ ? r + 1 : rows_);
    column_ = static_cast<uint16_t>(c < width_ ? c + 1 : width_ + 1);
    if (row_ > window_bottom()) {
        // Output must not start on the bottom line: make room above it.
        row_ = window_bottom();
        scroll_pending_ = true;
    }

    startup_shape_ = dos_.display.cursor_shape();
    if (startup_shape_.start > startup_shape_.end) startup_shape_ = line_cursor(dos_.display.monochrome());
}

void Console::use_display() {
    if (display_used_) return;
    display_used_ = true;
    dos_.display.set_cursor_visible(false);
    if (scroll_pending_) {
        scroll_pending_ = false;
        scroll_window();
    }
}

void Console::clear() {
    use_display();
    if (rows_ > 1) dos_.display.scroll_up(0, static_cast<uint8_t>(rows_ - 2), 0, kAttribute);
    for (uint8_t c = 0; c < width_; ++c)
        dos_.display.store(static_cast<uint8_t>(rows_ - 1), c, ' ', kAttribute);
    row_ = 1;
    column_ = 1;
    sync_bios_cursor();
    // Redirected, the display shows nothing of the program but the clear,
    // and the cursor waits at the top of it.
    if (!screen_) dos_.display.set_cursor(0, 0);
}

void Console::write_line(std::string_view text) { write_item(text, true); }

void Console::write(std::string_view text) { write_item(text, false); }

void Console::write_item(std::string_view item, bool line_end_after) {
    fit(item.size());
    for (char ch : item) put(static_cast<uint8_t>(ch));
    if (line_end_after) put(kCarriageReturn);
    sync_bios_cursor();
}

void Console::write_number(float value) { write(format_number(value) + ' '); }

void Console::fit(std::size_t length) {
    uint64_t c = screen_ ? column_ : column_count_;
    if (length > 0 && c > 1 && c - 1 + length > width_) put(kCarriageReturn);
}

void Console::put(uint8_t byte) {
    if (screen_) {
        put_screen(byte);
    } else {
        put_redirected(byte);
    }
}

void Console::put_redirected(uint8_t byte) {
    auto out = [this](uint8_t b) { (void)dos_.files.write(1, &b, 1); };
    switch (byte) {
    case kLineFeed:
    case kCarriageReturn:
        out(kCarriageReturn);
        out(kLineFeed);
        column_count_ = 1;
        return;
    case 0:
        return;
    case kHome:
    case kFormFeed:
        out(byte);
        column_count_ = 1;
        return;
    case kTab:
        out(byte);
        do ++column_count_; while (!at_tab_stop(column_count_));
        return;
    default:
        out(byte);
        ++column_count_;
    }
}

void Console::put_screen(uint8_t byte) {
    const uint8_t bottom = window_bottom();
    switch (byte) {
    case kBell:
        dos_.system.direct_output(kBell);
        break;
    case kTab:
        // On a display narrower than the first stop (column 9) no row holds a
        // stop to reach: there the full row ends the tab.
        do {
            store_char(' ');
            echo(' ');
        } while (!at_tab_stop(column_) && !(width_ < 8 && column_ == width_ + 1));
        break;
    case kLineFeed:
    case kCarriageReturn:
        line_end();
        break;
    case kHome:
        row_ = 1;
        column_ = 1;
        break;
    case kFormFeed:
        clear();
        break;
    case kRight:
        if (column_ < width_) {
            ++column_;
        } else if (row_ < bottom) {
            ++row_;
            column_ = 1;
        }
        break;
    case kLeft:
        if (column_ > 1) {
            --column_;
        } else if (row_ > 1) {
            --row_;
            column_ = width_ > 0 ? width_ : 1;
        }
        break;
    case kUp:
        if (row_ > 1) --row_;
        break;
    case kDown:
        if (row_ < bottom) ++row_;
        break;
    default:
        store_char(byte);
        break;
    }
    echo(byte);
}

void Console::store_char(uint8_t byte) {
    use_display();
    if (column_ == width_ + 1) line_end();  // the row is full; the printer hears nothing of it
    dos_.display.store(static_cast<uint8_t>(row_ - 1), static_cast<uint8_t>(column_ - 1), byte, kAttribute);
    ++column_;
}

void Console::line_end() {
    use_display();
    const uint8_t bottom = window_bottom();
    if (row_ > bottom) row_ = bottom;
    if (row_ == bottom) {
        scroll_window();
    } else {
        ++row_;
    }
    column_ = 1;
}

void Console::scroll_window() {
    dos_.display.scroll_up(0, static_cast<uint8_t>(window_bottom() - 1), 1, kAttribute);
}

void Console::echo(uint8_t byte) {
    if (!echo_) return;
    printer_write(byte);
    if (byte == kCarriageReturn) printer_write(kLineFeed);
}

void Console::printer_write(uint8_t byte) {
    host::Answer answer = dos_.files.write(4, &byte, 1);
    raise_if_critical(dos_, answer);
    if (answer.kind == host::Answer::Kind::error) raise(errcode::kDeviceIoError);
}

void Console::sync_bios_cursor() {
    // The hardware cursor is hidden, but DOS and BIOS output (the fatal report,
    // the break text) go on at the BIOS position: the cell behind the text.
    // A full row leaves it one past the last column, as the BIOS would have it.
    if (!screen_ || !display_used_) return;
    dos_.display.set_cursor(static_cast<uint8_t>(row_ - 1), static_cast<uint8_t>(column_ - 1));
}

void Console::place_hardware_cursor() {
    // A visible cursor has to stand on a cell; a full row shows it on its last.
    uint16_t c = column_ > width_ ? width_ : column_;
    dos_.display.set_cursor(static_cast<uint8_t>(row_ - 1), static_cast<uint8_t>(c > 0 ? c - 1 : 0));
}

void Console::exit() {
    if (display_used_) {
        place_hardware_cursor();
        dos_.display.set_cursor_shape(startup_shape_);
        dos_.display.set_cursor_visible(true);
    }
    dos_.display.release();
}

void Console::switch_printer_echo() { echo_ = !echo_; }

void Console::show_cursor_for_command() {
    use_display();
    place_hardware_cursor();
    dos_.display.set_cursor_shape(line_cursor(dos_.display.monochrome()));
    dos_.display.set_cursor_visible(true);
}

void Console::take_cursor_after_command() {
    dos_.display.reread_cursor();
    uint8_t r = 0, c = 0;
    dos_.display.cursor(r, c);
    row_ = static_cast<uint8_t>(r < rows_ ? r + 1 : rows_);
    column_ = static_cast<uint16_t>(c < width_ ? c + 1 : width_ + 1);
    dos_.display.set_cursor_visible(false);
    // Output must not go on in the bottom line. Only the screen target owns
    // the display's rows; a redirected console just remembers where it is.
    if (row_ > window_bottom() && screen_) {
        line_end();
        sync_bios_cursor();
    }
}

void Console::follow_direct_output() {
    if (!screen_) return;
    uint8_t r = 0, c = 0;
    dos_.display.cursor(r, c);
    row_ = static_cast<uint8_t>(r < rows_ ? r + 1 : rows_);
    column_ = static_cast<uint16_t>(c < width_ ? c + 1 : width_ + 1);
}

void Console::after_direct_line_end() {
    const uint8_t bottom = window_bottom();
    if (screen_) {
        // On the screen the bytes went out as teletype output, which wraps a
        // report longer than a row by itself: the row is where that left the
        // cursor, not one below the row the report began on.
        uint8_t r = 0, c = 0;
        dos_.display.cursor(r, c);
        row_ = static_cast<uint8_t>(r + 1 < bottom ? r + 1 : bottom);
    } else {
        row_ = static_cast<uint8_t>(row_ < bottom ? row_ + 1 : bottom);
    }
    column_ = 1;
}

}  // namespace support
