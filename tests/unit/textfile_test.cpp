// The sequential text files: the reading and writing rules and the deferred
// truncation on both hosts, the block traffic and every refusal on the
// in-memory host, the closing that every way of ending performs, and the
// faults a real machine can show.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/posix/files.h"
#include "host/sim/sim.h"
#include "helpers/raised.h"
#include "support/runtime.h"

namespace {

using host::Answer;
using host::sim::Call;
using host::sim::Fault;
using support::kFalse;
using support::kTrue;
namespace fs = std::filesystem;

using testing_support::raised_by;

// The services over the in-memory machine, with its files or real ones.
struct Machine {
    // Takes the given files or, for null, the simulated ones. dos refers to what it is given, so
    // the caller's files must outlive the Machine. sim, dos and services must stay declared in
    // this order, since each is built from the one before.
    explicit Machine(host::Files* real_files = nullptr)
        : dos{sim.system, real_files ? *real_files : sim.files, sim.display, sim.keyboard}, services(dos) {
        // Version 5 unless a test sets another through dos() below. On DOS 3 a refusal takes the
        // extended error into account, on DOS 2 it does not, as the rows for sharing violations
        // expect.
        services.runtime.dos_version = {5, 0};
    }
    host::sim::SimHost sim;
    host::Dos dos;
    support::Services services;
    support::TextFiles& files() { return services.files; }
};

enum class Where { sim, disk };

std::string where_name(const testing::TestParamInfo<Where>& info) {
    return info.param == Where::sim ? "InMemory" : "RealFiles";
}

// Runs each test twice, on the simulated files and on a fresh directory under /tmp. An empty dir_
// marks the simulated host, and name, put and get choose by it, so a test body needs no case of
// its own.
class BothHosts : public testing::TestWithParam<Where> {
protected:
    void SetUp() override {
        if (GetParam() == Where::disk) {
            char pattern[] = "/tmp/quorbisk-textfile.XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            dir_ = pattern;
            real_ = std::make_unique<host::posix::PosixFiles>();
        }
        // real_ is still null on the simulated host, which makes the Machine use its own files.
        machine_ = std::make_unique<Machine>(real_.get());
    }
    void TearDown() override {
        // The machine refers to the files in real_ and so goes first; the directory is deleted
        // only after that.
        machine_.reset();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    support::TextFiles& files() { return machine_->files(); }
    // Names are relative on the in-memory host and absolute on the real one.
    std::string name(const std::string& leaf) const { return dir_.empty() ? leaf : dir_ + "/" + leaf; }
    void put(const std::string& leaf, const std::string& bytes) {
        if (dir_.empty()) return machine_->sim.files.put(leaf, bytes);
        std::ofstream(name(leaf), std::ios::binary) << bytes;
    }
    // Reads past the services, straight from the host, so it shows what has been written out and
    // not what still waits in a buffer. No file gives nullopt, an empty one gives an empty string.
    std::optional<std::string> get(const std::string& leaf) {
        if (dir_.empty()) return machine_->sim.files.get(leaf);
        std::ifstream in(name(leaf), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
    std::unique_ptr<host::posix::PosixFiles> real_;
    std::unique_ptr<Machine> machine_;
};

INSTANTIATE_TEST_SUITE_P(TextFile, BothHosts, testing::Values(Where::sim, Where::disk), where_name);

// Takes the length, because a literal with a NUL inside would end there when turned into a string.
std::string s(const char* bytes, std::size_t n) { return std::string(bytes, n); }

TEST_P(BothHosts, ReadsLinesByTheRules) {
    // With the first byte of the line end these fill a block of 512 exactly, so the second byte,
    // or the next line, opens the following block.
    const std::string x511(511, 'x');
    // A CR ends a line and takes one LF behind it along. An LF without a CR is text, and a CR
    // right behind such an LF is text too: a LF CR b CR c gives two lines, the first of four
    // bytes. In the NUL row the count of 8 includes the literal's own closing NUL; the NULs behind
    // the last line end make the end test see more to read, and dropping them leaves an empty
    // line.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty file", "", {}},
        {"one line with CR LF", "abc\r\n", {"abc"}},
        {"last line without a line end", "abc\r\ndef", {"abc", "def"}},
        {"lone CR", "a\rb", {"a", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"LF alone ends nothing", "a\nb\n\nc\n", {"a\nb\n\nc\n"}},
        {"CR right behind LF stays in the line", "a\n\rb\rc", {"a\n\rb", "c"}},
        {"NUL is dropped", s("a\0b\0\r\n\0", 8), {"ab", ""}},
        {"Ctrl-Z ends the file inside a line", "ab\x1a" "cd\r\nef\r\n", {"ab"}},
        {"Ctrl-Z first reads as empty", "\x1a" "abc\r\n", {}},
        {"Ctrl-Z right behind CR", "ab\r\x1a\n", {"ab"}},
        {"CR LF across two blocks", x511 + "\r\ny", {x511, "y"}},
        {"lone CR at a block end", x511 + "\ry", {x511, "y"}},
        {"LF at a block end, CR behind it", x511 + "\n\rz\r\n", {x511 + "\n\rz"}},
        {"a line over several blocks", std::string(1500, 'q') + "\r\n", {std::string(1500, 'q')}},
        {"code page bytes pass", "\x81\x94\xe1\xff\x7f\r\n", {"\x81\x94\xe1\xff\x7f"}},
        {"a short line behind a long one", std::string(700, 'l') + "\r\ns\r\n\r\n", {std::string(700, 'l'), "s", ""}},
        {"special bytes past the first sixteen of a run",
         std::string(20, 'a') + std::string(1, '\0') + std::string(17, 'b') + "\n" + std::string(33, 'c') + "\r\n" +
             std::string(16, 'd') + "\x1a",
         {std::string(20, 'a') + std::string(17, 'b') + "\n" + std::string(33, 'c'), std::string(16, 'd')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("in.txt", c.bytes);
        files().open("I", 1, name("in.txt"));
        std::vector<std::string> lines;
        while (files().end_test(1) == kFalse) lines.push_back(files().read_line(1));
        EXPECT_EQ(lines, c.lines);
        files().close(1);

        // Read into one string that serves every line: nothing of a longer
        // line before stays behind.
        files().open("I", 1, name("in.txt"));
        std::vector<std::string> reused;
        // Starts with text in it, so a reader that appended instead of replacing would fail at the
        // first line.
        std::string line = "left over from before";
        while (files().end_test(1) == kFalse) {
            files().read_line(1, line);
            reused.push_back(line);
        }
        EXPECT_EQ(reused, c.lines);
        // At the end the end test stays true and no line is read.
        EXPECT_EQ(files().end_test(1), kTrue);
        EXPECT_EQ(raised_by([&] { files().read_line(1); }), support::errcode::kInputPastEnd);
        EXPECT_EQ(files().end_test(1), kTrue);
        files().close(1);
    }
}

// The search for the first of a few bytes, at every place in and around
// the sixteen bytes it takes at a step, among bytes of every value.
TEST(TextScan, FindsTheFirstOfTheBytesWherever) {
    const char stops[] = {'\r', '\n', '\0', '\x1a'};
    std::string filler;
    // The values stay between 0x20 and 0xfe and pass 0x80 at i = 14 (98 + 32 = 130), so bytes that
    // are negative as a signed char are among them too.
    for (int i = 0; i < 70; ++i) filler.push_back(static_cast<char>(0x20 + i * 7 % 0xdf));  // none of the stops
    for (int count = 1; count <= 4; ++count) {
        // One below, at and above 16 and 32, where whole steps meet the bytes left over, and 0 for
        // an empty range.
        for (std::size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 70}) {
            std::string bytes = filler.substr(0, size);
            const char* begin = bytes.data();
            EXPECT_EQ(support::find_first_of_bytes(begin, begin + size, std::string_view(stops, count)), begin + size) << size;
            for (std::size_t at = 0; at < size; ++at) {
                for (int which = 0; which < 4; ++which) {
                    std::string with = bytes;
                    with[at] = stops[which];
                    // A CR behind the byte under test: a search that returned the later of the two
                    // would be caught.
                    if (at + 1 < size) with[at + 1] = stops[0];  // a later stop must not win
                    const char* b = with.data();
                    const char* found = support::find_first_of_bytes(b, b + size, std::string_view(stops, count));
                    // A byte that is not searched for is passed over. For count 2, size 16 and
                    // which 2 (the NUL), at 3 expects the CR at 4, and at 15, with no room for a
                    // CR, the end at 16.
                    const char* expected = which < count ? b + at : (at + 1 < size ? b + at + 1 : b + size);
                    EXPECT_EQ(found, expected) << "count " << count << " size " << size << " at " << at;
                }
            }
        }
    }
}

TEST_P(BothHosts, ReadLineWithoutEndTestReadsTheSameLines) {
    put("in.txt", "one\r\ntwo");
    files().open("i", 7, name("in.txt"));
    EXPECT_EQ(files().read_line(7), "one");
    // The last line has no line end and still counts; only the read after it is refused.
    EXPECT_EQ(files().read_line(7), "two");
    EXPECT_EQ(raised_by([&] { files().read_line(7); }), support::errcode::kInputPastEnd);
    files().close(7);
}

// Writing makes no exception for any byte, though reading does: a line with a CR, NUL or Ctrl-Z
// inside goes out as it is and would not come back as one line. In the last row the second line
// starts at byte 302 and so runs across the end of the first block at 512.
TEST_P(BothHosts, WritesLinesUnchangedWithCrLf) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string bytes;
    } cases[] = {
        {"no line at all", {}, ""},
        {"an empty line", {""}, "\r\n"},
        {"a 1,000-byte line stays whole", {std::string(1000, 'w')}, std::string(1000, 'w') + "\r\n"},
        {"control bytes pass untouched", {s("a\rb\nc\0d\x1a" "e", 9)}, s("a\rb\nc\0d\x1a" "e\r\n", 11)},
        {"lines split across blocks",
         {std::string(300, 'a'), std::string(300, 'b'), "c"},
         std::string(300, 'a') + "\r\n" + std::string(300, 'b') + "\r\nc\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file is written again in each case, so a shorter result also has to replace a
        // longer one, as 11 bytes do after 1,002.
        files().open("O", 2, name("out.bat"));
        for (const std::string& line : c.lines) files().write_line(2, line);
        files().close(2);
        EXPECT_EQ(get("out.bat"), c.bytes);
    }
}

// Open leaves the old contents alone. They are cut away when the first block goes out or, if fewer
// bytes come, at close; a file that is opened and closed at once ends empty.
TEST_P(BothHosts, OldContentsStayUntilTheFirstBlockGoesOut) {
    const std::string old_contents(3000, 'o');
    struct Case {
        const char* what;
        std::size_t old_size;
        std::size_t written;  // bytes of new lines, line ends included
    } cases[] = {
        {"opened and closed at once", 3000, 0},
        {"a short file over a long one", 3000, 40},
        {"exactly one block", 3000, 512},
        {"two blocks and a bit over a long file", 3000, 1100},
        {"over an empty file", 0, 20},
        {"a long file over a short one", 10, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old = old_contents.substr(0, c.old_size);
        put("keep.txt", old);
        std::string expected;
        for (std::size_t i = 0; expected.size() < c.written; ++i) {
            // Lines of 20 bytes, the last one shorter if need be: 512 is 25 lines of 20 and one of
            // 10 characters with its line end. A size that leaves 1 over would wrap the unsigned
            // subtraction, and the check below would stop the test.
            std::size_t text = std::min<std::size_t>(18, c.written - expected.size() - 2);
            expected += std::string(text, static_cast<char>('a' + i % 26)) + "\r\n";
        }
        ASSERT_EQ(expected.size(), c.written);

        files().open("O", 2, name("keep.txt"));
        EXPECT_EQ(get("keep.txt"), old) << "after Open";
        std::size_t at = 0;
        while (at < expected.size()) {
            std::size_t stop = expected.find("\r\n", at);
            files().write_line(2, expected.substr(at, stop - at));
            at = stop + 2;
            // A full block waits for the next byte, so 512 bytes still leave the old file as it
            // was. Beyond that, all full blocks but a waiting one are out: at 520 the file holds
            // 519 / 512 * 512 = 512 bytes, and at 1,024 it would still be 512.
            if (at <= support::kBlockSize) {
                EXPECT_EQ(get("keep.txt"), old) << "before the first block, after " << at << " bytes";
            } else {
                // The block that went out is the only thing on disk now.
                EXPECT_EQ(get("keep.txt"), expected.substr(0, (at - 1) / 512 * 512));
            }
        }
        files().close(2);
        EXPECT_EQ(get("keep.txt"), expected);
    }
}

TEST_P(BothHosts, NewOutputFileExistsEmptyFromOpenOn) {
    EXPECT_EQ(get("new.out"), std::nullopt);
    files().open("O", 3, name("new.out"));
    EXPECT_EQ(get("new.out"), "");
    files().close(3);
    EXPECT_EQ(get("new.out"), "");
}

TEST_P(BothHosts, CloseHandlesEachNumberAndPassesOverOthers) {
    put("in.txt", "a\r\n");
    files().open("I", 1, name("in.txt"));
    files().open("O", 2, name("out.txt"));
    files().write_line(2, "kept");
    files().close(9);
    // 0 and 300 are outside the numbers 1 to 255, and the second 2 is closed already; all three
    // are passed over, and 1 behind them is still closed.
    files().close({0, 300, 2, 2, 1});
    EXPECT_FALSE(files().is_open(1));
    EXPECT_FALSE(files().is_open(2));
    EXPECT_EQ(get("out.txt"), "kept\r\n");
    // Numbers are free again, and the same input may be open twice.
    files().open("I", 2, name("in.txt"));
    // 255 is the highest number. A second opening of the same file is allowed because both are for
    // input; with an output among them it is refused, as the rows of TextFileRefusals.Open show.
    files().open("I", 255, name("in.txt"));
    EXPECT_EQ(files().read_line(255), "a");
    files().close_all();
    EXPECT_FALSE(files().is_open(2));
    EXPECT_FALSE(files().is_open(255));
}

// ---- Block traffic, on the in-memory host where calls can be counted.

TEST(TextFileBlocks, OneReadPerBlockAndOneBlockOfReadAhead) {
    Machine m;
    std::string text;
    // Makes 3,290 bytes, which is 7 blocks when rounded up, so the count below comes to 8 reads
    // with the one that finds the end.
    for (int i = 0; i < 200; ++i) text += "line number " + std::to_string(i) + "\r\n";
    m.sim.files.put("in.txt", text);
    m.files().open("I", 1, "in.txt");
    EXPECT_EQ(m.sim.files.count(Call::read), 0) << "Open reads nothing";
    EXPECT_EQ(m.files().end_test(1), kFalse);
    // Asked twice on purpose: the second answer must come from the block that is already in
    // memory.
    EXPECT_EQ(m.files().end_test(1), kFalse);
    EXPECT_EQ(m.sim.files.count(Call::read), 1) << "the end test reads one block ahead, once";
    int lines = 0;
    while (m.files().end_test(1) == kFalse) {
        m.files().read_line(1);
        ++lines;
    }
    EXPECT_EQ(lines, 200);
    // Every block once, and the read that finds nothing more.
    EXPECT_EQ(m.sim.files.count(Call::read), static_cast<int>((text.size() + 511) / 512) + 1);
    m.files().close(1);
    EXPECT_EQ(m.sim.files.count(Call::write), 0);
    EXPECT_EQ(m.sim.files.count(Call::truncate), 0);
}

TEST(TextFileBlocks, OneWritePerFullBlock) {
    Machine m;
    m.files().open("O", 2, "out.bat");
    std::string line(510, 'b');  // 512 bytes with its line end
    m.files().write_line(2, line);
    EXPECT_EQ(m.sim.files.count(Call::write), 0) << "a full buffer waits for the next byte";
    // The empty line brings a CR, and that byte pushes the full block out, with one truncation for
    // the old contents. Its own two bytes stay in the buffer, so the disk holds 512 bytes and not
    // 514.
    m.files().write_line(2, "");
    EXPECT_EQ(m.sim.files.count(Call::truncate), 1);
    EXPECT_EQ(m.sim.files.count(Call::write), 1);
    EXPECT_EQ(m.sim.files.get("out.bat"), line + "\r\n");
    std::size_t total = 514;
    for (int i = 0; i < 1000; ++i) {
        m.files().write_line(2, "a line of the search batch, sixty bytes long.............");
        total += 59;
    }
    m.files().close(2);
    // 59,514 bytes take 117 writes, the last of 122 bytes at close. The truncation stays at the
    // one made with the first block, and the seek to the end is made once for the whole file.
    EXPECT_EQ(m.sim.files.count(Call::write), static_cast<int>((total + 511) / 512));
    EXPECT_EQ(m.sim.files.count(Call::truncate), 1);
    EXPECT_EQ(m.sim.files.count(Call::seek_end), 1);
    EXPECT_EQ(m.sim.files.get("out.bat")->size(), total);
}

// ---- The line limit and the text memory.

TEST(TextFileLines, LongLinesAndAFullTextMemory) {
    // The longest line is 32,766 bytes. A longer one is an illegal call however much text memory
    // is free. A line within the limit needs as many free bytes as it has characters, so 100 fit
    // into 100 and not into 99; the line end takes no room.
    struct Case {
        std::size_t length;
        std::size_t memory_free;
        uint16_t error;
    } cases[] = {
        {32766, 40000, 0},
        {32767, 40000, support::errcode::kIllegalFunctionCall},
        {70000, 40000, support::errcode::kIllegalFunctionCall},
        {32767, 10, support::errcode::kIllegalFunctionCall},  // the line limit comes first
        {100, 99, support::errcode::kOutOfStringSpace},
        {100, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Machine m;
        support::TextMemory& memory = m.services.text_memory;
        memory.replace(0, memory.capacity() - c.memory_free);
        m.sim.files.put("in.txt", std::string(c.length, 'L') + "\r\nnext\r\n");
        m.files().open("I", 1, "in.txt");
        std::string line;
        EXPECT_EQ(raised_by([&] { line = m.files().read_line(1); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(line.size(), c.length);
        }
    }
}

// ---- Every refusal, with its error number, on the in-memory host.

struct Refusal {
    const char* what;
    // Runs before the action and outside raised_by, so an error here fails the test instead of
    // passing for the expected one. May be empty.
    std::function<void(Machine&)> set_up;
    std::function<void(support::TextFiles&)> act;
    uint16_t error;
    std::size_t handles_left = 0;  // DOS handles still open afterwards
};

// Checks each row on a fresh machine, so no fault, version or open file reaches the next row. All
// rows find the same small disk: the text file a, the read-only file ro and the directory dir.
void run_refusals(const std::vector<Refusal>& rows) {
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.what);
        Machine m;
        m.sim.files.put("a", "line\r\n");
        m.sim.files.put("ro", "old\r\n");
        m.sim.files.files[m.sim.files.path("ro")].read_only = true;
        m.sim.files.directories[m.sim.files.path("dir")] = true;
        if (row.set_up) row.set_up(m);
        EXPECT_EQ(raised_by([&] { row.act(m.files()); }), row.error);
        // Counts the simulated DOS handles, not the file numbers: a refused call must have given
        // back each handle it took, while a file that set_up opened still has its own.
        EXPECT_EQ(m.sim.files.handles.size(), row.handles_left);
        // Whatever is left open closes cleanly at the end.
        m.files().close_all();
    }
}

using namespace support::errcode;

// Sets the version in both places that hold it, the runtime and the simulated system, together
// with the extended error that the simulated files keep next to a plain one.
void dos(Machine& m, uint8_t major, uint8_t minor, uint16_t extended) {
    m.services.runtime.dos_version = {major, minor};
    m.sim.system.dos = {major, minor};
    m.sim.files.last_extended_error = extended;
}

// Makes a set-up that arranges for the nth call of one kind to give this answer. The values are
// captured by copy, because the set-up runs only later, when this function has returned. The minor
// version is always 30.
std::function<void(Machine&)> failing(Call call, Answer answer, int nth = 1, uint8_t major = 5,
                                      uint16_t extended = 0) {
    return [=](Machine& m) {
        dos(m, major, 30, extended);
        m.sim.files.fail(Fault{call, "", nth, answer, std::nullopt, false});
    };
}

Answer dos_error(uint16_t code) { return Answer::failure(code); }

TEST(TextFileRefusals, Open) {
    auto in = [](const char* name) { return [=](support::TextFiles& f) { f.open("I", 1, name); }; };
    auto out = [](const char* name) { return [=](support::TextFiles& f) { f.open("O", 1, name); }; };
    using host::doserr::kAccessDenied;
    using host::doserr::kCannotMake;
    using host::doserr::kSharingViolation;
    using host::doserr::kLockViolation;
    using host::doserr::kTooManyOpenFiles;
    // The rows also fix the order of the checks: a bad mode wins over an empty name and number 0,
    // and a bad character in the name wins over number 0. For a new output file Open goes through
    // an open that finds nothing, a create and a second open, and a fault with nth 2 hits the last
    // of these. The same lack of a handle is kFileNotFound for input but kTooManyFiles for output.
    std::vector<Refusal> rows = {
        {"empty mode", {}, [](auto& f) { f.open("", 1, "a"); }, kBadFileMode},
        {"mode that names nothing", {}, [](auto& f) { f.open("X", 1, "a"); }, kBadFileMode},
        {"random mode", {}, [](auto& f) { f.open("r", 1, "a"); }, kBadFileMode},
        {"append mode", {}, [](auto& f) { f.open("A", 1, "a"); }, kBadFileMode},
        {"binary mode", {}, [](auto& f) { f.open("b", 1, "a"); }, kBadFileMode},
        {"mode before name", {}, [](auto& f) { f.open("Z", 0, ""); }, kBadFileMode},
        {"empty name", {}, [](auto& f) { f.open("I", 1, ""); }, kBadFileNameOrNumber},
        {"number 0", {}, [](auto& f) { f.open("I", 0, "a"); }, kBadFileNameOrNumber},
        {"number 256", {}, [](auto& f) { f.open("O", 256, "a"); }, kBadFileNameOrNumber},
        {"negative number", {}, [](auto& f) { f.open("I", -1, "a"); }, kBadFileNameOrNumber},
        {"bad name before bad number", {}, [](auto& f) { f.open("I", 0, "a+b"); }, kBadFileName},
        {"number already open", [](Machine& m) { m.files().open("I", 1, "a"); }, in("ro"), kFileAlreadyOpen, 1},
        {"same file for output under another number", [](Machine& m) { m.files().open("O", 2, "a"); },
         out("a"), kFileAlreadyOpen, 1},
        {"input file opened again for output", [](Machine& m) { m.files().open("I", 2, "a"); }, out("a"),
         kFileAlreadyOpen, 1},
        {"drive letter", {}, in("c:a"), kDeviceUnavailable},
        {"current directory unreadable", failing(Call::current_directory, dos_error(15)), in("a"),
         kDeviceUnavailable},
        {"input: file not found", {}, in("missing"), kFileNotFound},
        {"input: path not found", {}, in("nodir/a"), kPathNotFound},
        {"input: a directory", {}, in("dir"), kPathFileAccessError},
        {"input: sharing violation", failing(Call::open, dos_error(kAccessDenied), 1, 3, kSharingViolation),
         in("a"), kPermissionDenied},
        {"input: lock violation", failing(Call::open, dos_error(kAccessDenied), 1, 3, kLockViolation), in("a"),
         kPermissionDenied},
        {"input: sharing violation on DOS 2", failing(Call::open, dos_error(kAccessDenied), 1, 2, kSharingViolation),
         in("a"), kPathFileAccessError},
        {"input: no free handle", failing(Call::open, dos_error(kTooManyOpenFiles)), in("a"), kFileNotFound},
        {"output: read-only file", {}, out("ro"), kPathFileAccessError},
        {"output: read-only file under a sharing violation", [](Machine& m) { dos(m, 3, 30, kSharingViolation); },
         out("ro"), kPermissionDenied},
        {"output: path not found", {}, out("nodir/new"), kPathNotFound},
        {"output: a directory", {}, out("dir"), kPathFileAccessError},
        {"output: no free handle", failing(Call::open, dos_error(kTooManyOpenFiles)), out("a"), kTooManyFiles},
        {"output: create refused on DOS 2", failing(Call::create, dos_error(kAccessDenied), 1, 2), out("new"),
         kTooManyFiles},
        {"output: create finds no directory entry", failing(Call::create, dos_error(kAccessDenied), 1, 3, kCannotMake),
         out("new"), kTooManyFiles},
        {"output: create denied", failing(Call::create, dos_error(kAccessDenied), 1, 3), out("new"),
         kPathFileAccessError},
        {"output: create finds no free handle", failing(Call::create, dos_error(kTooManyOpenFiles)), out("new"),
         kTooManyFiles},
        {"output: second opening denied", failing(Call::open, dos_error(kAccessDenied), 2), out("new"),
         kPathFileAccessError},
        {"output: second opening under a sharing violation",
         failing(Call::open, dos_error(kAccessDenied), 2, 3, kSharingViolation), out("new"), kPermissionDenied},
        {"output: second opening finds no file", failing(Call::open, dos_error(host::doserr::kFileNotFound), 2), out("new"),
         kFileNotFound},
        {"output: second opening finds no free handle", failing(Call::open, dos_error(kTooManyOpenFiles), 2),
         out("new"), kTooManyFiles},
    };
    run_refusals(rows);
}

TEST(TextFileRefusals, NameChecks) {
    // Relative, so the directory put in front takes the full name past kFullNameMax.
    const std::string long_name(support::kFullNameMax, 'n');
    // Control bytes, DOS's reserved characters, wildcards in the last part and misplaced dots are
    // refused by the checks. A .. may climb only as far as the root: \sim\..\..\a goes one step
    // above it and fails, while ../sim/fine goes up and back down and works. The literals with
    // \x81 and \x1f are split because the letters behind them would be read as more hex digits.
    struct Case {
        std::string name;
        uint16_t error;  // 0: the checks pass and the file is created
    } cases[] = {
        {"a\"b", kBadFileName}, {"a+b", kBadFileName}, {"a,b", kBadFileName}, {"ab:c", kBadFileName},
        {"a;b", kBadFileName}, {"a<b", kBadFileName}, {"a=b", kBadFileName}, {"a>b", kBadFileName},
        {"a[b", kBadFileName}, {"a]b", kBadFileName}, {"a|b", kBadFileName}, {"a\tb", kBadFileName},
        {"a\x1f" "b", kBadFileName}, {std::string("a\0b", 3), kBadFileName},
        {"*.txt", kBadFileName}, {"sub/a?", kBadFileName}, {"...", kBadFileName}, {"..x", kBadFileName},
        {"a..b", kBadFileName}, {".x", kBadFileName}, {"sub/.../a", kBadFileName}, {"/..", kBadFileName},
        {"\\sim\\..\\..\\a", kBadFileName}, {long_name, kBadFileName},
        // A wildcard in a directory part is the host's to refuse.
        {"*/a", kPathNotFound},
        {"sub/../fine", 0}, {"./fine.txt", 0}, {"../sim/fine", 0}, {"/sim/../sim/fine", 0},
        {"\\sim\\fine", 0}, {"MiXeD.TxT", 0}, {"\x81" "ber.txt", 0}, {"x.tar.gz", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.sim.files.directories["/sim/sub"] = true;
        uint16_t error = raised_by([&] { m.files().open("O", 1, c.name); });
        EXPECT_EQ(error, c.error);
        if (error == 0) {
            ASSERT_EQ(m.sim.files.handles.size(), 1u);
            std::string full = m.sim.files.handles.begin()->second.name;
            EXPECT_EQ(m.sim.files.files.count(full), 1u) << full;
            m.files().close(1);
        }
    }
}

TEST(TextFileRefusals, FullNamesAreMadeFromTheNameAsGiven) {
    // full is what has to reach the host: current directory, a slash and the name, with
    // backslashes turned into slashes and the case kept. The root adds no second slash, and an
    // absolute name drops the current directory.
    struct Case {
        std::string cwd, name, full;
    } cases[] = {
        {"/sim", "quorbisk.dte", "/sim/quorbisk.dte"},
        {"/sim", "MiXeD.TxT", "/sim/MiXeD.TxT"},  // no case change
        {"/", "a", "/a"},
        {"/sim", "sub\\b", "/sim/sub/b"},
        {"/sim", "/abs/c", "/abs/c"},
        // The checks look at the name only: a current directory they would
        // refuse, or one far longer than DOS's 129 characters, works.
        {"/odd+dir,with;chars", "d", "/odd+dir,with;chars/d"},
        {"/" + std::string(3000, 'D'), "e", "/" + std::string(3000, 'D') + "/e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.sim.files.cwd = c.cwd;
        m.sim.files.directories["/sim/sub"] = true;
        m.sim.files.directories["/abs"] = true;
        m.files().open("O", 1, c.name);
        ASSERT_EQ(m.sim.files.handles.size(), 1u);
        EXPECT_EQ(m.sim.files.handles.begin()->second.name, c.full);
        m.files().close(1);
    }
    Machine m;
    // The directory is kFullNameMax - 1 characters long. The slash and the e bring the full name
    // to kFullNameMax + 1, past the limit, although e by itself passes every check.
    m.sim.files.cwd = "/" + std::string(support::kFullNameMax - 2, 'D');
    EXPECT_EQ(raised_by([&] { m.files().open("O", 1, "e"); }), kBadFileName) << "the host's limit still holds";
}

TEST(TextFileRefusals, WrongNumbersAndModes) {
    auto input = [](Machine& m) { m.files().open("I", 1, "a"); };
    auto output = [](Machine& m) { m.files().open("O", 1, "out"); };
    // Each row leaves one handle, the file from the set-up: a wrong number or mode must not close
    // what is open. An output file answers a read with kInputPastEnd, but the end test with
    // kBadFileMode.
    std::vector<Refusal> rows = {
        {"end test: not open", input, [](auto& f) { f.end_test(2); }, kBadFileNameOrNumber, 1},
        {"end test: number 0", input, [](auto& f) { f.end_test(0); }, kBadFileNameOrNumber, 1},
        {"end test: output file", output, [](auto& f) { f.end_test(1); }, kBadFileMode, 1},
        {"read line: number 0", input, [](auto& f) { f.read_line(0); }, kBadFileNameOrNumber, 1},
        {"read line: number 256", input, [](auto& f) { f.read_line(256); }, kBadFileNameOrNumber, 1},
        {"read line: not open", input, [](auto& f) { f.read_line(2); }, kBadFileNameOrNumber, 1},
        {"read line: output file", output, [](auto& f) { f.read_line(1); }, kInputPastEnd, 1},
        {"write line: not open", output, [](auto& f) { f.write_line(2, "x"); }, kBadFileNameOrNumber, 1},
        {"write line: number 256", output, [](auto& f) { f.write_line(256, "x"); }, kBadFileNameOrNumber, 1},
        {"write line: input file", input, [](auto& f) { f.write_line(1, "x"); }, kBadFileMode, 1},
    };
    run_refusals(rows);
}

// A file whose flush or close fails is closed and released before the report,
// so the closing at the end does not meet the same failure again.
TEST(TextFileRefusals, ReadingWritingAndClosing) {
    using host::doserr::kAccessDenied;
    using host::doserr::kSharingViolation;
    auto reading = [](Machine& m) { m.files().open("I", 1, "a"); };
    // The fault is laid after the opening, so that the first such call is one made by writing or
    // closing and not one within Open.
    auto writing = [](Call call, Answer answer, uint16_t extended = 0) {
        return [=](Machine& m) {
            m.files().open("O", 1, "out");
            m.sim.files.last_extended_error = extended;
            m.sim.files.fail(Fault{call, "", 1, answer, std::nullopt, false});
        };
    };
    // 602 bytes with the line end, more than one block, so a refused write comes out of write_line
    // and close is not reached.
    auto a_block = [](support::TextFiles& f) {
        f.write_line(1, std::string(600, 'x'));
        f.close(1);
    };
    // Three bytes fit the buffer, so nothing goes out before close, and the refusal has to come
    // from there.
    auto a_line = [](support::TextFiles& f) {
        f.write_line(1, "x");
        f.close(1);
    };
    // A refused read leaves the file open and its one handle taken. After a refused write,
    // truncation, seek or close no handle is left, not even when it is the close itself that
    // fails.
    std::vector<Refusal> rows = {
        {"read refused", failing(Call::read, dos_error(kAccessDenied)), [&](auto& f) {
             f.open("I", 1, "a");
             f.end_test(1);
         }, kPathFileAccessError, 1},
        {"read under a lock violation", [&](Machine& m) {
             reading(m);
             // failing only returns a set-up; the (m) behind it runs it here, when the file is
             // already open.
             failing(Call::read, dos_error(kAccessDenied), 1, 3, host::doserr::kLockViolation)(m);
         }, [](auto& f) { f.read_line(1); }, kPermissionDenied, 1},
        {"write refused", writing(Call::write, dos_error(kAccessDenied)), a_block, kPathFileAccessError},
        {"write under a sharing violation", writing(Call::write, dos_error(kAccessDenied), kSharingViolation), a_block,
         kPermissionDenied},
        {"truncation refused", writing(Call::truncate, dos_error(kAccessDenied)), a_line, kPathFileAccessError},
        {"seek to the end refused", writing(Call::seek_end, dos_error(host::doserr::kInvalidFunction)), a_line,
         kBadRecordNumber},
        {"close refused", writing(Call::close, dos_error(kAccessDenied)), a_line, kPathFileAccessError},
        {"close under a sharing violation", writing(Call::close, dos_error(kAccessDenied), kSharingViolation), a_line,
         kPermissionDenied},
        {"input close refused", [&](Machine& m) {
             reading(m);
             m.sim.files.fail(Fault{Call::close, "", 1, dos_error(kAccessDenied), std::nullopt, false});
         }, [](auto& f) { f.close(1); }, kPathFileAccessError},
    };
    run_refusals(rows);
}

TEST(TextFileRefusals, ShortWriteIsADiskFullWithTheFileClosedFirst) {
    for (bool at_close : {false, true}) {
        SCOPED_TRACE(at_close ? "last block at Close" : "a full block");
        Machine m;
        m.files().open("O", 1, "out");
        // The second write answers success but takes only 50 bytes. That shortfall, and not an
        // error code, is how a full disk shows itself.
        m.sim.files.fail(Fault{Call::write, "", 2, Answer::success(), uint16_t{50}, false});
        std::string written;
        uint16_t error = raised_by([&] {
            // Lines of 200 bytes. Three make 600: the first block goes out during the third, and
            // the 88 bytes left are the second write, at close. With ten, the second block goes
            // out during the sixth line, from write_line.
            for (int i = 0; i < (at_close ? 3 : 10); ++i) {
                written += std::string(198, 'a' + i) + "\r\n";
                m.files().write_line(1, std::string(198, 'a' + i));
            }
            m.files().close(1);
        });
        EXPECT_EQ(error, kDiskFull);
        EXPECT_FALSE(m.files().is_open(1));
        EXPECT_TRUE(m.sim.files.handles.empty());
        // The first block and what fitted of the second.
        EXPECT_EQ(m.sim.files.get("out"), written.substr(0, 512 + 50));
        m.files().close_all();  // nothing left to fail
        EXPECT_EQ(m.sim.files.count(Call::write), 2);
    }
}

// Goes through the calls that can meet a critical error, apart from the read, and finds the file
// closed and its handle given back by the time the error arrives.
TEST(TextFileRefusals, CriticalErrorsCloseTheFileFirst) {
    using namespace host::criterr;
    // The same critical code is reported by where it comes from: not ready is kDiskNotReady on a
    // disk and kDeviceTimeout on a character device, the second argument of crit. A general
    // failure is kDeviceIoError, unless the extended error names a sharing violation; then it is
    // kPermissionDenied. kOutOfPaper exists in both namespaces in use here and has to be
    // qualified.
    struct Case {
        const char* what;
        Call call;
        Answer answer;
        uint16_t error;
        bool input = false;
        uint16_t extended = 0;
    } cases[] = {
        {"current directory: drive not ready", Call::current_directory, Answer::crit(kNotReady, false), kDiskNotReady},
        {"open: unknown medium", Call::open, Answer::crit(kUnknownMedium, false), kDiskMediaError},
        {"open: unknown unit", Call::open, Answer::crit(kUnknownUnit, false), kDeviceUnavailable},
        {"create: write-protected disk", Call::create, Answer::crit(kWriteProtected, false), kPermissionDenied},
        {"truncation: write-protected disk", Call::truncate, Answer::crit(kWriteProtected, false), kPermissionDenied},
        {"write: write fault", Call::write, Answer::crit(kWriteFault, false), kDeviceFault},
        {"write: out of paper", Call::write, Answer::crit(host::criterr::kOutOfPaper, true),
         support::errcode::kOutOfPaper},
        {"write: device not ready", Call::write, Answer::crit(kNotReady, true), kDeviceTimeout},
        {"write: other device error", Call::write, Answer::crit(kGeneralFailure, true), kDeviceIoError},
        {"write: sharing failure", Call::write, Answer::crit(kGeneralFailure, false), kPermissionDenied, false,
         host::doserr::kSharingViolation},
        {"seek: general failure", Call::seek_end, Answer::crit(kGeneralFailure, false), kDeviceIoError},
        {"close: general failure", Call::close, Answer::crit(kGeneralFailure, false), kDeviceIoError},
        {"input close: not ready", Call::close, Answer::crit(kNotReady, false), kDiskNotReady, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.sim.files.put("in", "x\r\n");
        m.sim.files.last_extended_error = c.extended;
        // Laid before Open, so the fault strikes at the first such call, whether that is in Open,
        // write_line or close; raised_by therefore spans all three.
        m.sim.files.fail(Fault{c.call, "", 1, c.answer, std::nullopt, false});
        uint16_t error = raised_by([&] {
            if (c.input) {
                m.files().open("I", 1, "in");
            } else {
                m.files().open("O", 1, "new");
                m.files().write_line(1, "x");
            }
            m.files().close(1);
        });
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(m.files().is_open(1));
        EXPECT_TRUE(m.sim.files.handles.empty());
        // Just the write-protected answers lead to a disk reset, and to exactly one.
        EXPECT_EQ(m.sim.system.disk_resets, c.answer.critical.code == kWriteProtected ? 1 : 0);
    }
}

TEST(TextFileRefusals, CriticalErrorWhileReadingLeavesTheFileToTheExit) {
    Machine m;
    m.sim.files.put("in", "x\r\n");
    m.files().open("I", 1, "in");
    m.sim.files.fail(Fault{Call::read, "", 1, Answer::crit(host::criterr::kNotReady, false), std::nullopt, false});
    // Unlike a failed write or close, a failed read leaves number 1 open; close_all then releases
    // it without a new error.
    EXPECT_EQ(raised_by([&] { m.files().end_test(1); }), kDiskNotReady);
    EXPECT_TRUE(m.files().is_open(1));
    m.files().close_all();
    EXPECT_TRUE(m.sim.files.handles.empty());
}

// ---- Every way of ending writes out and closes what is open.

void write_and_end(support::Runtime& rt) {
    rt.step(1, 1);
    rt.files.open("O", 2, "quorbsk.bat");
    rt.files.open("I", 1, "quorbisk.dte");
    // Does not fill a block and is not closed here, so the line gets to the disk only through the
    // closing that the normal end performs.
    rt.files.write_line(2, "buffered");
    rt.normal_end();
}

// The last open raises kFileNotFound and nothing here catches it, so run_program has to report the
// error and still write out number 2.
void write_and_fail(support::Runtime& rt) {
    rt.step(1, 1);
    rt.files.open("O", 2, "quorbsk.bat");
    rt.files.write_line(2, "buffered");
    rt.files.open("I", 1, "missing.dte");
}

void write_and_break(support::Runtime& rt) {
    rt.step(1, 1);
    rt.files.open("O", 2, "quorbsk.bat");
    rt.files.write_line(2, "buffered");
    // The services know just the keyboard interface; the cast holds because the test runs them on
    // a SimHost. The key press waits until the next step looks at it.
    static_cast<host::sim::SimKeyboard&>(rt.dos.keyboard).press({host::KeyStroke::Key::break_key, true, false});
    rt.step(1, 2);
    rt.files.write_line(2, "never");
}

TEST(TextFileExit, EveryWayOfEndingClosesTheFiles) {
    struct Case {
        const char* what;
        support::MainRoutine main_routine;
        const char* report;
        int status;
    } cases[] = {
        {"normal end", write_and_end, "", 0},
        {"fatal report", write_and_fail, "Datei nicht gefunden", 1},
        {"user break", write_and_break, "*Unterbrochen*", 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::sim::SimHost sim;
        sim.redirect_output();
        sim.files.put("quorbisk.dte", "list\r\n");
        // Longer than the 10 bytes that replace it, so anything left of the old batch would show.
        sim.files.put("quorbsk.bat", "old contents of the batch");
        EXPECT_EQ(support::run_program(sim.dos, c.main_routine), c.status);
        EXPECT_EQ(sim.files.get("quorbsk.bat"), "buffered\r\n");
        EXPECT_TRUE(sim.files.handles.empty());
        std::string direct(sim.system.direct.begin(), sim.system.direct.end());
        EXPECT_NE(direct.find(c.report), std::string::npos) << direct;
    }
}

void three_files_open(support::Runtime& rt) {
    rt.step(1, 1);
    rt.files.open("O", 1, "one");
    rt.files.open("O", 2, "two");
    rt.files.open("O", 3, "three");
    // Each line stays in its buffer, so all three writes fall into the closing at the normal end.
    for (long n : {1, 2, 3}) rt.files.write_line(n, "line of file " + std::to_string(n));
    rt.normal_end();
}

TEST(TextFileExit, FullDiskInTheExitIsReportedOnceAndTheRestStillCloses) {
    host::sim::SimHost sim;
    sim.redirect_output();
    // Bound to one file by its full name. Of the 16 bytes for two just 3 are taken, which leaves
    // lin on the disk.
    sim.files.fail(Fault{Call::write, "/sim/two", 1, Answer::success(), uint16_t{3}, false});
    // The normal end that meets a failure is a failed run.
    EXPECT_EQ(support::run_program(sim.dos, three_files_open), 1);
    std::string direct(sim.system.direct.begin(), sim.system.direct.end());
    const std::string report = "Diskette/Festplatte voll";
    ASSERT_NE(direct.find(report), std::string::npos) << direct;
    EXPECT_EQ(direct.find(report), direct.rfind(report)) << "reported once";
    // The failure of number 2 must keep neither its lower nor its higher neighbour from being
    // written out and closed.
    EXPECT_EQ(sim.files.get("one"), "line of file 1\r\n");
    EXPECT_EQ(sim.files.get("two"), "lin");
    EXPECT_EQ(sim.files.get("three"), "line of file 3\r\n");
    EXPECT_TRUE(sim.files.handles.empty());
}

// ---- Real files and directories: the refusals a real machine gives, a full
// disk, the names as the caller gives them, and the standard handles that a
// file must never take.

// The services over real files; the rest of the machine stays in memory.
struct RealMachine {
    host::posix::PosixFiles files;
    // Keeps the address of files, which therefore is declared first: built before the machine and
    // destroyed after it.
    Machine machine{&files};
    support::TextFiles& text() { return machine.files(); }
};

// Gives each test an empty directory of its own and undoes what a test may change for the whole
// process: the current directory and a mount.
class TextFileReal : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorbisk-realfiles.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        char* here = getcwd(nullptr, 0);
        cwd_ = here;
        std::free(here);
    }
    void TearDown() override {
        // Done first, because a test may stand in the directory that is about to go; a process
        // left in a deleted directory could not ask for its current one in the next SetUp.
        if (chdir(cwd_.c_str()) != 0) std::perror("chdir back");
        // Unmounted here, so that a failed check does not leave it behind.
        if (!mounted_.empty()) {
            EXPECT_EQ(umount(mounted_.c_str()), 0);
        }
        // Comes after the unmount, since a mount point cannot be removed.
        fs::remove_all(dir_);
    }
    std::string at(const std::string& leaf) const { return dir_ + "/" + leaf; }
    void put(const std::string& leaf, const std::string& bytes) { std::ofstream(at(leaf), std::ios::binary) << bytes; }
    std::optional<std::string> get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
    std::string cwd_;
    // Set by a test right after it has mounted something, so that TearDown knows what to unmount;
    // empty otherwise.
    std::string mounted_;
};

int open_descriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(TextFileReal, RefusalsOfARealMachine) {
    put("file", "x\r\n");
    fs::create_directory(at("dir"));
    struct Case {
        const char* mode;
        std::string name;
        uint16_t error;
    } cases[] = {
        {"I", at("missing"), kFileNotFound},
        {"I", at("nodir/missing"), kPathNotFound},
        {"O", at("nodir/new"), kPathNotFound},
        {"I", at("file/below"), kPathNotFound},
        {"O", at("file/below"), kPathNotFound},
        {"I", at("dir"), kPathFileAccessError},
        {"O", at("dir"), kPathFileAccessError},
        {"I", at("dir/"), kPathFileAccessError},
        {"I", at(std::string(300, 'p')), kPathNotFound},  // a part longer than the host takes
    };
    RealMachine m;
    // Taken with the machine already built, so descriptors of its own are in both counts.
    int before = open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.name);
        EXPECT_EQ(raised_by([&] { m.text().open(c.mode, 1, c.name); }), c.error);
        EXPECT_FALSE(m.text().is_open(1));
    }
    EXPECT_EQ(open_descriptors(), before) << "no descriptor stays behind a refusal";
    EXPECT_FALSE(fs::exists(at("nodir")));
}

// Root writes through any permission bits, so a user who is not root is
// needed; as root the test takes one in a child process.
TEST_F(TextFileReal, ReadOnlyFileForOutputIsAnAccessError) {
    put("ro", "old\r\n");
    ASSERT_EQ(chmod(at("ro").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    auto attempt = [&]() -> int {
        RealMachine m;
        uint16_t out = raised_by([&] { m.text().open("O", 1, at("ro")); });
        uint16_t in = raised_by([&] {
            m.text().open("I", 2, at("ro"));
            m.text().close(2);
        });
        return out == kPathFileAccessError && in == 0 ? 0 : 1;
    };
    if (geteuid() != 0) {
        std::printf("read-only file: opened as user %d\n", static_cast<int>(geteuid()));
        EXPECT_EQ(attempt(), 0);
    } else {
        std::printf("read-only file: running as root, opened by a child as user 65534\n");
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // setgid needs root and so has to come before setuid gives root up. Status 2 keeps
            // this failure apart from the 1 of attempt.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            _exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become another user";
    }
    EXPECT_EQ(get(at("ro")), "old\r\n");
}

// Mounts a tmpfs of a few kilobytes when the test may (root, as in CI);
// otherwise /dev/full gives a real ENOSPC on every write.
TEST_F(TextFileReal, FullDiskIsErrorSixtyOneWithTheFileClosedFirst) {
    std::string mount_point = at("small");
    fs::create_directory(mount_point);
    bool mounted = geteuid() == 0 && mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=8k") == 0;
    if (mounted) mounted_ = mount_point;
    std::string target = mounted ? mount_point + "/quorbsk.bat" : "/dev/full";
    std::printf("full disk: %s\n", mounted ? "a tmpfs of 8 KiB" : "/dev/full (no tmpfs could be mounted)");

    RealMachine m;
    int before = open_descriptors();
    std::string written;
    uint16_t error = raised_by([&] {
        m.text().open("O", 2, target);
        for (int i = 0; i < 100000; ++i) {
            std::string line = "find \"zilk\" \"file number " + std::to_string(i) + "\" >>quorbisk.out";
            m.text().write_line(2, line);
            // Reached only for a line that write_line took. Part of these may still wait in the
            // buffer at the failure, so the disk holds an exact but shorter beginning.
            written += line + "\r\n";
        }
        m.text().close(2);
    });
    EXPECT_EQ(error, kDiskFull);
    EXPECT_FALSE(m.text().is_open(2));
    EXPECT_EQ(open_descriptors(), before) << "the file is closed before the report";
    m.text().close_all();  // the common exit finds nothing left to fail
    if (mounted) {
        std::string on_disk = get(target).value_or("");
        EXPECT_GT(on_disk.size(), 0u);
        EXPECT_LT(on_disk.size(), written.size());
        EXPECT_EQ(on_disk, written.substr(0, on_disk.size()));
    }
}

// The first block over a longer old file, taken only in part or not at all
// (a file size limit stands for a full disk): nothing of the old contents
// stays behind what went out, as when the file is cut before the write.
TEST_F(TextFileReal, FirstBlockCutShortLeavesNoOldBytes) {
    const std::string old(3000, 'o');
    std::string lines;
    // A little over 600 bytes, more than one block, so the first block goes out before close.
    for (int i = 0; lines.size() < 600; ++i) lines += "find \"zilk\" \"file " + std::to_string(i) + "\"\r\n";
    struct Case {
        const char* what;
        rlim_t limit;
    } cases[] = {{"part of the block", 300}, {"none of it", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("quorbsk.bat", old);
        RealMachine m;
        struct rlimit before {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        // Writing past the limit sends SIGXFSZ, which by default ends the process. Ignored, it
        // leaves write to fail with EFBIG or to take fewer bytes.
        auto xfsz = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        // Lowers the soft limit alone; the hard one stays, so a process without special rights can
        // raise the limit again.
        small.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        uint16_t error = raised_by([&] {
            m.text().open("O", 2, at("quorbsk.bat"));
            for (std::size_t from = 0; from < lines.size();) {
                std::size_t end = lines.find("\r\n", from);
                m.text().write_line(2, lines.substr(from, end - from));
                from = end + 2;
            }
            m.text().close(2);
        });
        // Put back before any check, because the limit holds for every file the process writes, a
        // log of the tests included.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
        std::signal(SIGXFSZ, xfsz);
        EXPECT_EQ(error, kDiskFull);
        // For 300 these are the first 300 bytes of the new text, for 0 an empty file; anything
        // behind them would be a rest of the old 3,000.
        EXPECT_EQ(get(at("quorbsk.bat")), lines.substr(0, c.limit));
        m.text().close_all();
    }
}

TEST_F(TextFileReal, ADeepCurrentDirectoryAndNamesKeptAsGiven) {
    std::string deep = dir_;
    // Twelve parts of 34 or 35 bytes with the slash, 410 bytes in all, before the temporary
    // directory's own name is counted.
    for (int i = 0; i < 12; ++i) deep += "/a-directory-name-of-thirty-bytes" + std::to_string(i);
    ASSERT_GT(deep.size(), 300u);
    fs::create_directories(deep);
    ASSERT_EQ(chdir(deep.c_str()), 0);

    RealMachine m;
    m.text().open("O", 2, "MiXeD.Bat");
    m.text().write_line(2, "one");
    m.text().close(2);
    m.text().open("I", 1, "MiXeD.Bat");
    EXPECT_EQ(m.text().read_line(1), "one");
    m.text().close(1);
    std::vector<std::string> names;
    // Lists the directory before sub is added, so the file must be the one entry, with its letters
    // in the case that was given.
    for (const auto& entry : fs::directory_iterator(deep)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"MiXeD.Bat"});
    EXPECT_EQ(get(deep + "/MiXeD.Bat"), "one\r\n");

    // DOS separators reach the same file.
    fs::create_directory(deep + "/sub");
    m.text().open("O", 3, "sub\\x.txt");
    m.text().close(3);
    EXPECT_TRUE(fs::exists(deep + "/sub/x.txt"));
}

TEST_F(TextFileReal, ACurrentDirectoryThatIsGoneIsDeviceUnavailable) {
    fs::create_directory(at("gone"));
    ASSERT_EQ(chdir(at("gone").c_str()), 0);
    fs::remove(at("gone"));
    RealMachine m;
    EXPECT_EQ(raised_by([&] { m.text().open("O", 1, "quorbisk.out"); }), kDeviceUnavailable);
    // An absolute name does not need it.
    m.text().open("O", 1, at("abs.out"));
    m.text().close(1);
    EXPECT_EQ(get(at("abs.out")), "");
}

TEST_F(TextFileReal, DevicesNeedNoTruncationAndNoEnd) {
    RealMachine m;
    m.text().open("O", 1, "/dev/null");
    // 5,200 bytes in all: ten full blocks go out while writing, and 80 bytes remain for close.
    for (int i = 0; i < 100; ++i) m.text().write_line(1, std::string(50, 'n'));
    EXPECT_EQ(raised_by([&] { m.text().close(1); }), 0);

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    std::string name = "/proc/self/fd/" + std::to_string(pipe_ends[1]);
    m.text().open("O", 2, name);
    m.text().write_line(2, "through a pipe");
    EXPECT_EQ(raised_by([&] { m.text().close(2); }), 0);
    close(pipe_ends[1]);
    char got[64] = {};
    // 14 characters and CR LF. The zeroed array ends the string for the check that follows.
    EXPECT_EQ(read(pipe_ends[0], got, sizeof got), 16);
    EXPECT_STREQ(got, "through a pipe\r\n");
    close(pipe_ends[0]);
}

// The mapping of the host's errors: the table that every file call goes by.
TEST_F(TextFileReal, ErrnoMapping) {
    // dir exists and missing does not, which is what tells the two ENOENT rows apart: with the
    // parent there, only the file is not found; without it, the path.
    fs::create_directory(at("dir"));
    using host::Answer;
    struct Case {
        int error_number;
        std::string name;
        Answer::Kind kind;
        unsigned code;  // DOS error, or critical error code
    } cases[] = {
        {ENOENT, at("dir/missing"), Answer::Kind::error, host::doserr::kFileNotFound},
        {ENOENT, at("missing/file"), Answer::Kind::error, host::doserr::kPathNotFound},
        {ENOTDIR, "", Answer::Kind::error, host::doserr::kPathNotFound},
        {EACCES, "", Answer::Kind::error, host::doserr::kAccessDenied},
        {EPERM, "", Answer::Kind::error, host::doserr::kAccessDenied},
        {EISDIR, "", Answer::Kind::error, host::doserr::kAccessDenied},
        {ETXTBSY, "", Answer::Kind::error, host::doserr::kAccessDenied},
        {EMFILE, "", Answer::Kind::error, host::doserr::kTooManyOpenFiles},
        {ENFILE, "", Answer::Kind::error, host::doserr::kTooManyOpenFiles},
        {ENOMEM, "", Answer::Kind::error, host::doserr::kNotEnoughMemory},
        {EROFS, "", Answer::Kind::critical, host::criterr::kWriteProtected},
        {EIO, "", Answer::Kind::critical, host::criterr::kGeneralFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error_number);
        Answer answer = host::posix::answer_from_errno(c.error_number, c.name);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(c.kind == Answer::Kind::error ? answer.error : answer.critical.code, c.code);
        // Critical or not, none of these errors is laid to a character device.
        EXPECT_FALSE(answer.critical.character_device);
    }
}

// Handles 0 to 4 belong to the console and the printer: a file opened while
// one of them is closed must not take its place.
TEST_F(TextFileReal, FilesNeverTakeTheStandardHandles) {
    put("in", "x\r\n");
    // In a child, because the loop below closes the standard input and output. Without them it has
    // only its exit status to tell which check failed.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        for (int fd = 0; fd <= 4; ++fd) close(fd);
        host::posix::PosixFiles files;
        if (files.printer_attached()) _exit(3);
        host::Answer in = files.open(at("in"), host::Access::read_only);
        host::Answer out = files.create(at("out"));
        if (!in.ok() || !out.ok() || in.value < 5 || out.value < 5) _exit(4);
        // fcntl fails for a closed descriptor, so a success would mean that something now sits on
        // a standard handle.
        for (int fd = 0; fd <= 4; ++fd)
            if (fcntl(fd, F_GETFD) != -1) _exit(5);
        // The printer that is not there is not ready, and nothing lands in a file.
        const uint8_t byte = 'p';
        host::Answer printed = files.write(4, &byte, 1);
        if (printed.kind != host::Answer::Kind::critical || printed.critical.code != host::criterr::kNotReady ||
            !printed.critical.character_device)
            _exit(6);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child created this file; it is empty because the byte for the printer did not land in
    // it.
    EXPECT_EQ(get(at("out")), "");
}

TEST_F(TextFileReal, ThePrinterIsDescriptorFourWhenOpenAtStartUp) {
    int saved = fcntl(4, F_DUPFD, 10);  // -1 when 4 is not open
    int printer = ::open(at("printer.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_NE(printer, -1);
    // When open already gives 4 there is nothing to move, and closing printer would close the
    // descriptor under test.
    if (printer != 4) {
        ASSERT_EQ(dup2(printer, 4), 4);
        close(printer);
    }
    {
        host::posix::PosixFiles files;
        EXPECT_TRUE(files.printer_attached());
        const uint8_t bytes[] = {'e', 'c', 'h', 'o', '\r', '\n'};
        host::Answer answer = files.write(4, bytes, sizeof bytes);
        EXPECT_TRUE(answer.ok());
        EXPECT_EQ(answer.value, sizeof bytes);
    }
    close(4);
    if (saved != -1) {
        dup2(saved, 4);
        close(saved);
    }
    EXPECT_EQ(get(at("printer.txt")), "echo\r\n");
}

}  // namespace
