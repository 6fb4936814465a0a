// The cell screen's rules: storing, scrolling a window, the cursor and teletype output.
#include "host/cell_screen.h"

namespace host {

CellScreen::CellScreen(uint8_t columns, uint8_t rows, Painter* painter) : painter_(painter) {
    resize(columns, rows);
}

// The old cells are dropped, not carried over, and the Painter is not told.
void CellScreen::resize(uint8_t columns, uint8_t rows) {
    // A screen has at least one cell: the cursor must stand somewhere.
    columns_ = columns ? columns : 1;
    rows_ = rows ? rows : 1;
    cells_.assign(static_cast<std::size_t>(columns_) * rows_, Cell{});
    cursor_row_ = 0;
    cursor_column_ = 0;
}

void CellScreen::store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) {
    if (row >= rows_ || column >= columns_) return;
    Cell& cell = at(row, column);
    cell = Cell{ch, attribute};
    if (painter_) painter_->paint_cell(row, column, cell);
}

void CellScreen::scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) {
    // Cutting bottom first means a window wholly below the screen ends with top > bottom and does
    // nothing.
    if (bottom >= rows_) bottom = static_cast<uint8_t>(rows_ - 1);
    if (top > bottom) return;
    const int height = bottom - top + 1;
    const int n = (count == 0 || count >= height) ? height : count;
    // Going downwards, each row is copied from one not yet overwritten, so no second buffer is
    // needed. With rows 0 to 24 and n = 1, row 0 takes row 1 and row 24 becomes blank; with n =
    // height every row does.
    for (int r = top; r <= bottom; ++r)
        for (int c = 0; c < columns_; ++c)
            cells_[index(static_cast<uint8_t>(r), static_cast<uint8_t>(c))] =
                r + n <= bottom ? cells_[index(static_cast<uint8_t>(r + n), static_cast<uint8_t>(c))]
                                : Cell{' ', attribute};
    if (painter_) painter_->paint_scroll(top, bottom, static_cast<uint8_t>(n), attribute);
}

void CellScreen::set_cursor(uint8_t row, uint8_t column) {
    cursor_row_ = row < rows_ ? row : static_cast<uint8_t>(rows_ - 1);
    // A column equal to columns_ is kept, so the cursor can stand where there is no cell; teletype
    // must wrap before it draws.
    cursor_column_ = column <= columns_ ? column : columns_;
}

// The column stays as it is; only CR or a wrap resets it.
void CellScreen::line_feed() {
    if (cursor_row_ + 1 < rows_)
        ++cursor_row_;
    else
        scroll_up(0, static_cast<uint8_t>(rows_ - 1), 1, 7);
}

void CellScreen::teletype(uint8_t byte) {
    switch (byte) {
    case 7:
        if (painter_) painter_->ring_bell();
        break;
    case 8:
        // Moves the cursor without erasing, and never back to the row above.
        if (cursor_column_ > 0) --cursor_column_;
        break;
    case 10:
        line_feed();
        break;
    case 13:
        cursor_column_ = 0;
        break;
    default: {
        // Behind a full row the next byte begins a new one.
        if (cursor_column_ >= columns_) {
            // Needed after set_cursor has put the column behind the row: the index would otherwise
            // fall on the next row's first cell, or past the grid on the last row.
            cursor_column_ = 0;
            line_feed();
        }
        Cell& cell = at(cursor_row_, cursor_column_);
        cell.ch = byte;
        if (painter_) painter_->paint_cell(cursor_row_, cursor_column_, cell);
        // Wraps at once: with 80 columns, a byte drawn in column 79 leaves the cursor at column 0
        // of the next row, and scrolls if that was the last row.
        if (++cursor_column_ >= columns_) {
            cursor_column_ = 0;
            line_feed();
        }
        break;
    }
    }
}

}  // namespace host
