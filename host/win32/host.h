// The Windows host: DOS services mapped onto Windows files, processes and the
// console.
#pragma once

#include <memory>

#include "host/dos.h"

namespace host::win32 {

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    Dos& dos();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host::win32
