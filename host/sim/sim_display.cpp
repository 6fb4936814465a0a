// The in-memory cell display: the cell screen of every host, with counters for the tests.
#include "host/sim/sim.h"

namespace host::sim {

// The screen gets this object as its painter, so a bell it rings is counted in bells, while the
// cell and scroll callbacks do nothing.
SimDisplay::SimDisplay(uint8_t columns, uint8_t rows) : screen(columns, rows, this) {}

// Cuts only trailing spaces: a zero byte at the end stays, and a row of spaces gives an empty
// string.
std::string SimDisplay::row_text(uint8_t row) const {
    std::string s;
    for (uint8_t c = 0; c < screen.columns(); ++c) s.push_back(static_cast<char>(screen.at(row, c).ch));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string SimDisplay::screen_text() const {
    std::string s;
    for (uint8_t r = 0; r < screen.rows(); ++r) {
        // The break goes before each row but the first, so 25 blank rows still give 24 breaks.
        if (r) s.push_back('\n');
        s += row_text(r);
    }
    return s;
}

void SimDisplay::store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) {
    // Checked before counting, so stores leaves out cells off the screen, such as column 80 of 80.
    if (row >= screen.rows() || column >= screen.columns()) return;
    ++stores;
    screen.store(row, column, ch, attribute);
}

void SimDisplay::scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) {
    screen.scroll_up(top, bottom, count, attribute);
}

void SimDisplay::set_cursor(uint8_t row, uint8_t column) { screen.set_cursor(row, column); }

void SimDisplay::cursor(uint8_t& row, uint8_t& column) {
    row = screen.cursor_row();
    column = screen.cursor_column();
}

void SimDisplay::reread_cursor() {
    // The position is not cleared, so later calls apply it again.
    if (cursor_after_command) screen.set_cursor(cursor_after_command->first, cursor_after_command->second);
}

void SimDisplay::teletype(uint8_t byte) { screen.teletype(byte); }

}  // namespace host::sim
