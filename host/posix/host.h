// The real host: DOS services mapped onto POSIX files, processes, the terminal
// and signals.
#pragma once

#include <memory>

#include "host/dos.h"

namespace host::posix {

class Host {
public:
    Host(int argc, char** argv);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    Dos& dos();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host::posix
