// The harness itself: every line kind reaches the child as a BBS hands it
// over, and the screen decodes CP437 and colours as a caller's terminal does.
#include "harness/harness.h"

#include <csignal>

namespace {

struct LineCase {
    const char* name;
    LaunchLine line;
    const char* script; // run by /bin/sh -c in the node directory
};

// Each script echoes a line from the caller back and tells which of its
// descriptors are what; "5" is the socket handle a DOOR32.SYS would name.
const LineCase line_cases[] = {
    {"socket_pair", LaunchLine::socket_pair,
     "test -S /dev/fd/5 && ! test -t 0 && read x <&5 && echo \"got $x\" >&5 && echo err >&2"},
    {"tcp", LaunchLine::tcp, "test -S /dev/fd/5 && read x <&5 && echo \"got $x\" >&5 && echo err >&2"},
    {"pty", LaunchLine::pty, "test -t 0 && test -t 1 && ! test -t 2 && read x && echo \"got $x\" && echo err >&2"},
    {"pipes", LaunchLine::pipes, "test -p /dev/stdin && read x && echo \"got $x\" && echo err >&2"},
    {"tty_handle", LaunchLine::tty_handle,
     "test -t 5 && ! test -t 0 && ! test -t 1 && read x <&5 && echo \"got $x\" >&5 && echo err >&2"},
};

class HarnessLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(HarnessLine, CarriesBytesBothWaysAndCapturesStderr)
{
    NodeDir node;
    ASSERT_TRUE(node.write("marker", "here"));
    Door door;
    LaunchOptions options;
    options.line = GetParam().line;
    options.args = {"-c", std::string("test -f marker && ") + GetParam().script + " && exit 7"};
    ASSERT_TRUE(door.start("/bin/sh", node, options));
    door.send("hello\n");
    EXPECT_TRUE(door.wait_for("got hello", 5000));
    EXPECT_EQ(7, door.wait_exit(5000)) << door.describe();
    EXPECT_EQ("err\n", door.stderr_text());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HarnessLine, ::testing::ValuesIn(line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Harness, NothingButTheLineIsInherited)
{
    NodeDir node;
    Door door;
    LaunchOptions options;
    options.line = LaunchLine::socket_pair;
    options.line_fd = 7;
    options.env = {"VELDRO_TEST_VALUE=a b"};
    // ls, exec'd in the shell's place, lists its own descriptors: what the
    // shell was given and the directory it reads (3).
    options.args = {"-c", "printf '%s|' \"$VELDRO_TEST_VALUE\" \"$PWD\" >&7; exec ls /proc/self/fd >&7"};
    ASSERT_TRUE(door.start("/bin/sh", node, options));
    EXPECT_EQ(0, door.wait_exit(5000));
    EXPECT_EQ("a b|" + node.path + "|0\n1\n2\n3\n7\n", door.received());
}

TEST(Harness, ClosingThePtyHangsUpTheChild)
{
    NodeDir node;
    Door door;
    LaunchOptions options;
    options.line = LaunchLine::pty;
    options.args = {"-c", "trap 'echo hup >&2; exit 9' HUP; sleep 30 & echo ready; wait $!"};
    ASSERT_TRUE(door.start("/bin/sh", node, options));
    ASSERT_TRUE(door.wait_for("ready", 5000));
    door.close_line();
    EXPECT_EQ(9, door.wait_exit(5000));
    EXPECT_EQ("hup\n", door.stderr_text());
}

TEST(Harness, TimeoutsFailAndKill)
{
    NodeDir node;
    Door door;
    LaunchOptions options;
    options.line = LaunchLine::pipes;
    options.args = {"-c", "echo partial; exec sleep 30"};
    ASSERT_TRUE(door.start("/bin/sh", node, options));
    ::testing::AssertionResult waited = door.wait_for("never", 300);
    EXPECT_FALSE(waited);
    EXPECT_NE(std::string::npos, std::string(waited.message()).find("partial"));
    door.send_signal(SIGTERM);
    EXPECT_EQ(128 + SIGTERM, door.wait_exit(5000));
}

TEST(Harness, ExecFailureIsStatus127)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(door.start(node.file("missing"), node, LaunchOptions{}));
    EXPECT_EQ(127, door.wait_exit(5000));
    EXPECT_NE(std::string::npos, door.stderr_text().find("No such file or directory"));
}

TEST(HarnessScreen, DecodesCp437AndKeepsControls)
{
    Screen screen;
    screen.feed("\xc9\xcd\xbb \x80\x9f\xe1 \xff|\r\nsecond\x08\x08XY");
    EXPECT_EQ("╔═╗ Çƒß \u00a0|", screen.row(0));
    EXPECT_EQ("secoXY", screen.row(1));
    EXPECT_EQ("╔═╗ Çƒß \u00a0|\nsecoXY", screen.text());
    EXPECT_EQ(1, screen.cursor_row());
    EXPECT_EQ(6, screen.cursor_column());
}

TEST(HarnessScreen, ColoursAsPcAttributes)
{
    Screen screen;
    // default, bright white (bold 37), red (31), bright cyan on blue (1;36;44),
    // plain yellow via the 90s codes, reset.
    screen.feed("d\x1b[1;37mw\x1b[0;31mr\x1b[1;36;44mc\x1b[0;93my\x1b[0md");
    const int expected_fg[] = {7, 15, 4, 11, 14, 7};
    const int expected_bg[] = {0, 0, 0, 1, 0, 0};
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(expected_fg[column], screen.foreground(0, column)) << "column " << column;
        EXPECT_EQ(expected_bg[column], screen.background(0, column)) << "column " << column;
    }
}

} // namespace
