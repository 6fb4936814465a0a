// The console window as the display, its input and control handler as the keyboard.
#include "host/win32/console.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

#include "host/cp437.h"

namespace host::win32 {

namespace {

// Requests that the control handler leaves for the poll. Windows runs the
// handler on a thread of its own for each event, so two can come at once: a
// lock keeps the queue, and a flag lets the poll look without taking it.
enum StrokeCode : uint8_t { kCtrlBreak, kHangUp, kTerminate };
// The POSIX numbers of the signals these events stand for, so that the exit
// status is the same on both hosts: a closed window is a hangup, a logoff or
// shutdown a termination.
constexpr int kHangUpSignal = 1, kTerminateSignal = 15;

struct ControlQueue {
    static constexpr std::size_t kSize = 64;
    std::mutex lock;
    std::deque<uint8_t> codes;
    std::atomic<bool> waiting{false};
    std::atomic<bool> terminate{false};  // the console window is closing
    std::atomic<bool> child_running{false};
    // The last interpreter call, from before its start to when this program
    // saw it end, in system time (100 ns units); 0 while none has ended.
    std::atomic<ULONGLONG> call_began{0};
    std::atomic<ULONGLONG> call_ended{0};
};

ControlQueue g_queue;
HANDLE g_exit_event = nullptr;

void push_stroke(uint8_t code) {
    std::lock_guard<std::mutex> hold(g_queue.lock);
    // A full queue drops the request: requests of one kind merge anyway.
    if (g_queue.codes.size() >= ControlQueue::kSize) return;
    g_queue.codes.push_back(code);
    g_queue.waiting.store(true);
}

std::optional<uint8_t> pop_stroke() {
    if (!g_queue.waiting.load()) return std::nullopt;
    std::lock_guard<std::mutex> hold(g_queue.lock);
    if (g_queue.codes.empty()) return std::nullopt;
    uint8_t code = g_queue.codes.front();
    g_queue.codes.pop_front();
    g_queue.waiting.store(!g_queue.codes.empty());
    return code;
}

// How long a closing console waits for the common exit before Windows ends
// the process anyway (it allows about five seconds).
constexpr DWORD kCloseGraceMs = 4500;

ULONGLONG ticks_of(const FILETIME& time) {
    return static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

ULONGLONG system_time_now() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return ticks_of(now);
}

// Whether a Ctrl+C or Ctrl+Break is the interpreter's. The console hands
// each event to every process on it by a thread that it starts in each, and
// in no set order: the interpreter may have taken its event and ended, and
// this program seen it end, before the thread of the same event here runs.
// That thread was started when the key was pressed, so its start time tells
// which call the key belongs to: one pressed between the start of the call
// and its end is the interpreter's, however late it arrives. (The window
// from start to end also keeps a clock set back from making later keys the
// interpreter's for good.)
bool interpreter_event() {
    if (g_queue.child_running.load()) return true;
    const ULONGLONG ended = g_queue.call_ended.load();
    if (ended == 0) return false;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) return false;
    const ULONGLONG pressed = ticks_of(created);
    return g_queue.call_began.load() <= pressed && pressed <= ended;
}

BOOL WINAPI on_control(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // While the interpreter runs, the keys are its own.
        if (!interpreter_event()) push_stroke(kCtrlBreak);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        g_queue.terminate.store(true);
        push_stroke(event == CTRL_CLOSE_EVENT ? kHangUp : kTerminate);
        // Windows ends the process when this handler returns: let the main
        // flow close the files first.
        if (g_exit_event) ::WaitForSingleObject(g_exit_event, kCloseGraceMs);
        return TRUE;
    default: return FALSE;
    }
}

KeyStroke stroke_of(uint8_t code) {
    if (code == kCtrlBreak) return KeyStroke{KeyStroke::Key::break_key, true, false};
    KeyStroke stroke{KeyStroke::Key::terminate, false, false};
    stroke.signal = code == kHangUp ? kHangUpSignal : kTerminateSignal;
    return stroke;
}

bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return valid(h) && ::GetConsoleMode(h, &mode);
}

HANDLE open_console(const wchar_t* name) {
    HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (valid(h) && !is_console(h)) {
        ::CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

uint8_t clamp_size(int value, uint8_t fallback) {
    if (value <= 0) return fallback;
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

bool ctrl_down(const KEY_EVENT_RECORD& key) {
    return key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
}

bool alt_down(const KEY_EVENT_RECORD& key) {
    return key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
}

// A key the watch takes also while it is not paused: the pause keys
// (Pause, Ctrl+NumLock) and the echo key (Ctrl+P). Ctrl+Break reaches the
// control handler; its key record, if any, is passed over.
bool special_key(const KEY_EVENT_RECORD& key) {
    switch (key.wVirtualKeyCode) {
    case VK_PAUSE:
    case VK_CANCEL: return true;
    case VK_NUMLOCK: return ctrl_down(key);
    case 'P': return ctrl_down(key) && !alt_down(key);
    default:
        // Ctrl+C as a character: the console hands it over as a key only
        // where its processed input was switched off.
        return key.uChar.UnicodeChar == 3;
    }
}

bool modifier_only(WORD vk) {
    switch (vk) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT:
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
        return true;
    default: return false;
    }
}

// What a pressed key is to the keyboard watch.
std::optional<KeyStroke> stroke_of(const KEY_EVENT_RECORD& key) {
    using Key = KeyStroke::Key;
    bool ctrl = ctrl_down(key);
    bool alt = alt_down(key);
    if (!key.bKeyDown) return std::nullopt;
    switch (key.wVirtualKeyCode) {
    case VK_PAUSE: return KeyStroke{Key::num_lock, true, alt};
    case VK_NUMLOCK: return KeyStroke{Key::num_lock, ctrl, alt};
    case VK_CANCEL: return std::nullopt;  // through the control handler
    case 'P':
        if (ctrl) return KeyStroke{Key::prt_sc, true, alt};
        break;
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT:
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
        return KeyStroke{Key::modifier, ctrl, alt};
    case VK_MENU: case VK_LMENU: case VK_RMENU:
    case VK_INSERT: case VK_CAPITAL: case VK_SCROLL:
        return KeyStroke{Key::lock_or_alt, ctrl, alt};
    default: break;
    }
    if (key.uChar.UnicodeChar == 3) return KeyStroke{Key::break_key, true, false};
    return KeyStroke{Key::other, ctrl, alt};
}

// An exception that nothing catches ends the process without unwinding: the
// terminate handler gives the console back.
ConsoleDevice* g_console = nullptr;
std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void give_console_back_and_terminate() {
    if (ConsoleDevice* console = std::exchange(g_console, nullptr)) console->restore();
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

}  // namespace

ConsoleDevice::ConsoleDevice() {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (is_console(out)) {
        out_ = out;
        stdout_console_ = true;
    } else {
        // Redirected: the console's geometry and cursor, if there is one.
        out_ = open_console(L"CONOUT$");
        own_out_ = valid(out_);
    }
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (is_console(in)) {
        in_ = in;
    } else {
        in_ = open_console(L"CONIN$");
        own_in_ = valid(in_);
    }

    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (valid(out_) && ::GetConsoleScreenBufferInfo(out_, &info)) {
        left_ = info.srWindow.Left;
        top_ = info.srWindow.Top;
        screen_.resize(clamp_size(info.srWindow.Right - info.srWindow.Left + 1, 80),
                       clamp_size(info.srWindow.Bottom - info.srWindow.Top + 1, 25));
        take_cursor_from(info);
    }
    if (valid(out_)) have_found_cursor_ = ::GetConsoleCursorInfo(out_, &found_cursor_);

    g_exit_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_console = this;
    g_previous_terminate = std::set_terminate(give_console_back_and_terminate);
}

ConsoleDevice::~ConsoleDevice() {
    restore();
    if (g_console == this) {
        std::set_terminate(g_previous_terminate);
        g_console = nullptr;
    }
    if (own_out_) ::CloseHandle(out_);
    if (own_in_) ::CloseHandle(in_);
}

// ---- the display ----------------------------------------------------------

void ConsoleDevice::paint_cell(uint8_t row, uint8_t column, const Cell& cell) {
    if (!valid(out_)) return;
    CHAR_INFO info{};
    info.Char.UnicodeChar = static_cast<WCHAR>(cp437_to_unicode(cell.ch));
    // The PC's attribute byte is the console's: blue, green, red, intensity
    // for the foreground and then the background; the blink bit shows as a
    // bright background, as on a display with blinking switched off.
    info.Attributes = cell.attribute;
    SMALL_RECT area{static_cast<SHORT>(left_ + column), static_cast<SHORT>(top_ + row),
                    static_cast<SHORT>(left_ + column), static_cast<SHORT>(top_ + row)};
    ::WriteConsoleOutputW(out_, &info, COORD{1, 1}, COORD{0, 0}, &area);
}

void ConsoleDevice::store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) {
    screen_.store(row, column, ch, attribute);
}

void ConsoleDevice::scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) {
    screen_.scroll_up(top, bottom, count, attribute);
}

void ConsoleDevice::paint_scroll(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) {
    if (!valid(out_)) return;
    const SHORT width = screen_.columns();
    if (count == bottom - top + 1) {
        for (int r = top; r <= bottom; ++r) {
            COORD at{left_, static_cast<SHORT>(top_ + r)};
            DWORD done = 0;
            ::FillConsoleOutputCharacterW(out_, L' ', width, at, &done);
            ::FillConsoleOutputAttribute(out_, attribute, width, at, &done);
        }
        return;
    }
    // Only the rows of the window move; the clip keeps the rest in place.
    SMALL_RECT area{left_, static_cast<SHORT>(top_ + top), static_cast<SHORT>(left_ + width - 1),
                    static_cast<SHORT>(top_ + bottom)};
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = attribute;
    ::ScrollConsoleScreenBufferW(out_, &area, &area, COORD{left_, static_cast<SHORT>(top_ + top - count)}, &fill);
}

void ConsoleDevice::ring_bell() {
    if (!valid(out_)) return;
    DWORD done = 0;
    ::WriteConsoleW(out_, L"\a", 1, &done, nullptr);
}

void ConsoleDevice::place_cursor() {
    if (!valid(out_) || !stdout_console_) return;
    // Behind a full row the console has no column: the last one stands in.
    const uint8_t columns = screen_.columns();
    SHORT column = static_cast<SHORT>(screen_.cursor_column() < columns ? screen_.cursor_column() : columns - 1);
    ::SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(left_ + column),
                                           static_cast<SHORT>(top_ + screen_.cursor_row())});
}

void ConsoleDevice::set_cursor(uint8_t row, uint8_t column) {
    screen_.set_cursor(row, column);
    place_cursor();
}

void ConsoleDevice::cursor(uint8_t& row, uint8_t& column) const {
    row = screen_.cursor_row();
    column = screen_.cursor_column();
}

void ConsoleDevice::show_cursor(bool visible) {
    if (!valid(out_) || !stdout_console_ || !have_found_cursor_) return;
    CONSOLE_CURSOR_INFO info = found_cursor_;
    info.bVisible = visible ? TRUE : FALSE;
    if (::SetConsoleCursorInfo(out_, &info)) cursor_hidden_ = !visible;
}

void ConsoleDevice::set_cursor_visible(bool visible) {
    show_cursor(visible);
    if (visible) place_cursor();
}

void ConsoleDevice::teletype(uint8_t byte) {
    screen_.teletype(byte);
    // A bell leaves the cursor where it is.
    if (byte != 7) place_cursor();
}

void ConsoleDevice::take_cursor_from(const CONSOLE_SCREEN_BUFFER_INFO& info) {
    const int rows = screen_.rows(), columns = screen_.columns();
    int row = info.dwCursorPosition.Y - top_;
    int column = info.dwCursorPosition.X - left_;
    screen_.set_cursor(static_cast<uint8_t>(row < 0 ? 0 : (row >= rows ? rows - 1 : row)),
                       static_cast<uint8_t>(column < 0 ? 0 : (column >= columns ? columns - 1 : column)));
}

void ConsoleDevice::reread_cursor() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!valid(out_) || !::GetConsoleScreenBufferInfo(out_, &info)) return;
    // The interpreter's output may have moved the window down the buffer.
    left_ = info.srWindow.Left;
    top_ = info.srWindow.Top;
    take_cursor_from(info);
}

void ConsoleDevice::release() {
    place_cursor();
    if (have_found_cursor_) show_cursor(found_cursor_.bVisible);
}

// ---- keyboard and settings ------------------------------------------------

void ConsoleDevice::read_records(bool paused) {
    if (!valid(in_)) return;
    DWORD count = 0;
    if (!::GetNumberOfConsoleInputEvents(in_, &count) || count == 0) return;
    std::vector<INPUT_RECORD> records(count);
    DWORD got = 0;
    if (!::PeekConsoleInputW(in_, records.data(), count, &got) || got == 0) return;
    records.resize(got);
    // Which records the watch takes: while paused every key, otherwise only
    // the special keys. Everything else stays where it is for the shell.
    std::vector<bool> taken(got, false);
    std::size_t last_taken = 0;
    bool any = false;
    for (std::size_t i = 0; i < got; ++i) {
        const INPUT_RECORD& record = records[i];
        bool take = record.EventType == KEY_EVENT && (paused || special_key(record.Event.KeyEvent));
        if (!take) continue;
        taken[i] = true;
        any = true;
        last_taken = i;
        if (auto stroke = stroke_of(record.Event.KeyEvent)) typed_.push_back(*stroke);
    }
    if (!any) return;
    bool taken_in_front = true;
    for (std::size_t i = 0; i <= last_taken; ++i) taken_in_front = taken_in_front && taken[i];
    DWORD read = 0;
    if (taken_in_front) {
        ::ReadConsoleInputW(in_, records.data(), static_cast<DWORD>(last_taken + 1), &read);
        return;
    }
    // The console cannot take a record out of the middle: all of them come
    // out, and those that are not ours go back in their order.
    std::vector<INPUT_RECORD> all(got);
    if (!::ReadConsoleInputW(in_, all.data(), got, &read)) return;
    std::vector<INPUT_RECORD> kept;
    for (DWORD i = 0; i < read; ++i)
        if (i >= got || !taken[i]) kept.push_back(all[i]);
    DWORD written = 0;
    if (!kept.empty()) ::WriteConsoleInputW(in_, kept.data(), static_cast<DWORD>(kept.size()), &written);
}

void ConsoleDevice::install_watch() { watch_ = true; }

void ConsoleDevice::remove_watch() {
    watch_ = false;
    paused_ = false;
    typed_.clear();
}

bool ConsoleDevice::stroke_waiting() {
    if (g_queue.waiting.load()) return true;
    if (watch_) {
        // A look at the console input is a call into the console, at every
        // step of the program: once a tick of the system clock is often
        // enough for a key that a person presses, and while paused it is
        // the only thing the program does.
        ULONGLONG now = ::GetTickCount64();
        if (paused_ || now != last_look_) {
            last_look_ = now;
            read_records(paused_);
        }
    }
    return !typed_.empty();
}

std::optional<KeyStroke> ConsoleDevice::next_stroke() {
    if (auto code = pop_stroke()) return stroke_of(*code);
    if (!typed_.empty()) {
        KeyStroke stroke = typed_.front();
        typed_.pop_front();
        return stroke;
    }
    return std::nullopt;
}

void ConsoleDevice::set_paused(bool paused) {
    paused_ = paused;
    if (!paused) typed_.clear();
}

void ConsoleDevice::take_over() {
    g_queue.child_running.store(false);
    if (!handler_added_) handler_added_ = ::SetConsoleCtrlHandler(on_control, TRUE);
}

void ConsoleDevice::give_back() {
    remove_watch();
    if (handler_added_) {
        ::SetConsoleCtrlHandler(on_control, FALSE);
        handler_added_ = false;
    }
}

void ConsoleDevice::begin_wait_for_child() {
    // A handler of our own, not the console's ignore flag: that flag would
    // be inherited, and the interpreter could not be broken.
    g_queue.call_ended.store(0);
    g_queue.call_began.store(system_time_now());
    g_queue.child_running.store(true);
    if (!handler_added_) handler_added_ = ::SetConsoleCtrlHandler(on_control, TRUE);
}

void ConsoleDevice::end_wait_for_child() {
    // The end is known before the keys are this program's again: a handler
    // that finds the call over also finds its end.
    g_queue.call_ended.store(system_time_now());
    g_queue.child_running.store(false);
}

void ConsoleDevice::flush_keyboard() {
    typed_.clear();
    if (valid(in_)) ::FlushConsoleInputBuffer(in_);
}

void ConsoleDevice::wait_key() {
    if (!valid(in_)) return;
    ::FlushConsoleInputBuffer(in_);
    // The special keys only leave strokes behind; a closing console ends
    // the wait.
    for (;;) {
        if (g_queue.terminate.load()) break;
        DWORD ready = ::WaitForSingleObject(in_, 250);
        if (ready == WAIT_TIMEOUT) continue;
        if (ready != WAIT_OBJECT_0) break;
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!::ReadConsoleInputW(in_, &record, 1, &read)) break;
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !modifier_only(record.Event.KeyEvent.wVirtualKeyCode))
            break;
    }
}

void ConsoleDevice::restore() {
    // The user's console is never left with a hidden cursor.
    if (cursor_hidden_ && have_found_cursor_) show_cursor(found_cursor_.bVisible);
    give_back();
    if (g_exit_event) ::SetEvent(g_exit_event);
}

}  // namespace host::win32
