// Files closed a few dozen at a time: each one handed over is closed by the flush or once the
// room is full, and no descriptor between them that was not handed over.
#include "qcmd/os/fs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Case {
    const char* what;
    std::size_t most;    // room for this many
    std::size_t opened;  // descriptors opened one after another
    std::set<std::size_t> kept;  // of them, those not handed over
    std::size_t open_before_flush;  // handed over and still open before the flush
};

TEST(QcmdLaterCloses, ClosesWhatItIsGivenAndNothingElse) {
    const Case cases[] = {
        {"no room: each at once", 0, 6, {2}, 0},
        {"a run, all held", 8, 6, {}, 6},
        {"a kept one in the middle", 8, 7, {3}, 6},
        {"kept ones at both ends and two together", 16, 10, {0, 4, 5, 9}, 6},
        {"full: the first three closed, one held", 3, 6, {2}, 2},
        {"single ones between kept", 8, 7, {1, 3, 5}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> fds;
        for (std::size_t i = 0; i < c.opened; ++i) {
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            fds.push_back(fd);
        }
        {
            qcmd::fs::LaterCloses closes(c.most);
            for (std::size_t i = 0; i < fds.size(); ++i)
                if (!c.kept.count(i)) closes.close(fds[i]);
            std::size_t still_open = 0;
            for (std::size_t i = 0; i < fds.size(); ++i)
                if (!c.kept.count(i) && is_open(fds[i])) ++still_open;
            EXPECT_EQ(still_open, c.open_before_flush);
            EXPECT_EQ(closes.holds(), c.open_before_flush > 0);
            closes.flush();
            EXPECT_FALSE(closes.holds());
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            EXPECT_EQ(is_open(fds[i]), c.kept.count(i) == 1) << "descriptor " << i;
            if (c.kept.count(i)) ::close(fds[i]);
        }
    }
}

TEST(QcmdLaterCloses, ClosesTheRestWhenItGoes) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        qcmd::fs::LaterCloses closes(64);
        closes.close(fd);
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));
}

}  // namespace
