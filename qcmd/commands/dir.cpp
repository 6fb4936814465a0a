// The dir command: the names matching a pattern, with /B and /S.
#include "qcmd/commands/dir.h"

#include "qcmd/commands/builtin.h"
#include "qcmd/names/directory_entries.h"
#include "qcmd/names/names.h"
#include "qcmd/names/wildcard.h"
#include "qcmd/os/dir_path.h"
#include "qcmd/os/fs.h"
#include "qcmd/os/libc_extras.h"
#include "qcmd/os/process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace qcmd {

namespace {

struct Totals {
    unsigned long long files{0};
    unsigned long long directories{0};
    unsigned long long bytes{0};
};

std::string grouped(unsigned long long value) {
    auto digits = std::to_string(value);
    std::string result;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) result += ',';
        result += digits[i];
    }
    return result;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

// What one directory adds to the listing before its subdirectories.
struct Part {
    Totals here;
    bool header_written{false};
    unsigned long long found{0};
};

class Lister {
public:
    Lister(std::string_view pattern, bool bare, bool recurse, Streams& streams)
        : pattern_(pattern), bare_(bare), recurse_(recurse), streams_(streams) {}

    // `path` is the directory as it is shown: full with /S, as given without.
    void list(fs::Directory& directory, std::string& path) {
        std::vector<DirectoryEntry> entries;
        if (auto read = read_directory(directory, entries); !read) report_unreadable(streams_, path, read.error());
        Part part;
        write_part(directory, path, entries, streams_, part);
        add(part);

        if (!recurse_) return;
        for (const auto& entry : entries) {
            if (!is_subdirectory(entry)) continue;
            auto length = path.size();
            append_name(path, entry.name);
            // Never through a link, also one that took the place of the
            // directory since it was read.
            auto child = directory.open_below(entry.name);
            if (!child) {
                int error = child.error();
                if (error != ELOOP && error != ENOTDIR) report_unreadable(streams_, path, error);
            } else {
                list(**child, path);
            }
            path.resize(length);
        }
    }

    // The lines of the directory's own entries, to `streams`, which may
    // collect them for a later turn: the same bytes either way.
    void write_part(fs::Directory& directory, const std::string& path, const std::vector<DirectoryEntry>& entries,
                    Streams& streams, Part& part) const {
        auto& out = streams.out;
        // With /B /S each line is the directory's shown path, the name and
        // CR LF: the path made once, each line written in one piece.
        std::string line;
        std::size_t prefix = 0;
        bool prefix_made = false;
        for (const auto& entry : entries) {
            if (is_hidden_name(entry.name)) continue;
            if (entry.name_lost) {
                // Neither listed nor left out in silence; a directory so
                // named hides what is below it.
                if (wildcard_match(pattern_, entry.name) || (recurse_ && entry.is_directory))
                    report_lost(streams, path, entry.name);
                continue;
            }
            if (!wildcard_match(pattern_, entry.name)) continue;
            ++part.found;
            if (bare_) {
                if (!prefix_made) {
                    if (recurse_) {
                        line = printable_name(fs::shown_path(path));
                        if (path.back() != '/') line += fs::kSeparator;
                    }
                    prefix = line.size();
                    prefix_made = true;
                }
                line.resize(prefix);
                line += entry.name;
                for (std::size_t i = prefix; i < line.size(); ++i) {
                    if (static_cast<unsigned char>(line[i]) < 32) line[i] = '?';
                }
                line += "\r\n";
                out.write(line);
                continue;
            }
            if (!part.header_written) {
                out.write("\r\n Directory of ");
                write_printable(out, fs::shown_path(path));
                out.write("\r\n\r\n");
                part.header_written = true;
            }
            write_detail(out, directory, entry, part.here);
        }
        if (part.header_written) write_summary(out, part.here, !recurse_);
    }

    void add(const Part& part) {
        found_ += part.found;
        if (!part.header_written) return;
        totals_.files += part.here.files;
        totals_.directories += part.here.directories;
        totals_.bytes += part.here.bytes;
    }

    bool is_subdirectory(const DirectoryEntry& entry) const {
        return entry.is_directory && !entry.name_lost && !is_hidden_name(entry.name);
    }

    static void append_name(std::string& path, const std::string& name) {
        if (path.back() != '/') path += '/';
        path += name;
    }

    void write_grand_total() {
        if (bare_ || !recurse_ || found_ == 0) return;
        streams_.out.write("\r\n     Total Files Listed:\r\n");
        write_summary(streams_.out, totals_, true);
    }

    unsigned long long found() const { return found_; }
    Streams& streams() { return streams_; }

    static void report_unreadable(Streams& streams, const std::string& path, int error) {
        auto shown = printable_name(fs::shown_path(path));
        if (error == EACCES || error == EPERM)
            streams.report("Access denied - " + shown);
        else
            streams.report("Cannot read directory - " + shown + ": " + error_text(error));
    }

    static void report_lost(Streams& streams, const std::string& path, const std::string& name) {
        std::string full = path;
        if (!full.empty() && full.back() != '/') full += '/';
        streams.report("Name without a UTF-8 form, not listed - " + printable_name(fs::shown_path(full + name)));
    }

private:
    // The local date and time of a file, "YYYY-MM-DD  HH:MM", or blanks
    // where the system cannot tell it. glibc converts under one lock for
    // the whole process: the walk's threads waited for it and for each
    // other, a tenth of the walk's processor time on 100,000 files. The
    // files of a tree mostly share few times to the second, and a second
    // gives the same text every time: each thread keeps the last ones.
    static std::string_view local_time_text(std::time_t seconds) {
        struct Known {
            std::time_t seconds;
            bool filled;
            std::uint8_t length;
            char text[32];
        };
        constexpr std::size_t kKnown = 64;
        thread_local Known known[kKnown];
        auto& slot = known[(static_cast<std::uint64_t>(seconds) * 0x9E3779B97F4A7C15ULL) >> 58];
        static_assert(kKnown == 64);
        if (!slot.filled || slot.seconds != seconds) {
            std::tm local{};
            std::size_t length = 0;
            if (::localtime_r(&seconds, &local))
                length = std::strftime(slot.text, sizeof slot.text, "%Y-%m-%d  %H:%M", &local);
            if (length == 0) length = std::string_view("                 ").copy(slot.text, sizeof slot.text);
            slot.length = static_cast<std::uint8_t>(length);
            slot.seconds = seconds;
            slot.filled = true;
        }
        return {slot.text, slot.length};
    }

    static void write_detail(Output& out, fs::Directory& directory, const DirectoryEntry& entry, Totals& totals) {
        auto found = directory.status(entry.name);
        bool known = found.ok();
        const fs::Status& status = *found;
        if (known)
            out.write(local_time_text(static_cast<std::time_t>(status.modified)));
        else
            out.write("                 ");
        if (known && status.kind == fs::FileKind::directory) {
            out.write("    <DIR>          ");
            ++totals.directories;
        } else {
            auto size = known ? static_cast<unsigned long long>(status.size) : 0;
            out.write(padded(grouped(size), 18));
            out.write(' ');
            ++totals.files;
            totals.bytes += size;
        }
        write_printable(out, entry.name);
        out.write("\r\n");
    }

    static void write_summary(Output& out, const Totals& totals, bool with_directories) {
        out.write(padded(grouped(totals.files), 16));
        out.write(" File(s)");
        out.write(padded(grouped(totals.bytes), 15));
        out.write(" bytes\r\n");
        if (with_directories) {
            out.write(padded(grouped(totals.directories), 16));
            out.write(" Dir(s)\r\n");
        }
    }

    std::string_view pattern_;
    bool bare_;
    bool recurse_;
    Streams& streams_;
    unsigned long long found_{0};
    Totals totals_;
};

// dir /S with its subtrees read on several threads: each directory is one
// piece of work, read ahead and its lines collected in memory, and the main
// thread writes the pieces in the order of the walk on one thread, with
// every message where that walk tells it. Memory stays bounded: a thread
// takes no more work while enough is done and waiting, and the lines of a
// directory too big to collect are written by the main thread in its turn,
// from the entries read ahead.
class ParallelWalk {
public:
    ParallelWalk(Lister& lister, unsigned threads, std::size_t most_open, bool threads_at_once)
        : lister_(lister), threads_wanted_(threads), most_open_(most_open), threads_at_once_(threads_at_once) {}

    // The directories the threads may hold open, of the process's limit:
    // the rest is left for the main thread, which holds one a level as the
    // walk on one thread does. Zero: too few to read ahead at all.
    static std::size_t directories_to_hold(std::size_t descriptor_limit) {
        constexpr std::size_t kLeftForMain = 128;
        if (descriptor_limit < 2 * kLeftForMain) return 0;
        return std::min<std::size_t>((descriptor_limit - kLeftForMain) / 2, 1024);
    }

    // The threads that a limit on the process's data leaves room for, with
    // what they may hold between them and each one's directory buffer.
    static unsigned threads_within_memory(unsigned wanted);

    ~ParallelWalk() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            changes_.fetch_add(1, std::memory_order_relaxed);
        }
        work_arrived_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    void list(std::unique_ptr<fs::Directory> top, const std::string& path) {
        Piece first;
        first.directory = std::move(top);
        first.path = path;
        write(first);
    }

private:
    struct Piece {
        enum State { Waiting, Taken, Done };
        std::shared_ptr<fs::Directory> parent;  // until this one is opened below it
        std::string name;
        std::string path;
        std::vector<std::uint32_t> place;  // the indices from the top: the order of the walk
        State state{Waiting};
        // Set by a thread once it is done with the piece: the main thread
        // then takes it without the lock that every thread takes for each.
        std::atomic<bool> done_by_thread{false};
        bool queued{false};  // the top one never is
        bool open_in_turn{false};  // no descriptor was left for a thread to open it
        // What reading it gave:
        std::shared_ptr<fs::Directory> directory;  // kept for the main thread's turn only
        Output out{Output::InMemory{kMostBytesHeldAPiece}};
        MessageLog messages;
        Part part;
        int read_error{0};
        bool written_in_turn{false};  // too big to collect: `entries` are kept
        std::size_t entries_read{0};
        std::vector<DirectoryEntry> entries;
        std::vector<std::unique_ptr<Piece>> below;
        std::size_t cost{0};
    };

    struct LaterInWalk {
        bool operator()(const Piece* a, const Piece* b) const { return b->place < a->place; }
    };

    static constexpr std::size_t kMostBytesHeldAPiece = 64 * 1024;
    static constexpr std::size_t kMostBytesHeld = 4 * 1024 * 1024;
    // With the walk's order kept, one large directory being read holds up
    // the writing of all after it; so many pieces ahead let the threads
    // read on meanwhile (on the include tree 128 kept them waiting for room
    // a third of the time). The bytes held bound the memory.
    static constexpr std::size_t kMostPiecesHeld = 1024;
    // Threads pay only where there is much to read: a piece handed between
    // threads costs more than reading a directory of a few names, so a small
    // tree, or one of small directories, is walked by the main thread alone.
    // The threads start once the walk has read the first number of names at
    // the second a directory on average, or the third number in any case,
    // all of them at once: with the main thread taking the lock only for
    // the pieces it must wait for, a few threads first were slower on every
    // tree measured, from 10,000 files up.
    static constexpr std::size_t kNamesBeforeThreads = 256;
    static constexpr std::size_t kNamesADirectoryForThreads = 32;
    static constexpr std::size_t kNamesBeforeThreadsAnyway = 16384;
    static constexpr int kLooksBeforeSleeping = 3000;
    static constexpr int kTriesForTheLock = 100;

    // Opens and reads a piece's directory and collects its lines.
    void read(Piece& piece, bool by_thread) {
        Streams streams{-1, piece.out, {}, nullptr, &piece.messages};
        if (piece.parent) {
            auto child = piece.parent->open_below(piece.name);
            if (!child) {
                int error = child.error();
                if (by_thread && (error == EMFILE || error == ENFILE)) {
                    piece.open_in_turn = true;
                    return;
                }
                piece.parent.reset();
                if (error != ELOOP && error != ENOTDIR) Lister::report_unreadable(streams, piece.path, error);
                return;
            }
            // Counted while open, for the threads' share of descriptors.
            open_.fetch_add(1);
            piece.directory = std::shared_ptr<fs::Directory>((*child).release(), [this](fs::Directory* directory) {
                delete directory;
                open_.fetch_sub(1);
            });
            // Only now: until here the piece can be opened again, in its turn.
            piece.parent.reset();
        }
        if (auto read = read_directory(*piece.directory, piece.entries); !read) piece.read_error = read.error();
        if (piece.read_error) Lister::report_unreadable(streams, piece.path, piece.read_error);
        piece.entries_read = piece.entries.size();
        lister_.write_part(*piece.directory, piece.path, piece.entries, streams, piece.part);
        if (piece.out.overflowed()) {
            piece.out.clear();
            piece.messages.entries.clear();
            piece.part = Part{};
            piece.written_in_turn = true;
        }
        std::uint32_t index = 0;
        for (const auto& entry : piece.entries) {
            ++index;
            if (!lister_.is_subdirectory(entry)) continue;
            auto next = std::make_unique<Piece>();
            next->parent = piece.directory;
            next->name = entry.name;
            next->path = piece.path;
            Lister::append_name(next->path, entry.name);
            next->place = piece.place;
            next->place.push_back(index);
            piece.below.push_back(std::move(next));
        }
        if (!piece.written_in_turn) {
            piece.entries = {};
            piece.directory.reset();
        }
        piece.cost = piece.out.contents().size() + piece.entries.size() * sizeof(DirectoryEntry) +
                     piece.below.size() * sizeof(Piece);
    }

    // What a thread is to do once it has let go of the lock.
    struct Wakes {
        unsigned workers{0};
        unsigned start{0};  // threads to start
        bool all{false};    // every thread, to end
    };

    // Hands the pieces below `piece` out; under the lock. A thread is woken
    // for each piece that no other one is awake for, and only after the lock
    // is let go: one woken while it is held would wait for it at once, and
    // waking them all sends every one but a few back to sleep, at a few
    // system calls each.
    Wakes offer_below(Piece& piece, bool by_worker) {
        changes_.fetch_add(1, std::memory_order_relaxed);
        ++directories_read_;
        names_read_ += piece.entries_read;
        // A piece left to the main thread's turn is read then.
        if (piece.queued && !piece.open_in_turn) --unread_;
        unread_ += piece.below.size();
        for (auto& next : piece.below) {
            next->queued = true;
            waiting_.push_back(next.get());
            std::push_heap(waiting_.begin(), waiting_.end(), LaterInWalk{});
        }
        Wakes wakes;
        // Every directory read: the threads end now, while the main thread
        // writes on, and not at its end, where it would wait for them.
        if (unread_ == 0 && started_ > 0) {
            all_read_ = true;
            wakes.all = true;
            return wakes;
        }
        // The pieces queued before the walk proved large are the threads'
        // too: they start at the first piece read after that, by the main
        // thread, the only one there is before them.
        if (started_ == 0 && threads_wanted_ > 0 && !waiting_.empty() && worth_threads()) {
            wakes.start = threads_wanted_;
            started_ = wakes.start;
            return wakes;
        }
        // A worker takes one of the pieces itself.
        std::size_t others = piece.below.size() - (by_worker && !piece.below.empty() ? 1 : 0);
        wakes.workers = static_cast<unsigned>(std::min<std::size_t>(others, idle_ - signalled_));
        signalled_ += wakes.workers;
        return wakes;
    }

    // Without the lock.
    void wake(const Wakes& wakes) {
        if (wakes.start > 0) start_threads(wakes.start);
        if (wakes.all) work_arrived_.notify_all();
        for (unsigned i = 0; i < wakes.workers; ++i) work_arrived_.notify_one();
    }

    bool worth_threads() const {
        if (threads_at_once_) return true;
        if (names_read_ >= kNamesBeforeThreadsAnyway) return true;
        return names_read_ >= kNamesBeforeThreads && names_read_ >= kNamesADirectoryForThreads * directories_read_;
    }

    void start_threads(unsigned count) {
        process::start_threads([this, count] {
            // Where no more threads may be made, the ones made do the work,
            // or the main thread alone.
            try {
                for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
            } catch (std::system_error const&) {
            } catch (std::bad_alloc const&) {
            }
        });
    }

    bool work_to_take() const {
        return !waiting_.empty() && pieces_held_ < kMostPiecesHeld && bytes_held_ < kMostBytesHeld &&
               open_.load() < most_open_;
    }

    void work() {
        std::unique_lock lock(mutex_, std::defer_lock);
        take(lock);
        bool looked = false;  // since it last took a piece
        for (;;) {
            while (!stop_ && !work_to_take()) {
                if (all_read_) return;
                // Whatever the look saw, the test above is made again under
                // the lock: a change made after the look's last glance and
                // before the lock was taken back woke nobody, since this
                // thread was not yet waiting (the end of the walk among
                // them, which then waited for this thread for ever).
                if (!looked) {
                    looked = true;
                    look_for_change(lock);
                    continue;
                }
                ++idle_;
                work_arrived_.wait(lock);
                --idle_;
                if (signalled_ > 0) --signalled_;
            }
            if (stop_) return;
            // A lone thread beside the main one takes the last piece of the
            // heap, one late in the walk, and leaves the first to the main
            // thread, which reads it itself in its turn: taking the first,
            // it took the very piece that the main thread was to write
            // next, each time, and the two waited for each other. The last
            // of a heap leaves a heap when taken.
            if (threads_wanted_ != 1) std::pop_heap(waiting_.begin(), waiting_.end(), LaterInWalk{});
            auto* piece = waiting_.back();
            waiting_.pop_back();
            piece->state = Piece::Taken;
            ++pieces_held_;
            looked = false;
            lock.unlock();
            bool read_whole = read_in_thread(*piece);
            take(lock);
            bytes_held_ += piece->cost;
            piece->state = Piece::Done;
            auto wakes = offer_below(*piece, true);
            bool main_waits = main_waits_for_ == piece;
            // The last touch of the piece: the main thread may write and
            // free it from here on, without the lock.
            piece->done_by_thread.store(true, std::memory_order_release);
            if (wakes.workers == 0 && !wakes.all && !main_waits && read_whole) continue;
            lock.unlock();
            wake(wakes);
            if (main_waits) piece_done_.notify_one();
            if (!read_whole) return;
            take(lock);
        }
    }

    // A thread out of work looks, without the lock, whether anything has
    // changed, for about 0.1 ms, before it sleeps: the pieces of a tree of
    // small directories come a few microseconds apart, and a sleep and a
    // wake cost a system call on each side and, on a virtual machine, tens
    // of microseconds before the woken thread runs. Under the lock on
    // return.
    void look_for_change(std::unique_lock<std::mutex>& lock) {
        auto seen = changes_.load(std::memory_order_relaxed);
        lock.unlock();
        bool changed = false;
        for (int i = 0; i < kLooksBeforeSleeping && !changed; ++i) {
            process::pause_briefly();
            changed = changes_.load(std::memory_order_relaxed) != seen;
        }
        take(lock);
    }

    // Every thread takes the lock twice a piece, each time for a moment: a
    // thread that finds it taken tries again a few times before the system
    // puts it to sleep for it. (On the /usr/include copy, nearly three in
    // four of the walk's sleeps were for the lock.)
    static void take(std::unique_lock<std::mutex>& lock) {
        for (int i = 0; i < kTriesForTheLock; ++i) {
            if (lock.try_lock()) return;
            process::pause_briefly();
        }
        lock.lock();
    }

    // A piece read by a thread; false when memory ran out on the way. The
    // main thread then reads it in its turn, from the start, as the walk on
    // one thread would, and this thread ends: it frees what it held.
    bool read_in_thread(Piece& piece) {
        try {
            read(piece, true);
            return true;
        } catch (std::bad_alloc const&) {
            piece.out.clear();
            piece.messages.entries.clear();
            piece.part = Part{};
            piece.read_error = 0;
            piece.written_in_turn = false;
            piece.entries_read = 0;
            piece.entries = {};
            piece.below.clear();
            piece.cost = 0;
            // Opened already, it is read again from its beginning.
            piece.open_in_turn = true;
            return false;
        }
    }

    // Under the lock: the room of the pieces written since the last time is
    // free again. True when a thread that waits for room, or for nothing
    // in particular with `any_room`, is to be woken for the work waiting.
    bool give_back(bool any_room) {
        changes_.fetch_add(1, std::memory_order_relaxed);
        pieces_held_ -= to_give_back_pieces_;
        bytes_held_ -= to_give_back_bytes_;
        to_give_back_pieces_ = 0;
        to_give_back_bytes_ = 0;
        bool room = any_room || (pieces_held_ + kMostPiecesHeld / 4 <= kMostPiecesHeld &&
                                 bytes_held_ + kMostBytesHeld / 4 <= kMostBytesHeld);
        bool wake_one = room && idle_ > signalled_ && work_to_take();
        if (wake_one) ++signalled_;
        return wake_one;
    }

    // The piece's turn: its lines out, then the pieces below it.
    void write(Piece& piece) {
        bool by_thread = false;
        std::size_t held = 0;
        if (piece.done_by_thread.load(std::memory_order_acquire)) {
            by_thread = true;
            held = piece.cost;
        } else {
            std::unique_lock lock(mutex_, std::defer_lock);
            take(lock);
            if (piece.state == Piece::Waiting) {
                // The first of the walk still waiting is the first in the
                // queue; found anywhere else it is taken out all the same.
                if (!piece.queued) {
                } else if (waiting_.front() == &piece) {
                    std::pop_heap(waiting_.begin(), waiting_.end(), LaterInWalk{});
                    waiting_.pop_back();
                } else {
                    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &piece));
                    std::make_heap(waiting_.begin(), waiting_.end(), LaterInWalk{});
                }
                piece.state = Piece::Taken;
            } else {
                // No thread waits for room while this one waits for it.
                bool wake_one = give_back(true);
                lock.unlock();
                if (wake_one) work_arrived_.notify_one();
                // A look first, as a thread out of work takes one: the
                // piece is usually a small directory, read in microseconds.
                for (int i = 0; i < kLooksBeforeSleeping && !piece.done_by_thread.load(std::memory_order_acquire);
                     ++i)
                    process::pause_briefly();
                take(lock);
                main_waits_for_ = &piece;
                piece_done_.wait(lock, [&piece] { return piece.state == Piece::Done; });
                main_waits_for_ = nullptr;
                by_thread = true;
                held = piece.cost;
            }
        }
        if (!by_thread || piece.open_in_turn) {
            piece.open_in_turn = false;
            read(piece, false);
            Wakes wakes;
            {
                std::lock_guard lock(mutex_);
                piece.state = Piece::Done;
                wakes = offer_below(piece, false);
            }
            wake(wakes);
        }

        auto& streams = lister_.streams();
        if (piece.written_in_turn) {
            if (piece.read_error) Lister::report_unreadable(streams, piece.path, piece.read_error);
            Part part;
            lister_.write_part(*piece.directory, piece.path, piece.entries, streams, part);
            lister_.add(part);
            piece.entries = {};
            piece.directory.reset();
        } else {
            auto bytes = piece.out.contents();
            std::size_t written = 0;
            for (const auto& message : piece.messages.entries) {
                streams.out.write(bytes.substr(written, message.output_offset - written));
                written = message.output_offset;
                streams.report(message.text);
            }
            streams.out.write(bytes.substr(written));
            lister_.add(piece.part);
        }
        // The piece written makes room, and may have closed directories:
        // a thread that waits while there is work waits for that. The room
        // is given back a quarter of the hold at a time: taking the lock for
        // each piece written, this thread waited for it longer than it took
        // to write the pieces.
        if (!threads_.empty()) {
            if (by_thread) {
                ++to_give_back_pieces_;
                to_give_back_bytes_ += held;
            }
            if (to_give_back_pieces_ >= kMostPiecesHeld / 4 || to_give_back_bytes_ >= kMostBytesHeld / 4) {
                bool wake_one = false;
                {
                    std::lock_guard lock(mutex_);
                    wake_one = give_back(false);
                }
                if (wake_one) work_arrived_.notify_one();
            }
        }
        piece.out.clear();
        for (auto& next : piece.below) {
            write(*next);
            next.reset();
        }
    }

    Lister& lister_;
    unsigned threads_wanted_;
    std::size_t most_open_;
    bool threads_at_once_;
    std::atomic<std::size_t> open_{0};
    std::mutex mutex_;
    std::condition_variable work_arrived_;
    std::condition_variable piece_done_;
    std::vector<Piece*> waiting_;  // a heap, the first of the walk on top
    std::size_t pieces_held_{0};
    std::size_t bytes_held_{0};
    // The main thread's own: the room of what it has written since it last
    // gave room back.
    std::size_t to_give_back_pieces_{0};
    std::size_t to_give_back_bytes_{0};
    std::size_t directories_read_{0};
    std::size_t names_read_{0};
    Piece* main_waits_for_{nullptr};
    // Workers waiting for work, and of them those already woken that have
    // not yet taken the lock back: each piece offered wakes another one.
    std::size_t idle_{0};
    std::size_t signalled_{0};
    // Counts what may give a thread work: pieces offered, room given back,
    // the end. Written under the lock, looked at without it.
    std::atomic<std::uint64_t> changes_{0};
    unsigned started_{0};  // threads asked for so far
    std::size_t unread_{0};  // pieces queued and not yet read
    bool all_read_{false};
    bool stop_{false};
    std::vector<std::thread> threads_;
};

// Whether an environment variable is set to anything but empty or 0.
bool set_in_environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::string_view(value) != "0";
}

// Set to anything but empty or 0, dir /S walks on one thread, as before.
bool walk_on_one_thread() { return set_in_environment("QCMD_ONE_THREAD_WALK"); }

unsigned ParallelWalk::threads_within_memory(unsigned wanted) {
    return process::threads_within_data_limit(wanted, 64 * 1024, kMostBytesHeld + kMostPiecesHeld * sizeof(Piece));
}

// Set likewise, the threads start with the first directory, whatever the
// tree: the walk on threads is then tried on small trees too.
bool walk_threads_at_once() { return set_in_environment("QCMD_THREADS_AT_ONCE_WALK"); }

bool is_directory(const std::string& path) {
    auto status = fs::status(path);
    return status && status->kind == fs::FileKind::directory;
}

}  // namespace

int run_dir(const Arguments& arguments, Streams& streams) {
    bool bare = false;
    bool recurse = false;
    std::optional<std::string> pattern;
    for (const auto& word : arguments.words) {
        if (auto letters = parse_switches(word, "bs")) {
            for (char letter : *letters) {
                if (letter == 'b')
                    bare = true;
                else
                    recurse = true;
            }
            continue;
        }
        if (is_unknown_switch(word, "bs")) {
            streams.report("Invalid switch - " + word.value);
            return exit_status::kFailed;
        }
        if (pattern) {
            streams.report("Too many parameters - " + printable_name(word.value));
            return exit_status::kFailed;
        }
        pattern = word.value;
    }

    // Both slashes separate directory parts, as DOS users type them.
    std::string name = pattern.value_or("");
    auto length = pattern_directory_length(name);
    std::string directory = name.substr(0, length);
    name.erase(0, length);
    for (auto& c : directory) {
        if (c == '\\') c = '/';
    }
    if (name.empty()) {
        name = "*";
    } else if (!has_wildcards(name) && is_directory(directory + name)) {
        directory += name + "/";
        name = "*";
    }

    auto resolved = resolve_pattern_directory(directory);
    auto top = fs::Directory::open(resolved.opened);
    std::string shown = recurse || !bare ? resolved.full : directory;

    Lister lister(name, bare, recurse, streams);
    if (!top) {
        if (top.error() != ENOENT && top.error() != ENOTDIR) Lister::report_unreadable(streams, shown, top.error());
    } else {
        auto processors = recurse && !walk_on_one_thread() ? process::available_processors() : 1;
        auto most_open = ParallelWalk::directories_to_hold(process::descriptor_limit());
        auto threads = ParallelWalk::threads_within_memory(process::worker_threads(processors));
        if (threads >= 1 && most_open > 0) {
            ParallelWalk(lister, threads, most_open, walk_threads_at_once()).list(std::move(*top), shown);
        } else {
            lister.list(**top, shown);
        }
        lister.write_grand_total();
    }

    if (!streams.finish_output()) return exit_status::kFailed;
    if (lister.found() == 0) {
        streams.report("File Not Found");
        return exit_status::kNotFound;
    }
    return exit_status::kOk;
}

void builtin_dir(Invocation& invocation) {
    invocation.session.status = run_dir(invocation.arguments(), invocation.streams);
}

}  // namespace qcmd
