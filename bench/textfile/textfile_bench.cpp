// Writes and reads a file of lines through the text files on the real host
// and puts the times beside dd moving the same number of bytes in 512-byte
// blocks, measured in the same run.
//
//   textfile_bench [DIRECTORY] [MEGABYTES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/posix/files.h"
#include "host/sim/sim.h"
#include "support/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double timed_shell(const std::string& command) {
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    long megabytes = argc > 2 ? std::atol(argv[2]) : 100;
    const std::size_t total = static_cast<std::size_t>(megabytes) * 1000 * 1000;
    const std::string file = dir + "/textfile_bench.txt";
    const std::string copy = dir + "/textfile_bench.dd";

    // Real files; the rest of the machine stays in memory.
    host::sim::SimHost sim;
    host::posix::PosixFiles files;
    host::Dos dos{sim.system, files, sim.display, sim.keyboard};
    support::Services services(dos);
    services.runtime.dos_version = {5, 0};
    support::TextFiles& text = services.files;

    // Lines like those of the search batch, of varying length, made before
    // the clock starts so that only the file service is timed.
    std::vector<std::string> pool;
    for (int i = 0; i < 997; ++i)
        pool.push_back("find /I \"zilk\" \"C:\\DOCS\\PAGES\\PAGE" + std::to_string(i * 7919) + ".HTM\" >>quorbisk.out" +
                       std::string(static_cast<std::size_t>(i % 23), '.'));
    std::size_t written = 0, lines_written = 0;
    auto start = Clock::now();
    text.open("O", 2, file);
    while (written < total) {
        const std::string& line = pool[lines_written % pool.size()];
        text.write_line(2, line);
        written += line.size() + 2;
        ++lines_written;
    }
    text.close(2);
    double write_time = seconds_since(start);

    std::size_t read_bytes = 0, lines_read = 0;
    start = Clock::now();
    text.open("I", 1, file);
    while (text.end_test(1) == support::kFalse) {
        read_bytes += text.read_line(1).size() + 2;
        ++lines_read;
    }
    text.close(1);
    double read_time = seconds_since(start);
    if (lines_read != lines_written || read_bytes != written) {
        std::fprintf(stderr, "read back %zu lines / %zu bytes, wrote %zu / %zu\n", lines_read, read_bytes,
                     lines_written, written);
        return 1;
    }

    const std::size_t blocks = (written + 511) / 512;
    double dd_write = timed_shell("dd if=/dev/zero of='" + copy + "' bs=512 count=" + std::to_string(blocks) +
                                  " status=none");
    double dd_read = timed_shell("dd if='" + file + "' of=/dev/null bs=512 status=none");
    std::remove(copy.c_str());
    std::remove(file.c_str());

    double mb = static_cast<double>(written) / 1e6;
    std::printf("%.0f MB in %zu lines\n", mb, lines_written);
    std::printf("write: %.3f s (%.0f MB/s), dd bs=512: %.3f s, ratio %.2f\n", write_time, mb / write_time, dd_write,
                write_time / dd_write);
    std::printf("read:  %.3f s (%.0f MB/s), dd bs=512: %.3f s, ratio %.2f\n", read_time, mb / read_time, dd_read,
                read_time / dd_read);
    return 0;
}
