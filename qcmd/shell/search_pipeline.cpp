// The search batch on several cores: the worker threads, the gate of a search ahead, and the run of lines.
#include "qcmd/shell/search_pipeline.h"

#include "qcmd/commands/builtin.h"
#include "qcmd/names/dos_device.h"
#include "qcmd/names/names.h"
#include "qcmd/names/wildcard.h"
#include "qcmd/os/fs.h"
#include "qcmd/os/process.h"
#include "qcmd/shell/interpreter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>

namespace qcmd {

namespace {

// How deep the lines ahead go: enough to keep every thread busy while the
// main thread writes, and while one large file holds up the oldest line;
// with 128, the threads ran out of lines behind such a file (0.87x the
// time on a copy of /usr/include with 1,024), and with 1,024 still for
// about a millisecond behind its header of 8 MB (0.97x with 2,048). There
// two such headers 184 lines apart still left the threads without lines:
// 3,072 took 0.96x the time of 2,048 on that copy, and 1.02x on 10,000
// small files, where each slot is made once (4,096: 0.95x and 1.05x). The
// results held stay small: only the lines nearest the oldest may hold all
// of theirs, the others a little until they come near.
constexpr std::size_t kLinesInFlight = 3072;
constexpr std::size_t kLinesNearHead = 128;
constexpr std::size_t kFarShare = 2 * 1024;
// A slot keeps the memory of results up to this size for the next line.
constexpr std::size_t kKeptResults = 2 * kFarShare;
constexpr std::size_t kLinesAThread = 8;
// The most lines a thread takes at once.
constexpr std::uint64_t kLinesAClaim = 32;
// Of those, the most begun together, their files opened in one call. Begun,
// a line waits for the ones before it in its group: sixteen or thirty-two
// were no faster.
constexpr std::uint64_t kLinesBegunTogether = 8;
// Published lines are announced to sleeping threads in groups of this many.
constexpr std::size_t kLinesAWake = 4 * kLinesAThread;
// What a thread's search holds of its own: its read buffer and the buffer
// that a block is folded into.
constexpr std::size_t kThreadBuffers = 1024 * 1024;
// The files a thread closes together, and how many descriptors the process
// must be allowed for that.
constexpr std::size_t kLaterCloses = 64;
constexpr std::size_t kDescriptorsForLaterCloses = 256;

// Where few descriptors are allowed, each file is closed at once.
void close_in_groups(fs::LaterCloses& closes) {
    if (process::descriptor_limit() >= kDescriptorsForLaterCloses) closes.set_most(kLaterCloses);
}
// What the lines in flight may hold between them at most: all the results
// of those near the oldest, a share of the others', and each slot what it
// keeps for the next line, with the line itself.
constexpr std::size_t kLinesHeld = kLinesNearHead * SearchJob::kMostResults +
                                   (kLinesInFlight - kLinesNearHead) * kFarShare +
                                   kLinesInFlight * (kKeptResults + sizeof(SearchJob) + 1024);

}  // namespace

bool AppendTarget::may_read_early(const fs::Status& file) const {
    return file.kind == fs::FileKind::regular && !(file.device == status.device && file.file == status.file);
}

bool AppendTarget::may_open(const std::string& path) const {
    // A device name reads standard input or a device: in its turn only. The
    // rest find opens only when it is a regular file, without waiting.
    return !parse_device_name(path);
}

bool AppendTarget::may_read(const fs::Status& file) const { return may_read_early(file); }

SearchLineKind prepare_search_line(std::string_view raw, const std::vector<std::string>& parameters,
                                   EnvironmentBlock environment, SearchJob& job) {
    parse_batch_line(raw, parameters, environment, job);
    if (job.action == LineAction::nothing) return SearchLineKind::Nothing;
    return job.appends_find_to_one_file() ? SearchLineKind::Search : SearchLineKind::Other;
}

unsigned SearchPipeline::available_processors() { return process::available_processors(); }

SearchPipeline::SearchPipeline(unsigned threads)
    : capacity_(threads == 0 ? 1 : kLinesInFlight),
      refill_(std::max<std::size_t>(1, capacity_ / 2)),
      near_(std::min(capacity_, kLinesNearHead)),
      jobs_(static_cast<SearchJob*>(
          ::operator new(capacity_ * sizeof(SearchJob), std::align_val_t{alignof(SearchJob)}))),
      clocks_(threads) {
    // The threads take no signal: a break is handled by the main thread,
    // whose writes are the ones that must not be torn.
    process::start_threads([this, threads] {
        // Where no more threads may be made (a process limit), the ones made
        // do the work, or this thread alone.
        try {
            for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
        } catch (std::system_error const&) {
        } catch (std::bad_alloc const&) {
        }
    });
}

SearchPipeline::~SearchPipeline() {
    {
        std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    work_arrived_.notify_all();
    came_near_.notify_all();
    for (auto& thread : threads_) thread.join();
    for (std::size_t i = 0; i < made_; ++i) jobs_[i].~SearchJob();
}

void SearchPipeline::SlotMemory::operator()(SearchJob* slots) const {
    ::operator delete(slots, std::align_val_t{alignof(SearchJob)});
}

void SearchPipeline::make_next_slot() {
    auto* job = new (jobs_.get() + made_) SearchJob;
    job->pipeline = this;
    ++made_;
}

void SearchJob::wait_for_room() { pipeline->wait_until_near(sequence); }

void SearchPipeline::run(SearchJob& job, SearchBuffers& buffers, bool far) {
    // A line of the shape is taken apart into memory of this thread's own:
    // in the slot, each string written was memory that another core had
    // written last. Only the results go into the slot.
    thread_local ParsedLine own;
    ParsedLine& parsed = job.shape ? own : job;
    if (job.shape) job.shape->parse(job.raw, own);
    if (buffers.run != job.target->run) {
        buffers.names.clear();
        buffers.run = job.target->run;
    }
    if (far)
        job.out.clear(kFarShare, &job);
    else
        job.out.clear();
    job.messages.entries.clear();
    Arguments arguments{parsed.line.text, std::move(parsed.words)};
    // The words stay the line's also when the search fails for memory: the
    // main thread then runs the line again from them.
    struct GiveBack {
        ParsedLine& parsed;
        Arguments& arguments;
        ~GiveBack() { parsed.words = std::move(arguments.words); }
    } give_back{parsed, arguments};
    Streams streams{-1, job.out, job.target->name, nullptr, &job.messages, &job.target->status};
    job.status = run_find(arguments, streams, buffers, job.code_page, job.target);
}

void SearchPipeline::publish() {
    auto& job = next_slot();
    job.sequence = published_;
    job.runner.store(-1, std::memory_order_relaxed);
    job.state.store(SearchJob::Ready, std::memory_order_release);
    ++published_;
    // A release store: a full barrier here, every line, waited for all the
    // stores of the line before it to reach the cores that the threads had
    // last read that memory on. The barrier that a sleeping thread's wake
    // needs is wake's own.
    ready_.store(published_, std::memory_order_release);
    if (unannounced() >= kLinesAWake) wake();
}

void SearchPipeline::wake() {
    // Lines are handed over in groups, and a thread is woken for several of
    // them: a wake costs a system call on each side.
    auto lines = unannounced();
    announced_ = published_;
    if (lines == 0) return;
    // A read-modify-write, which comes before or after a sleeping thread's
    // own count in one order: either this one sees it counted, or that
    // thread then sees the lines published.
    auto idle = idle_.fetch_add(0);
    if (idle == 0) return;
    { std::lock_guard lock(mutex_); }
    auto wanted = std::min<std::size_t>(idle, (lines + kLinesAThread - 1) / kLinesAThread);
    for (std::size_t i = 0; i < wanted; ++i) work_arrived_.notify_one();
}

bool SearchPipeline::work_waiting() const { return claimed_.load() < ready_.load(); }

void SearchPipeline::wait_for_next_slot() {
    // Rare: a thread held back since its line was searched again, a whole
    // ring of lines ago. It runs again once this one gives way.
    while (!next_slot_free()) std::this_thread::yield();
}

void SearchPipeline::let_go_of_directories() {
    let_go_.store(true);
    // An awake thread sees the request within a pause or two; one that the
    // system holds back is given the processor.
    for (int i = 0; holding_.load() > 0; ++i) {
        if (i < 1000)
            process::pause_briefly();
        else
            std::this_thread::yield();
    }
}

void SearchPipeline::wait_until_near(std::uint64_t sequence) {
    // Usually the main thread is writing the lines before it: a short look first.
    for (int i = 0; i < 1000; ++i) {
        if (near(sequence)) return;
        process::pause_briefly();
    }
    std::unique_lock lock(mutex_);
    far_waiting_.fetch_add(1);
    // Told when the oldest line reaches the first at which one waiting may go on.
    // The lock is held from the mark to the wait: the oldest line's step resets
    // the mark under it, and a reset landing between the two would leave this
    // thread waiting for a wake that no line then sends.
    auto at = sequence - near_ + 1;
    while (!near(sequence) && !stop_.load()) {
        auto first = wake_far_at_.load();
        while (at < first && !wake_far_at_.compare_exchange_weak(first, at)) {
        }
        if (near(sequence)) break;
        came_near_.wait(lock);
    }
    far_waiting_.fetch_sub(1);
}

void SearchPipeline::wait_for_abandoned() {
    for (std::size_t i = 0; i < made_; ++i) {
        while (jobs_[i].state.load(std::memory_order_acquire) == SearchJob::Abandoned) std::this_thread::yield();
    }
}

void SearchPipeline::work(unsigned index) {
    // Each file searched is an open and a close: in one shared table, the
    // kernel's lock on it is what the threads would wait for. The target is
    // written by the main thread only, and every file is opened by name.
    bool own_table = process::own_descriptor_table();
    // And a copy of the credentials of its own: every file opened counts a
    // reference on them (the batch on 100,000 small files 0.97x the time).
    process::own_credentials();
    SearchBuffers buffers;
    // There, the files searched are closed a few dozen at a time: a system
    // call each cost more than the close itself.
    if (own_table) close_in_groups(buffers.closes);
    // The files of a run are looked up from their directory, held open in
    // this thread's own table until the thread has nothing to do.
    buffers.hold_directories = true;
    bool holding = false;  // counted in holding_
    auto let_go = [this, &buffers, &holding] {
        buffers.closes.flush();
        buffers.names.clear();
        if (holding) holding_.fetch_sub(1);
        holding = false;
    };
    clocks_[index] = process::ThreadClock::of_this_thread();
    for (;;) {
        auto claimed = claimed_.load();
        if (claimed >= ready_.load()) {
            // More lines usually follow soon: a look before sleeping, of
            // about 0.35 ms here. With a fifth of that, on 100,000 files
            // the threads slept and were woken 500 to 3,000 times a run,
            // some runs taking twice as long; now about 100. Before the
            // first line there is no look: the system starts the first
            // thread made on the main thread's processor, and its look
            // kept the main thread from making the others for that long
            // (0.4 ms of the 1 ms that making eleven took); a thread woken
            // later goes to an idle processor.
            bool arrived = false;
            int looks = ready_.load() == 0 ? 0 : 10000;
            for (int i = 0; i < looks && !arrived; ++i) {
                process::pause_briefly();
                arrived = work_waiting() || stop_.load(std::memory_order_relaxed) ||
                          (holding && let_go_.load(std::memory_order_relaxed));
            }
            if (holding && let_go_.load()) {
                let_go();
                continue;
            }
            if (arrived && !stop_.load()) continue;
            // Asleep, a thread holds no directory: nothing keeps a file
            // system busy once the run is over.
            let_go();
            std::unique_lock lock(mutex_);
            idle_.fetch_add(1);
            while (!stop_.load() && claimed_.load() >= ready_.load()) work_arrived_.wait(lock);
            idle_.fetch_sub(1);
            if (stop_.load()) return;
            continue;
        }
        // Where many lines wait, a thread takes several at once: every claim
        // is a write to the one counter that all the threads and the main
        // thread share, and lines of one directory taken together are
        // looked up from one opening of it. (Eight at most against one: on
        // 1,000,000 small files 0.86x to 0.95x the time, 100,000 files and
        // the /usr/include copy 0.96x to 0.97x. Thirty-two against eight:
        // 1,000,000 files 0.92x to 0.93x, 100,000 0.96x, 10,000 0.95x; the
        // /usr/include copy 1.02x, the whole job there the same.) They are
        // begun eight at a time. A line so taken whose eight the thread has
        // not begun yet stays ready, and the main thread runs it itself once
        // it is the oldest.
        auto waiting = ready_.load() - claimed;
        auto take = std::clamp<std::uint64_t>(waiting / kLinesAThread, 1, kLinesAClaim);
        if (!claimed_.compare_exchange_weak(claimed, claimed + take)) continue;
        for (auto line = claimed; line < claimed + take;) {
            auto lines = std::min(claimed + take - line, kLinesBegunTogether);
            if (!search_claimed(line, lines, index, buffers, own_table, holding)) {
                let_go();
                return;
            }
            line += lines;
        }
    }
}

// The files of lines begun together, opened in one call where the system
// can: those of the shape that name one file, which is neither a wildcard
// nor a device.
void SearchPipeline::open_files_ahead(SearchJob* const* begun, std::size_t count, SearchBuffers& buffers) {
    auto& names = buffers.opened_ahead;
    names.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const auto& job = *begun[i];
        if (!job.shape || !job.shape->name_is_last_word()) continue;
        auto name = job.shape->name_in(job.raw);
        if (!has_wildcards(name) && !parse_device_name(name)) names.push_back(name);
    }
    if (names.size() < 2) return;
    if (buffers.run != begun[0]->target->run) {
        buffers.names.clear();
        buffers.run = begun[0]->target->run;
    }
    buffers.names.open_ahead(names);
}

bool SearchPipeline::search_claimed(std::uint64_t first, std::uint64_t lines, unsigned index,
                                    SearchBuffers& buffers, bool open_ahead, bool& holding) {
    // The main thread may have run a line itself meanwhile; then its slot is
    // free, or holds a later line, which is as good to take.
    SearchJob* begun[kLinesBegunTogether];
    std::size_t count = 0;
    for (auto line = first; line < first + lines; ++line) {
        auto& job = jobs_[line % capacity_];
        int expected = SearchJob::Ready;
        if (!job.state.compare_exchange_strong(expected, SearchJob::Running)) continue;
        job.runner.store(static_cast<int>(index), std::memory_order_release);
        begun[count++] = &job;
    }
    // Their files are opened in one call: three system calls a small file
    // became two and a part (the batch on 100,000 small files and on the
    // /usr/include copy 0.9x).
    if (open_ahead && count > 1) {
        // Short of memory, each is opened when its line asks for it.
        try {
            open_files_ahead(begun, count, buffers);
        } catch (std::bad_alloc const&) {
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        auto& job = *begun[i];
        // A thread is woken for several lines, enough for small files; for
        // large ones each line may be long, and the lines after it would
        // wait for this thread while others sleep: one more is woken while
        // lines wait and threads sleep. (Four files of 256 MiB took 72 to
        // 82 ms in one run of two, with two threads searching them, and 47
        // to 52 ms in the other.)
        if (idle_.load(std::memory_order_relaxed) > 0 && work_waiting()) {
            { std::lock_guard lock(mutex_); }
            work_arrived_.notify_one();
        }
        try {
            run(job, buffers, !near(job.sequence));
        } catch (std::bad_alloc const&) {
            // Memory ran out: the line goes back to the main thread, which
            // runs it in its turn as a run one line at a time would, and
            // this thread ends, its buffers freed for it. The lines begun
            // with it go back too, and those it took with them are still
            // ready, and go the same way.
            for (std::size_t j = i; j < count; ++j) give_back(*begun[j]);
            return false;
        }
        // Counted before the line is done, so that the main thread, once it
        // has the line, sees the directory counted.
        if (!holding && (buffers.names.holds_files() || buffers.closes.holds())) {
            holding = true;
            holding_.fetch_add(1);
        }
        hand_over(job, SearchJob::Done);
    }
    return true;
}

void SearchPipeline::hand_over(SearchJob& job, int state) {
    int expected = SearchJob::Running;
    if (!job.state.compare_exchange_strong(expected, state)) {
        // Searched again meanwhile, and its results already written: the
        // slot is free for a line to come.
        job.state.store(SearchJob::Free, std::memory_order_release);
        return;
    }
    if (main_waits_.load()) {
        { std::lock_guard lock(mutex_); }
        head_done_.notify_one();
    }
}

bool SearchPipeline::held_back(const SearchJob& job, std::int64_t& since, std::int64_t& clock_then) const {
    auto runner = job.runner.load(std::memory_order_acquire);
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    if (runner < 0) return false;
    auto clock = clocks_[static_cast<std::size_t>(runner)].nanoseconds();
    if (clock < 0) return false;
    bool held = since >= 0 && clock_then >= 0 && (clock - clock_then) * 2 < now - since;
    since = now;
    clock_then = clock;
    return held;
}

// The line again, here: its words parsed anew from the slot's text, which
// the thread only reads, into a job of this thread's own. Whichever search
// ends first, the two give the same bytes.
SearchJob* SearchPipeline::rescue_head(SearchJob& job, SearchBuffers& buffers) {
    int expected = SearchJob::Running;
    if (!job.state.compare_exchange_strong(expected, SearchJob::Abandoned))
        return expected == SearchJob::Done ? &job : nullptr;  // just done, or given back
    // A line of the shape from its text, which the thread only reads; any
    // other from the expanded line, which this thread wrote.
    if (job.shape) {
        job.shape->parse(job.raw, rescued_);
    } else {
        rescued_.expanded = job.expanded;
        parse_command(rescued_.expanded, rescued_);
    }
    rescued_.target = job.target;
    rescued_.code_page = job.code_page;
    run(rescued_, buffers);
    head_rescued_ = true;
    return &rescued_;
}

void SearchPipeline::give_back(SearchJob& job) {
    job.runner.store(-1, std::memory_order_relaxed);
    hand_over(job, SearchJob::Ready);
}

SearchJob& SearchPipeline::finish_head(SearchBuffers& buffers) {
    auto& job = jobs_[consumed() % capacity_];
    for (;;) {
        int expected = SearchJob::Ready;
        if (job.state.compare_exchange_strong(expected, SearchJob::Running)) {
            run(job, buffers);
            job.state.store(SearchJob::Done, std::memory_order_relaxed);
            return job;
        }
        if (auto* done = wait_for_head(job, buffers, true)) return *done;
        // Given back by a thread that ran out of memory: run here.
    }
}

SearchJob* SearchPipeline::wait_for_head(SearchJob& job, SearchBuffers& buffers, bool rescue) {
    auto busy = [&job] {
        auto state = job.state.load();
        return state != SearchJob::Done && state != SearchJob::Ready;
    };
    auto settled = [&job] { return job.state.load() == SearchJob::Done ? &job : nullptr; };
    // While a thread searches it, this thread helps with the lines after it,
    // those near enough to hold all their results: this thread must not
    // wait for room, and the far ones would hold more than their share.
    while (busy()) {
        auto claimed = claimed_.load();
        if (claimed >= ready_.load() || !near(claimed)) break;
        if (!claimed_.compare_exchange_weak(claimed, claimed + 1)) continue;
        auto& other = jobs_[claimed % capacity_];
        int expected = SearchJob::Ready;
        if (other.state.compare_exchange_strong(expected, SearchJob::Running)) {
            run(other, buffers);
            other.state.store(SearchJob::Done);
        }
    }
    // The line is usually a small file, done in a few microseconds: a sleep
    // would cost more, on a busy machine far more, than a short look.
    for (int i = 0; i < 4000 && busy(); ++i) process::pause_briefly();
    if (!busy()) return settled();
    // A thread that the system holds back would hold up every line after
    // it: this thread then searches the line itself. It looks in short
    // sleeps, which leave the processor to that thread meanwhile. One that
    // searches a large file runs, and is waited for; so is one held back
    // only for a moment, since its search may be a long one.
    std::int64_t since = -1;
    std::int64_t clock_then = -1;
    if (rescue) held_back(job, since, clock_then);
    int rounds_held = 0;
    std::unique_lock lock(mutex_);
    main_waits_.store(true);
    for (int round = 0; rescue && round < 16 && busy(); ++round) {
        head_done_.wait_for(lock, std::chrono::microseconds(250));
        if (!busy()) break;
        rounds_held = held_back(job, since, clock_then) ? rounds_held + 1 : 0;
        if (rounds_held == 2) {
            main_waits_.store(false);
            lock.unlock();
            return rescue_head(job, buffers);
        }
    }
    while (busy()) head_done_.wait(lock);
    main_waits_.store(false);
    return settled();
}

void SearchPipeline::pop_head() {
    // A slot searched again stays the thread's until it is done with it.
    auto consumed = consumed_.load(std::memory_order_relaxed);
    if (!head_rescued_) {
        auto& job = jobs_[consumed % capacity_];
        job.out.clear_keeping(kKeptResults);
        job.state.store(SearchJob::Free, std::memory_order_relaxed);
    }
    head_rescued_ = false;
    consumed_.store(consumed + 1);
    if (far_waiting_.load() > 0 && consumed + 1 >= wake_far_at_.load()) {
        std::lock_guard lock(mutex_);
        wake_far_at_.store(UINT64_MAX);
        came_near_.notify_all();
    }
}

void SearchPipeline::discard_all() {
    // First no line is left for a thread to begin, then the begun ones end.
    for (auto line = consumed(); line < published_; ++line) {
        int expected = SearchJob::Ready;
        jobs_[line % capacity_].state.compare_exchange_strong(expected, SearchJob::Done);
    }
    SearchBuffers unused;
    while (!empty()) {
        auto& job = jobs_[consumed() % capacity_];
        for (;;) {
            // One given back by a thread is dropped too.
            int expected = SearchJob::Ready;
            if (job.state.compare_exchange_strong(expected, SearchJob::Done)) break;
            if (wait_for_head(job, unused, false)) break;
        }
        pop_head();
    }
}

// A run of find lines that append to one file: the file is opened once and
// written in large blocks; the searches run ahead on the pipeline's threads,
// and their results go out here in the batch's order, exactly as the lines
// run one by one would write them.
Interpreter::SearchRunEnd Interpreter::run_search_lines(std::string& line, LineReader& reader,
                                                        const std::vector<std::string>& parameters) {
    if (!pipeline_) {
        // The main thread searches too, while it waits for the oldest line.
        auto processors = SearchPipeline::available_processors();
        pipeline_ = std::make_unique<SearchPipeline>(process::threads_within_data_limit(
            process::search_threads(processors, process::idle_processors(processors)), kThreadBuffers, kLinesHeld));
    }
    auto& pipeline = *pipeline_;
    pipeline.wait_for_next_slot();
    auto& first = pipeline.next_slot();
    first.shape = nullptr;
    if (prepare_search_line(line, parameters, environment_, first) != SearchLineKind::Search)
        return SearchRunEnd::NotStarted;

    // Only a regular file is kept open; a device or a FIFO is left to the
    // lines, each opening it as usual, and so is a file that cannot be
    // opened: the line says why.
    AppendTarget target;
    target.name = first.line.redirections[0].target;
    if (dos_device(target.name)) return SearchRunEnd::NotStarted;
    if (auto existing = fs::status(target.name); existing && existing->kind != fs::FileKind::regular)
        return SearchRunEnd::NotStarted;
    // The same open as every redirection: nothing planted in a shared
    // directory is written, no wait for a FIFO's reader.
    auto opened = fs::open_write(target.name, true);
    if (!opened) return SearchRunEnd::NotStarted;
    int fd = *opened;
    // A target that is standard output or error itself runs a line at a
    // time, so that each line's echo and messages land before its results.
    auto status = fs::status_of(fd);
    if (status) target.status = *status;
    if (!status || target.status.kind != fs::FileKind::regular || is_console_file(target.status)) {
        fs::close(fd);
        return SearchRunEnd::NotStarted;
    }
    // The lines after the first are mostly of its shape: those are taken
    // apart by copying it.
    LineShape shape;
    shape.learn(line, first);
    target.run = pipeline.begin_run();
    first.target = &target;
    first.code_page = code_page_;
    // This thread's searches of the run, ahead or in their turn, look their
    // files up from the directory held, too; closed when the run ends.
    search_buffers_.names.clear();
    search_buffers_.hold_directories = true;
    // And it closes them in groups too: the fewer the processors, the more
    // of the files are its own (about half of them on two).
    close_in_groups(search_buffers_.closes);
    pipeline.publish();
    pipeline.wake();

    auto end = SearchRunEnd::Finished;
    bool looking_ahead = true;
    bool failed = false;  // a write to the target failed: the rest as usual
    {
        Output out(fd);
        out.keep_through_signals();
        Streams streams{0, out, target.name, &console_, nullptr, &target.status};
        for (;;) {
            bool filling = looking_ahead && pipeline.wants_lines();
            while (filling && looking_ahead && !pipeline.full()) {
                if (!pipeline.next_slot_free()) {
                    if (!pipeline.empty()) break;
                    pipeline.wait_for_next_slot();
                }
                // Read in place: a line of the run is copied once, into its slot.
                std::string_view text;
                if (!reader.next(text)) {
                    looking_ahead = false;
                    break;
                }
                auto& job = pipeline.next_slot();
                // A line of the first one's shape appends to the same file.
                SearchLineKind kind = SearchLineKind::Search;
                if (shape.matches(text)) {
                    job.raw.assign(text);
                    job.shape = &shape;
                } else {
                    job.shape = nullptr;
                    kind = prepare_search_line(text, parameters, environment_, job);
                }
                if (kind == SearchLineKind::Nothing) continue;
                if (kind == SearchLineKind::Other ||
                    (!job.shape && job.line.redirections[0].target != target.name)) {
                    line.assign(text);  // left for the caller to run
                    looking_ahead = false;
                    end = SearchRunEnd::LineLeft;
                    break;
                }
                job.target = &target;
                job.code_page = code_page_;
                pipeline.publish();
            }
            pipeline.wake();
            if (pipeline.empty()) break;

            auto& job = pipeline.finish_head(search_buffers_);
            if (job.echoed() && echo_) echo_command(job.command_text());
            if (failed) {
                execute(job.command_text());
            } else if (!job.finished_early()) {
                // Its turn has come: the target is written out first, so that
                // a search of the target itself sees all that came before.
                out.flush();
                // A line of the shape was taken apart by the thread that
                // searched it, in memory of its own.
                if (job.shape) job.shape->parse(job.raw, job);
                Arguments arguments{job.line.text, std::move(job.words)};
                status_ = run_find(arguments, streams, search_buffers_, code_page_);
                job.words = std::move(arguments.words);
                failed = out.failed();  // and already reported
                looking_ahead = looking_ahead && !failed;
            } else {
                auto bytes = job.out.contents();
                std::size_t written = 0;
                for (const auto& message : job.messages.entries) {
                    out.write(bytes.substr(written, message.output_offset - written));
                    written = message.output_offset;
                    streams.report(message.text);
                }
                out.write(bytes.substr(written));
                status_ = job.status;
                if (out.failed()) {
                    // The lines already ahead run as usual, each opening the
                    // file anew; the ones after them start a new run.
                    streams.finish_output();
                    status_ = exit_status::kFindError;
                    failed = true;
                    looking_ahead = false;
                }
            }
            pipeline.pop_head();
            // Standard output or error failed: the batch ends after this
            // line, as it does run a line at a time, where each line's
            // results are out before the failure is told.
            if (console_.failed() || standard_error_failure() != 0) {
                if (!failed && !streams.finish_output()) status_ = exit_status::kFindError;
                failed = true;
                standard_streams_failed();
                pipeline.discard_all();
                end = SearchRunEnd::Finished;
                break;
            }
        }
        if (!failed && !streams.finish_output()) status_ = exit_status::kFindError;
    }
    // A line searched again here may still be searched by its thread too,
    // which reads the target's name and status.
    pipeline.wait_for_abandoned();
    // Nothing of the tree stays open once the run is over: an awake thread
    // would keep its directory and its files until it sleeps, and on a slow
    // machine (a ThreadSanitizer build) qcmd was back at its prompt first.
    pipeline.let_go_of_directories();
    search_buffers_.hold_directories = false;
    search_buffers_.names.clear();
    search_buffers_.closes.set_most(0);
    fs::close(fd);
    return end;
}

}  // namespace qcmd
