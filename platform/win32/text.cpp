// UTF-8 against UTF-16, and file names for CreateFileW.
#include "platform/win32/text.h"

#include <windows.h>

namespace platform::win32 {

// Converts text between UTF-8 and UTF-16 and builds path names on top of widen. Each conversion
// asks Windows twice: once without a buffer for the length, then again to fill a string of that
// size. Sizes are passed explicitly, so the views need no terminator. Empty input returns early,
// because these calls fail on a length of 0.
std::wstring widen(std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    int size = static_cast<int>(bytes.size());
    int length = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, out.data(), length);
    return out;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    int size = static_cast<int>(wide.size());
    int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

std::optional<std::string> narrow_exactly(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    int size = static_cast<int>(wide.size());
    int length =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
    // An unpaired surrogate makes the sizing call return 0 under this flag, so nothing is returned
    // instead of a name with a replacement character.
    if (length <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, out.data(), length, nullptr,
                          nullptr);
    return out;
}

std::wstring file_name(std::string_view full_name) {
    std::wstring name = widen(full_name);
    for (wchar_t& c : name)
        if (c == L'/') c = L'\\';
    // Below MAX_PATH (less room for an 8.3 name) the plain form is the
    // one every Windows takes.
    if (name.size() < MAX_PATH - 12 || name.rfind(L"\\\\?\\", 0) == 0) return name;
    DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (length == 0) return name;
    std::wstring full(length, L'\0');
    // The first length counts the terminating null and this one does not, so the resize drops it.
    length = ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
    full.resize(length);
    // \\server\share becomes \\?\UNC\server\share, and C:\dir becomes \\?\C:\dir.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace platform::win32
