// The console over the in-memory display, with any geometry, any cursor found
// at start-up, any text bytes and any sequence of operations. Whatever comes,
// every display call stays inside the cells, the console cursor stays in its
// range (on the screen, inside the text window), the bottom line is only ever
// blanked, and a redirected console writes exactly the byte stream that the
// fit rule and the byte rules give.
//
// Input: columns, rows, cursor row, cursor column, flags (bit 0 redirected),
// then operations: an opcode byte and its operands.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/sim/sim.h"
#include "support/console.h"
#include "support/number_format.h"
#include "support/runtime.h"

namespace {

[[noreturn]] void fail(const char* what, int a = 0, int b = 0) {
    std::fprintf(stderr, "broken: %s (%d, %d)\n", what, a, b);
    std::abort();
}

// The display as the BIOS would refuse to be used: every call is checked
// against the geometry before it reaches the cells.
class CheckedDisplay final : public host::Display {
public:
    explicit CheckedDisplay(host::sim::SimDisplay& d) : d_(d) {}
    bool cursor_placed = false;

    uint8_t columns() override { return d_.columns(); }
    uint8_t rows() override { return d_.rows(); }
    bool monochrome() override { return d_.monochrome(); }
    void store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) override {
        if (row >= d_.rows() || column >= d_.columns()) fail("store outside the cells", row, column);
        if (attribute != 7) fail("attribute", attribute);
        if (row == d_.rows() - 1 && d_.rows() > 1 && ch != ' ') fail("character on the bottom line", column, ch);
        d_.store(row, column, ch, attribute);
    }
    void scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) override {
        if (top > bottom || bottom >= d_.rows()) fail("scroll outside the rows", top, bottom);
        if (d_.rows() > 1 && bottom == d_.rows() - 1 && count != 0) fail("bottom line scrolled", top, count);
        d_.scroll_up(top, bottom, count, attribute);
    }
    void set_cursor(uint8_t row, uint8_t column) override {
        // One past the last column is where a full row leaves the cursor.
        if (row >= d_.rows() || column > d_.columns()) fail("cursor outside the display", row, column);
        cursor_placed = true;
        d_.set_cursor(row, column);
    }
    void cursor(uint8_t& row, uint8_t& column) override { d_.cursor(row, column); }
    host::CursorShape cursor_shape() override { return d_.cursor_shape(); }
    void set_cursor_shape(host::CursorShape shape) override { d_.set_cursor_shape(shape); }
    void set_cursor_visible(bool visible) override { d_.set_cursor_visible(visible); }
    void teletype(uint8_t byte) override { d_.teletype(byte); }
    void reread_cursor() override { d_.reread_cursor(); }
    void release() override { d_.release(); }

private:
    host::sim::SimDisplay& d_;
};

// The redirected stream as the rules give it.
struct RedirectedModel {
    uint32_t width;
    uint32_t column = 1;
    std::string out;

    void item(std::string_view text, bool line_end) {
        if (!text.empty() && column > 1 && column - 1 + text.size() > width) newline();
        for (char ch : text) byte(static_cast<uint8_t>(ch));
        if (line_end) newline();
    }
    void newline() {
        out += "\r\n";
        column = 1;
    }
    void byte(uint8_t b) {
        switch (b) {
        case 10:
        case 13: newline(); return;
        case 0: return;
        case 11:
        case 12: out.push_back(static_cast<char>(b)); column = 1; return;
        case 9:
            out.push_back('\t');
            column = (column - 1) / 8 * 8 + 9;
            return;
        default: out.push_back(static_cast<char>(b)); ++column;
        }
    }
};

struct Reader {
    const uint8_t* data;
    size_t size;
    bool empty() const { return size == 0; }
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    std::string_view text() {
        std::size_t n = byte();
        if (n == 255) n = 300;  // now and then longer than any row
        n = std::min(n, size);
        std::string_view t(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
        return t;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t columns = static_cast<uint8_t>(1 + data[0] % 255);
    const uint8_t rows = static_cast<uint8_t>(1 + data[1] % 255);
    const bool redirected = data[4] & 1;
    host::sim::SimHost sim(columns, rows);
    sim.display.set_cursor(data[2], data[3]);
    sim.display.shape = host::CursorShape{static_cast<uint8_t>(data[4] >> 4), static_cast<uint8_t>(data[4] & 0x0E)};
    if (redirected) sim.redirect_output();
    CheckedDisplay display(sim.display);
    host::Dos dos{sim.system, sim.files, display, sim.keyboard};
    support::Console console(dos);
    console.start_up();
    RedirectedModel model{console.width(), 1, {}};

    Reader in{data + 5, size - 5};
    while (!in.empty()) {
        switch (in.byte() % 8) {
        case 0: {
            std::string_view t = in.text();
            console.write(t);
            model.item(t, false);
            break;
        }
        case 1: {
            std::string_view t = in.text();
            console.write_line(t);
            model.item(t, true);
            break;
        }
        case 2: {
            uint8_t bits[4] = {in.byte(), in.byte(), in.byte(), in.byte()};
            float value;
            std::memcpy(&value, bits, sizeof value);
            console.write_number(value);
            model.item(support::format_number(value) + " ", false);
            break;
        }
        case 3: console.clear(); break;
        case 4: console.switch_printer_echo(); break;
        case 5: {
            console.show_cursor_for_command();
            if (sim.display.cursor_row() >= rows || sim.display.cursor_column() >= columns)
                fail("cursor shown off the cells", sim.display.cursor_row(), sim.display.cursor_column());
            uint8_t r = in.byte(), c = in.byte();
            sim.display.cursor_after_command = std::make_pair(r, c);
            console.take_cursor_after_command();
            break;
        }
        case 6: console.after_direct_line_end(); break;
        default: {
            // A byte for each control action, in one item.
            std::string t = "\a\t\n\x0b\x0c\r\x1c\x1d\x1e\x1f";
            uint8_t pick = in.byte();
            std::string one(1, t[pick % t.size()]);
            console.write(one);
            model.item(one, false);
        }
        }
        const int window_bottom = rows > 1 ? rows - 1 : 1;
        if (console.row() < 1 || console.row() > (redirected ? rows : window_bottom))
            fail("console row", console.row(), rows);
        if (console.column() < 1 || console.column() > columns + 1) fail("console column", console.column(), columns);
    }
    console.exit();
    if (display.cursor_placed && sim.display.visible && (sim.display.cursor_row() >= rows || sim.display.cursor_column() >= columns))
        fail("cursor left off the cells", sim.display.cursor_row(), sim.display.cursor_column());

    const std::string out = sim.output();
    if (redirected) {
        if (out != model.out) fail("redirected stream", static_cast<int>(out.size()), static_cast<int>(model.out.size()));
    } else if (!out.empty()) {
        fail("screen target wrote to standard output", static_cast<int>(out.size()));
    }
    if (redirected && !sim.files.printer.empty()) fail("printer echo from a redirected console");
    return 0;
}
