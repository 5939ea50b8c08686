// The caller's line as each BBS hands it over: what the caller types arrives
// as the door's keys (Enter folded, Backspace, telnet commands and terminal
// answers dropped), what the door writes arrives as the caller's screen.
#include "harness/caller_lines.h"
#include "harness/harness.h"
#include "kit_driver_session.h"

#include <csignal>
#include <string>

namespace {

class EveryLine : public ::testing::TestWithParam<CallerLine> {};

std::string line_test_name(const ::testing::TestParamInfo<CallerLine>& info)
{
    return caller_line_name(info.param);
}

TEST_P(EveryLine, CarriesKeysAndText)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, GetParam(), {"print:A\\xffB|\\r\\n\\n|", "keys:11", "input:10"}));
    ASSERT_TRUE(door.wait_for("keys? ", 5000));
    // Enter as CR, CR LF, CR NUL and LF; DEL; the Up key and a cursor
    // position report, which are no keys.
    door.send("1\r2\r\n3\r" + std::string(1, '\0') + "4\n5\x7f\x1b[A\x1b[12;40R6");
    std::string keys;
    ASSERT_TRUE(door.wait_for_line("keys=", &keys, 5000));
    EXPECT_EQ("keys=49,13,50,13,51,13,52,13,53,8,54", keys);
    ASSERT_TRUE(step_answers(door, "input", "ab\bc\r", "[ac]"));
    EXPECT_EQ(50, door.wait_exit(5000));

    // The bytes as the door wrote them (no LF turned into CR LF), but a text
    // 0xFF is a blank on a socket (BBSes disagree on escaping it).
    std::string expected_text = std::string(caller_line_is_socket(GetParam()) ? "A B" : "A\xff" "B") + "|\r\n\n|keys? ";
    EXPECT_NE(std::string::npos, door.received().find(expected_text)) << door.describe();
    // The kit never asks the terminal anything.
    for (const char* query : {"\x1b[6n", "\x1b[c", "\x1b[0c", "\x1b[>c", "\x1b[5n"})
        EXPECT_EQ(std::string::npos, door.received().find(query)) << door.describe();
}

TEST_P(EveryLine, ConsoleTextOnlyInLocalMode)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, GetParam(), {"console:for the sysop", "print:done"}));
    EXPECT_EQ(50, door.wait_exit(5000));
    EXPECT_NE(std::string::npos, door.received().find("done"));
    bool local = GetParam() == CallerLine::local;
    // Headless, local-only texts go nowhere: not to the caller, not to the
    // BBS's log on standard error.
    EXPECT_EQ(local, door.received().find("for the sysop") != std::string::npos) << door.describe();
    EXPECT_EQ(std::string::npos, door.stderr_text().find("for the sysop"));
    EXPECT_EQ(std::string::npos, door.stdout_text().find("for the sysop"));
}

INSTANTIATE_TEST_SUITE_P(Lines, EveryLine, ::testing::ValuesIn(all_caller_lines), line_test_name);

class TerminalLine : public ::testing::TestWithParam<CallerLine> {};

TEST_P(TerminalLine, RawWhileTheDoorRuns)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, GetParam(), {"key", "keys:4"}));
    ASSERT_TRUE(door.wait_for("key? ", 5000));
    door.send("a"); // no Enter: the terminal does not wait for a whole line
    ASSERT_TRUE(door.wait_for("key=97", 5000));
    // Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S are the caller's keys, not signals or
    // flow control.
    ASSERT_TRUE(step_answers(door, "keys", "\x03\x1a\x1c\x13", "3,26,28,19"));
    EXPECT_EQ(50, door.wait_exit(5000));
    // No echo by the terminal and no CR added to the door's CR LF.
    EXPECT_NE(std::string::npos, door.received().find("key? key=97\r\n")) << door.describe();
    EXPECT_EQ(std::string::npos, door.received().find("\r\r\n")) << door.describe();
}

// The BBS (here a shell) gets its terminal back as it was, also when the
// door is ended by a signal.
TEST_P(TerminalLine, ModesRestoredOnTheWayOut)
{
    for (bool terminated : {false, true}) {
        SCOPED_TRACE(terminated ? "SIGTERM" : "exit");
        NodeDir node;
        Door door;
        LaunchOptions options;
        options.args = {"pid", "key"};
        ASSERT_TRUE(prepare_caller_line(GetParam(), node, &options));
        const char* script = GetParam() == CallerLine::serial ? "\"$0\" \"$@\"; echo status=$? >&5; stty -a <&5 >&5"
                                                              : "\"$0\" \"$@\"; echo status=$?; stty -a";
        options.args.insert(options.args.begin(), {"-c", script, kit_driver_path()});
        ASSERT_TRUE(door.start("/bin/sh", node, options));
        std::string pid;
        ASSERT_TRUE(door.wait_for_line("pid=", &pid, 5000));
        ASSERT_TRUE(door.wait_for("key? ", 5000));
        if (terminated)
            kill(std::stoi(pid.substr(4)), SIGTERM);
        else
            door.send("k");
        ASSERT_TRUE(door.wait_for("status=", 5000));
        EXPECT_EQ(0, door.wait_exit(5000));
        const std::string modes = spaced_words(door.received().substr(door.received().find("status=")));
        for (const char* mode : {" icanon ", " echo ", " icrnl ", " opost ", " isig "})
            EXPECT_NE(std::string::npos, modes.find(mode)) << mode << "\n" << modes;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, TerminalLine, ::testing::Values(CallerLine::pty, CallerLine::serial, CallerLine::local),
                         line_test_name);

class SocketLine : public ::testing::TestWithParam<CallerLine> {};

// What Debian's telnet client sent to a BBS (tests/fixtures/telnet): its
// answers to the BBS's negotiation, window size and terminal type, then
// "ab", DEL, "c", CR NUL, "x", CR NUL.
TEST_P(SocketLine, RealTelnetClient)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, GetParam(), {"input:20", "keys:2", "key"}));
    ASSERT_TRUE(step_answers(door, "input", read_file(fixture_path("telnet/client-session.bin")), "[ac]"));
    std::string line;
    ASSERT_TRUE(door.wait_for_line("keys=", &line, 5000));
    EXPECT_EQ("keys=120,13", line);
    ASSERT_TRUE(door.wait_for("key? ", 5000));
    door.send("z"); // the NUL after the last CR was no key
    ASSERT_TRUE(door.wait_for_line("key=", &line, 5000));
    EXPECT_EQ("key=122", line);
    EXPECT_EQ(50, door.wait_exit(5000));
    EXPECT_NE(std::string::npos, door.screen().text().find("input? ac")) << door.describe();
}

TEST_P(SocketLine, DoubledIacIsOneByte)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, GetParam(), {"keys:3"}));
    ASSERT_TRUE(door.wait_for("keys? ", 5000));
    // A command (IAC NOP), an option negotiation (IAC WONT ECHO) and a data
    // 0xFF between letters.
    door.send("\xff\xf1" "a\xff\xfc\x01" "b\xff\xff");
    std::string line;
    ASSERT_TRUE(door.wait_for_line("keys=", &line, 5000));
    EXPECT_EQ("keys=97,98,255", line);
    EXPECT_EQ(50, door.wait_exit(5000));
}

INSTANTIATE_TEST_SUITE_P(Lines, SocketLine, ::testing::Values(CallerLine::socket_pair, CallerLine::tcp),
                         line_test_name);

// On standard input and output the BBS has done telnet: 0xFF is a key.
TEST(StdioLine, ByteFfIsAKey)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, CallerLine::pty, {"keys:2"}));
    ASSERT_TRUE(step_answers(door, "keys", "\xff\xfb", "255,251"));
    EXPECT_EQ(50, door.wait_exit(5000));
}

TEST(Colours, OnlyForAnAnsiCaller)
{
    for (const char* graphics : {"GR", "NG"}) {
        SCOPED_TRACE(graphics);
        NodeDir node;
        std::string door_sys = read_file(fixture_path("dropfiles/mystic-DOOR.SYS"));
        ASSERT_TRUE(node.write("DOOR.SYS", with_line(door_sys, 20, graphics)));
        Door door;
        LaunchOptions options;
        options.args = {"print:junk", "cls", "colour:30", "print:Yellow", "colour:7", "print:grey\\r\\n"};
        ASSERT_TRUE(door.start(kit_driver_path(), node, options));
        EXPECT_EQ(50, door.wait_exit(5000));
        if (std::string(graphics) == "GR") {
            EXPECT_EQ("Yellowgrey", door.screen().row(0)) << door.describe();
            EXPECT_EQ(14, door.screen().foreground(0, 0));
            EXPECT_EQ(1, door.screen().background(0, 0));
            EXPECT_EQ(7, door.screen().foreground(0, 6));
            EXPECT_EQ(0, door.screen().background(0, 6));
        } else {
            size_t after = door.received().find("settings|");
            ASSERT_NE(std::string::npos, after);
            EXPECT_EQ(std::string::npos, door.received().find('\x1b', after)) << door.describe();
            EXPECT_NE(std::string::npos, door.received().find("Yellowgrey", after));
        }
    }
}

} // namespace
