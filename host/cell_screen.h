// The PC text screen as cells: the grid, the BIOS cursor, the scroll of a window and the teletype rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// One character cell: a code-page 437 byte and its attribute.
struct Cell {
    uint8_t ch = ' ';
    uint8_t attribute = 7;
};

// What the program's screen holds, kept apart from the device that shows it:
// every host keeps its cells here, so that all of them (and the tests'
// display) follow the same rules. A device learns of each change through its
// Painter, in the order the changes happen.
class CellScreen {
public:
    class Painter {
    public:
        virtual ~Painter() = default;
        // The cell at row, column now holds cell.
        virtual void paint_cell(uint8_t row, uint8_t column, const Cell& cell) = 0;
        // Rows top..bottom moved up by count rows, the rows left behind blank
        // in attribute; a count of the window's height blanked it all.
        virtual void paint_scroll(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) = 0;
        virtual void ring_bell() = 0;
    };

    explicit CellScreen(uint8_t columns = 80, uint8_t rows = 25, Painter* painter = nullptr);

    // A screen of the new size, blank, with the cursor at the top left.
    void resize(uint8_t columns, uint8_t rows);

    uint8_t columns() const { return columns_; }
    uint8_t rows() const { return rows_; }
    // Rows and columns from 0; the caller keeps inside the grid.
    Cell& at(uint8_t row, uint8_t column) { return cells_[index(row, column)]; }
    const Cell& at(uint8_t row, uint8_t column) const { return cells_[index(row, column)]; }
    std::vector<Cell>& cells() { return cells_; }  // row by row
    const std::vector<Cell>& cells() const { return cells_; }

    // A cell outside the grid is not stored.
    void store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute);
    // Full rows top..bottom (bottom cut to the last row) up by count rows; a
    // count of 0, or one past the height, blanks them.
    void scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute);

    // A row past the last is the last; the column may be one past the last,
    // as the BIOS keeps it behind a full row.
    void set_cursor(uint8_t row, uint8_t column);
    uint8_t cursor_row() const { return cursor_row_; }
    uint8_t cursor_column() const { return cursor_column_; }

    // One byte of teletype output at the cursor: CR, LF, BEL and BS act, any
    // other byte is drawn in the attribute its cell has. A line feed on the
    // last row scrolls the whole screen.
    void teletype(uint8_t byte);

private:
    std::size_t index(uint8_t row, uint8_t column) const {
        return static_cast<std::size_t>(row) * columns_ + column;
    }
    void line_feed();

    uint8_t columns_;
    uint8_t rows_;
    std::vector<Cell> cells_;
    uint8_t cursor_row_ = 0;
    uint8_t cursor_column_ = 0;
    Painter* painter_;
};

}  // namespace host
