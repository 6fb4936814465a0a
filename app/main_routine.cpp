// The main routine: the start-up screen, the parameters, the file list and the search batch.
#include "app/main_routine.h"

#include <algorithm>
#include <cstring>

#include "support/console.h"
#include "support/interpreter_call.h"
#include "support/textfile.h"

namespace app {

using support::Text;

namespace {

constexpr std::string_view kFilesKey = "file=";
constexpr std::string_view kSearchKey = "search=";
constexpr std::string_view kListFile = "quorbisk.dte";
constexpr std::string_view kSearchBatch = "quorbsk.bat";
constexpr std::string_view kResultFile = "quorbisk.out";

// A text value of the main routine, held in the text memory for the run.
class Value {
public:
    explicit Value(support::TextMemory& memory) : memory_(memory) {}
    void operator=(Text text) {
        text_ = std::move(text);
        account();
    }
    // Reads a list line into the value's own storage, which serves line
    // after line.
    void read_line(support::TextFiles& files, long number) {
        files.read_line(number, text_);
        account();
    }
    operator std::string_view() const { return text_; }

private:
    void account() {
        // No text string is longer, however long the command tail was.
        if (text_.size() > support::kTextMax) support::raise(support::errcode::kIllegalFunctionCall);
        memory_.replace(held_, text_.size());
        held_ = text_.size();
    }
    support::TextMemory& memory_;
    Text text_;
    std::size_t held_ = 0;  // what the text memory counts for this value
};

// In a batch line a % would be taken by the batch processor; in the path a
// double quote would end the quoted name and a line feed the command; in the
// search text a double quote would end the quoted text, so it is doubled, as
// find reads it. Each is mended while it is copied into the line.
constexpr std::string_view kFind = "find \"", kSwitch = "\" /I \"", kAppend = "\" >>";

// Bytes that the copy of a path must stop at.
constexpr std::string_view kPathStops = "%\"\n";

char* copy_mended_search(char* out, std::string_view text) {
    for (char c : text) {
        *out++ = c;
        if (c == '%' || c == '"') *out++ = c;
    }
    return out;
}

char* copy_mended_path(char* out, std::string_view text) {
    const char* in = text.data();
    const char* end = in + text.size();
    while (in != end) {
        const char* run = support::find_first_of_bytes(in, end, kPathStops);
        std::memcpy(out, in, static_cast<std::size_t>(run - in));
        out += run - in;
        if (run == end) break;
        if (*run == '%') {
            *out++ = '%';
            *out++ = '%';
        } else {
            *out++ = '?';
        }
        in = run + 1;
    }
    return out;
}

// The search text between its enclosing quotes; a lone quote (an empty
// value) encloses nothing.
std::string_view inside_quotes(std::string_view text) {
    if (!text.empty() && text.front() == '"') text.remove_prefix(1);
    if (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

}  // namespace

Text parameter_line(std::string_view command_tail) {
    // A NUL ends the tail as on DOS. A CR does not: the host has taken the
    // one that ends the tail, and one inside it belongs to a value, where it
    // is a line end (no line of a file holds it; dir is given a ? for it).
    auto end = command_tail.find('\0');
    if (end != std::string_view::npos) command_tail = command_tail.substr(0, end);
    Text line = support::trim_blanks_left(support::trim_blanks_right(command_tail));
    return support::lower_ascii(line);
}

Parameters extract_parameters(std::string_view line, std::size_t files_key, std::size_t search_key) {
    bool files_first = files_key < search_key;
    std::size_t earlier = files_first ? files_key : search_key;
    std::size_t later = files_first ? search_key : files_key;
    std::size_t earlier_length = files_first ? kFilesKey.size() : kSearchKey.size();
    std::size_t later_length = files_first ? kSearchKey.size() : kFilesKey.size();

    Text head = support::trim_blanks_right(line.substr(0, later - 1));
    std::size_t from = earlier - 1 + earlier_length;
    Text earlier_value = from < head.size() ? head.substr(from) : Text();

    std::size_t later_from = later - 1 + later_length;
    Text later_value = later_from < line.size() ? support::trim_blanks_left(line.substr(later_from)) : Text();

    if (files_first) return Parameters{earlier_value, later_value};
    return Parameters{later_value, earlier_value};
}

Text enclose_in_quotes(std::string_view value) {
    Text out(value);
    if (out.empty() || out.front() != '"') out = support::join({"\"", out});
    if (out.back() != '"') out = support::join({out, "\""});
    return out;
}

Text dir_command_line(std::string_view files_pattern) {
    // Only the enclosing quotes may stand as quotes, and no line end may end
    // the command: each is written ?, which dir matches against any
    // character, one byte for one, so the length limit counts what is handed
    // over.
    Text pattern(files_pattern);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        bool inner = i != 0 && i + 1 != pattern.size();
        if (pattern[i] == '\n' || pattern[i] == '\r' || (inner && pattern[i] == '"')) pattern[i] = '?';
    }
    return support::join({"dir ", pattern, " /b /s >", kListFile});
}

bool holds_line_end(std::string_view search_text) {
    return search_text.find_first_of("\r\n") != std::string_view::npos;
}

BatchLine::BatchLine(std::string_view search_text) {
    std::string_view search = inside_quotes(search_text);
    // Room for the longest list line with every byte doubled.
    buffer_.resize(kFind.size() + 2 * search.size() + kSwitch.size() + 2 * support::kTextMax + kAppend.size() +
                   kResultFile.size());
    char* out = buffer_.data();
    out = std::copy(kFind.begin(), kFind.end(), out);
    out = copy_mended_search(out, search);
    out = std::copy(kSwitch.begin(), kSwitch.end(), out);
    head_ = static_cast<std::size_t>(out - buffer_.data());
}

std::string_view BatchLine::make(std::string_view list_line) {
    if (list_line.size() > support::kTextMax) support::raise(support::errcode::kIllegalFunctionCall);
    char* out = copy_mended_path(buffer_.data() + head_, list_line);
    out = std::copy(kAppend.begin(), kAppend.end(), out);
    out = std::copy(kResultFile.begin(), kResultFile.end(), out);
    auto size = static_cast<std::size_t>(out - buffer_.data());
    if (size > support::kTextMax) support::raise(support::errcode::kIllegalFunctionCall);
    return std::string_view(buffer_.data(), size);
}

Text batch_line(std::string_view search_text, std::string_view list_line) {
    return Text(BatchLine(search_text).make(list_line));
}

// Each step polls for a user break and records where it stands; the numbers
// are the step of the routine and the operation within it (for the file list,
// its own step times 16 plus the step inside the loop).
void main_routine(support::Runtime& rt) {
    support::Console& console = rt.console;
    support::TextFiles& files = rt.files;
    auto at = [&rt](uint16_t step, uint16_t operation, uint32_t line = __builtin_LINE()) {
        rt.step(step, operation, line);
    };

    Value quote(rt.text_memory), version(rt.text_memory), line(rt.text_memory);
    Value files_pattern(rt.text_memory), search_text(rt.text_memory), list_line(rt.text_memory);
    float files_key = 0, search_key = 0, counter = 0;

    at(1, 1), console.clear();
    at(2, 1), quote = "\"";
    at(3, 1), console.write_line("QUORBISK - Output of all lines with search string in files.");
    at(4, 1), console.write_line("The program is searching all file lines with the search string.");
    at(5, 1), console.write_line("");
    at(6, 1), console.write_line("Syntax (Example):");
    at(7, 1), console.write_line(support::join({"quorbisk.exe file=", quote, "*.htm", quote, " search=", quote,
                                                "zilk", quote}));
    at(8, 1), version = QUORBISK_VERSION_TEXT;
    at(9, 1), console.write_line("");
    at(10, 1), console.write_line(support::join({"Written by the QUORBISK developers, version ", version,
                                                 " vom 22. Maerz 2007."}));
    at(11, 1), console.write_line("See also https://quorbisk.example.org/software/");

    at(12, 1), line = parameter_line(rt.dos.system.command_tail());
    at(12, 2), files_key = static_cast<float>(support::position_of(line, kFilesKey));
    at(12, 3), search_key = static_cast<float>(support::position_of(line, kSearchKey));
    at(13, 1);
    if (files_key == 0) {
        console.write_line("file= parameter missing. END");
        rt.normal_end(support::exit_status::kMissingKey);
    }
    at(14, 1);
    if (search_key == 0) {
        console.write_line("search= parameter string missing. END");
        rt.normal_end(support::exit_status::kMissingKey);
    }
    at(15, 1);
    Parameters values = extract_parameters(line, static_cast<std::size_t>(files_key),
                                           static_cast<std::size_t>(search_key));
    files_pattern = values.files_pattern;
    at(15, 2), search_text = values.search_text;
    at(15, 3), files_pattern = enclose_in_quotes(files_pattern);
    at(15, 4), search_text = enclose_in_quotes(search_text);
    at(16, 1), console.write_line("");
    at(16, 2), console.write_line(support::join({"Files: ", files_pattern}));
    at(16, 3), console.write_line(support::join({"Search: ", search_text}));

    at(17, 0x01), files.lock_directory();
    at(17, 0x10), support::run_command(rt, dir_command_line(files_pattern), kListFile);
    at(17, 0x20), counter = 0;
    at(17, 0x30), files.open("I", 1, kListFile);
    at(17, 0x40), files.open("O", 2, kSearchBatch);
    at(17, 0x50), console.write("Found");
    // No line of a file holds a line end, so such a text finds nothing: the
    // batch gets no line that could carry one.
    const bool searchable = !holds_line_end(search_text);
    BatchLine batch(search_text);
    while (at(17, 0x60), files.end_test(1) == support::kFalse) {
        at(17, 0x61), list_line.read_line(files, 1);
        at(17, 0x62), counter = counter + 1;
        at(17, 0x63);
        if (!searchable) continue;
        std::string_view made = batch.make(list_line);
        // The batch line is a temporary of the text memory while it is written.
        rt.text_memory.replace(0, made.size());
        files.write_line(2, made);
        rt.text_memory.replace(made.size(), 0);
    }
    at(17, 0x70), console.write_number(counter);
    at(17, 0x71), console.write_line("files.");
    at(17, 0x80), files.close(2);
    at(17, 0x81), files.close(1);
    at(17, 0x90), files.open("O", 3, kResultFile);
    at(17, 0x91), files.close(3);
    at(17, 0xA0), files.close_all();
    at(18, 1), rt.normal_end();
}

}  // namespace app
