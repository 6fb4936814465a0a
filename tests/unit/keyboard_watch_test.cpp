// The keyboard watch and the user-break poll on the in-memory host: the key
// table, paused and not, merged requests, the order of the poll and the user
// break itself.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "host/sim/sim.h"
#include "support/runtime.h"

namespace {

using host::KeyStroke;
using Key = host::KeyStroke::Key;
using host::sim::SimHost;

const KeyStroke kCtrlBreak{Key::break_key, true, false};
const KeyStroke kCtrlAltBreak{Key::break_key, true, true};
const KeyStroke kScrollLock{Key::break_key, false, false};
const KeyStroke kCtrlNumLock{Key::num_lock, true, false};
const KeyStroke kCtrlAltNumLock{Key::num_lock, true, true};
const KeyStroke kNumLock{Key::num_lock, false, false};
const KeyStroke kCtrlPrtSc{Key::prt_sc, true, false};
const KeyStroke kShift{Key::modifier, false, false};
const KeyStroke kCapsLock{Key::lock_or_alt, false, false};
const KeyStroke kLetter{Key::other, false, false};
const KeyStroke kCtrlLetter{Key::other, true, false};
const KeyStroke kTerminate{Key::terminate, false, false};

// One poll; true when it ended in the user break.
bool poll_breaks(support::KeyboardWatch& watch) {
    try {
        watch.poll();
    } catch (const support::BreakTaken&) {
        return true;
    }
    return false;
}

struct Machine {
    Machine() { s.watch.arm(); }
    SimHost sim;
    support::Services s{sim.dos};

    bool poll_breaks() { return ::poll_breaks(s.watch); }
};

enum class Outcome { nothing, echo, pause, user_break };

const char* name(Outcome o) {
    switch (o) {
    case Outcome::nothing: return "nothing";
    case Outcome::echo: return "echo";
    case Outcome::pause: return "pause";
    case Outcome::user_break: return "break";
    }
    return "?";
}

// A key while the program runs.
TEST(KeyboardWatch, KeysWhileRunning) {
    struct Case {
        const char* what;
        KeyStroke stroke;
        Outcome outcome;
    };
    const Case cases[] = {
        {"Ctrl+Break", kCtrlBreak, Outcome::user_break},
        {"Ctrl+Alt+Break", kCtrlAltBreak, Outcome::nothing},
        {"Break without Ctrl", kScrollLock, Outcome::nothing},
        {"Ctrl+NumLock", kCtrlNumLock, Outcome::pause},
        {"Ctrl+Alt+NumLock", kCtrlAltNumLock, Outcome::nothing},
        {"NumLock without Ctrl", kNumLock, Outcome::nothing},
        {"Ctrl+PrtSc", kCtrlPrtSc, Outcome::echo},
        {"Shift", kShift, Outcome::nothing},
        {"CapsLock", kCapsLock, Outcome::nothing},
        {"a letter", kLetter, Outcome::nothing},
        {"Ctrl+letter (Ctrl+C is no break)", kCtrlLetter, Outcome::nothing},
        {"a request to stop", kTerminate, Outcome::user_break},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.sim.keyboard.press(c.stroke);
        // A pause needs a key to end it; it comes at the third look.
        m.sim.keyboard.at_poll(3, kLetter);
        bool broke = m.poll_breaks();
        Outcome got = broke ? Outcome::user_break
                      : m.s.console.printer_echo() ? Outcome::echo
                      : m.sim.keyboard.polls >= 3 ? Outcome::pause
                                                   : Outcome::nothing;
        EXPECT_STREQ(name(got), name(c.outcome));
        EXPECT_FALSE(m.sim.keyboard.paused);
    }
}

// A key while the program stands paused: it ends the pause, or the pause goes
// on until a later request to stop breaks it.
TEST(KeyboardWatch, KeysWhilePaused) {
    struct Case {
        const char* what;
        KeyStroke stroke;
        bool ends_pause;
        bool breaks;
        bool echo;
    };
    const Case cases[] = {
        {"Ctrl+Break only ends the pause", kCtrlBreak, true, false, false},
        {"Ctrl+Alt+Break", kCtrlAltBreak, false, true, false},
        {"ScrollLock", kScrollLock, false, true, false},
        {"Ctrl+NumLock again", kCtrlNumLock, false, true, false},
        {"Ctrl+Alt+NumLock", kCtrlAltNumLock, false, true, false},
        {"NumLock", kNumLock, false, true, false},
        {"Shift", kShift, false, true, false},
        {"CapsLock", kCapsLock, false, true, false},
        {"a letter", kLetter, true, false, false},
        {"Ctrl+letter", kCtrlLetter, true, false, false},
        {"Ctrl+PrtSc switches the echo and ends the pause", kCtrlPrtSc, true, false, true},
        {"a request to stop ends the pause and breaks", kTerminate, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.sim.keyboard.press(kCtrlNumLock);  // taken at the first look: paused
        m.sim.keyboard.at_poll(2, c.stroke);
        m.sim.keyboard.at_poll(5, kTerminate);  // ends a pause that is still on
        bool broke = m.poll_breaks();
        EXPECT_EQ(broke, c.breaks);
        EXPECT_EQ(m.sim.keyboard.polls < 5, c.ends_pause);
        EXPECT_EQ(m.s.console.printer_echo(), c.echo);
        EXPECT_FALSE(m.sim.keyboard.paused);
    }
}

// Keys that come before one poll: requests of one kind count once, and every
// kind recorded is taken by that poll.
TEST(KeyboardWatch, RequestsRecordedBeforeOnePoll) {
    struct Case {
        const char* what;
        std::vector<KeyStroke> strokes;
        bool breaks;
        bool echo;
        int polls;  // the looks at the keyboard: more than one while paused
    };
    const Case cases[] = {
        {"two Ctrl+Break: one break", {kCtrlBreak, kCtrlBreak}, true, false, 1},
        {"two Ctrl+PrtSc: the echo on, not on and off", {kCtrlPrtSc, kCtrlPrtSc}, false, true, 1},
        {"two Ctrl+NumLock: paused, not paused and resumed", {kCtrlNumLock, kCtrlNumLock}, false, false, 4},
        {"echo and break: both taken", {kCtrlPrtSc, kCtrlBreak}, true, true, 1},
        {"pause and break: the break is not lost", {kCtrlNumLock, kCtrlBreak}, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        for (const KeyStroke& k : c.strokes) m.sim.keyboard.press(k);
        m.sim.keyboard.at_poll(4, kLetter);  // ends a pause
        EXPECT_EQ(m.poll_breaks(), c.breaks);
        EXPECT_EQ(m.s.console.printer_echo(), c.echo);
        EXPECT_EQ(m.sim.keyboard.polls, c.polls);
        EXPECT_FALSE(m.poll_breaks()) << "a request left over for the next poll";
    }
}

TEST(KeyboardWatch, PauseThenCtrlBreakThenCtrlBreak) {
    Machine m;
    m.sim.keyboard.press(kCtrlNumLock);
    m.sim.keyboard.at_poll(3, kCtrlBreak);  // while paused: only the end of the pause
    EXPECT_FALSE(m.poll_breaks());
    EXPECT_FALSE(m.poll_breaks());  // the next step runs
    m.sim.keyboard.press(kCtrlBreak);
    EXPECT_TRUE(m.poll_breaks());
}

// The host is told of the pause (so that it reads keys) and told again when
// it ends (so that it leaves keys typed ahead alone).
TEST(KeyboardWatch, HostReadsKeysOnlyWhilePaused) {
    struct Recorder final : host::Keyboard {
        host::sim::SimKeyboard inner;
        std::vector<bool> paused_calls;
        void install() override { inner.install(); }
        void remove() override { inner.remove(); }
        bool stroke_waiting() override { return inner.stroke_waiting(); }
        std::optional<KeyStroke> next_stroke() override { return inner.next_stroke(); }
        void set_paused(bool p) override { paused_calls.push_back(p); }
    };
    SimHost sim;
    Recorder keyboard;
    host::Dos dos{sim.system, sim.files, sim.display, keyboard};
    support::Services s(dos);
    s.watch.arm();
    keyboard.inner.press(kCtrlNumLock);
    keyboard.inner.at_poll(3, kLetter);
    s.watch.poll();
    EXPECT_EQ(keyboard.paused_calls, (std::vector<bool>{true, false}));
}

// A keyboard that keeps an attention flag is asked only while the flag is
// up; a pause and a request recorded meanwhile are followed all the same.
TEST(KeyboardWatch, AttentionFlagSparesTheLookButLosesNothing) {
    struct Flagged final : host::Keyboard {
        host::sim::SimKeyboard inner;
        std::atomic<bool> flag{false};
        void install() override { inner.install(); }
        void remove() override { inner.remove(); }
        bool stroke_waiting() override {
            flag = false;  // as a host does: down once it has been looked at
            return inner.stroke_waiting();
        }
        const std::atomic<bool>* attention() override { return &flag; }
        std::optional<KeyStroke> next_stroke() override { return inner.next_stroke(); }
        void set_paused(bool p) override { inner.set_paused(p); }
        void arrives(KeyStroke stroke) {
            inner.press(stroke);
            flag = true;
        }
    };
    struct Setup {
        SimHost sim;
        Flagged keyboard;
        host::Dos dos{sim.system, sim.files, sim.display, keyboard};
        support::Services s{dos};
        Setup() { s.watch.arm(); }
        bool poll_breaks() { return ::poll_breaks(s.watch); }
    };
    {
        SCOPED_TRACE("flag down: no look; a stroke raises it and is taken");
        Setup m;
        m.keyboard.flag = true;
        EXPECT_FALSE(m.poll_breaks());  // installs, looks once
        int looks = m.keyboard.inner.polls;
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(m.poll_breaks());
        EXPECT_EQ(m.keyboard.inner.polls, looks);
        m.keyboard.arrives(kCtrlBreak);
        EXPECT_TRUE(m.poll_breaks());
    }
    {
        SCOPED_TRACE("paused: every poll looks, though the flag is down");
        Setup m;
        m.keyboard.arrives(kCtrlNumLock);
        // The key that ends the pause comes without the flag.
        m.keyboard.inner.at_poll(4, kLetter);
        EXPECT_FALSE(m.poll_breaks());
        EXPECT_GE(m.keyboard.inner.polls, 4);
        EXPECT_FALSE(m.keyboard.inner.paused);
    }
    {
        SCOPED_TRACE("a break recorded from elsewhere, the flag down");
        Setup m;
        m.keyboard.flag = true;
        EXPECT_FALSE(m.poll_breaks());
        m.s.watch.request_break();
        EXPECT_TRUE(m.poll_breaks());
    }
}

TEST(KeyboardWatch, NothingBeforeArmingAndInstalledByTheFirstPoll) {
    SimHost sim;
    support::Services s(sim.dos);
    sim.keyboard.press(kCtrlBreak);
    s.watch.poll();  // not armed: the key stays where it is
    EXPECT_FALSE(sim.keyboard.is_installed);
    EXPECT_EQ(sim.keyboard.polls, 0);
    EXPECT_EQ(sim.keyboard.strokes.size(), 1u);

    s.watch.arm();
    EXPECT_FALSE(sim.keyboard.is_installed);
    EXPECT_THROW(s.watch.poll(), support::BreakTaken);
    EXPECT_TRUE(sim.keyboard.is_installed);
    EXPECT_EQ(sim.keyboard.installs, 1);

    s.watch.give_back();
    EXPECT_FALSE(sim.keyboard.is_installed);
    s.watch.take_over();
    EXPECT_TRUE(sim.keyboard.is_installed);
    EXPECT_EQ(sim.keyboard.installs, 2);
    s.watch.poll();
    EXPECT_EQ(sim.keyboard.installs, 2);
}

TEST(KeyboardWatch, UserBreakFlushesTheKeyboardAndWritesTheBreakText) {
    for (bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "output redirected" : "output on the screen");
        Machine m;
        if (redirected) m.sim.redirect_output();
        m.s.console.start_up();
        m.s.console.write("Found");
        m.sim.keyboard.press(kCtrlBreak);
        EXPECT_TRUE(m.poll_breaks());
        EXPECT_EQ(m.sim.system.keyboard_flushes, 1);
        EXPECT_EQ(std::string(m.sim.system.direct.begin(), m.sim.system.direct.end()), "*Unterbrochen*");
        if (redirected) {
            EXPECT_EQ(m.sim.output(), "Found*Unterbrochen*");
        } else {
            EXPECT_EQ(m.sim.display.row_text(0), "Found*Unterbrochen*");
            // The console goes on behind the break text, so the exit leaves
            // the cursor there and not behind "Found".
            EXPECT_EQ(m.s.console.row(), 1);
            EXPECT_EQ(m.s.console.column(), 20);
        }
    }
}

}  // namespace
