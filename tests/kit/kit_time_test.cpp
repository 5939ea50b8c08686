// The caller's time limit and the keyboard inactivity time-out, with limits
// short enough to run out in a test: a DOOR.SYS whose seconds line holds a
// few seconds, and a small inactivity_seconds.
#include "harness/harness.h"

#include <string>

namespace {

// Mystic's DOOR.SYS (a caller at 38400 on stdin/stdout) with the seconds and
// minutes left changed.
bool write_door_sys(const NodeDir& node, const char* seconds, const char* minutes)
{
    std::string door_sys = read_file(fixture_path("dropfiles/mystic-DOOR.SYS"));
    return node.write("DOOR.SYS", with_line(with_line(door_sys, 18, seconds), 19, minutes));
}

TEST(TimeLimit, ExpiresWithErrorlevel3)
{
    NodeDir node;
    ASSERT_TRUE(write_door_sys(node, "3", "0"));
    Door door;
    LaunchOptions options;
    options.args = {"-log", "VELDRO.LOG", "key"};
    double started = monotonic_seconds();
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    std::string settings;
    ASSERT_TRUE(door.wait_for_line("settings|", &settings, 5000));
    // Three seconds are still a minute to the caller.
    EXPECT_NE(std::string::npos, settings.find("|time=1|")) << settings;
    ASSERT_TRUE(door.wait_for("key? ", 5000));
    EXPECT_EQ(3, door.wait_exit(10000));
    EXPECT_GT(monotonic_seconds() - started, 2.5);
    EXPECT_NE(std::string::npos, door.received().find("Your time is up.", door.find("key? "))) << door.describe();
    EXPECT_EQ("User's time limit expired, exiting door", last_log_event(node.read("VELDRO.LOG")));
    EXPECT_NE(std::string::npos, door.stderr_text().find("before_exit_hook"));
}

// The seconds line wins over the minutes line when it holds more.
TEST(TimeLimit, LargerOfSecondsAndMinutes)
{
    NodeDir node;
    ASSERT_TRUE(write_door_sys(node, "3", "2"));
    Door door;
    LaunchOptions options;
    options.args = {"time"};
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    std::string time;
    ASSERT_TRUE(door.wait_for_line("time_left=", &time, 5000));
    EXPECT_EQ("time_left=2", time);
    EXPECT_EQ(50, door.wait_exit(5000));
}

struct WarningCase {
    const char* seconds;   // DOOR.SYS line 18
    const char* warning;   // the first warning, some 2 seconds in
    int minutes_left;      // time_left just after it
};

void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.seconds << " seconds"; }

const WarningCase warning_cases[] = {
    {"62", "\r\nYou have 1 minute left.\r\n", 1},
    {"182", "\r\nYou have 3 minutes left.\r\n", 3},
    {"302", "\r\nYou have 5 minutes left.\r\n", 5},
};

class TimeWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(TimeWarning, CallerIsWarnedWhileWaiting)
{
    NodeDir node;
    ASSERT_TRUE(write_door_sys(node, GetParam().seconds, "0"));
    Door door;
    LaunchOptions options;
    options.args = {"-log", "VELDRO.LOG", "key", "time"};
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    ASSERT_TRUE(door.wait_for("key? ", 5000));
    ASSERT_TRUE(door.wait_for(GetParam().warning, 8000));
    door.send("k");
    std::string line;
    ASSERT_TRUE(door.wait_for_line("key=", &line, 5000));
    EXPECT_EQ("key=107", line);
    // time_left is kept current.
    ASSERT_TRUE(door.wait_for_line("time_left=", &line, 5000));
    EXPECT_EQ("time_left=" + std::to_string(GetParam().minutes_left), line);
    EXPECT_EQ(50, door.wait_exit(5000));
    EXPECT_EQ(1u, count_of(door.received(), "You have")) << door.describe();
}

INSTANTIATE_TEST_SUITE_P(Limits, TimeWarning, ::testing::ValuesIn(warning_cases),
                         [](const auto& info) { return std::string(info.param.seconds) + "_seconds"; });

TEST(TimeLimit, SkippedWithTheFlag)
{
    NodeDir node;
    ASSERT_TRUE(write_door_sys(node, "1", "0"));
    Door door;
    LaunchOptions options;
    // Inactivity ends the door after 3 seconds; a time limit in force would
    // have ended it after 1.
    options.args = {"-skip", "4", "-log", "VELDRO.LOG", "inactivity:3", "key"};
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    EXPECT_EQ(4, door.wait_exit(10000));
    EXPECT_EQ(std::string::npos, door.received().find("You have")) << door.describe();
    EXPECT_EQ("User keyboard inactivity time limit exceeded, exiting door", last_log_event(node.read("VELDRO.LOG")));
}

// The count starts when the door sets the limit, not at door_init.
TEST(Inactivity, ExpiresWithErrorlevel4)
{
    NodeDir node;
    ASSERT_TRUE(node.copy_fixture("dropfiles/mystic-DOOR.SYS", "DOOR.SYS"));
    Door door;
    LaunchOptions options;
    options.args = {"-log", "VELDRO.LOG", "pause:1500", "inactivity:2", "key"};
    double started = monotonic_seconds();
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    EXPECT_EQ(4, door.wait_exit(10000));
    EXPECT_GT(monotonic_seconds() - started, 3.4);
    EXPECT_NE(std::string::npos, door.received().find("No key pressed for too long.", door.find("key? ")))
        << door.describe();
    EXPECT_EQ("User keyboard inactivity time limit exceeded, exiting door", last_log_event(node.read("VELDRO.LOG")));
    EXPECT_NE(std::string::npos, door.stderr_text().find("before_exit_hook"));
}

// Ten seconds before the limit the caller is warned; a key starts the count
// afresh, so the warning comes again instead of the end.
TEST(Inactivity, WarningAndAKeyRestartsTheCount)
{
    NodeDir node;
    ASSERT_TRUE(node.copy_fixture("dropfiles/mystic-DOOR.SYS", "DOOR.SYS"));
    Door door;
    LaunchOptions options;
    options.args = {"inactivity:12", "key", "key"};
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    const char* warning = "\r\nPress a key within 10 seconds, or the door will end.\r\n";
    ASSERT_TRUE(door.wait_for("key? ", 5000));
    ASSERT_TRUE(door.wait_for(warning, 8000));
    door.send("a");
    ASSERT_TRUE(door.wait_for("key=97", 5000));
    size_t second_wait = door.find("key=97");
    ASSERT_TRUE(door.wait_for(warning, 8000, second_wait));
    door.send("b");
    ASSERT_TRUE(door.wait_for("key=98", 5000));
    EXPECT_EQ(50, door.wait_exit(5000));
}

// A prompt that polls for keys and yields between (the help viewer's
// "More?") is a prompt too: a key ends it, and so does inactivity.
TEST(Inactivity, CountsWhileTheDoorPollsForKeys)
{
    NodeDir node;
    ASSERT_TRUE(node.copy_fixture("dropfiles/mystic-DOOR.SYS", "DOOR.SYS"));
    Door door;
    LaunchOptions options;
    options.args = {"-log", "VELDRO.LOG", "poll", "inactivity:2", "poll"};
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    ASSERT_TRUE(door.wait_for("poll? ", 5000));
    door.send("p");
    std::string line;
    ASSERT_TRUE(door.wait_for_line("poll=", &line, 5000));
    EXPECT_EQ("poll=112", line);
    EXPECT_EQ(4, door.wait_exit(10000));
    EXPECT_EQ("User keyboard inactivity time limit exceeded, exiting door", last_log_event(node.read("VELDRO.LOG")));
}

TEST(Inactivity, ZeroIsOff)
{
    NodeDir node;
    ASSERT_TRUE(write_door_sys(node, "3", "0"));
    Door door;
    LaunchOptions options;
    options.args = {"inactivity:1", "inactivity:0", "key"};
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    // The time limit, not inactivity, ends it.
    EXPECT_EQ(3, door.wait_exit(10000));
}

} // namespace
