// The text files on real files and directories: the refusals a real machine
// gives, a full disk, the names as the caller gives them, and the standard
// handles that a file must never take.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "host/posix/files.h"
#include "host/sim/sim.h"
#include "support/runtime.h"

namespace {

using namespace support::errcode;
namespace fs = std::filesystem;

// Runs the action and hands back the number of the support::Raised it throws, or 0 when it returns
// normally, so one EXPECT_EQ can check a refusal and a success alike. An exception of another type
// passes through and fails the test.
template <class F>
uint16_t raised_by(F&& action) {
    try {
        action();
    } catch (const support::Raised& raised) {
        return raised.code;
    }
    return 0;
}

// The services over real files; the rest of the machine stays in memory.
struct RealMachine {
    // The members are built in the order of their declaration, not of this list. dos takes sim and
    // files, and services takes dos, so moving a declaration could hand out parts that do not
    // exist yet.
    RealMachine() : dos{sim.system, files, sim.display, sim.keyboard}, services(dos) {
        services.runtime.dos_version = {5, 0};
    }
    host::sim::SimHost sim;
    host::posix::PosixFiles files;
    host::Dos dos;
    support::Services services;
    support::TextFiles& text() { return services.files; }
};

class TextFileReal : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorbisk-realfiles.XXXXXX";
        // mkdtemp writes the chosen name over the six X's, which is why the pattern is a writable
        // array and not a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // With a null buffer glibc allocates one of the right size, which the caller has to free;
        // cwd_ keeps a copy.
        char* here = getcwd(nullptr, 0);
        cwd_ = here;
        std::free(here);
    }
    void TearDown() override {
        // Leaves the directory before it is deleted. A test that moved into it would otherwise
        // strand the process in a place that is gone, and getcwd in the next SetUp would return
        // null.
        if (chdir(cwd_.c_str()) != 0) std::perror("chdir back");
        fs::remove_all(dir_);
    }
    std::string at(const std::string& leaf) const { return dir_ + "/" + leaf; }
    void put(const std::string& leaf, const std::string& bytes) { std::ofstream(at(leaf), std::ios::binary) << bytes; }
    // Takes a whole path, unlike put. A file that cannot be opened gives nullopt, so a missing
    // file and an empty one stay apart.
    std::optional<std::string> get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
    std::string cwd_;
};

// The directory iterator holds a descriptor itself and counts it too. That is the same in every
// call, so only the difference between two counts means something.
int open_descriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(TextFileReal, RefusalsOfARealMachine) {
    put("file", "x\r\n");
    fs::create_directory(at("dir"));
    struct Case {
        const char* mode;
        std::string name;
        uint16_t error;
    } cases[] = {
        {"I", at("missing"), kFileNotFound},
        {"I", at("nodir/missing"), kPathNotFound},
        {"O", at("nodir/new"), kPathNotFound},
        {"I", at("file/below"), kPathNotFound},
        {"O", at("file/below"), kPathNotFound},
        {"I", at("dir"), kPathFileAccessError},
        {"O", at("dir"), kPathFileAccessError},
        {"I", at("dir/"), kPathFileAccessError},
        {"I", at(std::string(300, 'p')), kPathNotFound},  // a part longer than the host takes
    };
    RealMachine m;
    int before = open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.name);
        // Every case uses number 1: a refusal that left the number taken would show up in the next
        // case as kFileAlreadyOpen.
        EXPECT_EQ(raised_by([&] { m.text().open(c.mode, 1, c.name); }), c.error);
        EXPECT_FALSE(m.text().is_open(1));
    }
    EXPECT_EQ(open_descriptors(), before) << "no descriptor stays behind a refusal";
    EXPECT_FALSE(fs::exists(at("nodir")));
}

// Root writes through any permission bits, so a user who is not root is
// needed; as root the test takes one in a child process.
TEST_F(TextFileReal, ReadOnlyFileForOutputIsAnAccessError) {
    put("ro", "old\r\n");
    ASSERT_EQ(chmod(at("ro").c_str(), 0444), 0);
    // mkdtemp makes the directory for its owner alone. The other user has to pass through it to
    // reach the file, but gets no right to write in it.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    // Gives 0 or 1 and makes no EXPECT, because it may run in the child, whose test failures the
    // parent would never see. The file must refuse output and still open for input.
    auto attempt = [&]() -> int {
        RealMachine m;
        uint16_t out = raised_by([&] { m.text().open("O", 1, at("ro")); });
        uint16_t in = raised_by([&] {
            m.text().open("I", 2, at("ro"));
            m.text().close(2);
        });
        return out == kPathFileAccessError && in == 0 ? 0 : 1;
    };
    if (geteuid() != 0) {
        std::printf("read-only file: opened as user %d\n", static_cast<int>(geteuid()));
        EXPECT_EQ(attempt(), 0);
    } else {
        std::printf("read-only file: running as root, opened by a child as user 65534\n");
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The group goes first: once the user is no longer root, setgid would be refused.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            // _exit ends the child at once, without going on into the rest of the test and without
            // flushing output that was buffered before the fork.
            _exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become another user";
    }
    EXPECT_EQ(get(at("ro")), "old\r\n");
}

// Mounts a tmpfs of a few kilobytes when the test may (root, as in CI);
// otherwise /dev/full gives a real ENOSPC on every write.
TEST_F(TextFileReal, FullDiskIsErrorSixtyOneWithTheFileClosedFirst) {
    std::string mount_point = at("small");
    fs::create_directory(mount_point);
    // mount is tried only as root, and a refusal, as in a container without the right, just leads
    // to /dev/full.
    bool mounted = geteuid() == 0 && mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=8k") == 0;
    std::string target = mounted ? mount_point + "/quorbsk.bat" : "/dev/full";
    std::printf("full disk: %s\n", mounted ? "a tmpfs of 8 KiB" : "/dev/full (no tmpfs could be mounted)");

    RealMachine m;
    int before = open_descriptors();
    std::string written;
    uint16_t error = raised_by([&] {
        m.text().open("O", 2, target);
        // The bound only keeps a failing test finite. A line is at least 44 bytes with its end, so
        // 8 KiB are full after fewer than two hundred lines.
        for (int i = 0; i < 100000; ++i) {
            std::string line = "find \"zilk\" \"file number " + std::to_string(i) + "\" >>quorbisk.out";
            m.text().write_line(2, line);
            written += line + "\r\n";
        }
        m.text().close(2);
    });
    EXPECT_EQ(error, kDiskFull);
    EXPECT_FALSE(m.text().is_open(2));
    EXPECT_EQ(open_descriptors(), before) << "the file is closed before the report";
    m.text().close_all();  // the common exit finds nothing left to fail
    if (mounted) {
        std::string on_disk = get(target).value_or("");
        EXPECT_GT(on_disk.size(), 0u);
        EXPECT_LT(on_disk.size(), written.size());
        EXPECT_EQ(on_disk, written.substr(0, on_disk.size()));
        // Unmounted before TearDown, which could not remove a directory that is still a mount
        // point.
        EXPECT_EQ(umount(mount_point.c_str()), 0);
    }
}

TEST_F(TextFileReal, ADeepCurrentDirectoryAndNamesKeptAsGiven) {
    std::string deep = dir_;
    for (int i = 0; i < 12; ++i) deep += "/a-directory-name-of-thirty-bytes" + std::to_string(i);
    ASSERT_GT(deep.size(), 300u);
    fs::create_directories(deep);
    ASSERT_EQ(chdir(deep.c_str()), 0);

    RealMachine m;
    m.text().open("O", 2, "MiXeD.Bat");
    m.text().write_line(2, "one");
    m.text().close(2);
    m.text().open("I", 1, "MiXeD.Bat");
    EXPECT_EQ(m.text().read_line(1), "one");
    m.text().close(1);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(deep)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"MiXeD.Bat"});
    EXPECT_EQ(get(deep + "/MiXeD.Bat"), "one\r\n");

    // DOS separators reach the same file.
    fs::create_directory(deep + "/sub");
    // Without the change of separator, Linux would create a file in the current directory whose
    // name contains the backslash.
    m.text().open("O", 3, "sub\\x.txt");
    m.text().close(3);
    EXPECT_TRUE(fs::exists(deep + "/sub/x.txt"));
}

TEST_F(TextFileReal, ACurrentDirectoryThatIsGoneIsDeviceUnavailable) {
    fs::create_directory(at("gone"));
    ASSERT_EQ(chdir(at("gone").c_str()), 0);
    // Linux lets a process delete the directory it stands in; after that getcwd fails, and a
    // relative name cannot be completed.
    fs::remove(at("gone"));
    RealMachine m;
    EXPECT_EQ(raised_by([&] { m.text().open("O", 1, "quorbisk.out"); }), kDeviceUnavailable);
    // An absolute name does not need it.
    m.text().open("O", 1, at("abs.out"));
    m.text().close(1);
    EXPECT_EQ(get(at("abs.out")), "");
}

TEST_F(TextFileReal, DevicesNeedNoTruncationAndNoEnd) {
    RealMachine m;
    m.text().open("O", 1, "/dev/null");
    // 100 lines of 52 bytes make 5,200 bytes, so full blocks go out here and a rest at close.
    for (int i = 0; i < 100; ++i) m.text().write_line(1, std::string(50, 'n'));
    EXPECT_EQ(raised_by([&] { m.text().close(1); }), 0);

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Opening this name gives a second descriptor on the write end of the pipe, so the test can
    // close its own separately.
    std::string name = "/proc/self/fd/" + std::to_string(pipe_ends[1]);
    m.text().open("O", 2, name);
    m.text().write_line(2, "through a pipe");
    EXPECT_EQ(raised_by([&] { m.text().close(2); }), 0);
    close(pipe_ends[1]);
    char got[64] = {};
    EXPECT_EQ(read(pipe_ends[0], got, sizeof got), 16);
    EXPECT_STREQ(got, "through a pipe\r\n");
    close(pipe_ends[0]);
}

// The mapping of the host's errors: the table that every file call goes by.
TEST_F(TextFileReal, ErrnoMapping) {
    // ENOENT has two meanings, and the parent directory decides: dir exists, so dir/missing lacks
    // only the file, while missing/file lacks its path. The other rows get by without a name.
    fs::create_directory(at("dir"));
    using host::Answer;
    struct Case {
        int error_number;
        std::string name;
        Answer::Kind kind;
        unsigned code;  // DOS error, or critical error code
    } cases[] = {
        {ENOENT, at("dir/missing"), Answer::Kind::error, host::doserr::kFileNotFound},
        {ENOENT, at("missing/file"), Answer::Kind::error, host::doserr::kPathNotFound},
        {ENOTDIR, "", Answer::Kind::error, host::doserr::kPathNotFound},
        {EACCES, "", Answer::Kind::error, host::doserr::kAccessDenied},
        {EPERM, "", Answer::Kind::error, host::doserr::kAccessDenied},
        {EISDIR, "", Answer::Kind::error, host::doserr::kAccessDenied},
        {ETXTBSY, "", Answer::Kind::error, host::doserr::kAccessDenied},
        {EMFILE, "", Answer::Kind::error, host::doserr::kTooManyOpenFiles},
        {ENFILE, "", Answer::Kind::error, host::doserr::kTooManyOpenFiles},
        {ENOMEM, "", Answer::Kind::error, host::doserr::kNotEnoughMemory},
        {EROFS, "", Answer::Kind::critical, host::criterr::kWriteProtected},
        {EIO, "", Answer::Kind::critical, host::criterr::kGeneralFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error_number);
        Answer answer = host::posix::answer_from_errno(c.error_number, c.name);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(c.kind == Answer::Kind::error ? answer.error : answer.critical.code, c.code);
        EXPECT_FALSE(answer.critical.character_device);
    }
}

// Handles 0 to 4 belong to the console and the printer: a file opened while
// one of them is closed must not take its place.
TEST_F(TextFileReal, FilesNeverTakeTheStandardHandles) {
    put("in", "x\r\n");
    // A child does this, since closing 0 to 4 would take the test program's own input and output.
    // It cannot print, so each check has its own exit status.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // An ordinary open takes the lowest free number, which is now 0.
        for (int fd = 0; fd <= 4; ++fd) close(fd);
        host::posix::PosixFiles files;
        if (files.printer_attached()) _exit(3);
        host::Answer in = files.open(at("in"), host::Access::read_only);
        host::Answer out = files.create(at("out"));
        if (!in.ok() || !out.ok() || in.value < 5 || out.value < 5) _exit(4);
        for (int fd = 0; fd <= 4; ++fd)
            if (fcntl(fd, F_GETFD) != -1) _exit(5);
        // The printer that is not there is not ready, and nothing lands in a file.
        const uint8_t byte = 'p';
        host::Answer printed = files.write(4, &byte, 1);
        if (printed.kind != host::Answer::Kind::critical || printed.critical.code != host::criterr::kNotReady ||
            !printed.critical.character_device)
            _exit(6);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(get(at("out")), "");
}

TEST_F(TextFileReal, ThePrinterIsDescriptorFourWhenOpenAtStartUp) {
    // Copies what is on 4 to a number from 10 up, out of the way, to be put back at the end.
    int saved = fcntl(4, F_DUPFD, 10);  // -1 when 4 is not open
    int printer = ::open(at("printer.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_NE(printer, -1);
    // open can return 4 by itself. Closing printer would then close the very descriptor under
    // test.
    if (printer != 4) {
        ASSERT_EQ(dup2(printer, 4), 4);
        close(printer);
    }
    {
        // The object is made while 4 is open and is gone before 4 is closed. In the test above 4
        // is closed first, and no printer is attached.
        host::posix::PosixFiles files;
        EXPECT_TRUE(files.printer_attached());
        const uint8_t bytes[] = {'e', 'c', 'h', 'o', '\r', '\n'};
        host::Answer answer = files.write(4, bytes, sizeof bytes);
        EXPECT_TRUE(answer.ok());
        EXPECT_EQ(answer.value, sizeof bytes);
    }
    close(4);
    if (saved != -1) {
        dup2(saved, 4);
        close(saved);
    }
    EXPECT_EQ(get(at("printer.txt")), "echo\r\n");
}

}  // namespace
