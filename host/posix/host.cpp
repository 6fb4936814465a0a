// The real host put together: the terminal, the files and the system services.
#include "host/posix/host.h"

#include "host/posix/files.h"
#include "host/posix/job.h"
#include "host/posix/system.h"
#include "host/posix/terminal.h"

namespace host::posix {

struct Host::Impl {
    Impl(int argc, char** argv)
        : display(terminal), keyboard(terminal), system(terminal, files, argc, argv),
          dos{system, files, display, keyboard} {}
    // The first member, so the last to go: it gives the terminal back once
    // nothing else can draw on it.
    Terminal terminal;
    PosixFiles files;
    PosixDisplay display;
    PosixKeyboard keyboard;
    PosixSystem system;
    Dos dos;
};

Host::Host(int argc, char** argv) {
    // Before anything looks at the terminal: the process that goes on is the
    // one that owns it.
    become_own_terminal_job();
    impl_ = std::make_unique<Impl>(argc, argv);
}
Host::~Host() = default;
Dos& Host::dos() { return impl_->dos; }

}  // namespace host::posix
