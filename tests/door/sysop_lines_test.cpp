// Where the door's lines for the sysop go. A BBS that runs its doors on
// standard input and output (ENiGMA½'s stdio doors, Synchronet's Standard
// mode) gives the door one pseudo-terminal for its standard input, output
// and error: whatever the door writes to standard error is on the caller's
// screen. So the caller's bytes are compared with those of a clean call
// while each thing the sysop must hear of is made real, and the sysop's
// line is looked for in VELDRO.LOG. A call that cannot start is told there
// too, once the game directory is known.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "console_call.h"
#include "harness/harness.h"

namespace {

constexpr int wait_ms = 10000;

// A caller on the pty that is the door's standard input, output and error
// (DOOR32.SYS naming descriptor 0), from the start to Q at the menu, with
// the environment and preparation of a case.
struct StdioCall {
    Call call;
    std::function<void()> before;  // done once the game is written
    std::function<void()> during;  // done while the door is at its menu

    bool run(const std::vector<std::string>& env)
    {
        if (!call.write_game()) return false;
        if (before) before();
        call.node.write("DOOR32.SYS",
                        "2\r\n0\r\n38400\r\nTest BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n100\r\n60\r\n1\r\n1\r\n");
        LaunchOptions options;
        options.line = LaunchLine::pty;
        options.stderr_on_line = true;
        options.env = env;
        options.env.push_back("VELDRO_RUN_DIR=" + call.run_dir());
        options.args = {"-tw", call.node.file("game")};
        if (!call.door.start(door_path(), call.node, options)) return false;
        if (!call.door.wait_for("Your selection? ", wait_ms)) return false;
        if (during) during();
        call.quit();
        return true;
    }
};

// The caller's bytes of a clean call: the same every time.
const std::string& clean_call_bytes()
{
    static const std::string bytes = [] {
        StdioCall clean;
        EXPECT_TRUE(clean.run({}));
        return clean.call.door.received();
    }();
    return bytes;
}

struct SysopLineCase {
    const char* name;
    // Makes the condition real; the environment the door gets.
    std::function<std::vector<std::string>(StdioCall&)> prepare;
    const char* logged;  // what VELDRO.LOG must hold; nullptr when the log is what fails
};

// A terminal for VELDRO_CONSOLE that the test holds, and drops while the
// door runs: the sysop's console is gone.
std::vector<std::string> console_that_goes(StdioCall& c)
{
    int master = -1, slave = -1;
    EXPECT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    std::string path = ttyname(slave);
    c.during = [master, slave, &c] {
        EXPECT_TRUE(c.call.door.wait_for_screen("Your selection?", wait_ms));
        close(slave);
        close(master);
        // The door looks at its console at least every second.
        c.call.door.pump(1500);
    };
    return {"VELDRO_CONSOLE=" + path};
}

const SysopLineCase sysop_line_cases[] = {
    {"RunDirOpenToOthers",
     [](StdioCall& c) {
         mkdir(c.call.run_dir().c_str(), 0755);
         chmod(c.call.run_dir().c_str(), 0755);
         return std::vector<std::string>{};
     },
     "is open to other users (its mode must be 0700); the door offers no console to attach"},
    {"ConsoleCannotBeOpened",
     [](StdioCall& c) { return std::vector<std::string>{"VELDRO_CONSOLE=" + c.call.node.file("no-such-tty")}; },
     "no-such-tty: No such file or directory; the door goes on without it"},
    {"ConsoleGone", console_that_goes, "is gone"},
    {"LogIsADirectory",
     [](StdioCall& c) {
         c.before = [&c] { EXPECT_EQ(0, mkdir(c.call.node.file("game/VELDRO.LOG").c_str(), 0700)); };
         return std::vector<std::string>{};
     },
     nullptr},
};

class SysopLines : public ::testing::TestWithParam<SysopLineCase> {};

TEST_P(SysopLines, TheCallersScreenIsThatOfACleanCall)
{
    const std::string& clean = clean_call_bytes();
    ASSERT_FALSE(clean.empty());
    StdioCall c;
    std::vector<std::string> env = GetParam().prepare(c);
    ASSERT_TRUE(c.run(env));
    EXPECT_EQ(clean, c.call.door.received());
    if (GetParam().logged) {
        EXPECT_NE(std::string::npos, c.call.log().find(GetParam().logged)) << c.call.log();
    } else {
        EXPECT_EQ("", c.call.log()) << "the log was written";
    }
}

INSTANTIATE_TEST_SUITE_P(StdioBbs, SysopLines, ::testing::ValuesIn(sysop_line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A call that cannot start tells the BBS on standard error, as before, and
// the game directory's log, where a sysop whose BBS keeps no door output
// looks: a header for the call and the reason.
struct FailedStartCase {
    const char* name;
    std::vector<std::string> args;  // after -tw GAME
    bool drop_file;
    const char* reason;
};

const FailedStartCase failed_start_cases[] = {
    {"NoDropFile", {}, false, "No drop file found in "},
    {"UnreadablePort", {"-connect", "0"}, true, "must be a number from 1 to 65535, not \"0\"."},
};

class FailedStart : public ::testing::TestWithParam<FailedStartCase> {};

TEST_P(FailedStart, IsToldInTheLog)
{
    Call call;
    ASSERT_TRUE(call.write_game());
    if (GetParam().drop_file) {
        ASSERT_TRUE(call.node.write(
            "DOOR32.SYS", "2\r\n5\r\n38400\r\nTest BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n100\r\n60\r\n1\r\n1\r\n"));
    }
    LaunchOptions options;
    options.line = LaunchLine::pipes;
    options.args = {"-tw", call.node.file("game")};
    options.args.insert(options.args.end(), GetParam().args.begin(), GetParam().args.end());
    ASSERT_TRUE(call.door.start(door_path(), call.node, options));
    EXPECT_EQ(0, call.door.wait_exit(wait_ms));
    EXPECT_NE(std::string::npos, call.door.stderr_text().find(GetParam().reason)) << call.door.stderr_text();
    std::string log = call.log();
    EXPECT_EQ(0u, log.find("\r\n----------  ")) << log;
    EXPECT_NE(std::string::npos, last_log_event(log).find(GetParam().reason)) << log;
    EXPECT_EQ(1u, count_of(log, "\r\n> ")) << log;
}

INSTANTIATE_TEST_SUITE_P(Startup, FailedStart, ::testing::ValuesIn(failed_start_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
