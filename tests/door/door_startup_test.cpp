// The door's start-up and way out, run as a BBS runs it: the configuration
// file and the command line, the set-aside EXITINFO.BBS, the banner, the
// activity log and the environment the door's child programs see.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "door_node.h"
#include "door_run.h"
#include "harness/harness.h"

namespace {

// The lines that match pattern.
std::vector<std::string> matching(const std::vector<std::string>& lines, const std::string& pattern)
{
    std::vector<std::string> found;
    std::regex re(pattern);
    for (const std::string& line : lines)
        if (std::regex_search(line, re)) found.push_back(line);
    return found;
}

struct StartupCase {
    const char* name;
    const char* config;             // VELDRO.CFG; nullptr: none
    std::vector<std::string> args;
    const char* game_dir;           // where the universe is written, relative to the node
    const char* player;
    const char* log;                // where VELDRO.LOG must appear, relative to the node
    const char* console;            // the whole of standard error before the kit is up
    int errors;                     // the count logged; 0: no such line
    int status;
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class Startup : public testing::TestWithParam<StartupCase> {};

TEST_P(Startup, ConfigurationAndOptions)
{
    const StartupCase& c = GetParam();
    DoorNode door_node;
    if (c.config) {
        ASSERT_TRUE(door_node.write_door_file("VELDRO.CFG", c.config));
    }
    ASSERT_TRUE(door_node.make_universe(c.game_dir, c.player));
    // A decoy drop file: only a run that reads no drop file, or picks
    // another one by its node number, gets past it to the menu.
    ASSERT_TRUE(door_node.node.copy_fixture("dropfiles/remoteaccess-DORINFO1.DEF", "DORINFO1.DEF"));
    ASSERT_TRUE(door_node.node.copy_fixture("dropfiles/sonicbbs-dorinfo1.def", "DORINFO2.DEF"));

    Door door;
    LaunchOptions options;
    options.args = c.args;
    ASSERT_TRUE(door.start(door_node.program, door_node.node, options));
    int status = c.status == 50 ? quit_from_menu(door) : door.wait_exit(wait_ms);
    EXPECT_EQ(c.status, status) << door.describe();
    EXPECT_EQ(c.console, door.stderr_text());

    std::vector<std::string> log = door_node.lines(c.log);
    ASSERT_FALSE(log.empty()) << "no log at " << c.log;
    std::vector<std::string> counts = matching(log, "errors in arguments");
    if (c.errors == 0) {
        EXPECT_TRUE(counts.empty()) << counts[0];
    } else {
        ASSERT_EQ(1u, counts.size());
        EXPECT_EQ("Found " + std::to_string(c.errors) + " errors in arguments", counts[0].substr(12));
        // The count follows the call's first event line.
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(counts[0], log[3]);
    }
    // Only one VELDRO.LOG was written.
    for (const char* other : {"VELDRO.LOG", "door/VELDRO.LOG", "games/TW/VELDRO.LOG", "cfg/VELDRO.LOG"})
        if (std::string(other) != c.log) {
            EXPECT_FALSE(door_node.node.exists(other)) << other;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Door, Startup,
    testing::Values(
        StartupCase{"no_config_game_here", nullptr, {"-local", "Pete"}, ".", "Pete", "VELDRO.LOG", "", 0, 50},
        StartupCase{"no_config_game_in_door_directory", nullptr, {"-local", "Pete"}, "door", "Pete",
                    "door/VELDRO.LOG", "", 0, 50},
        // The directory keeps its letter case; the final '/' is added.
        StartupCase{"config_directory_without_slash", "60\r\nDSZ\r\ngames/TW\r\n", {"-local", "Pete"}, "games/TW",
                    "Pete", "games/TW/VELDRO.LOG", "", 0, 50},
        StartupCase{"config_directory_with_slash", "60\nDSZ\ngames/TW/\n", {"-local", "Pete"}, "games/TW", "Pete",
                    "games/TW/VELDRO.LOG", "", 0, 50},
        StartupCase{"tw_overrides_config", "60\r\nDSZ\r\ncfg\r\n", {"-tw", "games/TW", "-local", "Pete"},
                    "games/TW", "Pete", "games/TW/VELDRO.LOG", "", 0, 50},
        StartupCase{"TW_with_slash_prefix", "60\r\nDSZ\r\ncfg\r\n", {"/TW", "games/TW", "/Local", "Pete"},
                    "games/TW", "Pete", "games/TW/VELDRO.LOG", "", 0, 50},
        // "local" without a name still makes a local run; no player has an
        // empty name.
        StartupCase{"local_last", nullptr, {"-local"}, ".", "Pete", "VELDRO.LOG",
                    "Missing user name for -local option.\r\n", 1, 10},
        StartupCase{"n_then_local", nullptr, {"-n", "-local", "Ann Bee"}, ".", "Ann Bee", "VELDRO.LOG",
                    "Missing node number for -n option.\r\n", 1, 50},
        StartupCase{"unknown_option_and_bare_word", nullptr, {"word", "-x", "-local", "Pete"}, ".", "Pete",
                    "VELDRO.LOG", "\"-x\" - Unrecognized option.\r\n", 1, 50},
        StartupCase{"two_errors", nullptr, {"/bogus", "-local", "Pete", "-N"}, ".", "Pete", "VELDRO.LOG",
                    "\"/bogus\" - Unrecognized option.\r\nMissing node number for -N option.\r\n", 2, 50},
        // The node number picks DORINFO2.DEF, a caller on the line.
        StartupCase{"node_picks_drop_file", nullptr, {"-n", "2"}, ".", "anubis", "VELDRO.LOG", "", 0, 50},
        // Without it DORINFO1.DEF names a caller the game does not know.
        StartupCase{"default_node", nullptr, {}, ".", "anubis", "VELDRO.LOG", "", 0, 10},
        // Blanks around the lines are no part of the driver or the directory.
        StartupCase{"config_lines_in_blanks", " 60 \r\n  DSZ \r\n  games/TW \t\r\n", {"-local", "Pete"}, "games/TW",
                    "Pete", "games/TW/VELDRO.LOG", "", 0, 50}),
    [](const testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// A first configuration line that is no number of seconds is told to the
// sysop on the console and in the log, and the door goes on with the
// default time-out.
TEST(Startup, BadInactivityLimitIsTold)
{
    for (const char* line : {"abc", "-5", "99999"}) {
        SCOPED_TRACE(line);
        DoorNode door_node;
        ASSERT_TRUE(door_node.write_door_file("VELDRO.CFG", std::string(line) + "\r\nDSZ\r\n\r\n"));
        ASSERT_TRUE(door_node.make_universe(".", "Pete"));
        Door door;
        ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, local_operator("Pete")));
        EXPECT_EQ(50, quit_from_menu(door));
        std::string told = "VELDRO.CFG line 1 \"" + std::string(line) +
                           "\" is not a number of seconds from 0 to 32767; the inactivity time-out is 240 seconds";
        EXPECT_EQ(door_node.door_dir + "/" + told + ".\r\n", door.stderr_text());
        std::vector<std::string> log = door_node.lines("VELDRO.LOG");
        std::vector<std::string> logged = matching(log, "VELDRO.CFG line 1");
        ASSERT_EQ(1u, logged.size()) << door_node.node.read("VELDRO.LOG");
        EXPECT_EQ(door_node.door_dir + "/" + told, logged[0].substr(12));
        // Right after the call's first event line.
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(logged[0], log[3]);
    }
}

// The first configuration line is the inactivity limit, in force after the
// kit has started (which resets it to its own default).
TEST(Startup, InactivityLimitFromConfiguration)
{
    DoorNode door_node;
    ASSERT_TRUE(door_node.write_door_file("VELDRO.CFG", "2\r\n"));
    ASSERT_TRUE(door_node.make_universe(".", "Pete"));
    Door door;
    ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, local_operator("Pete")));
    EXPECT_EQ(4, door.wait_exit(wait_ms));
    std::vector<std::string> log = door_node.lines("VELDRO.LOG");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("User keyboard inactivity time limit exceeded, exiting door", log.back().substr(12));
}

// The door's own files with their DOS names in another letter case, as a
// sysop copying them from a DOS board may leave them.
TEST(Startup, OwnFilesFoundInAnyCase)
{
    DoorNode door_node;
    door_node.remove_door_file("VELDRO.hlp");
    ASSERT_TRUE(door_node.write_door_file("veldro.cfg", "240\r\nDSZ\r\ngames\r\n"));
    ASSERT_TRUE(door_node.write_door_file("Veldro.Hlp", "the sysop's own help\r\n"));
    ASSERT_TRUE(door_node.make_universe("games", "Pete"));
    Door door;
    ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, local_operator("Pete")));
    door.send("h\r");
    ASSERT_TRUE(door.wait_for("the sysop's own help\n\r", wait_ms));
    ASSERT_TRUE(door.wait_for("Press [Enter] to return to menu ", wait_ms));
    door.send("\r");
    EXPECT_EQ(50, quit_from_menu(door));
    EXPECT_TRUE(door_node.node.exists("games/VELDRO.LOG"));
}

struct ExitinfoCase {
    const char* name;
    const char* file_name;   // as the BBS wrote it
    size_t size;
    bool old_copy;           // a VELDROEI.BBS left by an earlier call
    bool set_aside;
};

void PrintTo(const ExitinfoCase& c, std::ostream* os) { *os << c.name; }

class SetAside : public testing::TestWithParam<ExitinfoCase> {};

TEST_P(SetAside, LongExitinfoMovedAsideAndBack)
{
    const ExitinfoCase& c = GetParam();
    DoorNode door_node;
    const NodeDir& node = door_node.node;
    ASSERT_TRUE(door_node.make_universe(".", "PETE ROCCA"));
    ASSERT_TRUE(node.copy_fixture("dropfiles/remoteaccess-DORINFO1.DEF", "DORINFO1.DEF"));
    std::string record = exitinfo(c.size);
    ASSERT_TRUE(node.write(c.file_name, record));
    if (c.old_copy) {
        ASSERT_TRUE(node.write("VELDROEI.BBS", "an older call's record"));
    }

    Door door;
    ASSERT_TRUE(start_at_menu(door, door_node.program, node, LaunchOptions{}));
    // While the door runs.
    EXPECT_EQ(!c.set_aside, node.exists(c.file_name));
    EXPECT_EQ(c.set_aside, node.exists("VELDROEI.BBS"));
    if (c.set_aside) {
        EXPECT_EQ(record, node.read("VELDROEI.BBS"));
    }
    door.send("q\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
    // After it: the BBS's file where it was, under its own name.
    EXPECT_EQ(record, node.read(c.file_name));
    EXPECT_FALSE(node.exists("VELDROEI.BBS"));
}

INSTANTIATE_TEST_SUITE_P(Door, SetAside,
                         testing::Values(ExitinfoCase{"size_476_stays", "EXITINFO.BBS", 476, true, false},
                                         ExitinfoCase{"size_477_moved", "EXITINFO.BBS", 477, true, true},
                                         ExitinfoCase{"extended_moved", "EXITINFO.BBS", 1493, false, true},
                                         ExitinfoCase{"lower_case_name_kept", "exitinfo.bbs", 903, false, true}),
                         [](const testing::TestParamInfo<ExitinfoCase>& info) { return std::string(info.param.name); });

// A drop file named with -dropfile is read where it lies, found in any
// letter case, whatever drop files the current directory holds; the
// EXITINFO.BBS beside it counts (a short one gives the screen length, 30
// rows, that pages the help text) or is set aside there while the door runs
// (a long one: the page length of DOOR.SYS, 24 rows, stays).
TEST(Startup, NamedDropFileAndTheExitinfoBesideIt)
{
    struct Case {
        size_t exitinfo_size;
        int lines_per_page;
    } cases[] = {{476, 29}, {903, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitinfo_size);
        DoorNode door_node;
        const NodeDir& node = door_node.node;
        ASSERT_TRUE(door_node.make_universe("game", "Demo Player"));
        ASSERT_TRUE(door_node.write_door_file("VELDRO.hlp", numbered_lines(40)));
        ASSERT_TRUE(node.make_dir("node4"));
        ASSERT_TRUE(node.write("node4/door.sys",
                               with_line(read_file(fixture_path("dropfiles/mystic-DOOR.SYS")), 10, "Demo Player")));
        std::string record = exitinfo(c.exitinfo_size);
        ASSERT_TRUE(node.write("node4/EXITINFO.BBS", record));
        for (const char* stale : {"DOOR32.SYS", "node4/DOOR32.SYS"}) {
            ASSERT_TRUE(node.write(stale, door32_sys("Old Caller")));
        }
        Door door;
        LaunchOptions options;
        options.line = LaunchLine::pipes;
        options.args = {"-dropfile", node.file("node4/DOOR.SYS"), "-tw", node.file("game")};
        ASSERT_TRUE(start_at_menu(door, door_node.program, node, options)) << door.stderr_text();
        bool set_aside = c.exitinfo_size > 476;
        EXPECT_EQ(set_aside, node.exists("node4/VELDROEI.BBS"));
        EXPECT_EQ(!set_aside, node.exists("node4/EXITINFO.BBS"));
        EXPECT_FALSE(node.exists("VELDROEI.BBS"));

        door.clear_received();
        door.send("h\r");
        ASSERT_TRUE(door.wait_for("More? [Y/n/c]", wait_ms));
        std::string last = "help line " + std::to_string(c.lines_per_page) + "\n";
        std::string next = "help line " + std::to_string(c.lines_per_page + 1) + "\n";
        EXPECT_NE(std::string::npos, door.find(last)) << door.received();
        EXPECT_EQ(std::string::npos, door.find(next)) << door.received();
        door.send("c");
        ASSERT_TRUE(door.wait_for("Press [Enter] to return to menu ", wait_ms));
        door.send("\r");
        EXPECT_EQ(50, quit_from_menu(door));
        EXPECT_EQ(record, node.read("node4/EXITINFO.BBS"));
        EXPECT_FALSE(node.exists("node4/VELDROEI.BBS"));
    }
}

// Every way out through the kit puts the record back: here the caller
// hanging up at the menu.
TEST(Startup, SetAsideRecordBackAfterAHangUp)
{
    DoorNode door_node;
    const NodeDir& node = door_node.node;
    ASSERT_TRUE(set_up_talisman_caller(door_node));
    std::string record = exitinfo(1493);
    ASSERT_TRUE(node.write("EXITINFO.BBS", record));
    Door door;
    ASSERT_TRUE(start_at_menu(door, door_node.program, node, socket_caller()));
    EXPECT_FALSE(node.exists("EXITINFO.BBS"));
    door.close_line();
    EXPECT_EQ(1, door.wait_exit(wait_ms));
    EXPECT_EQ(record, node.read("EXITINFO.BBS"));
    EXPECT_FALSE(node.exists("VELDROEI.BBS"));
    std::vector<std::string> log = door_node.lines("VELDRO.LOG");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("Carrier lost, exiting door", log.back().substr(12));
}

// The tag in PROMPT as a program the door starts sees it: the protocol
// driver of a download, here a script that records its PROMPT.
TEST(Startup, PromptAsTheDoorsChildrenSeeIt)
{
    struct Case {
        const char* name;
        const char* prompt;  // the BBS's PROMPT; nullptr: none
        const char* seen;
    } cases[] = {
        {"set", "$P$G", "[VELDRO] $P$G"},
        {"empty", "", "[VELDRO] "},
        {"unset", nullptr, "[VELDRO] > "},
    };
    const char* own = getenv("PROMPT");
    std::string own_prompt = own ? own : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The door inherits the test's environment.
        if (c.prompt) {
            setenv("PROMPT", c.prompt, 1);
        } else {
            unsetenv("PROMPT");
        }
        DoorNode door_node;
        ASSERT_TRUE(set_up_talisman_caller(door_node));
        std::string driver = write_prompt_recorder(door_node, "driver");
        ASSERT_FALSE(driver.empty());
        ASSERT_TRUE(door_node.write_door_file("VELDRO.CFG", "240\r\n" + driver + "\r\n"));
        Door door;
        ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, socket_caller()));
        door.send("d\r");
        ASSERT_TRUE(door.wait_for("Use which protocol? ", wait_ms));
        door.send("x");
        ASSERT_TRUE(door.wait_for("File transfer successful.", wait_ms));
        EXPECT_EQ(c.seen, door_node.node.read("door/prompt.txt"));
        ASSERT_TRUE(door.wait_for("Press [Enter] to return to menu ", wait_ms));
        door.send("\rq\r");
        EXPECT_EQ(50, door.wait_exit(wait_ms));
    }
    if (own) {
        setenv("PROMPT", own_prompt.c_str(), 1);
    } else {
        unsetenv("PROMPT");
    }
}

// A caller who hangs up in the middle of a download capture run leaves no
// capture file behind.
TEST(Startup, DownloadFileRemovedWhenTheCallerHangsUp)
{
    DoorNode door_node;
    ASSERT_TRUE(set_up_talisman_caller(door_node));
    Door door;
    ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, socket_caller()));
    door.send("d\r");
    ASSERT_TRUE(door.wait_for("Use which protocol? ", wait_ms));
    EXPECT_NE("", download_file(door_node.node));
    door.close_line();
    EXPECT_EQ(1, door.wait_exit(wait_ms));
    EXPECT_FALSE(download_left(door_node.node));
}

// A kit that cannot start ends the door before the exit hook is set up to
// run: the set-aside record stays under its other name for the next call.
TEST(Startup, KitFailureLeavesTheSetAsideRecord)
{
    DoorNode door_node;
    const NodeDir& node = door_node.node;
    ASSERT_TRUE(door_node.make_universe(".", "PETE ROCCA"));
    std::string record = exitinfo(600);
    ASSERT_TRUE(node.write("EXITINFO.BBS", record));
    Door door;
    ASSERT_TRUE(door.start(door_node.program, node, LaunchOptions{}));
    EXPECT_EQ(0, door.wait_exit(wait_ms));
    EXPECT_NE(std::string::npos, door.stderr_text().find("drop file")) << door.stderr_text();
    EXPECT_FALSE(node.exists("EXITINFO.BBS"));
    EXPECT_EQ(record, node.read("VELDROEI.BBS"));
    EXPECT_NE(std::string::npos, last_log_event(node.read("VELDRO.LOG")).find("drop file")) << node.read("VELDRO.LOG");
}

// The header of each call, its event lines with the hour in two columns and
// no leading zero, and the exit line; a second call appends.
TEST(Startup, ActivityLog)
{
    DoorNode door_node;
    ASSERT_TRUE(door_node.make_universe(".", "Pete Rocca"));
    time_t before = time(nullptr);
    for (int call = 0; call < 2; ++call) {
        Door door;
        LaunchOptions options = local_operator("Pete Rocca");
        options.args.push_back("-x");
        ASSERT_TRUE(door.start(door_node.program, door_node.node, options));
        EXPECT_EQ(50, quit_from_menu(door));
    }
    time_t after = time(nullptr);
    auto header = [](time_t when) {
        struct tm local;
        localtime_r(&when, &local);
        char date[40];
        strftime(date, sizeof date, "%a %d %b", &local);
        return "----------  " + std::string(date) + " " + std::to_string(local.tm_year) + ", OpenDoors 4.10";
    };
    std::vector<std::string> log = door_node.lines("VELDRO.LOG");
    ASSERT_EQ(12u, log.size()) << door_node.node.read("VELDRO.LOG");
    const std::string event = "^> ( [0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]  ";
    for (int call = 0; call < 2; ++call) {
        const std::string* line = &log[call * 6];
        SCOPED_TRACE(call);
        EXPECT_EQ("", line[0]);
        EXPECT_TRUE(line[1] == header(before) || line[1] == header(after)) << line[1];
        EXPECT_TRUE(std::regex_match(line[2], std::regex(event + "Pete Rocca entering door$"))) << line[2];
        EXPECT_TRUE(std::regex_match(line[3], std::regex(event + "Found 1 errors in arguments$"))) << line[3];
        EXPECT_TRUE(std::regex_match(line[4], std::regex(event + "User exiting door$"))) << line[4];
        EXPECT_TRUE(std::regex_match(line[5], std::regex(event + "Exiting door with errorlevel 50$"))) << line[5];
    }
}

// The banner in its colours, and the local operator's colours even when the
// drop file says the caller takes no ANSI; a caller on the line without ANSI
// gets no colour changes at all.
TEST(Startup, BannerColours)
{
    struct Case {
        const char* drop_file;
        const char* caller;
        int title_colour;
    } cases[] = {
        {"dropfiles/remoteaccess-DORINFO1.DEF", "PETE ROCCA", 10},
        {"dropfiles/sonicbbs-dorinfo1.def", "anubis", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop_file);
        DoorNode door_node;
        ASSERT_TRUE(door_node.make_universe(".", c.caller));
        ASSERT_TRUE(door_node.node.copy_fixture(c.drop_file, "DORINFO1.DEF"));
        std::string no_ansi(476, '\0');
        no_ansi[360] = 0x04;
        ASSERT_TRUE(door_node.node.write("EXITINFO.BBS", no_ansi));
        Door door;
        ASSERT_TRUE(door.start(door_node.program, door_node.node, LaunchOptions{}));
        ASSERT_TRUE(door.wait_for("Searching for user", wait_ms));
        const std::string& received = door.received();
        size_t banner = received.find("\r\n\n       VELDRO\r\n               Version 1.10\r\n");
        ASSERT_NE(std::string::npos, banner) << door.describe();
        Screen screen;
        screen.feed(received.substr(0, received.find("Searching for user")));
        int row = screen.cursor_row();
        EXPECT_EQ("       VELDRO", screen.row(row - 3));
        EXPECT_EQ("               Version 1.10", screen.row(row - 2));
        EXPECT_EQ(c.title_colour, screen.foreground(row - 3, 7));
        EXPECT_EQ(c.title_colour, screen.foreground(row - 2, 15));
        EXPECT_EQ(50, quit_from_menu(door));
    }
}

}  // namespace
