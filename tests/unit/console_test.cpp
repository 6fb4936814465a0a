// The console over the in-memory host: what lands in the display cells, in a
// redirected standard output and on the printer.
#include "support/console.h"
#include "support/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/sim/sim.h"
#include "support/runtime.h"
#include "helpers/raised.h"

namespace {

using host::sim::SimHost;
using support::Console;

std::string bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::string repeat(char c, std::size_t n) { return std::string(n, c); }
// A row as row_text gives it: trailing blanks cut.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
// "0123456789" over and over: a row whose columns can be told apart.
std::string pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + i % 10));
    return s;
}

// A machine and a started console on it. The display's cursor and shape are
// whatever the test set before start().
struct Machine {
    explicit Machine(uint8_t columns = 80, uint8_t rows = 25) : host(columns, rows), console(host.dos) {}
    Machine& redirected() {
        host.redirect_output();
        return *this;
    }
    Console& start() {
        console.start_up();
        return console;
    }
    std::string row(uint8_t r) const { return host.display.row_text(r); }  // 0-based
    std::string out() const { return host.output(); }
    std::string printer() const { return bytes(host.files.printer); }
    SimHost host;
    Console console;
};

// ---------------------------------------------------------------- number format

TEST(ConsoleNumberFormat, RendersEveryForm) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {3.0f, " 3"},
        {0.0f, " 0"},
        {-0.0f, " 0"},  // zero has no sign
        {9999999.0f, " 9999999"},
        {10000000.0f, " 1E+07"},
        {12345678.0f, " 1.234568E+07"},
        {16777216.0f, " 1.677722E+07"},
        {1234567.5f, " 1234568"},  // an eighth digit of exactly 5 rounds up
        {999999.9375f, " 999999.9"},  // an eighth digit below 5 is cut
        {123456.7f, " 123456.7"},
        {100.0f, " 100"},
        {0.5f, " .5"},
        {-2.5f, "-2.5"},
        {-1.0f, "-1"},
        {0.1f, " .1"},
        {0.0001f, " .0001"},  // stored as 9.99999975e-05: seven nines carry
        {0.01f, " .01"},
        {1e-7f, " .0000001"},  // the smallest that fixed notation takes
        {1.5e-7f, " 1.5E-07"},
        {1e-8f, " 1E-08"},
        {-1e-8f, "-1E-08"},
        {1e11f, " 1E+11"},  // 99999997952: seven nines carry into the exponent
        {1e38f, " 1E+38"},
        {std::numeric_limits<float>::max(), " 3.402823E+38"},
        {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
        {-123.25f, "-123.25"},
    };
    for (const auto& c : cases) EXPECT_EQ(support::format_number(c.value), c.text) << "value " << c.value;
}

TEST(ConsoleNumberFormat, WriteNumberAppendsOneBlank) {
    Machine m;
    m.redirected().start();
    m.console.write_number(3.0f);
    m.console.write_number(-2.5f);
    EXPECT_EQ(m.out(), " 3 -2.5 ");
    EXPECT_EQ(m.console.column_count(), 9u);
}

// ---------------------------------------------------------------- start-up

TEST(ConsoleStartUp, TargetFollowsTheDeviceWordOfStandardOutput) {
    using namespace host::devinfo;
    struct Case {
        uint16_t word;
        bool screen;
    };
    const Case cases[] = {
        {kCharacterDevice | kConsoleInput | kConsoleOutput, true},
        {0x80D3, true},  // CON as DOS reports it
        {kCharacterDevice | kConsoleInput, true},
        {kCharacterDevice | kConsoleOutput, true},
        {kCharacterDevice, false},  // NUL, a printer
        {kConsoleInput | kConsoleOutput, false},  // a file's drive bits
        {0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(support::is_console_device(c.word), c.screen) << std::hex << c.word;
        Machine m;
        m.host.system.devices[1] = c.word;
        EXPECT_EQ(m.start().screen_target(), c.screen) << std::hex << c.word;
    }
}

TEST(ConsoleStartUp, TakesGeometryAndCursorAndTouchesNothing) {
    Machine m(40, 43);
    m.host.display.set_cursor(9, 4);
    m.host.display.at(3, 3).ch = 'K';
    Console& c = m.start();
    EXPECT_EQ(c.width(), 40);
    EXPECT_EQ(c.rows(), 43);
    EXPECT_EQ(c.row(), 10);
    EXPECT_EQ(c.column(), 5);
    EXPECT_EQ(c.column_count(), 1u);
    EXPECT_FALSE(c.printer_echo());
    EXPECT_EQ(m.host.display.stores, 0);
    EXPECT_TRUE(m.host.display.visible);
    EXPECT_EQ(m.row(3), "   K");
    EXPECT_TRUE(m.out().empty());
}

TEST(ConsoleStartUp, CursorOnTheBottomLineScrollsAtTheFirstAccess) {
    Machine m(20, 5);
    for (uint8_t r = 0; r < 5; ++r) m.host.display.at(r, 0).ch = static_cast<char>('A' + r);
    m.host.display.set_cursor(4, 0);  // the bottom line
    Console& c = m.start();
    EXPECT_EQ(c.row(), 4);
    EXPECT_EQ(m.row(0), "A");  // nothing moves before the display is used

    c.write("x");
    EXPECT_EQ(m.row(0), "B");
    EXPECT_EQ(m.row(2), "D");
    EXPECT_EQ(m.row(3), "x");
    EXPECT_EQ(m.row(4), "E");  // the bottom line stays
    c.write("y");
    EXPECT_EQ(m.row(0), "B");  // the pending scroll happens once only
    EXPECT_EQ(m.row(3), "xy");
}

TEST(ConsoleStartUp, ReversedCursorShapeBecomesOneScanLine) {
    struct Case {
        host::CursorShape found;
        bool mono;
        host::CursorShape kept;
    };
    const Case cases[] = {
        {{6, 7}, false, {6, 7}},
        {{0, 13}, true, {0, 13}},
        {{0x20, 0}, false, {7, 7}},  // start above end: the BIOS's hidden cursor
        {{9, 3}, true, {12, 12}},
    };
    for (const auto& c : cases) {
        Machine m;
        m.host.display.shape = c.found;
        m.host.display.mono = c.mono;
        m.start().write("a");
        m.console.exit();
        EXPECT_EQ(m.host.display.shape.start, c.kept.start);
        EXPECT_EQ(m.host.display.shape.end, c.kept.end);
    }
}

// ---------------------------------------------------------------- fit rule

TEST(ConsoleFitRule, FullRowFollowedByLineEndLeavesNoEmptyRow) {
    Machine m;
    Console& c = m.start();
    c.clear();
    c.write_line(pattern(80));
    c.write_line("next");
    EXPECT_EQ(m.row(0), pattern(80));
    EXPECT_EQ(m.row(1), "next");
    EXPECT_EQ(c.row(), 3);
    EXPECT_EQ(c.column(), 1);
}

TEST(ConsoleFitRule, LongItemAtColumnOneWrapsOnScreenAndStaysOneLineRedirected) {
    const std::string files = "Files: " + pattern(80);
    {
        Machine m;
        Console& c = m.start();
        c.clear();
        c.write_line(files);
        EXPECT_EQ(m.row(0), files.substr(0, 80));
        EXPECT_EQ(m.row(1), files.substr(80));
        EXPECT_EQ(m.row(2), "");
        EXPECT_EQ(c.row(), 3);
    }
    {
        Machine m;
        m.redirected().start().clear();
        m.console.write_line(files);
        EXPECT_EQ(m.out(), files + "\r\n");
    }
}

TEST(ConsoleFitRule, ItemThatWouldOverrunTheRowStartsANewOne) {
    struct Case {
        std::string first;   // written without a line end
        std::size_t length;  // of the second item
        bool breaks;
        std::string shown;   // the first row on the screen before the second item
    };
    const Case cases[] = {
        {"Found", 75, false, "Found"},  // 5 + 75 = 80: fits exactly
        {"Found", 76, true, "Found"},
        {"Found", 0, false, "Found"},  // an empty item always fits
        {"", 81, false, ""},           // at column 1 nothing is broken
        {"1234567\t", 72, false, "1234567 "},  // a tab counts to column 9
        {"1234567\t", 73, true, "1234567 "},
    };
    for (const auto& k : cases) {
        const std::string second = pattern(k.length);
        Machine screen;
        screen.start().clear();
        screen.console.write(k.first);
        screen.console.write(second);

        Machine redirected;
        redirected.redirected().start();
        redirected.console.write(k.first);
        redirected.console.write(second);

        const std::string what = testing::PrintToString(k.first) + " + " + std::to_string(k.length);
        if (k.breaks) {
            EXPECT_EQ(screen.row(0), trimmed(k.shown)) << what;
            EXPECT_EQ(screen.row(1), second) << what;
            EXPECT_EQ(redirected.out(), k.first + "\r\n" + second) << what;
        } else {
            EXPECT_EQ(screen.row(0), (k.shown + second).substr(0, 80)) << what;
            EXPECT_EQ(redirected.out(), k.first + second) << what;
        }
    }
}

TEST(ConsoleFitRule, RedirectedColumnCountIsNotBoundByTheWidth) {
    Machine m;
    Console& c = m.redirected().start();
    c.write(pattern(300));
    EXPECT_EQ(c.column_count(), 301u);
    c.write_line("");  // an empty item gets no line end in front
    c.write("a");
    c.write(pattern(80));  // from column 2, 80 bytes overrun the row
    EXPECT_EQ(m.out(), pattern(300) + "\r\n" + "a\r\n" + pattern(80));
}

TEST(ConsoleFitRule, CountLineStaysOnOneRow) {
    Machine m;
    Console& c = m.start();
    c.clear();
    c.write("Found");
    EXPECT_EQ(c.column(), 6);
    c.write_number(0.0f);
    c.write_line("files.");
    EXPECT_EQ(m.row(0), "Found 0 files.");
    EXPECT_EQ(c.row(), 2);

    Machine r;
    r.redirected().start();
    r.console.write("Found");
    r.console.write_number(12.0f);
    r.console.write_line("files.");
    r.console.write_line("");
    EXPECT_EQ(r.out(), "Found 12 files.\r\n\r\n");
}

// ---------------------------------------------------------------- text window

TEST(ConsoleWindow, ScrollsAboveTheBottomLineWhichStaysAsItIs) {
    Machine m(20, 5);
    Console& c = m.start();
    c.clear();
    m.host.display.at(4, 0).ch = 'Z';  // something on the bottom line
    for (int i = 1; i <= 7; ++i) c.write_line("line " + std::to_string(i));
    EXPECT_EQ(m.row(0), "line 5");
    EXPECT_EQ(m.row(2), "line 7");
    EXPECT_EQ(m.row(3), "");
    EXPECT_EQ(m.row(4), "Z");
    EXPECT_EQ(c.row(), 4);
    EXPECT_EQ(c.column(), 1);
}

TEST(ConsoleWindow, ClearBlanksWindowAndBottomLineWithAttributeSeven) {
    Machine m(20, 5);
    for (auto& cell : m.host.display.cells()) cell = {'#', 0x1F};
    m.host.display.set_cursor(2, 0);
    Console& c = m.start();
    c.clear();
    for (const auto& cell : m.host.display.cells()) {
        EXPECT_EQ(cell.ch, ' ');
        EXPECT_EQ(cell.attribute, 7);
    }
    EXPECT_EQ(c.row(), 1);
    EXPECT_EQ(c.column(), 1);
}

TEST(ConsoleWindow, ClearOnRedirectedTargetBlanksTheDisplayAndWritesNothing) {
    Machine m(20, 5);
    m.host.display.at(4, 5).ch = '#';
    m.host.display.set_cursor(3, 7);
    Console& c = m.redirected().start();
    c.write("abc");
    c.clear();
    EXPECT_EQ(m.host.display.screen_text(), "\n\n\n\n");
    EXPECT_EQ(m.out(), "abc");
    EXPECT_EQ(c.column_count(), 4u);  // the clear leaves the stream's column alone
    c.write_line("de");
    EXPECT_EQ(m.host.display.screen_text(), "\n\n\n\n");  // text never reaches the display
    c.exit();
    EXPECT_EQ(m.host.display.cursor_row(), 0);
    EXPECT_EQ(m.host.display.cursor_column(), 0);
    EXPECT_TRUE(m.host.display.visible);
}

TEST(ConsoleWindow, FullRowWaitsAtWidthPlusOneUntilTheNextCharacter) {
    Machine m(20, 5);
    Console& c = m.start();
    c.clear();
    for (int i = 0; i < 3; ++i) c.write_line("");
    c.write(pattern(20));  // the window's last row, full
    EXPECT_EQ(c.column(), 21);
    EXPECT_EQ(m.row(3), pattern(20));  // nothing scrolled yet
    c.write("X");
    EXPECT_EQ(m.row(2), pattern(20));
    EXPECT_EQ(m.row(3), "X");
    EXPECT_EQ(c.column(), 2);
}

// ---------------------------------------------------------------- control bytes

TEST(ConsoleControls, ScreenActions) {
    struct Case {
        std::string text;
        std::vector<std::string> rows;  // the first rows after the text
        uint8_t row, column;            // the console cursor afterwards
    };
    const std::string full = pattern(20);
    const Case cases[] = {
        {"ab\acd", {"abcd"}, 1, 5},
        {"a\tb", {"a       b"}, 1, 10},
        {"12345678\tX", {"12345678        X"}, 1, 18},  // at a stop: a full 8 blanks
        {"ab\ncd", {"ab", "cd"}, 2, 3},
        {"ab\rcd", {"ab", "cd"}, 2, 3},
        {"a\nb\nc\x0bX", {"X", "b", "c"}, 1, 2},
        {"abc\fX", {"X", ""}, 1, 2},
        {"a\x1c" "b", {"a b"}, 1, 4},
        {"ab\x1dX", {"aX"}, 1, 3},
        {"\x1dX", {"X"}, 1, 2},  // left from the top-left corner stays
        {"a\nbc\x1e\x1eX", {"a X", "bc"}, 1, 4},  // up stops at row 1
        {"a\x1f\x1f\x1f\x1f\x1fX", {"a", "", "", " X"}, 4, 3},  // down stops at the window
        {"abc\x1d\x1d\x1d\x1dX", {"Xbc"}, 1, 2},  // left stops at column 1 of row 1
        {"a\nb\x1d\x1dX", {"a" + repeat(' ', 18) + "X", "b"}, 1, 21},  // to the row above's last column
        {pattern(19) + "\x1c" "X", {pattern(19), "X"}, 2, 2},  // right from the last column
        {"\x1f\x1f\x1f" + pattern(19) + "\x1c\x1c" "X", {"", "", "", pattern(19) + "X"}, 4, 21},
        {full + "\x1d" "X", {pattern(19) + "X"}, 1, 21},  // left from width + 1
    };
    for (const auto& k : cases) {
        Machine m(20, 5);
        Console& c = m.start();
        c.clear();
        c.write(k.text);
        for (std::size_t r = 0; r < k.rows.size(); ++r)
            EXPECT_EQ(m.row(static_cast<uint8_t>(r)), k.rows[r]) << testing::PrintToString(k.text) << " row " << r;
        EXPECT_EQ(c.row(), k.row) << testing::PrintToString(k.text);
        EXPECT_EQ(c.column(), k.column) << testing::PrintToString(k.text);
    }
}

TEST(ConsoleControls, BellSoundsThroughDosAndStoresNothing) {
    Machine m;
    Console& c = m.start();
    c.clear();
    c.write_line("a\a\a");
    EXPECT_EQ(bytes(m.host.system.direct), "\a\a");
    EXPECT_EQ(m.host.display.bells, 2);
    EXPECT_EQ(m.row(0), "a");
}

TEST(ConsoleControls, OtherLowBytesAreStoredAsSymbols) {
    Machine m;
    Console& c = m.start();
    c.clear();
    const std::string symbols{'\0', '\x01', '\b', '\x1b', '\x7f', '\xff', '\x81', '\x0e', '\x1a'};
    c.write(symbols);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        EXPECT_EQ(m.host.display.at(0, static_cast<uint8_t>(i)).ch, static_cast<uint8_t>(symbols[i])) << i;
        EXPECT_EQ(m.host.display.at(0, static_cast<uint8_t>(i)).attribute, 7);
    }
    EXPECT_EQ(c.column(), symbols.size() + 1);
}

TEST(ConsoleControls, TabAtTheEndOfARowStopsAtWidthPlusOne) {
    Machine m;
    Console& c = m.start();
    c.clear();
    c.switch_printer_echo();
    c.write(pattern(76) + "\t");
    EXPECT_EQ(c.column(), 81);
    EXPECT_EQ(c.row(), 1);
    c.write_line("");
    c.write(pattern(76) + "\tX");  // the wrap before X sends nothing to the printer
    EXPECT_EQ(m.row(1), pattern(76));
    EXPECT_EQ(m.row(2), "X");
    EXPECT_EQ(m.printer(), pattern(76) + "    \t\r\n" + pattern(76) + "    \tX");

    // From column 79 the stop at 81 is two blanks away; a tab at 81 wraps first.
    Machine n;
    n.start().clear();
    n.console.write(pattern(78) + "\t\tY");
    EXPECT_EQ(n.row(0), pattern(78));
    EXPECT_EQ(n.row(1), "        Y");
}

TEST(ConsoleControls, TabOnADisplayNarrowerThanTheFirstStopEndsWithTheRow) {
    // No row of 6 columns holds column 9: the tab fills the row and ends.
    Machine m(6, 10);
    Console& c = m.start();
    c.clear();
    c.write("ab\tX");
    EXPECT_EQ(m.row(0), "ab");
    EXPECT_EQ(m.row(1), "X");
    EXPECT_EQ(c.row(), 2);
    EXPECT_EQ(c.column(), 2);
}

TEST(ConsoleControls, RedirectedBytes) {
    struct Case {
        std::string text;
        std::string out;
        uint32_t column_count;
    };
    const Case cases[] = {
        {"a\tb", "a\tb", 10},
        {"12345678\t", "12345678\t", 17},
        {"ab\acd", "ab\acd", 6},
        {"ab\ncd", "ab\r\ncd", 3},
        {"ab\rcd", "ab\r\ncd", 3},
        {"ab\r\ncd", "ab\r\n\r\ncd", 3},
        {std::string("a\0b", 3), "ab", 3},
        {"abc\x0b", "abc\x0b", 1},
        {"abc\f", "abc\f", 1},
        {"\x1c\x1d\x1e\x1f\b\x1b\xff", "\x1c\x1d\x1e\x1f\b\x1b\xff", 8},
    };
    for (const auto& k : cases) {
        Machine m;
        Console& c = m.redirected().start();
        c.write(k.text);
        EXPECT_EQ(m.out(), k.out) << testing::PrintToString(k.text);
        EXPECT_EQ(c.column_count(), k.column_count) << testing::PrintToString(k.text);
        EXPECT_EQ(m.host.display.stores, 0);
        EXPECT_TRUE(m.host.system.direct.empty());  // the bell is only a byte here
    }
}

// A failed write to a redirected standard output is not noticed: the byte is lost.
class FailingStdout final : public host::Files {
public:
    explicit FailingStdout(host::Files& inner) : inner_(inner) {}
    int writes = 0;
    host::Answer current_directory(std::string& out) override { return inner_.current_directory(out); }
    host::Answer open(const std::string& n, host::Access a) override { return inner_.open(n, a); }
    host::Answer create(const std::string& n) override { return inner_.create(n); }
    host::Answer read(int h, uint8_t* b, uint16_t c) override { return inner_.read(h, b, c); }
    host::Answer write(int h, const uint8_t* b, uint16_t c) override {
        if (h == 1) {
            ++writes;
            return host::Answer::failure(host::doserr::kAccessDenied);
        }
        if (h == 4 && printer_answer) return *printer_answer;
        return inner_.write(h, b, c);
    }
    host::Answer seek_end(int h) override { return inner_.seek_end(h); }
    host::Answer close(int h) override { return inner_.close(h); }
    host::Answer remove(const std::string& n) override { return inner_.remove(n); }
    host::Answer lock_directory() override { return inner_.lock_directory(); }
    void unlock_directory() override { inner_.unlock_directory(); }
    std::optional<host::Answer> printer_answer;

private:
    host::Files& inner_;
};

TEST(ConsoleControls, RedirectedWritesOneByteAtATimeAndIgnoresFailures) {
    SimHost h;
    h.redirect_output();
    FailingStdout files(h.files);
    host::Dos dos{h.system, files, h.display, h.keyboard};
    Console c(dos);
    c.start_up();
    c.write_line("ab");
    c.write("cd");
    EXPECT_EQ(files.writes, 6);  // a, b, CR, LF, c, d
    EXPECT_EQ(c.column_count(), 3u);
}

// ---------------------------------------------------------------- printer echo

TEST(ConsolePrinterEcho, EchoesEveryByteWithLineFeedsAfterCarriageReturns) {
    Machine m(20, 5);
    Console& c = m.start();
    c.clear();
    c.write_line("before");
    c.switch_printer_echo();
    EXPECT_TRUE(c.printer_echo());
    c.write_line("a\tb\a");
    c.write("x\ny\rz\f");
    c.write("Found");
    c.write(pattern(16));  // the fit rule breaks: CR LF on the printer
    c.write(pattern(25));  // the fit rule again, then a wrap that sends nothing
    c.switch_printer_echo();
    c.write_line("after");
    EXPECT_EQ(m.printer(), "a" + repeat(' ', 7) + "\tb\a\r\n" +
                               "x\ny\r\nz\f" +
                               "Found\r\n" + pattern(16) + "\r\n" + pattern(25));
}

TEST(ConsolePrinterEcho, RedirectedTargetSendsNothingToThePrinter) {
    Machine m;
    Console& c = m.redirected().start();
    c.switch_printer_echo();
    c.write_line("abc");
    EXPECT_EQ(m.printer(), "");
    EXPECT_EQ(m.out(), "abc\r\n");
}

TEST(ConsolePrinterEcho, PrinterFailuresAreFatal) {
    struct Case {
        host::Answer answer;
        uint16_t error;
    };
    const Case cases[] = {
        {host::Answer::failure(host::doserr::kAccessDenied), 57},
        {host::Answer::crit(host::criterr::kNotReady, true), 24},
        {host::Answer::crit(host::criterr::kOutOfPaper, true), 27},
    };
    for (const auto& k : cases) {
        SimHost h;
        FailingStdout files(h.files);
        files.printer_answer = k.answer;
        host::Dos dos{h.system, files, h.display, h.keyboard};
        Console c(dos);
        c.start_up();
        c.clear();
        c.switch_printer_echo();
        EXPECT_EQ(testing_support::raised_by([&] { c.write("ab"); }), k.error);
    }
}

TEST(ConsolePrinterEcho, NoPrinterAttachedIsDeviceNotReady) {
    Machine m;
    m.host.files.printer_attached = false;
    Console& c = m.start();
    c.write("a");  // echo off: the printer is never asked
    c.switch_printer_echo();
    EXPECT_EQ(testing_support::raised_by([&] { c.write("b"); }), support::errcode::kDeviceTimeout);
}

// ---------------------------------------------------------------- cursor

TEST(ConsoleCursor, HiddenFromTheFirstDisplayAccessAndShownAtExit) {
    Machine m;
    m.host.display.shape = {11, 12};
    m.host.display.set_cursor(5, 0);
    Console& c = m.start();
    c.write("");  // an empty write touches nothing
    EXPECT_TRUE(m.host.display.visible);
    c.write("x");
    EXPECT_FALSE(m.host.display.visible);
    c.write_line("yz");
    c.write("ab");
    c.exit();
    EXPECT_TRUE(m.host.display.visible);
    EXPECT_TRUE(m.host.display.released);
    EXPECT_EQ(m.host.display.cursor_row(), 6);
    EXPECT_EQ(m.host.display.cursor_column(), 2);
    EXPECT_EQ(m.host.display.shape.start, 11);
    EXPECT_EQ(m.host.display.shape.end, 12);
}

TEST(ConsoleCursor, ExitWithoutDisplayUseLeavesTheCursorAlone) {
    Machine m;
    m.host.display.set_cursor(7, 3);
    m.host.display.shape = {9, 2};
    m.redirected().start().write_line("text");
    m.console.exit();
    EXPECT_EQ(m.host.display.cursor_row(), 7);
    EXPECT_EQ(m.host.display.cursor_column(), 3);
    EXPECT_EQ(m.host.display.shape.start, 9);
    EXPECT_TRUE(m.host.display.released);
}

// Output through DOS (the break text, the fatal report) goes on behind the
// console's text, which the BIOS cursor position has to say.
TEST(ConsoleCursor, DirectOutputContinuesBehindTheText) {
    Machine m(20, 5);
    Console& c = m.start();
    c.clear();
    c.write("Found");
    for (char ch : std::string("*Unterbrochen*")) m.host.system.direct_output(static_cast<uint8_t>(ch));
    EXPECT_EQ(m.row(0), "Found*Unterbrochen*");

    Machine full(20, 5);
    full.start().clear();
    full.console.write(pattern(20));  // a full row: the report must not leave an empty one
    for (char ch : std::string("\r\nReport\r\n")) full.host.system.direct_output(static_cast<uint8_t>(ch));
    EXPECT_EQ(full.row(0), pattern(20));
    EXPECT_EQ(full.row(1), "Report");
}

TEST(ConsoleCursor, AfterDirectLineEndGoesDownButNotIntoTheBottomLine) {
    struct Case {
        uint8_t display_row;  // 0-based, where the cursor is found at start-up
        std::string report;   // written through direct output, then CR LF
        uint8_t row_after;
    };
    const Case cases[] = {{0, "", 2}, {2, "", 4}, {3, "", 4},
                          // A report longer than the row wraps by itself.
                          {0, std::string(25, 'r'), 3}};
    for (const auto& k : cases) {
        Machine m(20, 5);
        m.host.display.at(0, 0).ch = 'A';
        m.host.display.set_cursor(k.display_row, 0);
        Console& c = m.start();
        for (char ch : k.report + "\r\n") m.host.system.direct_output(static_cast<uint8_t>(ch));
        c.after_direct_line_end();
        EXPECT_EQ(c.row(), k.row_after) << int(k.display_row);
        EXPECT_EQ(c.column(), 1);
        EXPECT_EQ(m.row(0).substr(0, 1), k.display_row == 0 ? std::string(1, k.report.empty() ? 'A' : 'r') : "A");
    }
}

TEST(ConsoleCursor, CommandHandoverShowsAndTakesBackTheCursor) {
    struct Case {
        bool mono;
        std::pair<uint8_t, uint8_t> left;  // where the command left the cursor
        uint8_t row, column;               // the console cursor afterwards
        bool scrolled;
    };
    const Case cases[] = {
        {false, {2, 6}, 3, 7, false},
        {true, {3, 0}, 4, 1, false},
        {false, {4, 3}, 4, 1, true},  // the bottom line: one line end
    };
    for (const auto& k : cases) {
        Machine m(20, 5);
        m.host.display.mono = k.mono;
        m.host.display.shape = {1, 3};
        Console& c = m.start();
        c.clear();
        c.write_line("dir");
        c.write("ab");
        c.show_cursor_for_command();
        EXPECT_TRUE(m.host.display.visible);
        EXPECT_EQ(m.host.display.cursor_row(), 1);
        EXPECT_EQ(m.host.display.cursor_column(), 2);
        const uint8_t line = k.mono ? 12 : 7;
        EXPECT_EQ(m.host.display.shape.start, line);
        EXPECT_EQ(m.host.display.shape.end, line);

        m.host.display.cursor_after_command = k.left;
        m.host.display.at(4, 0).ch = 'C';  // what the command wrote on the bottom line
        c.take_cursor_after_command();
        EXPECT_FALSE(m.host.display.visible);
        EXPECT_EQ(c.row(), k.row);
        EXPECT_EQ(c.column(), k.column);
        EXPECT_EQ(m.row(0), k.scrolled ? "ab" : "dir");
        c.write("Q");
        EXPECT_EQ(m.host.display.at(static_cast<uint8_t>(k.row - 1), static_cast<uint8_t>(k.column - 1)).ch, 'Q');
        EXPECT_EQ(m.row(4), "C");
        c.exit();
        EXPECT_EQ(m.host.display.shape.start, 1);  // the start-up shape again
    }
}

}  // namespace
