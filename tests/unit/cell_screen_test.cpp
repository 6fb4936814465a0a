// The cell screen that every host draws from: storing, scrolling a window, the cursor and teletype output.
#include "host/cell_screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using host::Cell;
using host::CellScreen;

// Records what a device would be told, in order.
struct Recorder : CellScreen::Painter {
    // Kept in call order, so a test that compares the whole list checks the sequence and the
    // number of calls as well as their contents.
    std::vector<std::string> events;
    void paint_cell(uint8_t row, uint8_t column, const Cell& cell) override {
        // Row comes before column, the glyph is put in as a raw character and the attribute in
        // decimal: 0x4E stored at row 1, column 2 with 'x' reads "cell 1,2 x 78".
        events.push_back("cell " + std::to_string(row) + "," + std::to_string(column) + " " +
                         static_cast<char>(cell.ch) + " " + std::to_string(cell.attribute));
    }
    void paint_scroll(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) override {
        // These are the values the screen passes on, not those its caller asked for: a scroll by 9
        // of the window 1-2 arrives here as "by 2".
        events.push_back("scroll " + std::to_string(top) + "-" + std::to_string(bottom) + " by " +
                         std::to_string(count) + " in " + std::to_string(attribute));
    }
    void ring_bell() override { events.push_back("bell"); }
};

// Takes one character per column whatever the cell holds, byte 0 included, so the result is as
// long as the row is wide.
std::string row_text(const CellScreen& screen, uint8_t row) {
    std::string s;
    for (uint8_t c = 0; c < screen.columns(); ++c) s.push_back(static_cast<char>(screen.at(row, c).ch));
    return s;
}

// Separators stand only between rows: a 4 x 3 screen gives 3 * 4 + 2 = 14 characters, the length
// spelled out for the expected string that starts with byte 0.
std::string screen_text(const CellScreen& screen) {
    std::string s;
    for (uint8_t r = 0; r < screen.rows(); ++r) s += (r ? "|" : "") + row_text(screen, r);
    return s;
}

TEST(CellScreenTeletype, TableOfCases) {
    // A 4 x 3 screen whose rows hold "abcd", "efgh", "ijkl" before the bytes.
    struct Case {
        const char* what;
        // The column may equal the width, here 4, which places the cursor behind a full row.
        uint8_t row, column;  // the cursor before
        std::string bytes;
        std::string screen;  // rows joined with '|'
        uint8_t row_after, column_after;
        int bells;
    };
    // A glyph drawn in the last column wraps at once, so column 4 is reached here only through
    // set_cursor. The two bottom-row cases differ in order: from 2,3 the X is drawn and then
    // scrolled up to row 1, while from 2,4 the scroll comes first and X lands on the new blank
    // row. In the long line, 1 and 2 finish row 1, 3 to 6 fill row 2, and the wrap after 6
    // scrolls.
    const Case cases[] = {
        {"a byte is drawn and the cursor moves on", 0, 1, "X", "aXcd|efgh|ijkl", 0, 2, 0},
        {"carriage return goes to column 0 of the row", 1, 3, "\r", "abcd|efgh|ijkl", 1, 0, 0},
        {"line feed keeps the column", 0, 2, "\n", "abcd|efgh|ijkl", 1, 2, 0},
        {"line feed on the last row scrolls the screen", 2, 1, "\n", "efgh|ijkl|    ", 2, 1, 0},
        {"bell only rings", 1, 1, "\a", "abcd|efgh|ijkl", 1, 1, 1},
        {"backspace moves left without erasing", 1, 2, "\b", "abcd|efgh|ijkl", 1, 1, 0},
        {"backspace stops at column 0", 1, 0, "\b\b", "abcd|efgh|ijkl", 1, 0, 0},
        {"the last column wraps to the next row", 0, 3, "X", "abcX|efgh|ijkl", 1, 0, 0},
        {"the last cell of the screen scrolls it", 2, 3, "X", "efgh|ijkX|    ", 2, 0, 0},
        {"a cursor behind a full row wraps before drawing", 0, 4, "X", "abcd|Xfgh|ijkl", 1, 1, 0},
        {"behind the last full row it scrolls before drawing", 2, 4, "X", "efgh|ijkl|X   ", 2, 1, 0},
        {"CR LF after text", 0, 0, "XY\r\nZ", "XYcd|Zfgh|ijkl", 1, 1, 0},
        {"a long line runs on, and its last cell scrolls", 1, 2, "123456", "ef12|3456|    ", 2, 0, 0},
        {"other control bytes are drawn as glyphs", 0, 0, std::string("\x01\x1b\t", 3),
         "\x01\x1b\td|efgh|ijkl", 0, 3, 0},
        {"byte 0 is drawn too", 0, 0, std::string(1, '\0'), std::string("\0bcd|efgh|ijkl", 14), 0, 1, 0},
    };
    for (const auto& k : cases) {
        Recorder recorder;
        CellScreen screen(4, 3, &recorder);
        const char* rows[] = {"abcd", "efgh", "ijkl"};
        // Writing through at() reaches the cells without telling the painter, so the recorder
        // holds only what teletype causes.
        for (uint8_t r = 0; r < 3; ++r)
            for (uint8_t c = 0; c < 4; ++c) screen.at(r, c).ch = static_cast<uint8_t>(rows[r][c]);
        screen.set_cursor(k.row, k.column);
        for (char b : k.bytes) screen.teletype(static_cast<uint8_t>(b));
        EXPECT_EQ(screen_text(screen), k.screen) << k.what;
        EXPECT_EQ(screen.cursor_row(), k.row_after) << k.what;
        EXPECT_EQ(screen.cursor_column(), k.column_after) << k.what;
        int bells = 0;
        // The comparison adds 1 for a match. Cell and scroll events begin with their own word, so
        // a drawn glyph can't be counted as a bell.
        for (const auto& e : recorder.events) bells += e == "bell";
        EXPECT_EQ(bells, k.bells) << k.what;
    }
}

TEST(CellScreenTeletype, DrawsInTheAttributeOfTheCellAndScrollsInSeven) {
    Recorder recorder;
    CellScreen screen(2, 2, &recorder);
    // Only this cell gets 0x1F. teletype is given no attribute, so a 31 in the event must have
    // come from the cell under the cursor.
    screen.at(1, 1).attribute = 0x1F;
    screen.set_cursor(1, 1);
    screen.teletype('Q');
    // Q was drawn at 1,1, the last cell, so the wrap scrolled it up to row 0 together with its
    // attribute.
    EXPECT_EQ(screen.at(0, 1).ch, 'Q');
    EXPECT_EQ(screen.at(0, 1).attribute, 0x1F);
    EXPECT_EQ(screen.at(1, 0).attribute, 7);
    // The device hears of the glyph first, then of the scroll that the wrap made.
    const std::vector<std::string> expected = {"cell 1,1 Q 31", "scroll 0-1 by 1 in 7"};
    EXPECT_EQ(recorder.events, expected);
}

TEST(CellScreenScroll, MovesOnlyTheWindowAndBlanksInTheAttribute) {
    struct Case {
        uint8_t top, bottom, count;
        const char* screen;
        const char* event;  // nullptr: nothing happens
        uint8_t blank_row;  // a row left blank, in the attribute given
    };
    // The events show the limits after they are applied: a count of 0 or 9 on the two-row window
    // becomes 2, and bottom 200 on four rows becomes 3. A top below the bottom leaves both the
    // cells and the device alone.
    const Case cases[] = {
        {1, 2, 1, "aa|cc|  |dd", "scroll 1-2 by 1 in 30", 2},
        {0, 3, 2, "cc|dd|  |  ", "scroll 0-3 by 2 in 30", 3},
        {1, 2, 0, "aa|  |  |dd", "scroll 1-2 by 2 in 30", 1},    // 0 blanks the window
        {1, 2, 9, "aa|  |  |dd", "scroll 1-2 by 2 in 30", 1},    // more than its height too
        {2, 200, 1, "aa|bb|dd|  ", "scroll 2-3 by 1 in 30", 3},  // bottom cut to the last row
        {3, 2, 1, "aa|bb|cc|dd", nullptr, 0},                    // an empty window
    };
    for (const auto& k : cases) {
        Recorder recorder;
        CellScreen screen(2, 4, &recorder);
        // Each row holds its own letter twice, "aa" to "dd", so the text shows which row moved
        // where.
        for (uint8_t r = 0; r < 4; ++r)
            for (uint8_t c = 0; c < 2; ++c) screen.at(r, c).ch = static_cast<uint8_t>('a' + r);
        screen.scroll_up(k.top, k.bottom, k.count, 30);
        EXPECT_EQ(screen_text(screen), k.screen)
            << int(k.top) << "-" << int(k.bottom) << " by " << int(k.count);
        if (k.event) {
            // ASSERT rather than EXPECT: it leaves the test before events[0] is read from an empty
            // list.
            ASSERT_EQ(recorder.events.size(), 1u);
            EXPECT_EQ(recorder.events[0], k.event);
            EXPECT_EQ(screen.at(k.blank_row, 1).attribute, 30);
        } else {
            EXPECT_TRUE(recorder.events.empty());
        }
    }
}

// The constructor takes columns first and store takes the row first. On this grid of 3 columns and
// 2 rows, row 2 and column 3 are each just past the end; such a store must neither change a cell
// nor reach the device.
TEST(CellScreenStore, OutsideTheGridIsNotStored) {
    Recorder recorder;
    CellScreen screen(3, 2, &recorder);
    screen.store(1, 2, 'x', 0x4E);
    screen.store(2, 0, 'y', 7);
    screen.store(0, 3, 'z', 7);
    EXPECT_EQ(screen_text(screen), "   |  x");
    EXPECT_EQ(screen.at(1, 2).attribute, 0x4E);
    const std::vector<std::string> expected = {"cell 1,2 x 78"};
    EXPECT_EQ(recorder.events, expected);
}

TEST(CellScreenCursor, KeptOnTheScreenOrOnePastAFullRow) {
    struct Case {
        uint8_t row, column, row_after, column_after;
    };
    // With 5 columns and 3 rows, the row is held to 0-2 and the column to 0-5, where 5 is the
    // place behind a full row. Each is limited by itself: 3,0 becomes 2,0 and keeps its column.
    const Case cases[] = {{0, 0, 0, 0}, {2, 4, 2, 4}, {2, 5, 2, 5},
                          {2, 6, 2, 5}, {3, 0, 2, 0}, {255, 255, 2, 5}};
    for (const auto& k : cases) {
        CellScreen screen(5, 3);
        screen.set_cursor(k.row, k.column);
        EXPECT_EQ(screen.cursor_row(), k.row_after) << int(k.row) << "," << int(k.column);
        EXPECT_EQ(screen.cursor_column(), k.column_after) << int(k.row) << "," << int(k.column);
    }
}

TEST(CellScreenResize, BlankAndHome) {
    CellScreen screen(4, 3);
    // Cell 1,1 exists in the new 6 x 2 grid too, so a blank there shows that resizing clears the
    // cells and doesn't carry the old ones over.
    screen.store(1, 1, 'x', 0x70);
    // Row 2 is gone after the resize, so a cursor left where it was would be off the screen.
    screen.set_cursor(2, 2);
    screen.resize(6, 2);
    EXPECT_EQ(screen.columns(), 6);
    EXPECT_EQ(screen.rows(), 2);
    EXPECT_EQ(screen_text(screen), "      |      ");
    EXPECT_EQ(screen.cursor_row(), 0);
    EXPECT_EQ(screen.cursor_column(), 0);
}

}  // namespace
