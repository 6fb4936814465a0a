// The DOS system services on a POSIX host: devices, memory, EXEC, environment, direct output.
#include "host/posix/system.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/files.h"
#include "host/posix/process.h"
#include "host/posix/terminal.h"

extern char** environ;

namespace host::posix {

namespace {

// What a resize of "everything" is told: the host has no DOS memory to share
// out, so any real size is granted.
constexpr uint32_t kLargestBlock = 0xA000;

}  // namespace

PosixSystem::PosixSystem(Terminal& terminal, PosixFiles& files, int argc, char** argv)
    : terminal_(terminal), files_(files), tail_(command_tail_from(argc, argv)),
      argv0_(argc > 0 && argv[0] ? argv[0] : "") {
    for (char** e = environ; e && *e; ++e) environment_.emplace_back(*e);
}

uint16_t PosixSystem::device_info(int handle) {
    struct stat st {};
    if (handle < 0 || ::fstat(handle, &st) != 0) return 0;
    if (!S_ISCHR(st.st_mode)) return 0;
    uint16_t word = devinfo::kCharacterDevice;
    if (::isatty(handle)) word |= devinfo::kConsoleInput | devinfo::kConsoleOutput;
    return word;
}

Answer PosixSystem::resize_memory(uint32_t paragraphs) {
    if (paragraphs >= 0xFFFF) return Answer::failure(doserr::kNotEnoughMemory, kLargestBlock);
    return Answer::success(paragraphs);
}

void PosixSystem::take_over() { terminal_.take_over(); }
void PosixSystem::give_back() { terminal_.give_back(); }

std::string PosixSystem::default_interpreter() {
    return executable_directory(argv0_.c_str()) + "/qcmd";
}

Answer PosixSystem::exec(const std::string& path, const std::string& command_line) {
    // The interpreter writes to the same terminal: everything drawn so far,
    // and the cursor, must be there before it starts.
    terminal_.hand_to_other_program();
    return run_interpreter(path, command_line, environment_, return_code_);
}

void PosixSystem::direct_output(uint8_t byte) {
    if (terminal_.stdout_is_terminal()) {
        // On the screen the byte is BIOS teletype output at the cursor.
        terminal_.teletype(byte);
        terminal_.flush();
        return;
    }
    while (::write(1, &byte, 1) < 0 && errno == EINTR) {
    }
}

void PosixSystem::flush_keyboard() { terminal_.flush_keyboard(); }
void PosixSystem::flush_and_wait_key() { terminal_.wait_key(); }
uint16_t PosixSystem::extended_error() { return files_.extended_error(); }

}  // namespace host::posix
