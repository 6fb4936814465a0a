// Sequential text files: the DOS name checks, opening, 512-byte blocks, lines, closing.
#include "support/textfile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "support/errors.h"

namespace support {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kNul = 0;
constexpr uint8_t kCtrlZ = 26;

constexpr long kLowestNumber = 1;
constexpr long kHighestNumber = 255;

// The bytes the line reader must look at one by one; everything else is
// copied in runs.
constexpr std::string_view kSpecial("\r\n\0\x1a", 4);

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool rejected_character(char c) {
    auto b = static_cast<uint8_t>(c);
    return b < 32 || std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

// One path part of a name: "." and ".." are fine as long as ".." does not
// climb above the root of an absolute name; any other use of dots at the
// front or doubled inside a part is a bad name.
bool dot_part_ok(std::string_view part, bool absolute, long& depth) {
    if (part.empty() || part == ".") return true;
    if (part == "..") {
        if (absolute && depth == 0) return false;
        --depth;
        return true;
    }
    if (part.find("..") != std::string_view::npos) return false;
    if (part.front() == '.') return false;
    ++depth;
    return true;
}

}  // namespace

struct TextFiles::Record {
    long number = 0;
    Mode mode = Mode::input;
    int handle = 0;
    std::string full_name;
    std::size_t fill = 0;      // input: bytes of the last read; output: bytes waiting
    std::size_t position = 0;  // input: the next byte to hand out
    bool end = false;          // input: stays set until the file is closed
    bool pending_truncation = false;  // output: the old contents are still on disk
    uint8_t buffer[kBlockSize];
};

TextFiles::TextFiles(host::Dos& dos, TextMemory& text_memory, const host::Version& dos_version)
    : dos_(dos), text_memory_(text_memory), dos_version_(dos_version) {}

TextFiles::~TextFiles() {
    // The common exit has closed everything on every way out of a run; what is
    // left here was never run through it (a test): give the handles back.
    for (auto& [number, record] : open_) dos_.files.close(record->handle);
}

bool TextFiles::is_open(long number) const {
    return number >= 0 && number < static_cast<long>(by_number_.size()) && by_number_[static_cast<std::size_t>(number)];
}

uint16_t TextFiles::full_name(std::string_view name, std::string& full) {
    if (name.empty()) return errcode::kBadFileNameOrNumber;
    bool drive = name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
    std::string_view path = drive ? name.substr(2) : name;
    // The checks look at the name as given: whatever the current directory
    // holds is the host's business.
    if (std::any_of(path.begin(), path.end(), rejected_character)) return errcode::kBadFileName;
    bool absolute = !path.empty() && is_separator(path.front());
    long depth = 0;
    std::string_view last;
    for (std::size_t start = 0;;) {
        std::size_t stop = start;
        while (stop < path.size() && !is_separator(path[stop])) ++stop;
        last = path.substr(start, stop - start);
        if (!dot_part_ok(last, absolute, depth)) return errcode::kBadFileName;
        if (stop == path.size()) break;
        start = stop + 1;
    }
    if (last.find_first_of("*?") != std::string_view::npos) return errcode::kBadFileName;
    // This host has one unnamed drive: a drive letter names none it has.
    if (drive) return errcode::kDeviceUnavailable;

    std::string made;
    if (!absolute) {
        host::Answer answer = dos_.files.current_directory(made);
        raise_if_critical(dos_, answer);
        if (!answer.ok()) return errcode::kDeviceUnavailable;
        if (made.empty() || made.back() != '/') made += '/';
    }
    std::size_t at = made.size();
    made.append(path);
    std::replace(made.begin() + static_cast<std::ptrdiff_t>(at), made.end(), '\\', '/');
    if (made.size() > kFullNameMax) return errcode::kBadFileName;
    full = std::move(made);
    return 0;
}

uint16_t TextFiles::sharing_or_access_error() {
    return sharing_failure(dos_.system, dos_version_.major >= 3) ? errcode::kPermissionDenied
                                                                 : errcode::kPathFileAccessError;
}

void TextFiles::open(std::string_view mode_text, long number, std::string_view name) {
    char first = mode_text.empty() ? '\0' : mode_text.front();
    Mode mode;
    if (first == 'I' || first == 'i') {
        mode = Mode::input;
    } else if (first == 'O' || first == 'o') {
        mode = Mode::output;
    } else {
        // Random, append and binary files are never used here: like a mode
        // that names nothing, they are refused.
        raise(errcode::kBadFileMode);
    }
    std::string full;
    if (uint16_t error = full_name(name, full)) raise(error);
    if (number < kLowestNumber || number > kHighestNumber) raise(errcode::kBadFileNameOrNumber);
    if (is_open(number)) raise(errcode::kFileAlreadyOpen);
    if (mode == Mode::output) {
        for (const auto& [other, record] : open_)
            if (record->full_name == full) raise(errcode::kFileAlreadyOpen);
    }

    int handle = open_handle(mode, full);
    try {
        auto record = std::make_unique<Record>();
        record->number = number;
        record->mode = mode;
        record->handle = handle;
        record->full_name = std::move(full);
        record->pending_truncation = mode == Mode::output;
        Record* held = record.get();
        open_.emplace(number, std::move(record));
        by_number_[static_cast<std::size_t>(number)] = held;
    } catch (const std::bad_alloc&) {
        // Nothing may stay half-open: the handle goes back before the report.
        dos_.files.close(handle);
        raise(errcode::kOutOfMemory);
    }
}

int TextFiles::open_handle(Mode mode, const std::string& full) {
    host::Files& files = dos_.files;
    host::Access access = mode == Mode::input ? host::Access::read_only : host::Access::write_only;
    host::Answer answer = files.open(full, access);
    if (answer.ok()) return static_cast<int>(answer.value);
    raise_if_critical(dos_, answer);

    if (mode == Mode::input) {
        if (answer.error == host::doserr::kPathNotFound) raise(errcode::kPathNotFound);
        if (answer.error == host::doserr::kAccessDenied) raise(sharing_or_access_error());
        raise(errcode::kFileNotFound);
    }
    if (answer.error == host::doserr::kPathNotFound) raise(errcode::kPathNotFound);
    if (answer.error == host::doserr::kAccessDenied) raise(sharing_or_access_error());
    if (answer.error != host::doserr::kFileNotFound) raise(errcode::kTooManyFiles);

    // A new file: create it, and open it as any existing file is opened.
    host::Answer created = files.create(full);
    raise_if_critical(dos_, created);
    if (!created.ok()) {
        if (created.error != host::doserr::kAccessDenied) raise(errcode::kTooManyFiles);
        if (dos_version_.major < 3 || dos_.system.extended_error() == host::doserr::kCannotMake)
            raise(errcode::kTooManyFiles);
        raise(errcode::kPathFileAccessError);
    }
    raise_if_critical(dos_, files.close(static_cast<int>(created.value)));
    host::Answer again = files.open(full, host::Access::write_only);
    if (again.ok()) return static_cast<int>(again.value);
    raise_if_critical(dos_, again);
    if (again.error == host::doserr::kAccessDenied) raise(sharing_or_access_error());
    if (again.error == host::doserr::kFileNotFound) raise(errcode::kFileNotFound);
    raise(errcode::kTooManyFiles);
}

TextFiles::Record& TextFiles::record_for(long number, Mode wanted, uint16_t wrong_mode_error) {
    if (!is_open(number)) raise(errcode::kBadFileNameOrNumber);
    Record& record = *by_number_[static_cast<std::size_t>(number)];
    if (record.mode != wanted) raise(wrong_mode_error);
    return record;
}

bool TextFiles::fill(Record& record) {
    host::Answer answer = dos_.files.read(record.handle, record.buffer, kBlockSize);
    raise_if_critical(dos_, answer);
    if (!answer.ok()) raise(sharing_or_access_error());
    if (answer.value == 0) {
        record.end = true;
        return false;
    }
    record.fill = std::min<std::size_t>(answer.value, kBlockSize);
    record.position = 0;
    return true;
}

bool TextFiles::byte_waiting(Record& record) {
    if (record.end) return false;
    if (record.position == record.fill && !fill(record)) return false;
    if (record.buffer[record.position] == kCtrlZ) {
        // Nothing behind a Ctrl-Z is ever handed out.
        record.end = true;
        return false;
    }
    return true;
}

int16_t TextFiles::end_test(long number) {
    Record& record = record_for(number, Mode::input, errcode::kBadFileMode);
    return byte_waiting(record) ? kFalse : kTrue;
}

Text TextFiles::read_line(long number) {
    Text line;
    read_line(number, line);
    return line;
}

void TextFiles::read_line(long number, Text& line) {
    Record& record = record_for(number, Mode::input, errcode::kInputPastEnd);
    if (!byte_waiting(record)) raise(errcode::kInputPastEnd);

    line.clear();
    auto store = [&line](const char* bytes, std::size_t count) {
        if (line.size() + count >= kTextMax) raise(errcode::kIllegalFunctionCall);
        line.append(bytes, count);
    };
    const auto* block = reinterpret_cast<const char*>(record.buffer);
    // The usual line, its bytes and its CR LF in the block at hand: what the
    // rules below make of it, in one step.
    const char* start = block + record.position;
    const char* filled = block + record.fill;
    const char* stop = find_first_of_bytes(start, filled, kSpecial);
    if (stop != start && filled - stop >= 2 && stop[0] == '\r' && stop[1] == '\n') {
        auto count = static_cast<std::size_t>(stop - start);
        store(start, count);
        record.position += count + 2;
    } else {
        bool after_lf = false;  // a CR right behind LF bytes belongs to the line
        while (byte_waiting(record)) {
            const char* from = block + record.position;
            const char* run = find_first_of_bytes(from, block + record.fill, kSpecial);
            if (run != from) {
                store(from, static_cast<std::size_t>(run - from));
                record.position += static_cast<std::size_t>(run - from);
                after_lf = false;
                continue;
            }
            auto byte = static_cast<uint8_t>(*from);
            ++record.position;
            if (byte == kNul) {
                after_lf = false;
            } else if (byte == kLf) {
                store(from, 1);
                after_lf = true;
            } else if (after_lf) {  // CR
                store(from, 1);
                after_lf = false;
            } else {  // CR ends the line and takes an LF behind it along
                if (byte_waiting(record) && record.buffer[record.position] == kLf) ++record.position;
                break;
            }
        }
    }
    if (line.size() > text_memory_.free()) raise(errcode::kOutOfStringSpace);
}

void TextFiles::write_line(long number, std::string_view text) {
    Record& record = record_for(number, Mode::output, errcode::kBadFileMode);
    put(record, text.data(), text.size());
    put(record, "\r\n", 2);
}

void TextFiles::put(Record& record, const char* bytes, std::size_t count) {
    while (count != 0) {
        // The buffer goes out only when a byte is to be added to a full one.
        if (record.fill == kBlockSize) write_out(record);
        std::size_t n = std::min(count, kBlockSize - record.fill);
        std::memcpy(record.buffer + record.fill, bytes, n);
        record.fill += n;
        bytes += n;
        count -= n;
    }
}

void TextFiles::write_out(Record& record) {
    host::Files& files = dos_.files;
    // The file position is still at the start: a write of no bytes cuts the
    // old contents off now, not earlier; with the first block, in one call.
    bool cut_first = std::exchange(record.pending_truncation, false);
    if (record.fill == 0) {
        if (!cut_first) return;
        host::Answer cut = files.write(record.handle, record.buffer, 0);
        if (!cut.ok()) failed(record, cut, 0);
        return;
    }
    auto count = static_cast<uint16_t>(record.fill);
    host::Answer written = cut_first ? files.cut_and_write(record.handle, record.buffer, count)
                                     : files.write(record.handle, record.buffer, count);
    if (!written.ok()) failed(record, written, 0);
    if (written.value < record.fill) failed(record, written, errcode::kDiskFull);
    record.fill = 0;
}

void TextFiles::failed(Record& record, const host::Answer& answer, uint16_t code) {
    // The file is closed and released before the report, so that the closing
    // in the common exit does not meet the same failure again.
    if (answer.kind == host::Answer::Kind::error && code == 0) code = sharing_or_access_error();
    dos_.files.close(record.handle);
    release(record.number);
    raise_if_critical(dos_, answer);
    raise(code);
}

void TextFiles::close_record(Record& record) {
    host::Files& files = dos_.files;
    if (record.mode == Mode::output) {
        write_out(record);
        host::Answer end = files.seek_end(record.handle);
        if (!end.ok()) failed(record, end, errcode::kBadRecordNumber);
    }
    host::Answer closed = files.close(record.handle);
    uint16_t code = closed.kind == host::Answer::Kind::error ? sharing_or_access_error() : 0;
    release(record.number);
    raise_if_critical(dos_, closed);
    if (code != 0) raise(code);
}

void TextFiles::lock_directory() {
    host::Answer answer = dos_.files.lock_directory();
    raise_if_critical(dos_, answer);
    if (answer.ok()) {
        directory_locked_ = true;
        return;
    }
    if (answer.error == host::doserr::kTooManyOpenFiles) raise(errcode::kTooManyFiles);
    raise(sharing_or_access_error());
}

void TextFiles::unlock_directory() {
    if (!directory_locked_) return;
    dos_.files.unlock_directory();
    directory_locked_ = false;
}

void TextFiles::remove(std::string_view name) {
    std::string full;
    if (uint16_t error = full_name(name, full)) raise(error);
    host::Answer answer = dos_.files.remove(full);
    if (answer.ok()) return;
    raise_if_critical(dos_, answer);
    if (answer.error == host::doserr::kFileNotFound) return;
    if (answer.error == host::doserr::kPathNotFound) raise(errcode::kPathNotFound);
    // A file that stays would be taken for what the next step writes there.
    raise(sharing_or_access_error());
}

void TextFiles::release(long number) {
    by_number_[static_cast<std::size_t>(number)] = nullptr;
    open_.erase(number);
}

void TextFiles::close(long number) {
    if (is_open(number)) close_record(*by_number_[static_cast<std::size_t>(number)]);
}

void TextFiles::close(std::initializer_list<long> numbers) {
    for (long number : numbers) close(number);
}

void TextFiles::close_all() {
    while (!open_.empty()) close_record(*open_.begin()->second);
}

}  // namespace support
