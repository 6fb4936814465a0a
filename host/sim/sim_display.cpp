// The in-memory cell display: its cells, scrolling, cursor and teletype output.
#include "host/sim/sim.h"

#include <algorithm>

namespace host::sim {

SimDisplay::SimDisplay(uint8_t columns, uint8_t rows)
    : columns_(columns), rows_(rows), cells(static_cast<std::size_t>(columns) * rows) {}

std::string SimDisplay::row_text(uint8_t row) const {
    std::string s;
    for (uint8_t c = 0; c < columns_; ++c) s.push_back(static_cast<char>(cells[row * columns_ + c].ch));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string SimDisplay::screen_text() const {
    std::string s;
    for (uint8_t r = 0; r < rows_; ++r) {
        if (r) s.push_back('\n');
        s += row_text(r);
    }
    return s;
}

void SimDisplay::store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) {
    if (row >= rows_ || column >= columns_) return;
    ++stores;
    at(row, column) = Cell{ch, attribute};
}

void SimDisplay::scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) {
    if (bottom >= rows_) bottom = static_cast<uint8_t>(rows_ - 1);
    if (top > bottom) return;
    int height = bottom - top + 1;
    int n = (count == 0 || count > height) ? height : count;
    for (int r = top; r <= bottom; ++r)
        for (int c = 0; c < columns_; ++c)
            cells[r * columns_ + c] = (r + n <= bottom) ? cells[(r + n) * columns_ + c] : Cell{' ', attribute};
}

void SimDisplay::set_cursor(uint8_t row, uint8_t column) {
    cursor_row = row;
    cursor_column = column;
}

void SimDisplay::cursor(uint8_t& row, uint8_t& column) {
    row = cursor_row;
    column = cursor_column;
}

void SimDisplay::reread_cursor() {
    if (cursor_after_command) {
        cursor_row = cursor_after_command->first;
        cursor_column = cursor_after_command->second;
    }
}

void SimDisplay::teletype(uint8_t byte) {
    auto line_feed = [this] {
        if (cursor_row + 1 < rows_) {
            ++cursor_row;
        } else {
            scroll_up(0, static_cast<uint8_t>(rows_ - 1), 1, 7);
        }
    };
    switch (byte) {
    case 7: ++bells; return;
    case 8: if (cursor_column > 0) --cursor_column; return;
    case 10: line_feed(); return;
    case 13: cursor_column = 0; return;
    default:
        // A cursor one past the last column (a full row) wraps before the
        // byte is drawn, as the BIOS does; never draw outside the cells.
        if (cursor_column >= columns_) {
            cursor_column = 0;
            line_feed();
        }
        if (cursor_row >= rows_) cursor_row = static_cast<uint8_t>(rows_ - 1);
        at(cursor_row, cursor_column).ch = byte;
        if (++cursor_column >= columns_) {
            cursor_column = 0;
            line_feed();
        }
    }
}

}  // namespace host::sim
