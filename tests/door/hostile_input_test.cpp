// Input that no honest BBS, caller or game would give: a caller name built
// to drive printf or the terminal, drop-file lines of 64 KB, garbage and
// telnet floods at every prompt, game fields at the edges of their range.
// The door shows and logs text as text, never crashes or hangs, and leaves
// every file but its one claimed message record as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "door_node.h"
#include "gamedata/universe_builder.h"
#include "harness/harness.h"
#include "kit/line/telnet.h"

namespace {

constexpr int wait_ms = 30000;
constexpr const char* press_enter = "\r\nPress [Enter] to return to menu ";
const char* const game_files[] = {"TWDATA.DAT", "SHIPFILE.DAT", "ALIENS.DAT", "TWCORP.DAT", "AVOIDS.DAT", "TRAVELS.DAT"};

// A message file of three records: two of other players around a free one,
// which the notice is to take.
std::string message_file()
{
    std::string records;
    for (int player : {7, -1, 9}) {
        std::string record(186, static_cast<char>('a' + records.size() / 186));
        record[161] = static_cast<char>(player & 0xFF);
        record[162] = static_cast<char>((player >> 8) & 0xFF);
        records += record;
    }
    return records;
}

// A node whose game directory holds universe, the message file above and
// the caller's DOOR32.SYS; remembers the game files to compare at the end.
struct HostileNode {
    DoorNode door_node;
    NodeDir& node = door_node.node;
    Door door;
    std::vector<std::string> game_bytes;

    HostileNode(const Universe& universe, const std::string& drop_file)
    {
        EXPECT_TRUE(node.make_dir("game"));
        EXPECT_EQ(0, write_universe(universe, node.file("game").c_str()));
        EXPECT_TRUE(node.write("game/TWSMF.DAT", message_file()));
        for (const char* name : game_files) game_bytes.push_back(node.read(std::string("game/") + name));
        EXPECT_TRUE(node.write("DOOR32.SYS", drop_file));
    }

    testing::AssertionResult start(LaunchLine line = LaunchLine::socket_pair)
    {
        LaunchOptions options = socket_caller();
        options.line = line;
        options.args = {"-tw", node.file("game")};
        if (!door.start(door_node.program, node, options)) return testing::AssertionFailure();
        return door.wait_for("Your selection? ", wait_ms);
    }

    // An S run to its end, then Q: errorlevel 50.
    void screen_run_and_quit()
    {
        door.send("s\r");
        ASSERT_TRUE(door.wait_for(press_enter, wait_ms));
        door.send("\rq\r");
        EXPECT_EQ(50, door.wait_exit(wait_ms));
    }

    // The game files unchanged; only the free message record taken.
    void expect_files_intact()
    {
        for (size_t i = 0; i < game_bytes.size(); ++i)
            EXPECT_TRUE(game_bytes[i] == node.read(std::string("game/") + game_files[i])) << game_files[i];
        std::string before = message_file(), after = node.read("game/TWSMF.DAT");
        ASSERT_EQ(before.size(), after.size());
        EXPECT_EQ(before.substr(0, 186), after.substr(0, 186));
        EXPECT_EQ(before.substr(372), after.substr(372));
        EXPECT_EQ(0, after.compare(187, 29, "~4VELDRO~0 read your data on "));
    }
};

Universe universe_with(const std::string& player)
{
    UniverseOptions options;
    options.player_name = player;
    return build_universe(options);
}

// Control bytes other than the line ends and the form feed of a cleared
// screen.
bool holds_controls(const std::string& text)
{
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 32 && c != '\r' && c != '\n' && c != '\f') || c == 127) return true;
    return false;
}

// A caller name from the drop file is text: printf directives stay as
// typed, control characters (ESC of an ANSI sequence among them) reach
// neither the caller's terminal nor the log, but stand there as '?'.
TEST(HostileInput, CallerNameIsShownAndLoggedAsText)
{
    struct Case {
        std::string name;   // in the drop file
        std::string shown;  // as the door shows, logs and matches it
    } cases[] = {
        {"Evil %s%n%x%p%99999d", "Evil %s%n%x%p%99999d"},
        {"\x1b[2J\x1b[31mRed \x1b]0;title\x07", "?[2J?[31mRed ?]0;title?"},
        {"Bell\x07" "Back\x08Tab\tCr\rOut\x7f" "Del", "Bell?Back?Tab?Cr?Out?Del"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        HostileNode hostile(universe_with(c.shown), door32_sys(c.name));
        ASSERT_TRUE(hostile.start());
        EXPECT_NE(std::string::npos, hostile.door.find("Searching for user \"" + c.shown + "\" in Trade Wars"))
            << hostile.door.describe();
        ASSERT_NO_FATAL_FAILURE(hostile.screen_run_and_quit());
        EXPECT_FALSE(holds_controls(hostile.door.received())) << hostile.door.describe();
        std::string log = hostile.node.read("game/VELDRO.LOG");
        EXPECT_NE(std::string::npos, log.find("  " + c.shown + " entering door\r\n")) << log;
        EXPECT_FALSE(holds_controls(log)) << log;
        hostile.expect_files_intact();
    }
}

// Lines of 64 KB in the drop file: the texts are cut to their fields, the
// numbers taken at their limits, and the call goes on as usual.
TEST(HostileInput, DropFileLinesOf64KB)
{
    const std::string name = "Long Name " + std::string(25, 'x');  // the 35 characters a name keeps
    const std::string long_text(65536, 'y');
    const std::string long_number(65536, '9');
    std::string drop = door32_sys(name + std::string(65536, 'x'));
    drop = with_line(drop, 3, long_number);    // baud
    drop = with_line(drop, 4, long_text);      // system name
    drop = with_line(drop, 6, long_text);      // real name
    drop = with_line(drop, 9, long_number);    // minutes left
    HostileNode hostile(universe_with(name), drop);
    ASSERT_TRUE(hostile.start());
    EXPECT_NE(std::string::npos, hostile.door.find("Searching for user \"" + name + "\" in Trade Wars"))
        << hostile.door.describe();
    ASSERT_NO_FATAL_FAILURE(hostile.screen_run_and_quit());
    EXPECT_NE(std::string::npos, hostile.node.read("game/VELDRO.LOG").find("  " + name + " entering door\r\n"));
    hostile.expect_files_intact();
}

// Bytes that answer no prompt: every byte but the letters, the line ends,
// Backspace, DEL, ESC (which would begin a key sequence) and IAC.
std::string garbage()
{
    std::string bytes;
    for (int round = 0; round < 20; ++round)
        for (int c = 0; c < 255; ++c)
            if (!isalpha(c) && c != '\r' && c != '\n' && c != '\b' && c != 127 && c != 27) bytes += static_cast<char>(c);
    return bytes;
}

// A flood of telnet commands, negotiations and subnegotiations, as a raw
// telnet socket may bring them (a real client's opening among them).
std::string telnet_flood()
{
    std::string session = read_file(fixture_path("telnet/client-session.bin"));
    std::string opening = session.substr(0, session.find("ab"));
    std::string bytes;
    for (int round = 0; round < 200; ++round) {
        bytes += opening;
        bytes += "\xff\xf1\xff\xf6\xff\xfd\x01\xff\xfb\x03\xff\xfe\x22\xff\xfc\x05";  // NOP, AYT, DO, WILL, DONT, WONT
        // as long a subnegotiation as the filter takes (the option byte counts)
        bytes += "\xff\xfa\x18" + std::string(telnet_subnegotiation_limit - 1, 'Q') + "\xff\xf0";
        bytes += "\xff\xff";                                                      // a data byte 0xFF
    }
    return bytes;
}

// At every prompt of a call on a raw telnet socket, garbage and a telnet
// flood ahead of the real key: the door takes only the key.
TEST(HostileInput, GarbageAndTelnetFloodsAtEveryPrompt)
{
    const std::string noise = garbage() + telnet_flood();
    HostileNode hostile(universe_with("Noisy Caller"), door32_sys("Noisy Caller"));
    Door& door = hostile.door;
    ASSERT_TRUE(hostile.start(LaunchLine::tcp));
    struct Step {
        const char* prompt_name;
        std::string key;
        std::string reply;       // what the key's answer begins with
        std::string next_prompt;
    } steps[] = {
        {"menu", "h", "H", ""},
        {"confirmation", "\r", "", "More? [Y/n/c] "},
        {"help More", "c", "\r\n", press_enter},
        {"return prompt", "\r", "", "Your selection? "},
        {"menu", "d", "D", ""},
        {"confirmation", "\r", "", "\nUse which protocol? "},
        {"protocol question", "a", "A\r\n", press_enter},
        {"return prompt", "\r", "", "Your selection? "},
        {"menu", "q", "Q", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.prompt_name);
        door.clear_received();
        door.send(noise + step.key);
        if (!step.reply.empty()) {
            ASSERT_TRUE(door.wait_for(step.reply, wait_ms));
            EXPECT_EQ(0u, door.received().find(step.reply)) << door.describe();
        }
        if (!step.next_prompt.empty()) {
            ASSERT_TRUE(door.wait_for(step.next_prompt, wait_ms));
        }
    }
    door.send(noise + "\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
    hostile.expect_files_intact();
}

// Every 16-bit game field the door reads at one edge of its range, every
// six-byte real at its largest magnitude, every name and marker length at
// 255, except what finds the caller's player.
Universe universe_at_edge(int16_t edge)
{
    Universe universe = universe_with("Edge Player");
    uint8_t* data = universe.twdata.data();
    uint8_t real[6];
    encode_six_byte_real(1.0, real);
    real[0] = 0xFF;
    for (int i = 1; i < 5; ++i) real[i] = 0xFF;
    real[5] = edge < 0 ? 0xFF : 0x7F;
    auto set16 = [&](uint8_t* record, std::initializer_list<int> offsets) {
        for (int offset : offsets) write_le16(record + offset, edge);
    };
    set16(data, {90, 108, 110, 112, 210, 214, 218, 220, 222, 224, 226, 228, 236});
    for (int n = 2; n <= max_players; ++n) {
        uint8_t* player = data + player_offset(n);
        set16(player, {94, 106, 116});
        if (n != universe.player_number) {
            set16(player, {110});
            player[42] = 255;
        }
    }
    for (int s = 1; s <= max_sectors; ++s) {
        uint8_t* sector = data + sector_offset(s);
        set16(sector, {84, 86, 88, 90, 92, 94, 96, 104, 106, 108, 110, 118});
        memcpy(sector + 120, real, 6);
    }
    for (int p = 1; p <= max_ports; ++p) {
        uint8_t* port = data + port_offset(p);
        set16(port, {84, 86, 88, 90, 92, 94, 96, 98, 100, 102, 104, 110, 114});
        memcpy(port + 120, real, 6);
    }
    for (int q = 1; q <= max_planets; ++q) set16(data + planet_offset(q), {108, 110, 112});
    for (int n = 0; n <= max_players; ++n) set16(universe.shipfile.data() + ship_offset(n), {93});
    for (int a = 0; a <= max_aliens; ++a) set16(universe.aliens.data() + alien_offset(a), {52, 68});
    for (int c = 0; c <= max_corps; ++c) universe.twcorp[corp_offset(c) + 84] = 255;
    return universe;
}

TEST(HostileInput, GameFieldsAtTheEdges)
{
    for (int16_t edge : {int16_t(32767), int16_t(-32768)}) {
        SCOPED_TRACE(edge);
        HostileNode hostile(universe_at_edge(edge), door32_sys("Edge Player"));
        ASSERT_TRUE(hostile.start());
        ASSERT_NO_FATAL_FAILURE(hostile.screen_run_and_quit());
        hostile.expect_files_intact();
    }
}

}  // namespace
