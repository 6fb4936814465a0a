// Batch files: the reading of their lines.
#include "qcmd/shell/batch.h"

#include "qcmd/commands/command.h"
#include "qcmd/names/names.h"
#include "qcmd/os/fs.h"

namespace qcmd {

std::string LineReader::failure(std::string_view name) const {
    if (too_long_) return "Line too long - " + printable_name(name);
    return "Read error - " + printable_name(name) + ": " + error_text(error_);
}

// The copy stays valid after later calls, which may erase or grow the buffer behind a view.
bool LineReader::next(std::string& line) {
    std::string_view text;
    if (!next(text)) return false;
    line.assign(text);
    return true;
}

bool LineReader::next(std::string_view& line) {
    for (;;) {
        auto newline = buffer_.find('\n', position_);
        if (newline != std::string::npos || at_end_) {
            if (newline == std::string::npos) {
                // After "ab\n" position_ is 3, the buffer's size, so no empty line follows the
                // last LF.
                if (position_ >= buffer_.size()) return false;
                newline = buffer_.size();
            }
            auto end = newline;
            if (end > position_ && buffer_[end - 1] == '\r') --end;
            line = std::string_view(buffer_).substr(position_, end - position_);
            // For a last line without LF this is one past the buffer's size, hence the >= above.
            position_ = newline + 1;
            ++lines_;
            return true;
        }
        buffer_.erase(0, position_);
        position_ = 0;
        // Tested before reading, so a line may exceed the limit by up to one block if its LF
        // arrives there.
        if (buffer_.size() > kLongestLine) {
            too_long_ = true;
            at_end_ = true;
            buffer_.clear();
            return false;
        }
        char block[64 * 1024];
        auto got = fs::read(fd_, block, sizeof block);
        if (!got) {
            error_ = got.error();
            // An unfinished line already buffered is still given before next() returns false.
            at_end_ = true;
        } else if (*got == 0) {
            at_end_ = true;
        } else {
            buffer_.append(block, *got);
        }
    }
}

}  // namespace qcmd
