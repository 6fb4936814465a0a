// The terminal's cursor position report told apart from keys typed around it.
#include "host/posix/cursor_report.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using host::posix::CursorReportReader;

// Each case gets a fresh reader, fed one read at a time. Whatever turns out not to belong to a
// valid report must come back from typed() unchanged and in order, including a report that was
// begun but never finished.
TEST(CursorReport, TableOfCases) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;  // the bytes, as they come in
        // Zero can mark a missing report because the reader refuses row 0 and column 0 as
        // malformed.
        int row, column;                 // 0: no report
        std::string typed;               // what goes back to the keyboard queue
        std::size_t left;                // bytes of the last read not taken
    };
    // A hex escape in a literal takes in every hex digit after it, so a key from a to f typed
    // right behind \x1b would need a split literal.
    const Case cases[] = {
        {"a good report", {"\x1b[12;40R"}, 12, 40, "", 0},
        {"the smallest", {"\x1b[1;1R"}, 1, 1, "", 0},
        {"split over reads", {"\x1b", "[1", "2;4", "0", "R"}, 12, 40, "", 0},
        {"keys typed before it", {"ls -l\x1b[3;7R"}, 3, 7, "ls -l", 0},
        {"an escape key typed before it", {"\x1bx\x1b[3;7R"}, 3, 7, "\x1bx", 0},
        {"a key sequence typed before it", {"\x1b[A\x1b[3;7R"}, 3, 7, "\x1b[A", 0},
        {"nothing past the report is taken", {"\x1b[5;9Rdir\r"}, 5, 9, "", 4},
        {"a wrong terminator", {"\x1b[5;9H"}, 0, 0, "\x1b[5;9H", 0},
        {"no column", {"\x1b[5R"}, 0, 0, "\x1b[5R", 0},
        {"an empty row", {"\x1b[;9R"}, 0, 0, "\x1b[;9R", 0},
        {"an empty column", {"\x1b[5;R"}, 0, 0, "\x1b[5;R", 0},
        {"row 0", {"\x1b[0;9R"}, 0, 0, "\x1b[0;9R", 0},
        {"column 0", {"\x1b[5;0R"}, 0, 0, "\x1b[5;0R", 0},
        {"a row out of range", {"\x1b[123456;9R"}, 0, 0, "\x1b[123456;9R", 0},
        {"a column out of range", {"\x1b[5;123456R"}, 0, 0, "\x1b[5;123456R", 0},
        {"the largest numbers taken", {"\x1b[10000;9999R"}, 10000, 9999, "", 0},
        {"an answer cut short by the time limit", {"\x1b[5;"}, 0, 0, "\x1b[5;", 0},
        {"only typed keys", {"abc"}, 0, 0, "abc", 0},
        {"a bad report, then a good one", {"\x1b[5x", "\x1b[6;2R"}, 6, 2, "\x1b[5x", 0},
    };
    for (const auto& k : cases) {
        CursorReportReader reader;
        std::size_t left = 0;
        // Each read overwrites left, so only the last one counts: of the 10 bytes in
        // "\x1b[5;9Rdir\r" the report takes 6, which leaves 4.
        for (const auto& read : k.reads) left = read.size() - reader.take(read);
        const auto report = reader.report();
        // ASSERT_TRUE ends the whole test on failure, so the report is not dereferenced when
        // absent.
        if (k.row) {
            ASSERT_TRUE(report) << k.what;
            EXPECT_EQ(report->row, k.row) << k.what;
            EXPECT_EQ(report->column, k.column) << k.what;
        } else {
            EXPECT_FALSE(report) << k.what;
        }
        EXPECT_EQ(reader.typed(), k.typed) << k.what;
        EXPECT_EQ(left, k.left) << k.what;
    }
}

TEST(CursorReport, OneByteAtATimeStopsAtTheEnd) {
    CursorReportReader reader;
    const std::string bytes = "q\x1b[2;3R";
    // For a single byte, take() answers whether the report is complete, not whether the byte
    // belonged to it: q gives false, and only the R at index 6 gives true.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(reader.take(bytes[i]), i + 1 == bytes.size()) << i;
    // Once complete, further bytes change nothing.
    EXPECT_TRUE(reader.take('z'));
    // The z offered after the end must not show up among the typed keys.
    EXPECT_EQ(reader.typed(), "q");
    ASSERT_TRUE(reader.report());
    EXPECT_EQ(reader.report()->row, 2);
}

}  // namespace
