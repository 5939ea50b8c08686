#include "kit/line/line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kit/sys/signals.h"

namespace {

// The door's end of a line as a BBS hands it over (output_fd), and the far
// end, held open so that the line stays up.
struct HandedLine {
    int door = -1;
    int far = -1;
    ~HandedLine()
    {
        for (int fd : {door, far})
            if (fd >= 0) close(fd);
    }
};

enum class Writer { send, own_file, output_fd, none };

struct OutputCase {
    const char* name;
    bool (*hand_over)(HandedLine*);
    Writer writer;  // how the door's writes go out; none: line_open_output refuses
    bool fills;     // the far end reads nothing: the door's writes meet a full line
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

bool socket_pair(HandedLine* line)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    line->door = pair[0];
    line->far = pair[1];
    return true;
}

bool pty_slave(HandedLine* line) { return openpty(&line->far, &line->door, nullptr, nullptr, nullptr) == 0; }

bool pty_master(HandedLine* line) { return openpty(&line->door, &line->far, nullptr, nullptr, nullptr) == 0; }

bool pipe_write_end(HandedLine* line)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    line->far = ends[0];
    line->door = ends[1];
    return true;
}

bool file_on_disk(HandedLine* line)
{
    char name[] = "/tmp/veldro-line-XXXXXX";
    line->door = mkstemp(name);
    unlink(name);
    return line->door >= 0;
}

const OutputCase output_cases[] = {
    {"Socket", socket_pair, Writer::send, true},
    {"PtySlave", pty_slave, Writer::own_file, true},
    {"Pipe", pipe_write_end, Writer::own_file, true},
    {"FileOnDisk", file_on_disk, Writer::output_fd, false},
    // Opened anew by its name (/dev/ptmx), it would be a new terminal pair.
    {"PtyMaster", pty_master, Writer::none, false},
};

class OwnOutput : public ::testing::TestWithParam<OutputCase> {};

// The door's writes to the line never wait for a reader who takes nothing,
// and the open file the BBS handed over keeps its flags (blocking), as the
// door's children and the BBS itself expect.
TEST_P(OwnOutput, NeverWaitsAndLeavesTheSharedFileAlone)
{
    const OutputCase& c = GetParam();
    HandedLine handed;
    ASSERT_TRUE(c.hand_over(&handed)) << strerror(errno);
    int shared_flags = fcntl(handed.door, F_GETFL);
    ASSERT_EQ(0, shared_flags & O_NONBLOCK);
    Line line;
    line.input_fd = handed.door;
    line.output_fd = handed.door;

    int opened = line_open_output(&line);
    if (c.writer == Writer::none) {
        EXPECT_EQ(-1, opened);
        EXPECT_EQ(-1, line.write_fd);
        EXPECT_FALSE(line.write_by_send);
    } else {
        ASSERT_EQ(0, opened) << strerror(errno);
        EXPECT_EQ(c.writer == Writer::send, line.write_by_send);
        EXPECT_EQ(c.writer == Writer::own_file, line.write_fd >= 0);
    }
    if (line.write_fd >= 0) {
        struct stat shared, own;
        ASSERT_EQ(0, fstat(handed.door, &shared));
        ASSERT_EQ(0, fstat(line.write_fd, &own));
        EXPECT_TRUE(shared.st_dev == own.st_dev && shared.st_ino == own.st_ino) << "not the same file";
        EXPECT_EQ(FD_CLOEXEC, fcntl(line.write_fd, F_GETFD) & FD_CLOEXEC);
    }

    if (c.writer != Writer::none) {
        // More than any of these lines holds. A write that waited is cut
        // short by the alarm (line_write_stopped).
        std::vector<unsigned char> bytes(1 << 20, 'x');
        size_t written = 0;
        signals_alarm(5);
        int result = line_write(&line, bytes.data(), bytes.size(), &written, WriteMode::normal);
        signals_alarm(0);
        EXPECT_EQ(c.fills ? line_write_full : 0, result);
        EXPECT_LT(0u, written);
        EXPECT_TRUE(line.alive);
    }
    EXPECT_EQ(shared_flags, fcntl(handed.door, F_GETFL));

    int own_fd = line.write_fd;
    line_close_output(&line);
    EXPECT_EQ(-1, line.write_fd);
    if (own_fd >= 0) {
        EXPECT_EQ(-1, fcntl(own_fd, F_GETFD)) << "the door's own file is still open";
    }
    EXPECT_LE(0, fcntl(handed.door, F_GETFD)) << "the shared descriptor was closed";
}

INSTANTIATE_TEST_SUITE_P(Lines, OwnOutput, ::testing::ValuesIn(output_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
