// The services QUORBISK asks of its platform, shaped like the DOS and PC BIOS
// calls the program was written against. support/ speaks only to these
// interfaces; host/posix maps them onto a POSIX machine, host/win32 onto
// Windows, host/sim keeps them in memory for tests. A host translates its own
// failures into DOS terms here; what a DOS answer means to the program is
// decided once, in support/.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// DOS error codes (the value in AX when a call comes back with carry set).
namespace doserr {
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kMemoryChainDestroyed = 7;
constexpr uint16_t kNotEnoughMemory = 8;
constexpr uint16_t kInvalidBlock = 9;
constexpr uint16_t kBadFormat = 11;
constexpr uint16_t kSharingViolation = 32;
constexpr uint16_t kLockViolation = 33;
constexpr uint16_t kCannotMake = 82;
}  // namespace doserr

// Critical error codes (the low byte of DI when DOS enters interrupt 24h).
namespace criterr {
constexpr uint8_t kWriteProtected = 0x00;
constexpr uint8_t kUnknownUnit = 0x01;
constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kUnknownMedium = 0x07;
constexpr uint8_t kOutOfPaper = 0x09;
constexpr uint8_t kWriteFault = 0x0A;
constexpr uint8_t kReadFault = 0x0B;
constexpr uint8_t kGeneralFailure = 0x0C;
}  // namespace criterr

struct CriticalError {
    uint8_t code = 0;
    // DOS marked it as not a disk error and the device header says character
    // device (the printer, the console); otherwise it counts as a disk.
    bool character_device = false;
};

// What one DOS call answers: a value, a DOS error code, or a critical error
// that DOS would have handed to interrupt 24h during the call.
struct Answer {
    enum class Kind : uint8_t { ok, error, critical };
    Kind kind = Kind::ok;
    uint32_t value = 0;  // handle, byte count, paragraphs, ...
    uint16_t error = 0;  // DOS error code when kind == error
    CriticalError critical{};

    static Answer success(uint32_t v = 0) { return Answer{Kind::ok, v, 0, {}}; }
    static Answer failure(uint16_t dos_error, uint32_t v = 0) { return Answer{Kind::error, v, dos_error, {}}; }
    static Answer crit(uint8_t code, bool character_device) {
        return Answer{Kind::critical, 0, 0, CriticalError{code, character_device}};
    }
    bool ok() const { return kind == Kind::ok; }
};

struct Version {
    uint8_t major = 5;
    uint8_t minor = 0;
};

// Device information word (function 4400h): bit 7 character device, bit 0
// console input, bit 1 console output.
namespace devinfo {
constexpr uint16_t kConsoleInput = 0x0001;
constexpr uint16_t kConsoleOutput = 0x0002;
constexpr uint16_t kCharacterDevice = 0x0080;
}  // namespace devinfo

// How the last program started by EXEC ended (function 4Dh, AH).
namespace termination {
constexpr uint8_t kNormal = 0;
constexpr uint8_t kCtrlC = 1;  // ended by the user's break
constexpr uint8_t kCriticalError = 2;
constexpr uint8_t kResident = 3;
}  // namespace termination

enum class Access : uint8_t { read_only = 0, write_only = 1 };

// The command tail from the words a host's command line gives: a CR as its
// very last byte ends it, as the CR behind every DOS tail does (a script saved
// with CR LF line ends). A CR further in stays: the program takes it as the
// line end it is, and never cuts a value at it silently.
inline std::string command_tail_of(std::string tail) {
    if (!tail.empty() && tail.back() == '\r') tail.pop_back();
    return tail;
}

// Process-level DOS services.
class System {
public:
    virtual ~System() = default;
    virtual Version version() = 0;                           // 30h
    virtual std::string command_tail() = 0;                  // PSP:81h, without the CR that ends it
    virtual const std::vector<std::string>& environment() = 0;  // in order, "NAME=value"
    virtual uint16_t device_info(int handle) = 0;            // 4400h; 0 for a handle that is not open
    // 4Ah. On refusal with error 8 the value holds the largest block DOS could give.
    virtual Answer resize_memory(uint32_t paragraphs) = 0;
    virtual bool break_checking() = 0;                       // 33h AL=00h
    virtual void set_break_checking(bool on) = 0;            // 33h AL=01h
    // The vectors: the state the program takes over at start-up (terminal
    // settings, signal dispositions, the keyboard watch's mode) and gives back
    // around the command interpreter and at exit.
    virtual void take_over() = 0;
    virtual void give_back() = 0;
    // The interpreter to start when the environment names none.
    virtual std::string default_interpreter() = 0;
    // 4B00h: run the program at path with the command line; the tail that DOS
    // would build is support's business, the host gets the line itself.
    virtual Answer exec(const std::string& path, const std::string& command_line) = 0;
    // 4Dh: the termination type (termination::) in the high byte and the exit
    // code in the low byte, for the last exec that started a program.
    virtual uint16_t return_code() { return 0; }
    virtual void direct_output(uint8_t byte) = 0;           // 06h, to standard output
    virtual void flush_keyboard() = 0;                      // 0Ch AL=00h
    virtual void flush_and_wait_key() = 0;                  // 0Ch AL=07h
    virtual void disk_reset() = 0;                          // 0Dh
    virtual uint16_t extended_error() = 0;                  // 59h, for the last failed call
};

// File handle services. Handles 1 (standard output) and 4 (printer) are files
// too: the console's redirected target and the printer echo write through here.
class Files {
public:
    virtual ~Files() = default;
    // 47h: the current directory as a full path the host can open names under.
    virtual Answer current_directory(std::string& out) = 0;
    virtual Answer open(const std::string& full_name, Access access) = 0;  // 3Dh, value = handle
    virtual Answer create(const std::string& full_name) = 0;               // 3Ch, value = handle
    virtual Answer read(int handle, uint8_t* buffer, uint16_t count) = 0;   // 3Fh, value = bytes read
    // 40h, value = bytes written. A count of 0 cuts the file at the current position.
    virtual Answer write(int handle, const uint8_t* buffer, uint16_t count) = 0;
    // A write of no bytes and then one of `count` bytes, at the same position,
    // answered as the second; a host may leave uncut what the bytes cover.
    virtual Answer cut_and_write(int handle, const uint8_t* buffer, uint16_t count) {
        Answer cut = write(handle, buffer, 0);
        if (!cut.ok()) return cut;
        return write(handle, buffer, count);
    }
    virtual Answer seek_end(int handle) = 0;                                // 42h AL=02h, offset 0
    virtual Answer close(int handle) = 0;                                   // 3Eh
    virtual Answer remove(const std::string& full_name) = 0;                // 41h
    // One run at a time in a directory: the directory is this run's until
    // unlock_directory (or the end of the process), as a file opened in
    // deny-all mode is under DOS 3 sharing. Held by another run, the answer is
    // access denied with the sharing violation as the extended error.
    virtual Answer lock_directory() = 0;  // the current directory
    virtual void unlock_directory() = 0;
};

struct CursorShape {
    uint8_t start = 6;
    uint8_t end = 7;
};

// The text display (BIOS interrupt 10h and the display memory). Rows and
// columns are counted from 0 here, as the BIOS counts them.
class Display {
public:
    virtual ~Display() = default;
    virtual uint8_t columns() = 0;
    virtual uint8_t rows() = 0;
    virtual bool monochrome() = 0;
    virtual void store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) = 0;
    // 06h over full rows top..bottom; a count of 0 blanks them.
    virtual void scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) = 0;
    virtual void set_cursor(uint8_t row, uint8_t column) = 0;  // 02h
    virtual void cursor(uint8_t& row, uint8_t& column) = 0;    // 03h
    virtual CursorShape cursor_shape() = 0;                    // 03h
    virtual void set_cursor_shape(CursorShape shape) = 0;      // 01h
    virtual void set_cursor_visible(bool visible) = 0;
    // 0Eh at the cursor: CR, LF, BEL and BS act, other bytes are drawn.
    virtual void teletype(uint8_t byte) = 0;
    // Whatever ran meanwhile may have moved the cursor: learn where it is now.
    virtual void reread_cursor() = 0;
    // The console is done with the display: give the device back as found
    // (scroll region, attributes), leaving the cursor where set_cursor put it.
    virtual void release() = 0;
};

// One key as the keyboard watch sees it.
struct KeyStroke {
    enum class Key : uint8_t {
        break_key,   // Break (scan 46h); with ctrl: Ctrl+Break
        num_lock,    // NumLock (45h); with ctrl: pause
        prt_sc,      // PrtSc (37h); with ctrl: printer echo
        modifier,    // Ctrl, left or right Shift: passed on while paused
        lock_or_alt, // Ins, CapsLock, ScrollLock, Alt: swallowed while paused
        other,       // any other key, pressed or released
        terminate,   // the host was asked to stop (a signal): a break at the next poll
    };
    Key key = Key::other;
    bool ctrl = false;
    bool alt = false;
    // For terminate: the host's number of the signal that asked (SIGTERM,
    // SIGHUP), which the exit status names; 0 when none did.
    int signal = 0;
};

// The keyboard interrupt, as far as the keyboard watch needs it.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual void install() = 0;  // the watch takes the keyboard
    virtual void remove() = 0;   // and gives it back
    // Cheap: true when a stroke may be waiting. Called at every poll.
    virtual bool stroke_waiting() = 0;
    // Where the keyboard keeps one: a flag that is up while stroke_waiting
    // may find a stroke or has work of its own to do (output to write out,
    // a pause's keys to read). While it is down the poll asks nothing: a
    // step of the program then costs a load. Null: ask at every poll.
    virtual const std::atomic<bool>* attention() { return nullptr; }
    virtual std::optional<KeyStroke> next_stroke() = 0;
    // While paused every key reaches the watch; otherwise only the three
    // special keys do and everything else is left for whoever reads next.
    virtual void set_paused(bool paused) = 0;
};

struct Dos {
    System& system;
    Files& files;
    Display& display;
    Keyboard& keyboard;
};

}  // namespace host
