// Sequential text files under file numbers 1 to 255, with 512-byte blocks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "support/text.h"

namespace support {

struct Runtime;

constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;
constexpr std::size_t kBlockSize = 512;

class TextFiles {
public:
    explicit TextFiles(Runtime& runtime);
    ~TextFiles();

    void open(std::string_view mode, long number, std::string_view name);
    int16_t end_test(long number);
    Text read_line(long number);
    void write_line(long number, std::string_view text);
    void close(long number);
    void close(std::initializer_list<long> numbers);
    void close_all();

    bool is_open(long number) const;

private:
    struct Record;
    Runtime& runtime_;
    std::map<long, std::unique_ptr<Record>> open_;
};

}  // namespace support
