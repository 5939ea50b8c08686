// The kit's key and line input as the door uses it, over a real line:
// door_input_string's accepted range, length, Backspace and line end;
// door_get_answer; keys typed ahead and thrown away; a lone ESC; output
// flushed before every wait.
#include "harness/caller_lines.h"
#include "harness/harness.h"
#include "kit_driver_session.h"

#include <csignal>
#include <string>

namespace {

struct InputCase {
    const char* name;
    const char* step;
    const char* typed;
    const char* result;  // the driver's "input=[...]" line
    const char* shown;   // the caller's screen row after "input? "
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

const InputCase input_cases[] = {
    // The capture file's path question: 79 characters from '!' to '~'.
    {"BlankAndControlsIgnored", "input:79,33,126", "a b\tc\x01\r", "input=[abc]", "input? abc"},
    {"BeyondTheLengthIgnored", "input:5,33,126", "abcdefgh\r", "input=[abcde]", "input? abcde"},
    {"BackspaceErases", "input:5,33,126", "abcdefgh\x08\x08x\r", "input=[abcx]", "input? abcx"},
    {"DelErasesToo", "input:10", "ab\x7f\x7f\x7f" "c\r", "input=[c]", "input? c"},
    {"BackspaceOnNothing", "input:10", "\x08\x08ok\r", "input=[ok]", "input? ok"},
    {"EnterAlone", "input:10", "\r", "input=[]", "input?"},
    {"HighCharacters", "input:10", "\x80\xe1\r", "input=[\x80\xe1]", "input? Çß"},
    {"EscapeSequencesAreNoCharacters", "input:10", "a\x1b[Db\r", "input=[ab]", "input? ab"},
};

class InputString : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputString, ReadsEchoesAndEnds)
{
    const InputCase& c = GetParam();
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, CallerLine::pty, {c.step}));
    ASSERT_TRUE(door.wait_for("input? ", 5000));
    door.send(c.typed);
    std::string line;
    ASSERT_TRUE(door.wait_for_line("input=", &line, 5000));
    EXPECT_EQ(c.result, line);
    EXPECT_EQ(50, door.wait_exit(5000));
    std::string shown_row = "\n";
    shown_row.append(c.shown).append("\n");
    EXPECT_NE(std::string::npos, door.screen().text().find(shown_row)) << door.describe();
    // Enter sends LF, CR.
    EXPECT_NE(std::string::npos, door.received().find("\n\rinput=[")) << door.describe();
}

INSTANTIATE_TEST_SUITE_P(Cases, InputString, ::testing::ValuesIn(input_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A path pasted at the capture file's question, longer than the kit's key
// queue: the characters beyond the field's 79 are ignored and the Enter at
// the end still ends the input.
TEST(PastedInput, LineLongerThanTheKeyQueueKeepsItsEnter)
{
    for (CallerLine line : {CallerLine::socket_pair, CallerLine::pty}) {
        SCOPED_TRACE(caller_line_name(line));
        NodeDir node;
        Door door;
        ASSERT_TRUE(start_kit_driver(door, node, line, {"input:79,33,126", "key"}));
        ASSERT_TRUE(door.wait_for("input? ", 5000));
        std::string path;
        for (int i = 0; path.size() < 300; ++i) path += "/dir" + std::to_string(i);
        path.resize(300);
        door.send(path + "\r");
        std::string result;
        ASSERT_TRUE(door.wait_for_line("input=", &result, 5000));
        EXPECT_EQ("input=[" + path.substr(0, 79) + "]", result);
        ASSERT_TRUE(door.wait_for("key? ", 5000));
        door.send("k");
        ASSERT_TRUE(door.wait_for("key=107", 5000));
        EXPECT_EQ(50, door.wait_exit(5000));
    }
}

TEST(Answer, OnlyTheLettersInAnyCase)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, CallerLine::socket_pair, {"answer:AXYZ", "answer:YN"}));
    ASSERT_TRUE(step_answers(door, "answer", "q1\r z", "Z"));
    size_t second = door.find("answer=Z");
    std::string line;
    door.send("n");
    ASSERT_TRUE(door.wait_for_line("answer=", &line, 5000, second));
    EXPECT_EQ("answer=N", line);
    EXPECT_EQ(50, door.wait_exit(5000));
    // Keys that are not answers are dropped unseen.
    EXPECT_EQ(std::string::npos, door.received().find("q1")) << door.describe();
}

// Keys typed while the door was busy are thrown away, also those still in
// the line's buffers.
TEST(ClearKeys, ThrowsAwayWhatWasTypedAhead)
{
    for (CallerLine line : {CallerLine::pty, CallerLine::socket_pair}) {
        SCOPED_TRACE(caller_line_name(line));
        NodeDir node;
        Door door;
        ASSERT_TRUE(start_kit_driver(door, node, line, {"print:busy", "pause:1000", "clearkeys", "key"}));
        ASSERT_TRUE(door.wait_for("busy", 5000)); // flushed before the pause
        door.send("abc");
        ASSERT_TRUE(step_answers(door, "key", "z", "122"));
        EXPECT_EQ(50, door.wait_exit(5000));
    }
}

// A lone ESC is a key once the escape-time has passed without more; ESC and
// a letter from the caller are both keys.
TEST(Escape, LoneEscIsAKey)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, CallerLine::socket_pair, {"key", "keys:2", "key"}));
    ASSERT_TRUE(step_answers(door, "key", "\x1b", "27"));
    std::string line;
    ASSERT_TRUE(door.wait_for("keys? ", 5000));
    door.send("\x1bx");
    ASSERT_TRUE(door.wait_for_line("keys=", &line, 5000));
    EXPECT_EQ("keys=27,120", line);
    size_t last = door.find("keys=27,120");
    door.send("\x1b[B" "d"); // a cursor key is no key
    ASSERT_TRUE(door.wait_for_line("key=", &line, 5000, last));
    EXPECT_EQ("key=100", line);
    EXPECT_EQ(50, door.wait_exit(5000));
}

// What DOOR32.SYS says about the line, as BBSes write it: the descriptor's
// own kind decides, whatever the comm type; no handle means stdin/stdout.
struct Door32Case {
    const char* name;
    const char* comm_type;
    const char* handle;
    const char* baud;
    LaunchLine line;
    const char* settings_part;
};

void PrintTo(const Door32Case& c, std::ostream* out) { *out << c.name; }

const Door32Case door32_cases[] = {
    {"SocketWithType2", "2", "5", "38400", LaunchLine::socket_pair, "|baud=38400|"},
    {"SocketWithType1", "1", "5", "38400", LaunchLine::socket_pair, "|baud=38400|"},
    {"SocketWithType0", "0", "5", "38400", LaunchLine::socket_pair, "|baud=38400|"},
    {"TerminalWithType2", "2", "5", "38400", LaunchLine::tty_handle, "|baud=38400|"},
    {"SynchronetStdio", "0", "-1", "38400", LaunchLine::pty, "|baud=38400|"},
    {"MysticStdio", "2", "0", "38400", LaunchLine::pty, "|baud=38400|"},
    {"EnigmaNoHandle", "2", "-1", "115200", LaunchLine::pty, "|baud=115200|"},
    {"LocalTypeAndRate0", "0", "0", "0", LaunchLine::pty, "|baud=0|"},
};

class Door32Line : public ::testing::TestWithParam<Door32Case> {};

TEST_P(Door32Line, TalksOnTheRightDescriptor)
{
    const Door32Case& c = GetParam();
    NodeDir node;
    std::string door32 = read_file(fixture_path("dropfiles/talisman-door32.sys"));
    door32 = with_line(with_line(with_line(door32, 1, c.comm_type), 2, c.handle), 3, c.baud);
    // Without its final line end, as some BBSes write it.
    ASSERT_EQ('\n', door32.back());
    door32.pop_back();
    ASSERT_TRUE(node.write("DOOR32.SYS", door32));
    Door door;
    LaunchOptions options;
    options.line = c.line;
    options.args = {"key"};
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    std::string settings;
    ASSERT_TRUE(door.wait_for_line("settings|", &settings, 5000));
    EXPECT_NE(std::string::npos, settings.find(c.settings_part)) << settings;
    ASSERT_TRUE(door.wait_for("key? ", 5000));
    door.send("k");
    ASSERT_TRUE(door.wait_for("key=107", 5000));
    EXPECT_EQ(50, door.wait_exit(5000));
    EXPECT_EQ("", door.stdout_text());
}

INSTANTIATE_TEST_SUITE_P(Cases, Door32Line, ::testing::ValuesIn(door32_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller whose terminal froze (connected, reading nothing) while the door
// writes: the door still ends when the BBS says so or the time is up,
// instead of holding the node for ever.
TEST(FrozenCaller, SigtermStillEndsTheDoor)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, CallerLine::socket_pair, {"-log", "VELDRO.LOG", "flood:1000000"}));
    ASSERT_TRUE(door.wait_for("flood=000001", 5000));
    door.send_signal(SIGTERM);
    EXPECT_EQ(1, door.wait_exit(10000, false));
    EXPECT_NE(std::string::npos, door.stderr_text().find("before_exit_hook"));
    EXPECT_NE(std::string::npos, node.read("VELDRO.LOG").find("Carrier lost, exiting door"));
}

// The inactivity time-out sees a caller who reads nothing while the door
// writes, as it sees one who types nothing at a prompt, on a socket and on a
// terminal.
TEST(FrozenCaller, InactivityEndsTheDoor)
{
    for (CallerLine line : {CallerLine::socket_pair, CallerLine::pty}) {
        SCOPED_TRACE(caller_line_name(line));
        NodeDir node;
        Door door;
        ASSERT_TRUE(start_kit_driver(door, node, line, {"-log", "VELDRO.LOG", "inactivity:3", "flood:1000000"}));
        ASSERT_TRUE(door.wait_for("flood=000001", 5000));
        EXPECT_EQ(4, door.wait_exit(15000, false));
        EXPECT_NE(std::string::npos, door.stderr_text().find("before_exit_hook"));
        EXPECT_EQ("User keyboard inactivity time limit exceeded, exiting door",
                  last_log_event(node.read("VELDRO.LOG")));
    }
}

TEST(FrozenCaller, TimeLimitStillEndsTheDoor)
{
    NodeDir node;
    std::string door_sys = read_file(fixture_path("dropfiles/mystic-DOOR.SYS"));
    ASSERT_TRUE(node.write("DOOR.SYS", with_line(with_line(door_sys, 18, "2"), 19, "0")));
    Door door;
    LaunchOptions options;
    options.line = LaunchLine::pty;
    options.args = {"-log", "VELDRO.LOG", "flood:1000000"};
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    ASSERT_TRUE(door.wait_for("flood=000001", 5000));
    EXPECT_EQ(3, door.wait_exit(15000, false));
    EXPECT_NE(std::string::npos, node.read("VELDRO.LOG").find("User's time limit expired, exiting door"));
}

} // namespace
