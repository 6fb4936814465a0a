// The safe open of a named input: only a regular file opens, and each refusal reads as find says it.
#include "qcmd/commands/input_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class QcmdInputFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qcmd_input_file_testXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(at("a.txt")) << "zilk\n";
        std::filesystem::create_directory(at("sub"));
        std::ofstream(at("sub/b.txt")) << "zilk\n";
        ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
        std::filesystem::create_symlink(at("fifo"), at("to_fifo"));
        std::filesystem::create_symlink(at("a.txt"), at("to_a"));
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    static std::size_t open_descriptors() {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
        return count;
    }

    std::string dir_;
};

TEST_F(QcmdInputFile, OnlyARegularFileOpensAndEachRefusalSaysWhy) {
    struct Case {
        std::string name;
        std::string path;
        std::string failure;  // empty: opened
    };
    const Case cases[] = {
        {"regular file", at("a.txt"), ""},
        {"link to a regular file", at("to_a"), ""},
        {"backslashes for a name not found", dir_ + "/sub\\b.txt", ""},
        {"directory", at("sub"), "Directory not searched - " + at("sub")},
        // Opening a FIFO would hang here or wake its writer: it is never opened.
        {"FIFO", at("fifo"), "FIFO not searched - " + at("fifo")},
        {"link to a FIFO", at("to_fifo"), "FIFO not searched - " + at("to_fifo")},
        {"character device", "/dev/null", "Device not searched - /dev/null"},
        {"missing", at("none.txt"), "File not found - " + at("none.txt")},
        {"missing directory", at("none/a.txt"), "File not found - " + at("none/a.txt")},
        {"below a regular file", at("a.txt/b.txt"), "File not found - " + at("a.txt/b.txt")},
        {"through a link's directory", at("to_a") + "/../a.txt", "File not found - " + at("to_a") + "/../a.txt"},
        {"in a directory below", at("sub/b.txt"), ""},
        {"the directory's own name", at("sub/."), "Directory not searched - " + at("sub/.")},
        {"relative", "a.txt", ""},
        {"NUL byte", at("a.txt") + std::string(1, '\0') + "x", "File not found - " + at("a.txt") + "?x"},
    };
    // By the whole path, from a base of this name alone (twice: a base holds
    // a directory from its second name in a row on), and from one base
    // shared by every case in turn, as a run of lines shares it; each with
    // the one-step open where the system has it, and the careful way.
    auto check = [](const Case& c, qcmd::fs::NameBase* base, const std::string& way) {
        auto opened = qcmd::open_input_file(c.path, base);
        if (c.failure.empty()) {
            ASSERT_TRUE(opened) << c.name << ", " << way << ": " << qcmd::input_failure(c.path, opened.failure());
            EXPECT_EQ(opened->status.kind, qcmd::fs::FileKind::regular) << c.name << ", " << way;
            EXPECT_EQ(opened->status.size, 5u) << c.name << ", " << way;
            // The file named, and not another of the same bytes.
            auto slashed = c.path;
            std::replace(slashed.begin(), slashed.end(), '\\', '/');
            struct stat named {};
            ASSERT_EQ(::stat(slashed.c_str(), &named), 0) << c.name;
            EXPECT_EQ(opened->status.file, static_cast<std::uint64_t>(named.st_ino)) << c.name << ", " << way;
            char bytes[8] = {};
            auto got = qcmd::fs::read(opened->fd, bytes, sizeof bytes);
            ASSERT_TRUE(got) << c.name << ", " << way;
            EXPECT_EQ(std::string(bytes, *got), "zilk\n") << c.name << ", " << way;
            qcmd::fs::close(opened->fd);
            return;
        }
        ASSERT_FALSE(opened) << c.name << ", " << way;
        EXPECT_EQ(qcmd::input_failure(c.path, opened.failure()), c.failure) << c.name << ", " << way;
    };
    auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    for (bool one_step : {true, false}) {
        qcmd::fs::allow_one_step_open(one_step);
        std::string how = one_step ? "one step" : "careful";
        qcmd::fs::NameBase shared;
        for (const auto& c : cases) {
            check(c, nullptr, how + ", whole path");
            qcmd::fs::NameBase own;
            check(c, &own, how + ", own base");
            check(c, &own, how + ", own base again");
            check(c, &shared, how + ", shared base");
        }
        // Opened ahead, all at once, and handed out in their order; and with
        // only every other one asked for, the others closed unasked.
        std::vector<std::string_view> paths;
        for (const auto& c : cases) paths.push_back(c.path);
        for (std::size_t step : {1, 2}) {
            auto before = open_descriptors();
            {
                qcmd::fs::NameBase ahead;
                ahead.open_ahead(paths);
                for (std::size_t i = 0; i < std::size(cases); i += step)
                    check(cases[i], &ahead, how + (step == 1 ? ", opened ahead" : ", every other opened ahead"));
            }
            EXPECT_EQ(open_descriptors(), before) << how << ", opened ahead by " << step;
        }
    }
    qcmd::fs::allow_one_step_open(true);
    std::filesystem::current_path(here);
}

// A writer waiting in its open of a FIFO goes on as soon as anybody opens the
// FIFO for reading, even for a moment: refused either way, it still waits.
TEST_F(QcmdInputFile, AFifoRefusedIsNeverOpenedForItsWaitingWriter) {
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        int fd = ::open(at("fifo").c_str(), O_WRONLY);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    // The writer is in its open once the FIFO's reader count is all it waits for.
    ::usleep(50 * 1000);
    qcmd::fs::NameBase base;
    const std::string fifo = at("fifo"), to_fifo = at("to_fifo");
    for (bool one_step : {true, false}) {
        qcmd::fs::allow_one_step_open(one_step);
        EXPECT_FALSE(qcmd::open_input_file(fifo));
        EXPECT_FALSE(qcmd::open_input_file(to_fifo, &base));
        qcmd::fs::NameBase ahead;
        ahead.open_ahead({fifo, to_fifo});
        EXPECT_FALSE(qcmd::open_input_file(fifo, &ahead));
        EXPECT_FALSE(qcmd::open_input_file(to_fifo, &ahead));
    }
    qcmd::fs::allow_one_step_open(true);
    ::usleep(100 * 1000);
    int status = 0;
    EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer's open went through";
    // Now released by a reader of our own, and gone.
    int reader = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ::close(reader);
}

TEST_F(QcmdInputFile, AFileThatCannotBeReadIsAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    ASSERT_EQ(::chmod(at("a.txt").c_str(), 0), 0);
    auto opened = qcmd::open_input_file(at("a.txt"));
    ASSERT_FALSE(opened);
    EXPECT_EQ(qcmd::input_failure(at("a.txt"), opened.failure()), "Access denied - " + at("a.txt"));
}

}  // namespace
