// The start-up screen as the redirected target writes it.
#pragma once

#include <string>

namespace testing_support {

inline const std::string kStartupScreen =
    "QUORBISK - Output of all lines with search string in files.\r\n"
    "The program is searching all file lines with the search string.\r\n"
    "\r\n"
    "Syntax (Example):\r\n"
    "quorbisk.exe file=\"*.htm\" search=\"zilk\"\r\n"
    "\r\n"
    "Written by the QUORBISK developers, version 1.01a vom 22. Maerz 2007.\r\n"
    "See also https://quorbisk.example.org/software/\r\n";

}  // namespace testing_support
