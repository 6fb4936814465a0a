// The Windows path forms of qcmd.exe's dir, tried on any machine: where a
// pattern's directory ends, the root of a path, and the full paths it writes.
#include <gtest/gtest.h>

#include <string>

#include "qcmd/os/win32/path_forms.h"

namespace {

using qcmd::win32::directory_part_length;
using qcmd::win32::full_path;

TEST(Win32PathForms, TheDirectoryPartOfAPattern) {
    struct Case {
        const char* pattern;
        const char* directory;
    };
    const Case cases[] = {
        {"*.txt", ""},
        {"C:\\tree\\docs\\*.txt", "C:\\tree\\docs\\"},
        {"c:/tree/docs/*.txt", "c:/tree/docs/"},
        {"sub/..\\*.txt", "sub/..\\"},
        // The drive's own current directory: the name begins behind "C:".
        {"C:*.txt", "C:"},
        {"c:docs", "c:"},
        {"C:\\", "C:\\"},
        {"\\\\server\\share\\dir\\*.txt", "\\\\server\\share\\dir\\"},
        {"\\\\?\\C:\\tree\\*.txt", "\\\\?\\C:\\tree\\"},
        // Not a drive: a name with a colon further in.
        {"ab:c", ""},
    };
    for (const Case& c : cases) {
        std::string_view pattern(c.pattern);
        EXPECT_EQ(pattern.substr(0, directory_part_length(pattern)), c.directory) << c.pattern;
    }
}

TEST(Win32PathForms, TheRootOfAPath) {
    struct Case {
        const char* path;
        const char* root;
    };
    const Case cases[] = {
        {"C:\\x\\*.txt", "C:\\"},
        {"C:*.txt", "C:"},
        {"\\\\server\\share\\*.txt", "\\\\server\\share"},
        {"\\\\?\\C:\\x\\*.txt", "\\\\?\\C:\\"},
        {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share"},
        {"\\\\?\\unc\\server\\share", "\\\\?\\unc\\server\\share"},
        {"\\\\.\\COM1", "\\\\.\\COM1"},
        {"\\x\\*.txt", ""},
        {"sub\\*.txt", ""},
    };
    for (const Case& c : cases) {
        std::string_view path(c.path);
        EXPECT_EQ(path.substr(0, qcmd::win32::root_length(path)), c.root) << c.path;
    }
}

TEST(Win32PathForms, FullPathsAsWindowsWritesThem) {
    // The drives' own current directories: D: has one, the others none.
    auto drives = [](char drive) -> std::string {
        if (drive == 'D' || drive == 'd') return "D:\\work\\d";
        return std::string(1, drive) + ":\\";
    };
    struct Case {
        const char* path;
        const char* current;
        const char* full;
    };
    const Case cases[] = {
        // Drive-absolute, with either separator; the letter as typed.
        {"C:\\tree\\docs\\", "C:\\cwd", "C:\\tree\\docs"},
        {"c:/tree/docs/", "C:\\cwd", "c:\\tree\\docs"},
        {"Z:\\", "C:\\cwd", "Z:\\"},
        {"C:/", "C:\\cwd", "C:\\"},
        // Drive-relative: that drive's current directory, or the current
        // directory on its own drive (in any case).
        {"C:", "C:\\cwd\\here", "C:\\cwd\\here"},
        {"c:sub\\", "C:\\cwd", "C:\\cwd\\sub"},
        {"D:", "C:\\cwd", "D:\\work\\d"},
        {"d:..\\x\\", "C:\\cwd", "D:\\work\\x"},
        {"E:", "C:\\cwd", "E:\\"},
        // Rooted: the current drive, or the current share.
        {"\\tree\\docs\\", "C:\\cwd", "C:\\tree\\docs"},
        {"/tree/", "Z:\\home\\u", "Z:\\tree"},
        {"\\x\\", "\\\\server\\share\\dir", "\\\\server\\share\\x"},
        // Relative, "." and "..", never above the root.
        {"", "C:\\cwd", "C:\\cwd"},
        {".", "C:\\cwd", "C:\\cwd"},
        {".\\sub\\.\\deeper\\", "C:\\cwd", "C:\\cwd\\sub\\deeper"},
        {"..\\other\\", "C:\\cwd\\here", "C:\\cwd\\other"},
        {"..\\..\\..\\..\\", "C:\\cwd", "C:\\"},
        {"C:\\a\\\\\\b//c\\", "C:\\cwd", "C:\\a\\b\\c"},
        {"sub\\", "C:\\", "C:\\sub"},
        // A part loses one period at its end; the last part all of them
        // and its blanks.
        {"C:\\a.\\b\\", "C:\\cwd", "C:\\a\\b"},
        {"C:\\a..\\b\\", "C:\\cwd", "C:\\a.\\b"},
        {"C:\\x\\a. ", "C:\\cwd", "C:\\x\\a"},
        {"C:\\a b\\", "C:\\cwd", "C:\\a b"},
        // UNC: the share is the root.
        {"\\\\server\\share\\dir\\", "C:\\cwd", "\\\\server\\share\\dir"},
        {"//server/share/dir/", "C:\\cwd", "\\\\server\\share\\dir"},
        {"\\\\server\\share\\..\\..\\x\\", "C:\\cwd", "\\\\server\\share\\x"},
        {"\\\\server\\share", "C:\\cwd", "\\\\server\\share"},
        {"sub\\", "\\\\server\\share\\dir", "\\\\server\\share\\dir\\sub"},
        // \\?\ stays as it is: no part resolved.
        {"\\\\?\\C:\\tree\\..\\docs\\", "C:\\cwd", "\\\\?\\C:\\tree\\..\\docs"},
        {"\\\\?\\UNC\\server\\share\\dir\\", "C:\\cwd", "\\\\?\\UNC\\server\\share\\dir"},
        {"\\\\?\\unc\\server\\share\\", "C:\\cwd", "\\\\?\\unc\\server\\share"},
        {"\\\\?\\C:\\", "C:\\cwd", "\\\\?\\C:\\"},
        {"sub\\..\\x\\", "\\\\?\\C:\\long", "\\\\?\\C:\\long\\x"},
        {"\\top\\", "\\\\?\\C:\\long\\way", "\\\\?\\C:\\top"},
        // The current directory in qcmd's own form, with '/'.
        {"sub/", "C:/cwd", "C:\\cwd\\sub"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(full_path(c.path, c.current, drives), c.full) << c.path << " in " << c.current;
}

}  // namespace
