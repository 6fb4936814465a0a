// Sequential text files under file numbers 1 to 255, with 512-byte blocks.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/dos.h"
#include "support/text.h"

namespace support {

constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;
constexpr std::size_t kBlockSize = 512;

// The longest full name a file may have: the POSIX hosts' PATH_MAX less its
// terminating NUL, in place of DOS's 129 characters, so that a file in a deep
// current directory can still be opened.
constexpr std::size_t kFullNameMax = 4095;

class TextFiles {
public:
    // The DOS version is the one the start-up finds; the files read it only
    // when they open, fail or close, after the start-up.
    TextFiles(host::Dos& dos, TextMemory& text_memory, const host::Version& dos_version);
    ~TextFiles();
    TextFiles(const TextFiles&) = delete;
    TextFiles& operator=(const TextFiles&) = delete;

    void open(std::string_view mode, long number, std::string_view name);
    int16_t end_test(long number);
    Text read_line(long number);
    // The same into the caller's string, whose storage serves line after
    // line: no allocation once it has held the longest line.
    void read_line(long number, Text& line);
    void write_line(long number, std::string_view text);
    void close(long number);
    void close(std::initializer_list<long> numbers);
    void close_all();

    // Keeps every other run out of the current directory until the common
    // exit; another run there is a sharing violation.
    void lock_directory();
    // Lets the next run in; nothing when the directory was not locked.
    void unlock_directory();
    // Deletes a file, if there is one: its absence is no failure.
    void remove(std::string_view name);

    bool is_open(long number) const;

private:
    struct Record;
    enum class Mode : uint8_t { input, output };

    uint16_t full_name(std::string_view name, std::string& full);
    int open_handle(Mode mode, const std::string& full);
    uint16_t sharing_or_access_error();
    Record& record_for(long number, Mode wanted, uint16_t wrong_mode_error);
    bool fill(Record& record);
    bool byte_waiting(Record& record);
    void put(Record& record, const char* bytes, std::size_t count);
    void write_out(Record& record);
    // Closes and releases the file, then raises the critical error of the
    // answer, or code (the DOS refusal's error when code is 0).
    [[noreturn]] void failed(Record& record, const host::Answer& answer, uint16_t code);
    void close_record(Record& record);
    void release(long number);

    host::Dos& dos_;
    TextMemory& text_memory_;
    const host::Version& dos_version_;
    bool directory_locked_ = false;
    std::map<long, std::unique_ptr<Record>> open_;
    // The open records by number, so that a line's operations find theirs
    // without a search.
    std::array<Record*, 256> by_number_{};
};

}  // namespace support
