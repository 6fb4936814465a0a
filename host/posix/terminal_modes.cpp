// The terminal's settings: the keyboard watch's mode, the quiet mode, the signals taken over and given back.
#include <cerrno>
#include <csignal>

#include <termios.h>
#include <unistd.h>

#include "host/posix/key_signals.h"
#include "host/posix/terminal.h"

namespace host::posix {

namespace {

// The signals that the program takes over; SIGPIPE and SIGXFSZ are ignored (a
// write that cannot be made is then answered: a lost console byte, or a full
// disk past the file-size limit), and so are SIGTTIN and SIGTTOU (a program
// whose terminal another group has taken is never stopped by it: it looks
// before it touches the terminal, and a read then fails instead); the others
// only leave a stroke for the next poll.
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGXFSZ, SIGTTIN, SIGTTOU};

bool ignored_signal(int signal_number) {
    return signal_number == SIGPIPE || signal_number == SIGXFSZ || signal_number == SIGTTIN ||
           signal_number == SIGTTOU;
}
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
static_assert(kSignalCount == kTakenSignals, "one saved action a signal");

}  // namespace

bool Terminal::owns_terminal() const {
    return tty_fd_ >= 0 && ::tcgetpgrp(tty_fd_) == ::getpgrp();
}

bool Terminal::set_mode(const termios& mode) {
    // The settings of a terminal that another group has taken (the shell,
    // after the program's parent was killed) are that group's now.
    if (!owns_terminal()) return false;
    // TCSANOW: what the user has typed ahead stays for whoever reads next.
    while (::tcsetattr(tty_fd_, TCSANOW, &mode) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool Terminal::set_quiet_mode(termios& saved) {
    if (::tcgetattr(tty_fd_, &saved) != 0 || !(saved.c_lflag & (ICANON | ECHO))) return false;
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    return set_mode(quiet);
}

void Terminal::install_watch() {
    if (tty_fd_ < 0 || watch_mode_) return;
    if (!have_found_mode_) {
        if (::tcgetattr(tty_fd_, &found_mode_) != 0) return;
        have_found_mode_ = true;
    }
    termios mode = found_mode_;
    // No line editing and no echo, so that keys typed ahead wait unseen for
    // the shell; Ctrl+C, Ctrl+S and Ctrl+P become signals; no flow control,
    // and no flushing of the queues on those keys.
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    mode.c_lflag |= ISIG | NOFLSH;
    mode.c_iflag &= static_cast<tcflag_t>(~IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    mode.c_cc[VINTR] = 0x03;
    mode.c_cc[VQUIT] = 0x13;
    mode.c_cc[VSUSP] = 0x10;
#ifdef VDSUSP
    mode.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
#ifdef VSTATUS
    mode.c_cc[VSTATUS] = _POSIX_VDISABLE;
#endif
    if (set_mode(mode)) watch_mode_ = true;
}

void Terminal::remove_watch() {
    flush();
    paused_ = false;
    typed_.clear();
    if (!watch_mode_) return;
    watch_mode_ = false;
    set_mode(found_mode_);
}

void Terminal::take_over() {
    if (taken_over_) return;
    flush();
    have_found_mode_ = tty_fd_ >= 0 && ::tcgetattr(tty_fd_, &found_mode_) == 0;
    struct sigaction action {};
    action.sa_handler = on_key_signal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    // Restarted calls: a key request never breaks a read or a write.
    action.sa_flags = SA_RESTART;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        const int signal_number = kSignals[i];
        // A handler kept over the interpreter call is ours, not one found.
        if (handler_installed_[i]) continue;
        ::sigaction(signal_number, nullptr, &found_actions_[i]);
        // A hangup or stop request that the user had ignored (nohup) stays so.
        if ((signal_number == SIGHUP || signal_number == SIGTERM) && found_actions_[i].sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal_number, ignored_signal(signal_number) ? &ignore : &action, nullptr);
        handler_installed_[i] = true;
    }
    taken_over_ = true;
}

void Terminal::give_back() {
    flush();
    if (watch_mode_) remove_watch();
    if (taken_over_ && have_found_mode_) set_mode(found_mode_);
    taken_over_ = false;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        // A request to stop keeps its handler for the life of the process:
        // one that comes while the interpreter runs is still a break once it
        // has ended, and one that comes after the exit has given everything
        // back must not end the process with another exit code. Keeping it
        // changes nothing for the interpreter: a caught signal is the default
        // in a new program (and one found ignored was never taken over).
        bool keep = kSignals[i] == SIGTERM || kSignals[i] == SIGHUP;
        if (!handler_installed_[i] || keep) continue;
        ::sigaction(kSignals[i], &found_actions_[i], nullptr);
        handler_installed_[i] = false;
    }
}

}  // namespace host::posix
