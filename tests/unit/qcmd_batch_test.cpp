// qcmd's batch lines: parameters and variables expanded, variables looked up, line ends.
#include "qcmd/commands/batch_line.h"
#include "qcmd/shell/batch.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks how the bytes of a batch become lines and how the percent signs in a line are replaced.
// Expansion and look-up get a literal environment array ending in nullptr, so the variables of the
// test process play no part. LineReader reads from a descriptor, so its input goes through a
// temporary file.
TEST(QcmdBatch, LineExpansion)
{
    char const* environment[] = { "HOME=/home/u", "Path=/bin", "EMPTY=", "A%B=x", nullptr };
    std::vector<std::string> parameters { "run.bat", "one", "two words" };
    struct Case {
        char const* line;
        char const* expected;
    };
    Case const cases[] = {
        { "find \"100%%\" /I \"/t/50%%off.txt\"", "find \"100%\" /I \"/t/50%off.txt\"" },
        { "%%1 stays %%1", "%1 stays %1" },
        { "%%%%", "%%" },
        { "%0 %1 [%2] [%3] [%9]", "run.bat one [two words] [] []" },
        { "%HOME%/x", "/home/u/x" },
        { "%home%", "/home/u" },
        { "%PATH%", "/bin" },
        { "[%UNSET%][%EMPTY%]", "[][]" },
        { "50% off", "50% off" },
        { "trailing %", "trailing %" },
        { "%HOME", "%HOME" },
        // Values are put in as they are: nothing in them is expanded again.
        { "%%HOME%%", "%HOME%" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(qcmd::expand_batch_line(c.line, parameters, environment), c.expected) << c.line;
}

// An exact name wins over an earlier one that differs in case: NAME gives "upper" although name
// comes first. Without an exact match the first entry counts, and a mere prefix such as NAM finds
// nothing.
TEST(QcmdBatch, VariableLookupPrefersTheExactName)
{
    char const* environment[] = { "name=lower", "NAME=upper", "NAMEX=longer", nullptr };
    EXPECT_EQ(qcmd::lookup_variable(environment, "NAME"), "upper");
    EXPECT_EQ(qcmd::lookup_variable(environment, "name"), "lower");
    EXPECT_EQ(qcmd::lookup_variable(environment, "Name"), "lower");
    EXPECT_FALSE(qcmd::lookup_variable(environment, "NAM"));
    EXPECT_FALSE(qcmd::lookup_variable(environment, ""));
}

std::vector<std::string> read_lines(std::string const& bytes)
{
    char path[] = "/tmp/qcmd_batch_testXXXXXX";
    int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    ::unlink(path);
    // By now the file is rewound, as writing left the offset at its end, and unlinked, so it
    // disappears when the descriptor is closed.
    qcmd::LineReader reader(fd);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line))
        lines.push_back(line);
    EXPECT_EQ(reader.error(), 0);
    ::close(fd);
    return lines;
}

// A CR is dropped only before an LF or at the very end of the data; elsewhere it belongs to the
// line. A final line end adds no empty line.
TEST(QcmdBatch, LineEnds)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(read_lines("a\r\nb\r\n"), (Lines { "a", "b" }));
    EXPECT_EQ(read_lines("a\nb\n"), (Lines { "a", "b" }));
    EXPECT_EQ(read_lines("a\r\n\r\nlast"), (Lines { "a", "", "last" }));
    EXPECT_EQ(read_lines("cr\rinside\r\n"), (Lines { "cr\rinside" }));
    EXPECT_EQ(read_lines("last with cr\r"), (Lines { "last with cr" }));
    EXPECT_EQ(read_lines(""), Lines {});
    // Lines that straddle the reader's blocks.
    std::string longer(200000, 'x');
    EXPECT_EQ(read_lines("s\n" + longer + "\r\nt\n"), (Lines { "s", longer, "t" }));
}

}
