// An in-memory host for tests: files in a map, a cell display, scripted keys,
// any DOS version, and any DOS call made to fail in any way.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/cell_screen.h"
#include "host/dos.h"

namespace host::sim {

// Which call a scripted failure or a count refers to.
enum class Call : uint8_t {
    current_directory, open, create, read, write, truncate, seek_end, close,
    resize_memory, exec, remove, lock, count_
};

// A scripted answer: the nth matching call (1-based, counted from when the rule
// was added) gets this answer instead of doing its work. A rule with a name
// matches calls on that full name (or on a handle opened under it); an empty
// name matches every call of its kind. A write rule may instead shorten the
// write to short_count bytes (a full disk).
struct Fault {
    Call call;
    std::string name;
    int nth = 1;
    Answer answer = Answer::failure(doserr::kAccessDenied);
    std::optional<uint16_t> short_count;
    bool repeat = false;  // every matching call from the nth on
};

class SimFiles final : public Files {
public:
    struct File {
        std::vector<uint8_t> data;
        bool read_only = false;
    };
    struct Handle {
        std::string name;
        Access access = Access::read_only;
        std::size_t position = 0;
    };

    std::string cwd = "/sim";
    std::map<std::string, File> files;        // by full name
    std::map<std::string, bool> directories;  // full names of directories that exist
    std::vector<uint8_t> standard_output;     // handle 1 when it is not the console
    std::vector<uint8_t> printer;             // handle 4
    bool printer_attached = true;
    uint16_t last_extended_error = 0;
    std::vector<Fault> faults;
    std::map<int, Handle> handles;
    // Another run holds the current directory; this run holds it.
    bool directory_taken_elsewhere = false;
    bool directory_locked = false;

    // Counts of calls made, by kind; reads and writes on handles 1 and 4 are not
    // counted, so that file traffic stays visible.
    int count(Call call) const { return counts_[static_cast<int>(call)]; }
    void reset_counts();

    // Convenience for tests.
    std::string path(const std::string& name) const { return cwd + "/" + name; }
    void put(const std::string& name, const std::string& bytes);   // relative to cwd
    std::optional<std::string> get(const std::string& name) const;  // relative to cwd
    void fail(Fault fault) { faults.push_back(std::move(fault)); }
    // The name with "." and ".." parts and doubled slashes resolved, as the
    // file maps and fault names hold it.
    static std::string resolved(const std::string& full_name);

    Answer current_directory(std::string& out) override;
    Answer open(const std::string& full_name, Access access) override;
    Answer create(const std::string& full_name) override;
    Answer read(int handle, uint8_t* buffer, uint16_t count) override;
    Answer write(int handle, const uint8_t* buffer, uint16_t count) override;
    Answer seek_end(int handle) override;
    Answer close(int handle) override;
    // As DOS deletes: a read-only file or a directory is access denied.
    Answer remove(const std::string& full_name) override;
    Answer lock_directory() override;
    void unlock_directory() override { directory_locked = false; }

private:
    std::optional<Answer> scripted(Call call, const std::string& name, uint16_t* short_count = nullptr);
    // The answer for a name that no file has: path not found when its
    // directory is missing too, as DOS tells the two apart.
    Answer missing(const std::string& full_name) const;
    std::string directory_of(const std::string& full_name) const;
    int counts_[static_cast<int>(Call::count_)] = {};
    std::map<std::size_t, int> seen_;  // per fault: matching calls seen
    int next_handle_ = 5;
};

class SimDisplay final : public Display, private CellScreen::Painter {
public:
    SimDisplay(uint8_t columns = 80, uint8_t rows = 25);
    using Cell = host::Cell;
    // The cells and the cursor, kept by the rules of the real display.
    CellScreen screen;
    bool mono = false;
    CursorShape shape{6, 7};
    bool visible = true;
    int bells = 0;
    int stores = 0;
    bool released = false;
    // Where reread_cursor() puts the cursor (what a command left), if set.
    std::optional<std::pair<uint8_t, uint8_t>> cursor_after_command;

    Cell& at(uint8_t row, uint8_t column) { return screen.at(row, column); }
    std::vector<Cell>& cells() { return screen.cells(); }  // row by row
    uint8_t cursor_row() const { return screen.cursor_row(); }
    uint8_t cursor_column() const { return screen.cursor_column(); }
    std::string row_text(uint8_t row) const;          // the row's bytes, trailing blanks cut
    std::string screen_text() const;                  // all rows joined with '\n'

    uint8_t columns() override { return screen.columns(); }
    uint8_t rows() override { return screen.rows(); }
    bool monochrome() override { return mono; }
    void store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) override;
    void scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) override;
    void set_cursor(uint8_t row, uint8_t column) override;
    void cursor(uint8_t& row, uint8_t& column) override;
    CursorShape cursor_shape() override { return shape; }
    void set_cursor_shape(CursorShape s) override { shape = s; }
    void set_cursor_visible(bool v) override { visible = v; }
    void teletype(uint8_t byte) override;
    void reread_cursor() override;
    void release() override { released = true; }

private:
    void paint_cell(uint8_t, uint8_t, const Cell&) override {}
    void paint_scroll(uint8_t, uint8_t, uint8_t, uint8_t) override {}
    void ring_bell() override { ++bells; }
};

class SimKeyboard final : public Keyboard {
public:
    bool is_installed = false;
    bool paused = false;
    int installs = 0;
    int polls = 0;  // calls of stroke_waiting
    std::deque<KeyStroke> strokes;
    // Strokes that arrive when stroke_waiting is called for the nth time.
    std::multimap<int, KeyStroke> scheduled;

    void press(KeyStroke s) { strokes.push_back(s); }
    void at_poll(int n, KeyStroke s) { scheduled.emplace(n, s); }

    void install() override { is_installed = true; ++installs; }
    void remove() override { is_installed = false; }
    bool stroke_waiting() override;
    std::optional<KeyStroke> next_stroke() override;
    void set_paused(bool p) override { paused = p; }
};

class SimSystem final : public System {
public:
    SimSystem(SimFiles& files, SimDisplay& display) : files_(files), display_(display) {}

    Version dos{5, 0};
    std::string tail;
    std::vector<std::string> env;
    std::map<int, uint16_t> devices{
        {0, devinfo::kCharacterDevice | devinfo::kConsoleInput | devinfo::kConsoleOutput},
        {1, devinfo::kCharacterDevice | devinfo::kConsoleInput | devinfo::kConsoleOutput}};
    bool break_flag = true;
    int take_overs = 0, give_backs = 0;
    bool given_back = false;
    std::string default_path = "\\COMMAND.COM";
    uint32_t free_paragraphs = 0x8000;
    std::deque<Answer> memory_answers;  // scripted answers of resize_memory, in order
    std::vector<uint32_t> resize_requests;
    struct Exec {
        std::string path, command_line;
        bool given_back;  // the handover was out when the interpreter ran
    };
    std::vector<Exec> execs;
    std::optional<Answer> exec_answer;  // scripted failure of EXEC
    uint16_t exec_return_code = 0;      // what 4Dh answers after an EXEC
    std::function<void(const std::string& path, const std::string& command_line)> interpreter;
    std::vector<uint8_t> direct;  // every byte of direct console output, in order
    int keyboard_flushes = 0, key_waits = 0, disk_resets = 0;
    std::function<void()> on_key_wait;  // runs while the exit prompt waits

    Version version() override { return dos; }
    std::string command_tail() override { return tail; }
    const std::vector<std::string>& environment() override { return env; }
    uint16_t device_info(int handle) override;
    Answer resize_memory(uint32_t paragraphs) override;
    bool break_checking() override { return break_flag; }
    void set_break_checking(bool on) override { break_flag = on; }
    void take_over() override { ++take_overs; given_back = false; }
    void give_back() override { ++give_backs; given_back = true; }
    std::string default_interpreter() override { return default_path; }
    Answer exec(const std::string& path, const std::string& command_line) override;
    uint16_t return_code() override { return exec_return_code; }
    void direct_output(uint8_t byte) override;
    void flush_keyboard() override { ++keyboard_flushes; }
    void flush_and_wait_key() override;
    void disk_reset() override { ++disk_resets; }
    uint16_t extended_error() override { return files_.last_extended_error; }

    bool stdout_is_console() const;

private:
    SimFiles& files_;
    SimDisplay& display_;
};

// The whole machine.
struct SimHost {
    explicit SimHost(uint8_t columns = 80, uint8_t rows = 25)
        : display(columns, rows), system(files, display),
          dos{system, files, display, keyboard} {}
    SimFiles files;
    SimDisplay display;
    SimKeyboard keyboard;
    SimSystem system;
    Dos dos;

    // Standard output as a file: the device word of handle 1 no longer says console.
    void redirect_output() { system.devices[1] = 0; }
    void redirect_input() { system.devices[0] = 0; }
    // Everything written to standard output that is not on the screen: handle-1
    // writes and direct output when redirected.
    std::string output() const { return std::string(files.standard_output.begin(), files.standard_output.end()); }
};

}  // namespace host::sim
