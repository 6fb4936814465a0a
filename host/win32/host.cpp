// The Windows host put together: the console, the files and the system services.
#include "host/win32/host.h"

#include "host/win32/console.h"
#include "host/win32/files.h"
#include "host/win32/system.h"

namespace host::win32 {

struct Host::Impl {
    Impl() : display(console), keyboard(console), system(console, files), dos{system, files, display, keyboard} {}
    ConsoleDevice console;
    Win32Files files;
    Win32Display display;
    Win32Keyboard keyboard;
    Win32System system;
    Dos dos;
};

Host::Host() : impl_(std::make_unique<Impl>()) {}
Host::~Host() = default;
Dos& Host::dos() { return impl_->dos; }

}  // namespace host::win32
