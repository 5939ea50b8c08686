// Many nodes on one data directory: 32 callers started at once, each with a
// player of its own, half of them downloading their capture through Zmodem
// and half reading it on the screen. The message file and the shared log
// must come through whole, every download must be delivered (each node's
// download file is its own), and no caller may receive another's capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "door_node.h"
#include "gamedata/universe_builder.h"
#include "harness/harness.h"

namespace {

constexpr int node_count = 32;
constexpr int wait_ms = 60000;
constexpr const char* press_enter = "\r\nPress [Enter] to return to menu ";

std::string player_name(int k)
{
    char name[16];
    snprintf(name, sizeof name, "Player %02d", k);
    return name;
}

int player_slot(int k) { return 110 + k; }

// Player k's fighters in a sector of its own, as its fighter scan shows them:
// the one line no other player's capture holds.
std::string marker_line(int k)
{
    char line[64];
    snprintf(line, sizeof line, "%6d%12s       Personal", 960 + k, ("31,0" + std::to_string(100 + k).substr(1)).c_str());
    return line;
}

// The demo universe with traders "Player 01" to "Player 32", none in a
// corporation (so no one sees another's fighters as the corporation's), each
// with its marker deployment.
void write_players_universe(const std::string& directory)
{
    Universe universe = build_universe(UniverseOptions{});
    for (int k = 1; k <= node_count; ++k) {
        int n = player_slot(k);
        set_player_name(universe, n, player_name(k));
        uint8_t* player = universe.twdata.data() + player_offset(n);
        write_le16(player + 106, 0);
        write_le16(player + 110, 1);
        uint8_t* sector = universe.twdata.data() + sector_offset(960 + k);
        write_le16(sector + 104, static_cast<int16_t>(31000 + k));
        write_le16(sector + 110, static_cast<int16_t>(n));
        write_le16(sector + 118, 1);
    }
    ASSERT_EQ(0, write_universe(universe, directory.c_str()));
}

// The markers of all players that text holds.
std::set<int> markers_in(const std::string& text)
{
    std::set<int> found;
    for (int k = 1; k <= node_count; ++k)
        if (text.find(marker_line(k)) != std::string::npos) found.insert(k);
    return found;
}

struct Caller {
    int k;
    bool downloads;
    NodeDir node;
    Door door;
    bool delivered = false;
};

// Back from a run's return prompt to the menu.
void back_to_menu(Caller& caller)
{
    caller.door.clear_received();
    caller.door.send("\r");
    ASSERT_TRUE(caller.door.wait_for("Your selection? ", wait_ms));
}

// One S run of a caller whose S was sent: its own capture on its screen.
void finish_screen_run(Caller& caller)
{
    ASSERT_TRUE(caller.door.wait_for(press_enter, wait_ms));
    EXPECT_EQ(std::set<int>{caller.k}, markers_in(caller.door.received())) << player_name(caller.k);
    back_to_menu(caller);
}

// One D run of a caller whose D was sent: the caller's terminal receives
// the file with rz, whatever the other nodes are doing.
void finish_download(Caller& caller)
{
    Door& door = caller.door;
    ASSERT_TRUE(door.wait_for("\nUse which protocol? ", wait_ms)) << door.describe();
    door.send("z");
    ASSERT_TRUE(door.wait_for("Begin Zmodem transfer now.\r\n", wait_ms));
    ASSERT_TRUE(caller.node.make_dir("received"));
    EXPECT_EQ(0, door.relay_to_receiver({"rz", "-q"}, caller.node.file("received"),
                                        door.find("Begin Zmodem transfer now.\r\n"), wait_ms));
    ASSERT_TRUE(door.wait_for("\r\nFile transfer successful.\r\n", wait_ms));
    ASSERT_TRUE(door.wait_for(press_enter, wait_ms));
    EXPECT_EQ(std::set<int>{caller.k}, markers_in(caller.node.read("received/VELDRO.TXT"))) << player_name(caller.k);
    caller.delivered = true;
    back_to_menu(caller);
}

const std::regex log_line(R"(|----------  (Sun|Mon|Tue|Wed|Thu|Fri|Sat) \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{2,3}, OpenDoors 4\.10|> ( \d|1\d|2[0-3]):[0-5]\d:[0-5]\d  (.*))");

TEST(Nodes, ThirtyTwoCallersOnOneDataDirectory)
{
    DoorNode install;
    ASSERT_TRUE(install.write_door_file("VELDRO.CFG", "240\n" + tool_path("veldro-dsz") + "\n\n"));
    ASSERT_TRUE(install.node.make_dir("game"));
    std::string game = install.node.file("game");
    write_players_universe(game);

    std::vector<std::unique_ptr<Caller>> callers;
    for (int k = 1; k <= node_count; ++k) {
        callers.push_back(std::make_unique<Caller>());
        Caller& caller = *callers.back();
        caller.k = k;
        caller.downloads = k % 2 == 0;
        ASSERT_TRUE(caller.node.write("DOOR32.SYS", door32_sys(player_name(k), 38400, 60, k)));
    }
    for (auto& caller : callers) {
        LaunchOptions options = socket_caller();
        options.args = {"-tw", game};
        ASSERT_TRUE(caller->door.start(install.program, caller->node, options));
    }
    for (auto& caller : callers) ASSERT_TRUE(caller->door.wait_for("Your selection? ", wait_ms));
    for (auto& caller : callers) {
        caller->door.clear_received();
        caller->door.send(caller->downloads ? "d\r" : "s\r");
    }

    // Screen callers: the whole capture, their own.
    for (auto& caller : callers) {
        if (caller->downloads) continue;
        ASSERT_NO_FATAL_FAILURE(finish_screen_run(*caller));
    }
    // Downloading callers: each gets its own capture.
    for (auto& caller : callers) {
        if (!caller->downloads) continue;
        ASSERT_NO_FATAL_FAILURE(finish_download(*caller));
        EXPECT_TRUE(caller->delivered) << player_name(caller->k);
    }
    for (auto& caller : callers) caller->door.send("q\r");
    for (auto& caller : callers) EXPECT_EQ(50, caller->door.wait_exit(wait_ms)) << caller->door.describe();
    EXPECT_FALSE(download_left(install.node, "game"));

    // One notice for each player, each in a record of its own.
    std::string messages = install.node.read("game/TWSMF.DAT");
    ASSERT_EQ(186u * node_count, messages.size());
    std::set<int> noticed;
    for (int record = 0; record < node_count; ++record) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(messages.data()) + 186 * record;
        EXPECT_EQ(0, messages.compare(186 * record + 1, 29, "~4VELDRO~0 read your data on ")) << record;
        noticed.insert(read_le16(bytes + 161));
    }
    std::set<int> players;
    for (int k = 1; k <= node_count; ++k) players.insert(player_slot(k));
    EXPECT_EQ(players, noticed);

    // Every log line whole: a header or an event of one of the calls.
    std::set<std::string> events = {"User exiting door", "Exiting door with errorlevel 50"};
    for (int k = 1; k <= node_count; ++k) events.insert(player_name(k) + " entering door");
    std::string log = install.node.read("game/VELDRO.LOG");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("\r\n", log.substr(log.size() - 2));
    std::multiset<std::string> seen;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 2;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, log_line)) << "a broken log line: \"" << line << "\"";
        if (!match[4].matched) continue;
        EXPECT_EQ(1u, events.count(match[4].str())) << line;
        seen.insert(match[4].str());
    }
    EXPECT_EQ(size_t(node_count), seen.count("User exiting door"));
    EXPECT_EQ(size_t(node_count), seen.count("Exiting door with errorlevel 50"));
    for (int k = 1; k <= node_count; ++k) EXPECT_EQ(1u, seen.count(player_name(k) + " entering door"));
}

}  // namespace
