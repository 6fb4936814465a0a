// Text strings: bytes in code page 437, at most 32767 of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace support {

using Text = std::string;
constexpr std::size_t kTextMax = 32767;

// Joins the pieces into one text string; longer than kTextMax is error 5.
Text join(std::initializer_list<std::string_view> pieces);

// 1-based position of the first occurrence of needle in text, 0 when absent.
std::size_t position_of(std::string_view text, std::string_view needle);

Text lower_ascii(std::string_view text);
Text trim_blanks_left(std::string_view text);
Text trim_blanks_right(std::string_view text);

// The text memory: a fixed capacity shared by the text values the program
// holds. A line that no longer fits raises error 14.
class TextMemory {
public:
    explicit TextMemory(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}
    static constexpr std::size_t kDefaultCapacity = 64 * 1024;
    std::size_t capacity() const { return capacity_; }
    std::size_t free() const { return capacity_ - held_; }
    // Re-accounts a value that changes from old_size to new_size bytes; raises 14
    // when the new size does not fit beside everything else held.
    void replace(std::size_t old_size, std::size_t new_size);

private:
    std::size_t capacity_;
    std::size_t held_ = 0;
};

}  // namespace support
