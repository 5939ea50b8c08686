// The kit reads the drop files real BBS packages wrote, as the door is
// started by them: the file in the node directory, the caller on the line the
// BBS hands over; and a drop file it cannot use stops the door at once.
#include "harness/harness.h"

#include <string>

namespace {

// The settings line the kit driver prints after door_init.
::testing::AssertionResult settings_line(Door& door, std::string* line)
{
    return door.wait_for_line("settings|", line, 5000);
}

struct DropCase {
    const char* fixture;   // in tests/fixtures/dropfiles
    const char* name;      // the name the BBS gives it in the node directory
    LaunchLine line;
    int line_fd;           // DOOR32.SYS handle
    const char* settings;  // what the kit driver prints
};

// What each file holds (time is minutes left, counted up; a limit beyond a
// day is none, 32767; lines 24 where the format has no screen length). A
// local one's screen is the pty's 25 rows less the status line's two, or
// fewer when the file asks for fewer.
const DropCase drop_cases[] = {
    {"mystic-DOOR.SYS", "DOOR.SYS", LaunchLine::pty, 0,
     "settings|name=Dexter Cellfish|baud=38400|com=0|time=999|ansi=1|lines=24|pause=1|system="},
    {"remoteaccess-DOOR.SYS", "DOOR.SYS", LaunchLine::pty, 0,
     "settings|name=Pete Rocca|baud=0|com=0|time=599|ansi=1|lines=23|pause=1|system="},
    {"remoteaccess-DORINFO1.DEF", "DORINFO1.DEF", LaunchLine::pty, 0,
     "settings|name=PETE ROCCA|baud=0|com=0|time=599|ansi=1|lines=23|pause=1|system=MULTIBOARD COMMUNICATIONS"},
    {"renegade-DOOR.SYS", "DOOR.SYS", LaunchLine::pty, 0,
     "settings|name=CORPORAL CLEGG|baud=0|com=0|time=32767|ansi=1|lines=23|pause=1|system="},
    {"sonicbbs-dorinfo1.def", "dorinfo1.def", LaunchLine::pty, 0,
     "settings|name=anubis|baud=2400|com=1|time=19|ansi=1|lines=24|pause=1|system=Sonic BBS"},
    {"talisman-door32.sys", "door32.sys", LaunchLine::socket_pair, 8,
     "settings|name=aLPHA|baud=38400|com=0|time=821|ansi=1|lines=24|pause=1|system="},
    {"unidentified-DOOR.SYS", "DOOR.SYS", LaunchLine::pty, 0,
     "settings|name=MR.QUICK .|baud=0|com=0|time=436|ansi=1|lines=21|pause=1|system="},
    {"wwiv-CHAIN.TXT", "CHAIN.TXT", LaunchLine::pty, 0,
     "settings|name=ANTONIN ARTAUD|baud=2400|com=0|time=38|ansi=1|lines=23|pause=1|system=//\\/\\aize BBS"},
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.fixture; }

class DropFile : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropFile, LoadsTheValuesItHolds)
{
    const DropCase& c = GetParam();
    NodeDir node;
    ASSERT_TRUE(node.copy_fixture(std::string("dropfiles/") + c.fixture, c.name));
    Door door;
    LaunchOptions options;
    options.line = c.line;
    if (c.line_fd) options.line_fd = c.line_fd;
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    std::string line;
    ASSERT_TRUE(settings_line(door, &line));
    EXPECT_EQ(c.settings, line);
    EXPECT_EQ(50, door.wait_exit(5000));
    EXPECT_EQ("", door.stderr_text().substr(0, door.stderr_text().find("before_exit_hook")));
}

INSTANTIATE_TEST_SUITE_P(RealSamples, DropFile, ::testing::ValuesIn(drop_cases), [](const auto& info) {
    std::string name = info.param.fixture;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// Runs the driver in node on a pty and returns its settings line.
std::string settings_of(const NodeDir& node, const std::vector<std::string>& args = {})
{
    Door door;
    LaunchOptions options;
    options.args = args;
    if (!door.start(kit_driver_path(), node, options)) return "";
    std::string line;
    EXPECT_TRUE(settings_line(door, &line));
    EXPECT_EQ(50, door.wait_exit(5000));
    return line;
}

TEST(DropFileChoice, NameInAnyLetterCase)
{
    NodeDir node;
    ASSERT_TRUE(node.copy_fixture("dropfiles/mystic-DOOR.SYS", "Door.Sys"));
    EXPECT_NE(std::string::npos, settings_of(node).find("|name=Dexter Cellfish|"));
}

TEST(DropFileChoice, Door32SysComesFirst)
{
    NodeDir node;
    ASSERT_TRUE(node.copy_fixture("dropfiles/mystic-DOOR.SYS", "DOOR.SYS"));
    // Mystic on Linux: comm type 2 with handle 0, the caller on stdin/stdout.
    std::string door32 = read_file(fixture_path("dropfiles/talisman-door32.sys"));
    ASSERT_TRUE(node.write("DOOR32.SYS", with_line(door32, 2, "0")));
    EXPECT_NE(std::string::npos, settings_of(node).find("|name=aLPHA|baud=38400|"));
}

TEST(DropFileChoice, NodeNumberPicksDorinfo)
{
    NodeDir node;
    ASSERT_TRUE(node.copy_fixture("dropfiles/remoteaccess-DORINFO1.DEF", "DORINFO1.DEF"));
    ASSERT_TRUE(node.copy_fixture("dropfiles/sonicbbs-dorinfo1.def", "DORINFO2.DEF"));
    EXPECT_NE(std::string::npos, settings_of(node, {"-n", "2"}).find("|name=anubis|"));
    EXPECT_NE(std::string::npos, settings_of(node, {"-n", "1"}).find("|name=PETE ROCCA|"));
    // Nodes above 9 read DORINFO1.DEF.
    EXPECT_NE(std::string::npos, settings_of(node, {"-n", "12"}).find("|name=PETE ROCCA|"));
}

TEST(DropFileChoice, ExitinfoBesideDorinfo)
{
    NodeDir node;
    ASSERT_TRUE(node.copy_fixture("dropfiles/sonicbbs-dorinfo1.def", "DORINFO1.DEF"));
    // The basic 476-byte record: attributes at 360 (ANSI, no "more"), screen
    // length at 389.
    std::string exitinfo(476, '\0');
    exitinfo[360] = 0x08;
    exitinfo[389] = 40;
    ASSERT_TRUE(node.write("EXITINFO.BBS", exitinfo));
    EXPECT_NE(std::string::npos, settings_of(node).find("|ansi=1|lines=40|pause=0|"));
}

struct BadCase {
    const char* test_name;
    const char* name;      // written to the node directory ("" = nothing)
    const char* fixture;   // its contents: a fixture with one line changed
    int line_number;       // 0 = unchanged
    const char* value;     // the changed line; nullptr = cut the file there
    const char* expected;  // on standard error
};

const BadCase bad_cases[] = {
    {"NoDropFile", "", "", 0, "", "No drop file found"},
    {"NumberLineWithoutNumber", "DOOR.SYS", "mystic-DOOR.SYS", 2, "fast", "DOOR.SYS line 2"},
    {"MinutesWithoutNumber", "DORINFO1.DEF", "remoteaccess-DORINFO1.DEF", 12, "lots", "DORINFO1.DEF line 12"},
    {"FileCutShort", "CHAIN.TXT", "wwiv-CHAIN.TXT", 16, nullptr, "CHAIN.TXT line 16"},
    {"SocketHandleNotOpen", "door32.sys", "talisman-door32.sys", 0, "", "door32.sys line 2"},
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.test_name; }

class BadDropFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDropFile, StopsWithErrorlevel0AndSaysWhere)
{
    const BadCase& c = GetParam();
    NodeDir node;
    if (*c.name) {
        std::string bytes = read_file(fixture_path(std::string("dropfiles/") + c.fixture));
        if (c.line_number && c.value) bytes = with_line(bytes, c.line_number, c.value);
        if (c.line_number && !c.value) {
            size_t start = 0;
            for (int line = 1; line < c.line_number; ++line) start = bytes.find('\n', start) + 1;
            bytes.erase(start);
        }
        ASSERT_TRUE(node.write(c.name, bytes));
    }
    Door door;
    LaunchOptions options;
    options.line = LaunchLine::pipes;
    options.args = {"-log", node.file("VELDRO.LOG")};
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    EXPECT_EQ(0, door.wait_exit(5000));
    EXPECT_NE(std::string::npos, door.stderr_text().find(c.expected)) << door.describe();
    EXPECT_NE("", door.stderr_text());
    EXPECT_EQ(std::string::npos, door.stderr_text().find("before_exit_hook"));
    EXPECT_EQ(std::string::npos, door.received().find("settings|"));
    // The log names the reason too, as the call's one line.
    std::string log = node.read("VELDRO.LOG");
    EXPECT_NE(std::string::npos, last_log_event(log).find(c.expected)) << log;
    EXPECT_EQ(1u, count_of(log, "\r\n> ")) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDropFile, ::testing::ValuesIn(bad_cases),
                         [](const auto& info) { return std::string(info.param.test_name); });

} // namespace
