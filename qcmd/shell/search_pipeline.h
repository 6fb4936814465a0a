// The search batch on several cores: the find lines that append to one file, searched ahead and written in
// order.
#pragma once

#include "qcmd/commands/command.h"
#include "qcmd/commands/command_line.h"
#include "qcmd/commands/command_parser.h"
#include "qcmd/commands/find.h"
#include "qcmd/io/output.h"
#include "qcmd/os/process.h"
#include "qcmd/search/line_search.h"
#include "qcmd/shell/batch.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qcmd {

// The file that a run of consecutive find lines appends to, opened once for
// all of them. A search made ahead of its turn may read neither it nor
// anything that is not a regular file; those lines wait for their turn.
class AppendTarget final : public SearchGate {
public:
    std::string name;
    fs::Status status{};
    // Which run of the pipeline this is: a thread's directories held for an
    // earlier run are closed before it searches for this one.
    std::uint64_t run{0};

    bool may_open(const std::string& path) const override;
    bool may_read(const fs::Status& status) const override;

private:
    bool may_read_early(const fs::Status& file) const;
};

// One batch line of such a run, parsed as every line is, with what its search wrote.
// Each on cache lines of its own: a thread finishing one line does not slow
// down the threads reading the state of the lines beside it.
// Far ahead of the oldest line, a search holds little of its results until
// it comes nearer: a thread waits for that as the line's output asks for room.
struct alignas(64) SearchJob : ParsedLine, OutputRoom {
    // Abandoned: searched by a thread that the system held back, while the
    // main thread searched the line again itself; the thread frees the slot
    // when it is done with it.
    enum State : int { Free, Ready, Running, Done, Abandoned };

    // A line of its run's shape comes as its text only, which the main
    // thread writes and the thread that searches it takes apart: the main
    // thread's part of a line is then one copy into memory of its own.
    // Either stays the same until the line's slot is free again.
    std::string raw;
    const LineShape* shape{nullptr};
    const AppendTarget* target{nullptr};
    int code_page{437};
    std::uint64_t sequence{0};  // its place in the pipeline's lines, from 0
    class SearchPipeline* pipeline{nullptr};

    void wait_for_room() override;

    // Results beyond this are not held: the line then runs in its turn.
    static constexpr std::size_t kMostResults = 128 * 1024;
    Output out{Output::InMemory{kMostResults}};
    MessageLog messages;
    int status{0};
    std::atomic<int> state{Free};
    std::atomic<int> runner{-1};  // the thread that searches it, once known

    // Ready to be run by any thread: false when it must run in its turn anyway.
    bool finished_early() const { return status != kFindStoppedByGate && !out.overflowed(); }

    // Whether the line is echoed, and the command it echoes and runs as: for
    // a line of the shape from its text, which the main thread wrote.
    bool echoed() const { return shape ? shape->shown() : shown; }
    std::string_view command_text() const { return shape ? LineShape::command(raw) : command; }
};

enum class SearchLineKind {
    Nothing,  // an empty line, a label, a hidden empty command
    Search,   // find with its output appended to a file
    Other,
};

// Parses a batch line into `job` and tells what kind of line it is. Only
// what the table of commands runs as find, with its output appended to one
// file, may search ahead of its turn, however the line spells it.
SearchLineKind prepare_search_line(std::string_view raw, const std::vector<std::string>& parameters,
                                   EnvironmentBlock environment, SearchJob& job);

// Threads that run the searches of the lines ahead, while the main thread
// reads the batch and writes the results in the batch's order. At most
// `capacity()` lines are in flight, so memory stays bounded however long
// the batch is.
class SearchPipeline {
public:
    explicit SearchPipeline(unsigned threads);
    ~SearchPipeline();
    SearchPipeline(const SearchPipeline&) = delete;
    SearchPipeline& operator=(const SearchPipeline&) = delete;

    std::size_t capacity() const { return capacity_; }
    bool has_threads() const { return !threads_.empty(); }
    bool full() const { return published_ - consumed() == capacity_; }
    bool empty() const { return published_ == consumed(); }

    // Room for lines enough to be worth waking the threads for.
    bool wants_lines() const { return capacity_ - (published_ - consumed()) >= refill_ || empty(); }

    // The slot of the next line; publish() makes it one to run, and wake()
    // tells the threads of all published since the last wake.
    SearchJob& next_slot() {
        if (published_ == made_ && made_ < capacity_) make_next_slot();
        return jobs_[published_ % capacity_];
    }
    // Lines published since the threads were last told of them.
    std::size_t unannounced() const { return published_ - announced_; }
    // Waits until the next slot is no longer a held-back thread's.
    void wait_for_next_slot();
    bool next_slot_free() { return next_slot().state.load(std::memory_order_acquire) == SearchJob::Free; }
    void publish();
    void wake();

    // The oldest line in flight, once its search is done: by a thread, or
    // here with `buffers` when no thread has taken it yet or one gave it
    // back, or again here when the thread that took it does not run, into
    // a job of this thread's own.
    SearchJob& finish_head(SearchBuffers& buffers);
    void pop_head();
    // Drops every line in flight unsearched, once those a thread has begun
    // are done: for a run that ends early.
    void discard_all();

    // Waits until no thread searches a line that was searched again here:
    // before the run's target goes.
    void wait_for_abandoned();

    // A number for the next run of lines, new each time; the threads keep
    // their directories again while they look for lines.
    std::uint64_t begin_run() {
        let_go_.store(false);
        return ++runs_;
    }

    // Once a run is over: waits until no thread holds a directory or a file
    // open, which an awake thread otherwise keeps until it sleeps.
    void let_go_of_directories();

    // How many threads to use here: the processors this process may run on.
    static unsigned available_processors();

    // Until `sequence` is near enough to the oldest line in flight to hold
    // all of its results.
    void wait_until_near(std::uint64_t sequence);

private:
    void make_next_slot();
    std::uint64_t consumed() const { return consumed_.load(std::memory_order_relaxed); }
    bool near(std::uint64_t sequence) const { return sequence < consumed_.load() + near_; }
    void work(unsigned index);
    // Searches `lines` lines from `first` that thread `index` took, those of
    // them still ready begun together; false when the thread is to end.
    bool search_claimed(std::uint64_t first, std::uint64_t lines, unsigned index, SearchBuffers& buffers,
                        bool open_ahead, bool& holding);
    void open_files_ahead(SearchJob* const* begun, std::size_t count, SearchBuffers& buffers);
    bool work_waiting() const;
    // With `far` a search that may wait before it holds more than a little.
    static void run(SearchJob& job, SearchBuffers& buffers, bool far = false);
    // Whether the thread searching `job` has had less than half of the time
    // since `since` (steady nanoseconds, with its clock's reading then).
    bool held_back(const SearchJob& job, std::int64_t& since, std::int64_t& clock_then) const;
    // The head while a thread has it: its job once done, the job of this
    // thread's own search of it (with `rescue`), or null once given back.
    SearchJob* wait_for_head(SearchJob& job, SearchBuffers& buffers, bool rescue);
    SearchJob* rescue_head(SearchJob& job, SearchBuffers& buffers);
    // The end of a thread's part in the line it took: the line becomes
    // `state`, and the main thread is told if it waits. One searched again
    // meanwhile is the thread's no longer: its slot is freed.
    void hand_over(SearchJob& job, int state);
    // A line a thread took and could not search for want of memory: back
    // to Ready, for the main thread to run in its turn.
    void give_back(SearchJob& job);

    std::size_t capacity_;
    std::size_t refill_;
    std::size_t near_;  // lines from the oldest that may hold all their results
    // The slots' memory, each slot made when the lines first reach it: made
    // all at once, their first touch took 0.26 ms of page faults before the
    // first line went out; now a few at a time while the threads search.
    struct SlotMemory {
        void operator()(SearchJob* slots) const;  // gives the memory back; the slots are gone by then
    };
    std::unique_ptr<SearchJob[], SlotMemory> jobs_;
    std::size_t made_{0};  // main thread only
    std::uint64_t published_{0};  // written by the main thread only
    std::uint64_t announced_{0};  // main thread only
    std::atomic<std::uint64_t> consumed_{0};  // written by the main thread only
    std::uint64_t runs_{0};  // main thread only
    std::atomic<std::uint64_t> ready_{0};  // published_, for the threads
    std::atomic<std::uint64_t> claimed_{0};
    std::atomic<bool> stop_{false};
    // Sleeping, for threads with nothing to do and for the main thread
    // waiting for the oldest line: each side tells the other that it sleeps,
    // so a wake costs nothing while both are busy.
    std::mutex mutex_;
    std::condition_variable work_arrived_;
    std::condition_variable head_done_;
    std::atomic<unsigned> idle_{0};
    std::atomic<bool> main_waits_{false};
    // Threads waiting for their far line to come near, and the oldest line
    // in flight at which the first of them may go on.
    std::condition_variable came_near_;
    std::atomic<unsigned> far_waiting_{0};
    std::atomic<std::uint64_t> wake_far_at_{UINT64_MAX};
    // Threads holding a directory or files open, and the main thread's request to
    // let go of them.
    std::atomic<unsigned> holding_{0};
    std::atomic<bool> let_go_{false};
    std::vector<std::thread> threads_;
    // Each thread's processor clock, set by the thread before it takes a line.
    std::vector<process::ThreadClock> clocks_;
    // The oldest line searched again by the main thread, and whether the
    // one in flight is.
    SearchJob rescued_;
    bool head_rescued_{false};
};

}  // namespace qcmd
