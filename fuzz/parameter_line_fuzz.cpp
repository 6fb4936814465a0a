// The command tail, any bytes: the parameter line, the two keys, the values
// and their quotes against a model written from the rules, then the whole
// program over the in-memory host with that tail. The run must end either
// with the message for a missing key (exit status 2), or with the dir command
// line and a search batch made from the values (0), or with the fatal report
// for a files pattern too long for the command line (1).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/main_routine.h"
#include "fuzz/report.h"
#include "host/sim/sim.h"
#include "support/runtime.h"

namespace {

using fuzz::check;

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// The parameter line, step by step as the rules tell it: skip leading
// blanks, stop at a NUL (the host has taken the CR that ends the tail; one
// inside stays), raise a-z, trim trailing blanks, lower A-Z.
std::string model_line(std::string_view tail) {
    std::size_t i = 0;
    while (i < tail.size() && tail[i] == ' ') ++i;
    std::string line;
    for (; i < tail.size() && tail[i] != '\0'; ++i) {
        char c = tail[i];
        line.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    for (char& c : line)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return line;
}

// 1-based, 0 when absent.
std::size_t model_position(const std::string& line, const std::string& key) {
    for (std::size_t i = 0; i + key.size() <= line.size(); ++i)
        if (line.compare(i, key.size(), key) == 0) return i + 1;
    return 0;
}

// 1-based inclusive range [from, to] of the line; empty when from > to.
std::string range(const std::string& line, std::size_t from, std::size_t to) {
    if (from > to || from > line.size()) return "";
    return line.substr(from - 1, std::min(to, line.size()) - from + 1);
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string ltrim(std::string s) {
    std::size_t i = s.find_first_not_of(' ');
    return i == std::string::npos ? "" : s.substr(i);
}

// The extraction table: the earlier key's value ends before the later key
// with its trailing blanks removed; the later key's value runs to the end
// with its leading blanks removed.
app::Parameters model_values(const std::string& line, std::size_t f, std::size_t s) {
    if (f < s) return {rtrim(range(line, f + 5, s - 1)), ltrim(range(line, s + 7, line.size()))};
    return {ltrim(range(line, f + 5, line.size())), rtrim(range(line, s + 7, f - 1))};
}

std::string model_enclosed(std::string v) {
    if (v.empty() || v.front() != '"') v.insert(v.begin(), '"');
    if (v.back() != '"') v.push_back('"');
    return v;
}

// The pattern as the dir command line holds it: only the enclosing quotes
// stay quotes, and no line end is left.
std::string model_handed_over(std::string pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        bool inner = i != 0 && i + 1 != pattern.size();
        if (pattern[i] == '\n' || pattern[i] == '\r' || (inner && pattern[i] == '"')) pattern[i] = '?';
    }
    return pattern;
}

const std::string kList = "/t/a.txt\r\n\r\n  blank ends  \r\n/t/100%\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string tail(reinterpret_cast<const char*>(data), size);

    const std::string line = app::parameter_line(tail);
    check(line == model_line(tail), "parameter line", tail);
    const std::size_t f = model_position(line, "file="), s = model_position(line, "search=");
    std::string pattern, search;
    if (f != 0 && s != 0) {
        check(f != s, "keys at one position", tail);
        app::Parameters values = app::extract_parameters(line, f, s);
        app::Parameters model = model_values(line, f, s);
        check(values.files_pattern == model.files_pattern, "files pattern", tail);
        check(values.search_text == model.search_text, "search text", tail);
        pattern = app::enclose_in_quotes(values.files_pattern);
        search = app::enclose_in_quotes(values.search_text);
        check(pattern == model_enclosed(model.files_pattern), "files pattern quotes", tail);
        check(search == model_enclosed(model.search_text), "search text quotes", tail);
    }

    host::sim::SimHost sim;
    sim.redirect_output();
    sim.redirect_input();
    sim.system.tail = tail;
    sim.system.interpreter = [&sim](const std::string&, const std::string&) {
        sim.files.put("quorbisk.dte", kList);
    };
    sim.files.put("quorbisk.out", "old");
    int code = support::run_program(sim.dos, app::main_routine);
    check(sim.files.handles.empty(), "a handle left open", tail);
    const std::string out = sim.output();

    if (f == 0 || s == 0) {
        check(code == support::exit_status::kMissingKey, "exit status of a missing key", tail);
        check(contains(out, f == 0 ? "file= parameter missing. END\r\n" : "search= parameter string missing. END\r\n"),
              "message for a missing key", tail);
        check(sim.system.execs.empty() && !sim.files.get("quorbsk.bat"), "ran without both keys", tail);
        return 0;
    }
    const std::string dir = "dir " + model_handed_over(pattern) + " /b /s >quorbisk.dte";
    if (dir.size() > 124) {
        check(code == support::exit_status::kFatalReport, "exit status of the report", tail);
        check(contains(out, "\r\nUnzul\x84ssiger Funktionsaufruf in "), "report for a long pattern", tail);
        check(sim.system.execs.empty() && !sim.files.get("quorbsk.bat"), "ran a long pattern", tail);
        check(sim.files.get("quorbisk.out") == "old", "result file touched", tail);
        return 0;
    }
    check(code == support::exit_status::kNormal, "exit status of a normal end", tail);
    check(sim.system.execs.size() == 1 && sim.system.execs[0].command_line == dir, "dir command line", tail);
    check(sim.files.get("quorbisk.out") == "", "result file not emptied", tail);
    check(contains(out, "Found 4 files.\r\n"), "count line", tail);
    std::string batch = *sim.files.get("quorbsk.bat");
    if (search.find_first_of("\r\n") != std::string::npos) {
        // No line holds a line end: nothing to search for, no line written.
        check(batch.empty(), "a batch line for a text with a line end", tail);
        return 0;
    }
    // Four lines, each led by the command and the search text.
    std::size_t lines = 0;
    for (std::size_t at = 0; at < batch.size(); ++lines) {
        check(batch.compare(at, 5, "find ") == 0, "batch line start", tail);
        std::size_t end = batch.find("\" >>quorbisk.out\r\n", at);
        check(end != std::string::npos, "batch line end", tail);
        at = end + 18;
    }
    check(lines == 4, "batch line count", tail);
    return 0;
}
