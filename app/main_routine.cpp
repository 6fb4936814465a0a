// The main routine: the start-up screen, the parameters, the file list and the search batch.
#include "app/main_routine.h"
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
        // No text string is longer, however long the command tail was.
        if (text.size() > support::kTextMax) support::raise(support::errcode::kIllegalFunctionCall);
        memory_.replace(text_.size(), text.size());
        text_ = std::move(text);
    }
    operator std::string_view() const { return text_; }

private:
    support::TextMemory& memory_;
    Text text_;
};

// In a batch line a % would be taken by the batch processor; in the path a
// double quote would end the quoted name and a line feed the command; in the
// search text a double quote would end the quoted text, so it is doubled, as
// find reads it. Each is mended here in one pass over the bytes.
enum class Piece { search, path };

bool unsafe(char c, Piece piece) {
    return c == '%' || c == '"' || (piece == Piece::path && c == '\n');
}

std::string_view mended(char c, Piece piece) {
    if (c == '%') return "%%";
    if (c == '"' && piece == Piece::search) return "\"\"";
    return "?";
}

std::size_t mended_size(std::string_view text, Piece piece) {
    std::size_t size = text.size();
    for (char c : text)
        if (unsafe(c, piece)) size += mended(c, piece).size() - 1;
    return size;
}

void append_mended(Text& out, std::string_view text, Piece piece) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!unsafe(text[i], piece)) continue;
        out.append(text.substr(start, i - start));
        out.append(mended(text[i], piece));
        start = i + 1;
    }
    out.append(text.substr(start));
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
    auto end = command_tail.find_first_of(std::string_view("\r\0", 2));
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

Text batch_line(std::string_view search_text, std::string_view list_line) {
    constexpr std::string_view kFind = "find \"", kSwitch = "\" /I \"", kAppend = "\" >>";
    std::string_view search = inside_quotes(search_text);
    std::size_t size = kFind.size() + mended_size(search, Piece::search) + kSwitch.size() +
                       mended_size(list_line, Piece::path) + kAppend.size() + kResultFile.size();
    if (size > support::kTextMax) support::raise(support::errcode::kIllegalFunctionCall);
    Text out;
    out.reserve(size);
    out.append(kFind);
    append_mended(out, search, Piece::search);
    out.append(kSwitch);
    append_mended(out, list_line, Piece::path);
    out.append(kAppend);
    out.append(kResultFile);
    return out;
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
        rt.normal_end();
    }
    at(14, 1);
    if (search_key == 0) {
        console.write_line("search= parameter string missing. END");
        rt.normal_end();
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
    while (at(17, 0x60), files.end_test(1) == support::kFalse) {
        at(17, 0x61), list_line = files.read_line(1);
        at(17, 0x62), counter = counter + 1;
        at(17, 0x63);
        if (!searchable) continue;
        Text batch = batch_line(search_text, list_line);
        // The batch line is a temporary of the text memory while it is written.
        rt.text_memory.replace(0, batch.size());
        files.write_line(2, batch);
        rt.text_memory.replace(batch.size(), 0);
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
