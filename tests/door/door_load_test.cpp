// The door's game-data load as a whole program: a universe written by
// make_universe, loaded whole, cut short, with a file missing, with no player
// and with two players of the caller's name. Each case checks what the
// caller sees, the lines in VELDRO.LOG and the errorlevel the BBS gets. (The
// load's every cut at every record boundary and its status texts are tested
// in process, beside the load.)
#include "harness/harness.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/universe_builder.h"

namespace {

const char* const game_files[] = {"TWDATA.DAT", "SHIPFILE.DAT", "ALIENS.DAT", "TWCORP.DAT", "AVOIDS.DAT",
                                  "TRAVELS.DAT", "TWSMF.DAT"};
const char demo_name[] = "Demo Player";

using GameFiles = std::map<std::string, std::string>;

// One make_universe run; its files are the starting point of every case.
struct GeneratedUniverse {
    GameFiles files;
    int player_number = 0;
};

GeneratedUniverse generate(const std::vector<std::string>& extra_args)
{
    GeneratedUniverse universe;
    NodeDir node;
    Door tool;
    LaunchOptions options;
    options.line = LaunchLine::pipes;
    options.args = {"--seed", "2002", "--player", demo_name};
    options.args.insert(options.args.end(), extra_args.begin(), extra_args.end());
    options.args.push_back("universe");
    EXPECT_TRUE(tool.start(tool_path("make_universe"), node, options));
    EXPECT_EQ(0, tool.wait_exit(20000)) << tool.describe();
    for (const char* name : game_files) universe.files[name] = node.read(std::string("universe/") + name);
    // "...: player "Demo Player" is number 79 (corporation 35); ..."
    const std::string& report = tool.received();   // standard output is the line
    size_t at = report.find("is number ");
    EXPECT_NE(std::string::npos, at) << report;
    if (at != std::string::npos) universe.player_number = atoi(report.c_str() + at + strlen("is number "));
    return universe;
}

const GeneratedUniverse& default_universe()
{
    static const GeneratedUniverse universe = generate({});
    return universe;
}

struct LoadCase {
    std::string what;
    GameFiles files;
    std::string caller = demo_name;
    std::string first_line;    // empty: the load succeeds and the menu follows; "{dir}"
                               // stands for the game directory as the door names it
    std::string second_line;   // the log-only line; empty when there is none
    int errorlevel = 50;
    bool drop_file = false;    // a caller on a socket named by DOOR32.SYS instead of a local run
};

// The event texts of VELDRO.LOG, without their time stamps.
std::vector<std::string> log_events(const NodeDir& node)
{
    std::vector<std::string> events;
    std::string log = node.read("game/VELDRO.LOG");
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "> hh:mm:ss  text", the hour in two columns without a leading zero.
        if (line.size() > 12 && line[0] == '>') events.push_back(line.substr(12));
        start = end + 1;
    }
    return events;
}

// Runs the door on each case's files, many at once (every exit pauses a
// second), and checks what the caller received, the log and the errorlevel.
void run_cases(const std::vector<LoadCase>& cases)
{
    const size_t batch = 96;
    for (size_t first = 0; first < cases.size(); first += batch) {
        size_t end = std::min(cases.size(), first + batch);
        std::vector<std::unique_ptr<NodeDir>> nodes;
        std::vector<std::unique_ptr<Door>> doors;
        for (size_t i = first; i < end; ++i) {
            const LoadCase& c = cases[i];
            nodes.push_back(std::make_unique<NodeDir>());
            NodeDir& node = *nodes.back();
            node.make_dir("game");
            for (const auto& [name, bytes] : c.files) node.write("game/" + name, bytes);
            doors.push_back(std::make_unique<Door>());
            LaunchOptions options;
            options.line = LaunchLine::pty;
            options.args = {"-local", c.caller, "-tw", node.file("game")};
            if (c.drop_file) {
                options.line = LaunchLine::socket_pair;
                options.args = {"-tw", node.file("game")};
                // Comm type 2 (socket) on the line's descriptor, the caller's
                // name as real name and alias, 60 minutes, ANSI, node 1.
                node.write("DOOR32.SYS", "2\r\n" + std::to_string(options.line_fd) +
                                             "\r\n115200\r\nTest BBS\r\n7\r\n" + c.caller + "\r\n" + c.caller +
                                             "\r\n100\r\n60\r\n1\r\n1\r\n");
            }
            ASSERT_TRUE(doors.back()->start(door_path(), node, options)) << c.what;
        }
        for (size_t i = first; i < end; ++i) {
            const LoadCase& c = cases[i];
            SCOPED_TRACE(c.what);
            Door& door = *doors[i - first];
            std::string first_line = c.first_line;
            if (size_t at = first_line.find("{dir}"); at != std::string::npos)
                first_line.replace(at, 5, nodes[i - first]->file("game/"));
            std::string searching = "Searching for user \"" + c.caller + "\" in Trade Wars data file ...\r\n";
            if (first_line.empty()) {
                EXPECT_TRUE(door.wait_for("Your selection? ", 10000));
                door.send("Q\r");
            }
            EXPECT_EQ(c.errorlevel, door.wait_exit(10000));
            const std::string& seen = door.received();
            size_t after_search = door.find(searching);
            EXPECT_NE(std::string::npos, after_search) << door.describe();
            if (!first_line.empty()) {
                EXPECT_EQ(after_search, seen.find(first_line + ".\r\n")) << door.describe();
                EXPECT_EQ(std::string::npos, seen.find("Your selection?"));
            } else {
                EXPECT_EQ(std::string::npos, seen.find("ERROR"));
            }
            std::vector<std::string> expected_log{c.caller + " entering door"};
            if (first_line.empty()) {
                expected_log.push_back("User exiting door");
            } else {
                expected_log.push_back(first_line);
                if (!c.second_line.empty()) expected_log.push_back(c.second_line);
            }
            expected_log.push_back("Exiting door with errorlevel " + std::to_string(c.errorlevel));
            EXPECT_EQ(expected_log, log_events(*nodes[i - first]));
            // The second line goes to the log only.
            if (!c.second_line.empty()) {
                EXPECT_EQ(std::string::npos, seen.find(c.second_line));
            }
        }
    }
}

LoadCase cut_case(const GeneratedUniverse& universe, const std::string& file, size_t length,
                  const std::string& first_line)
{
    LoadCase c;
    c.what = file + " cut to " + std::to_string(length) + " bytes";
    c.files = universe.files;
    c.files[file].resize(length);
    c.first_line = first_line;
    c.errorlevel = first_line.empty() ? 50 : 20;
    return c;
}

// A fatal load shows its line with a full stop, logs it, logs the second
// line where there is one, and ends with errorlevel 20.
TEST(DoorLoad, DamagedFiles)
{
    const GeneratedUniverse& universe = default_universe();
    ASSERT_EQ(214326u, universe.files.at("TWDATA.DAT").size());
    std::vector<LoadCase> cases;
    // The end of the file is no system error, and the second line says so.
    LoadCase no_game_info = cut_case(universe, "TWDATA.DAT", 251, "** ERROR ** Ran out of data reading game info");
    no_game_info.second_line = "            " + std::string(strerror(0));
    cases.push_back(no_game_info);
    cases.push_back(cut_case(universe, "TWDATA.DAT", 214325, "** ERROR ** Ran out of data reading planet #149"));
    cases.push_back(cut_case(universe, "TWCORP.DAT", 110 * 51 - 1, "** ERROR ** Ran out of data reading corp #50"));
    std::string player = std::to_string(universe.player_number);
    cases.push_back(cut_case(universe, "TRAVELS.DAT", 132 * static_cast<size_t>(universe.player_number) + 131,
                             "** ERROR ** Ran out of data reading travels for player #" + player));
    LoadCase missing;
    missing.what = "no SHIPFILE.DAT";
    missing.files = universe.files;
    missing.files.erase("SHIPFILE.DAT");
    missing.first_line = "** ERROR ** Unable to open file {dir}SHIPFILE.DAT";
    missing.second_line = "            " + std::string(strerror(ENOENT));
    missing.errorlevel = 20;
    cases.push_back(missing);
    // A whole universe loads, in any letter case, and the menu follows.
    cases.push_back(cut_case(universe, "TWDATA.DAT", 214326, ""));
    LoadCase lower;
    lower.what = "file names in lower case";
    for (const auto& [name, bytes] : universe.files) {
        std::string lowered = name;
        for (char& ch : lowered) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        lower.files[lowered] = bytes;
    }
    cases.push_back(lower);
    run_cases(cases);
}

TEST(DoorLoad, NoPlayerMatches)
{
    const GeneratedUniverse& universe = default_universe();
    LoadCase stranger;
    stranger.what = "a name no record holds";
    stranger.files = universe.files;
    stranger.caller = "Nobody Here";
    stranger.first_line = "No match for user name";
    stranger.errorlevel = 10;

    LoadCase inactive = stranger;
    inactive.what = "the caller's record inactive";
    inactive.caller = demo_name;
    write_le16(reinterpret_cast<uint8_t*>(inactive.files["TWDATA.DAT"].data()) +
                   player_offset(universe.player_number) + PlayerRecord::active_at,
               0);

    LoadCase longer = stranger;
    longer.what = "a longer name";
    longer.caller = std::string(demo_name) + "s";

    LoadCase other_case = stranger;
    other_case.what = "the name in other letter case";
    other_case.caller = "dEMO pLAYER";
    other_case.first_line = "";
    other_case.errorlevel = 50;
    run_cases({stranger, inactive, longer, other_case});
}

TEST(DoorLoad, TwoPlayersMatch)
{
    GeneratedUniverse universe = generate({"--player-number", "40"});
    ASSERT_EQ(40, universe.player_number);
    uint8_t* twdata = reinterpret_cast<uint8_t*>(universe.files["TWDATA.DAT"].data());
    uint8_t* player17 = twdata + player_offset(17);
    write_le16(player17 + PlayerRecord::active_at, 1);
    const char twin[] = "DEMO player";
    player17[PlayerRecord::name_length_at] = static_cast<uint8_t>(strlen(twin));
    memcpy(player17 + PlayerRecord::name_at, twin, strlen(twin));

    LoadCase c;
    c.what = "players 17 and 40";
    c.files = universe.files;
    c.first_line = "** ERROR ** Found multiple matches for user name";
    c.second_line = "            Matches numbers 17 and 40";
    c.errorlevel = 20;
    run_cases({c});
}

TEST(DoorLoad, CallerOnTheLineThroughADropFile)
{
    const GeneratedUniverse& universe = default_universe();
    LoadCase found;
    found.what = "the caller's player, from DOOR32.SYS";
    found.files = universe.files;
    found.drop_file = true;
    LoadCase stranger = found;
    stranger.what = "no player for the caller of DOOR32.SYS";
    stranger.caller = "Nobody Here";
    stranger.first_line = "No match for user name";
    stranger.errorlevel = 10;
    run_cases({found, stranger});
}

// A drop file with two names for the caller: ENiGMA½'s DOOR.SYS holds the
// real name on line 10, which the door reads, and the user name on line 36;
// its DOOR32.SYS the user name on line 7 and the real name on line 6. When
// the name read matches no player the other is searched for; the screen and
// the log name the one that matched, and two players of that name are still
// the two-match error.
TEST(DoorLoad, OtherNameOfTheDropFile)
{
    const std::string door_sys = "enigma-0.5.0b-node1-realname-differs-DOOR.SYS";
    const std::string door32 = "enigma-0.5.0b-node1-realname-differs-door32.sys";
    auto searching = [](const std::string& name) {
        return "Searching for user \"" + name + "\" in Trade Wars data file ...\r\n";
    };
    GeneratedUniverse twins = generate({"--player", "Jane Trader", "--player-number", "40"});
    uint8_t* player17 = reinterpret_cast<uint8_t*>(twins.files["TWDATA.DAT"].data()) + player_offset(17);
    write_le16(player17 + 110, 1);
    player17[42] = static_cast<uint8_t>(strlen("JANE TRADER"));
    memcpy(player17 + 43, "JANE TRADER", strlen("JANE TRADER"));
    struct Case {
        const char* what;
        std::string drop_file;
        GameFiles files;
        std::vector<std::string> searched;  // the names on the screen, in order
        std::vector<std::string> log;       // between "entering door" and the exit line
        int errorlevel;
    } cases[] = {
        {"DOOR.SYS: the alias on line 36", door_sys, generate({"--player", "Jane Trader"}).files,
         {"Jane Q Public", "Jane Trader"},
         {"No match for \"Jane Q Public\", found player \"Jane Trader\"", "User exiting door"}, 50},
        {"DOOR32.SYS: the real name on line 6", door32, generate({"--player", "Jane Q Public"}).files,
         {"Jane Trader", "Jane Q Public"},
         {"No match for \"Jane Trader\", found player \"Jane Q Public\"", "User exiting door"}, 50},
        {"DOOR.SYS: the name read matches, the alias is not searched", door_sys,
         generate({"--player", "Jane Q Public"}).files, {"Jane Q Public"}, {"User exiting door"}, 50},
        {"DOOR.SYS: neither name matches", door_sys, default_universe().files, {"Jane Q Public", "Jane Trader"},
         {"No match for user name"}, 10},
        {"DOOR.SYS: the alias matches two players", door_sys, twins.files, {"Jane Q Public", "Jane Trader"},
         {"** ERROR ** Found multiple matches for user name", "            Matches numbers 17 and 40"}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeDir node;
        ASSERT_TRUE(node.make_dir("game"));
        for (const auto& [name, bytes] : c.files) ASSERT_TRUE(node.write("game/" + name, bytes));
        ASSERT_TRUE(node.copy_fixture("dropfiles/" + c.drop_file, c.drop_file == door32 ? "door32.sys" : "DOOR.SYS"));
        Door door;
        LaunchOptions options;
        options.line = LaunchLine::pty;
        options.args = {"-tw", node.file("game")};
        ASSERT_TRUE(door.start(door_path(), node, options));
        if (c.errorlevel == 50) {
            ASSERT_TRUE(door.wait_for("Your selection? ", 10000));
            door.send("Q\r");
        }
        EXPECT_EQ(c.errorlevel, door.wait_exit(10000));
        std::string searches;
        for (const std::string& name : c.searched) searches += searching(name);
        EXPECT_NE(std::string::npos, door.received().find(searches)) << door.describe();
        EXPECT_EQ(c.searched.size(), count_of(door.received(), "Searching for user")) << door.describe();
        std::vector<std::string> expected_log{c.searched[0] + " entering door"};
        expected_log.insert(expected_log.end(), c.log.begin(), c.log.end());
        expected_log.push_back("Exiting door with errorlevel " + std::to_string(c.errorlevel));
        EXPECT_EQ(expected_log, log_events(node));
    }
}

TEST(MakeUniverse, SameOptionsSameBytes)
{
    GeneratedUniverse first = default_universe();
    GeneratedUniverse again = generate({});
    EXPECT_TRUE(first.files == again.files);
    GeneratedUniverse other = generate({"--seed", "2003"});
    EXPECT_FALSE(first.files.at("TWDATA.DAT") == other.files.at("TWDATA.DAT"));
}

TEST(MakeUniverse, EdgeCaseOptionsReachTheFiles)
{
    GeneratedUniverse universe = generate({"--no-stardock", "--fedspace", "0", "--photons", "0", "--local-display-off",
                                           "--player-number", "151", "--day", "9000", "--start-offset", "0",
                                           "--no-corp"});
    ASSERT_EQ(151, universe.player_number);
    const uint8_t* twdata = reinterpret_cast<const uint8_t*>(universe.files.at("TWDATA.DAT").data());
    EXPECT_EQ(0, read_le16(twdata + GameInfo::has_stardock_at));
    EXPECT_EQ(0, read_le16(twdata + GameInfo::fedspace_ships_at));
    EXPECT_EQ(0, read_le16(twdata + GameInfo::photon_wave_seconds_at));
    EXPECT_NE(0, read_le16(twdata + GameInfo::local_display_off_at));
    EXPECT_EQ(9000, read_le16(twdata + GameInfo::start_day_at));
    const uint8_t* player = twdata + player_offset(151);
    EXPECT_EQ(std::string(demo_name), std::string(reinterpret_cast<const char*>(player + PlayerRecord::name_at),
                                              player[PlayerRecord::name_length_at]));
    EXPECT_EQ(0, read_le16(player + PlayerRecord::corp_number_at));
}

TEST(MakeUniverse, RefusesFaultyArguments)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--minute", "1440", "dir"}, {"--seed", "-1", "dir"},      {"--seed", "12x", "dir"},
        {"--player", "", "dir"},     {"--player-number", "1", "dir"}, {"--bogus", "dir"},
        {"dir", "other"},            {"--no-corp"},                 {"dir", "--day"},
        {"--day", "20000", "--start-offset", "-20000", "dir"},   // the game's first day beyond 16 bits
    };
    for (const auto& args : cases) {
        NodeDir node;
        Door tool;
        LaunchOptions options;
        options.line = LaunchLine::pipes;
        options.args = args;
        ASSERT_TRUE(tool.start(tool_path("make_universe"), node, options));
        EXPECT_EQ(2, tool.wait_exit(5000)) << args[0];
        EXPECT_FALSE(tool.stderr_text().empty());
        EXPECT_FALSE(node.exists("dir/TWDATA.DAT")) << args[0];
    }
}

}  // namespace
