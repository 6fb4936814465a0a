// The path forms of Windows: where a dir pattern's directory ends, and full paths.
#include "qcmd/os/win32/path_forms.h"

#include <algorithm>
#include <vector>

namespace qcmd::win32 {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool has_drive(std::string_view path) { return path.size() >= 2 && is_letter(path[0]) && path[1] == ':'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::size_t root_length(std::string_view path) {
    auto after_parts = [&](std::size_t from, int parts) {
        std::size_t at = from;
        for (int k = 0; k < parts && at < path.size(); ++k) {
            auto end = path.find('\\', at);
            at = end == std::string_view::npos ? path.size() : end + (k + 1 < parts ? 1 : 0);
        }
        return at;
    };
    // The NT names are blind to case: \\?\unc\ is \\?\UNC\ too.
    auto prefix = path.substr(0, 8);
    if (prefix.size() == 8 && prefix.substr(0, 4) == "\\\\?\\" && upper(prefix[4]) == 'U' &&
        upper(prefix[5]) == 'N' && upper(prefix[6]) == 'C' && prefix[7] == '\\')
        return after_parts(8, 2);
    if (path.substr(0, 4) == "\\\\?\\")
        return has_drive(path.substr(4)) ? std::min<std::size_t>(7, path.size()) : after_parts(4, 1);
    if (path.substr(0, 4) == "\\\\.\\") return after_parts(4, 1);
    if (path.substr(0, 2) == "\\\\") return after_parts(2, 2);
    if (has_drive(path)) return path.size() >= 3 && path[2] == '\\' ? 3 : 2;
    return 0;
}

namespace {

// The parts below a root, resolved: `rest` uses '\'.
std::string resolved(std::string_view root, std::string_view rest) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    bool ends_with_separator = !rest.empty() && rest.back() == '\\';
    while (i < rest.size()) {
        auto end = rest.find('\\', i);
        if (end == std::string_view::npos) end = rest.size();
        std::string part(rest.substr(i, end - i));
        bool last = end == rest.size();
        i = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        if (last && !ends_with_separator) {
            while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
        } else if (part.back() == '.') {
            part.pop_back();
        }
        if (!part.empty()) parts.push_back(std::move(part));
    }
    std::string full(root);
    for (const auto& part : parts) {
        if (!full.empty() && full.back() != '\\') full += '\\';
        full += part;
    }
    return full;
}

}  // namespace

std::size_t directory_part_length(std::string_view pattern) {
    auto separator = pattern.find_last_of("\\/");
    if (separator != std::string_view::npos) return separator + 1;
    return has_drive(pattern) ? 2 : 0;
}

std::string full_path(std::string_view typed, std::string_view current_directory,
                      const DriveDirectory& drive_directory) {
    std::string path(typed);
    for (auto& c : path) {
        if (c == '/') c = '\\';
    }
    if (path.rfind("\\\\?\\", 0) == 0) {
        // Windows passes these on untouched; only an end separator goes,
        // as in every full path written (a root keeps its own).
        if (path.size() > root_length(path) && path.back() == '\\') path.pop_back();
        return path;
    }
    std::string current(current_directory);
    for (auto& c : current) {
        if (c == '/') c = '\\';
    }

    if (path.rfind("\\\\", 0) == 0) {
        auto root = root_length(path);
        return resolved(path.substr(0, root), std::string_view(path).substr(root));
    }
    if (has_drive(path) && path.size() >= 3 && path[2] == '\\')
        return resolved(path.substr(0, 3), std::string_view(path).substr(3));
    if (has_drive(path)) {
        // C:dir: from the drive's own current directory.
        bool own_drive = has_drive(current) && upper(current[0]) == upper(path[0]);
        std::string base = own_drive ? current : drive_directory(path[0]);
        if (!(has_drive(base) && base.size() >= 3 && is_separator(base[2]))) base = path.substr(0, 2) + "\\";
        return full_path(base + "\\" + path.substr(2), current, drive_directory);
    }
    if (path.rfind('\\', 0) == 0) {
        // \dir: on the current directory's drive or share.
        auto root = root_length(current);
        std::string base = current.substr(0, root);
        if (base.empty()) base = "\\";
        if (base.back() != '\\') base += '\\';
        return resolved(base, std::string_view(path).substr(1));
    }
    // A current directory that is no full path (it could not be read)
    // gives no root to stand on.
    if (root_length(current) == 0) return resolved("", path);
    if (current.rfind("\\\\?\\", 0) == 0) {
        // Below a \\?\ current directory the typed parts are resolved.
        auto root = root_length(current);
        return resolved(current.substr(0, root), current.substr(root) + "\\" + path);
    }
    return full_path(current + "\\" + path, current, drive_directory);
}

}  // namespace qcmd::win32
