// One whole call for each way a BBS on Linux starts the door: the real drop
// file of that kind and the transport that BBS uses. Each caller logs in,
// captures (to the screen, or to a file at the local console) and quits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_node.h"
#include "harness/harness.h"

namespace {

constexpr int wait_ms = 15000;

// A drop file from the fixtures with some of its lines replaced (1-based),
// keeping its own line ends.
std::string adapted_drop_file(const std::string& fixture, const std::vector<std::pair<int, std::string>>& lines)
{
    std::string text = read_file(fixture_path("dropfiles/" + fixture));
    std::string result;
    int number = 1;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string::npos ? text.size() : end;
        bool crlf = stop > start && text[stop - 1] == '\r';
        std::string line = text.substr(start, stop - start - (crlf ? 1 : 0));
        for (const auto& [replaced, value] : lines)
            if (replaced == number) line = value;
        result += line;
        if (end != std::string::npos) result += crlf ? "\r\n" : "\n";
        start = stop + 1;
        ++number;
    }
    return result;
}

struct BbsStart {
    const char* name;
    const char* drop_fixture;   // nullptr: a local run
    const char* drop_name;
    std::vector<std::pair<int, std::string>> drop_lines;
    const char* caller;         // the player the drop file names
    LaunchLine line;
    int line_fd;
    bool raw_telnet;            // the client's telnet negotiation comes first
    std::vector<std::string> door_args = {};  // options the BBS's command line adds
};

class StartedBy : public testing::TestWithParam<BbsStart> {};

TEST_P(StartedBy, LogsInCapturesToTheScreenAndQuits)
{
    const BbsStart& start = GetParam();
    DoorNode door_node;
    ASSERT_TRUE(door_node.make_universe("game", start.caller));
    LaunchOptions options;
    options.line = start.line;
    options.line_fd = start.line_fd;
    options.args = {"-tw", door_node.node.file("game")};
    options.args.insert(options.args.end(), start.door_args.begin(), start.door_args.end());
    if (start.drop_fixture) {
        ASSERT_TRUE(door_node.node.write(start.drop_name, adapted_drop_file(start.drop_fixture, start.drop_lines)));
    } else {
        options.args.insert(options.args.begin(), {"-local", start.caller});
    }

    Door door;
    ASSERT_TRUE(door.start(door_node.program, door_node.node, options));
    if (start.raw_telnet) {
        // What Debian's telnet client sends once it is connected: its answers
        // to the server's options, its window size and terminal type.
        std::string session = read_file(fixture_path("telnet/client-session.bin"));
        door.send(session.substr(0, session.find("ab\x7f")));
    }
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));

    // A caller on the line gets the capture on the screen; the sysop at the
    // local console, who is offered a file instead, writes it to one.
    std::string enter = start.raw_telnet ? std::string("\r\0", 2) : std::string("\r");
    door.clear_received();
    door.send(start.drop_fixture ? "S" : "C");
    ASSERT_TRUE(door.wait_for(start.drop_fixture ? "S" : "C", wait_ms));
    door.send(enter);
    if (!start.drop_fixture) {
        ASSERT_TRUE(door.wait_for("Enter pathname for capture file output\r\n: ", wait_ms));
        door.send("capture.txt" + enter);
    }
    ASSERT_TRUE(door.wait_for("Press [Enter] to return to menu ", wait_ms));
    const std::string received = start.drop_fixture ? door.received() : door_node.node.read("capture.txt");
    EXPECT_NE(std::string::npos, received.find("Trade Wars 2002 Game Configuration and Status"));
    EXPECT_NE(std::string::npos, received.find("Deployed  Fighter  Scan"));
    EXPECT_NE(std::string::npos, received.find("Deployed  Mine  Scan"));

    door.clear_received();
    door.send("\r");
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    door.clear_received();
    door.send("Q");
    ASSERT_TRUE(door.wait_for("Q", wait_ms));
    door.send("\r");
    ASSERT_TRUE(door.wait_for("Returning to BBS.", wait_ms));
    EXPECT_EQ(50, door.wait_exit(wait_ms)) << door.stderr_text();
    // The caller's screens went to the line only, not to a descriptor the
    // BBS keeps.
    EXPECT_EQ(std::string::npos, door.stderr_text().find("Your selection? ")) << door.stderr_text();

    std::string log = read_file(door_node.node.file("game/VELDRO.LOG"));
    EXPECT_NE(std::string::npos, log.find("Exiting door with errorlevel 50")) << log;
}

// The DOOR32.SYS of Talisman (comm type 2, handle 8, 38400 baud), with the
// handle line set as each BBS writes it.
std::vector<std::pair<int, std::string>> door32_handle(const std::string& handle)
{
    return {{2, handle}};
}

INSTANTIATE_TEST_SUITE_P(
    Bbs, StartedBy,
    testing::Values(
        // Synchronet's standard doors and ENiGMA's io: stdio: a pty on stdio,
        // DOOR32.SYS naming no usable handle.
        BbsStart{"pty_door32_handle_0", "talisman-door32.sys", "door32.sys", door32_handle("0"), "aLPHA",
                 LaunchLine::pty, 5, false},
        BbsStart{"pty_door32_handle_minus_1", "talisman-door32.sys", "DOOR32.SYS", door32_handle("-1"), "aLPHA",
                 LaunchLine::pty, 5, false},
        // Mystic: pipes on stdio and its own DOOR.SYS with LF line ends.
        BbsStart{"pipes_mystic_door_sys", "mystic-DOOR.SYS", "DOOR.SYS", {}, "Dexter Cellfish", LaunchLine::pipes, 5,
                 false},
        // Synchronet's socket doors: an inherited socket, telnet already decoded.
        BbsStart{"decoded_socket_door32", "talisman-door32.sys", "door32.sys", {}, "aLPHA", LaunchLine::socket_pair, 8,
                 false},
        // Maximus: the raw telnet socket of a real TCP connection.
        BbsStart{"raw_telnet_socket_door32", "talisman-door32.sys", "door32.sys", door32_handle("7"), "aLPHA",
                 LaunchLine::tcp, 7, true},
        // WWIV's STDIO doors: the caller on a pty, while DOOR32.SYS names a
        // descriptor that is open but the BBS's (here standard error, which
        // the door would take without -stdio).
        BbsStart{"wwiv_stdio_door32", "wwiv-5.9.0-door32.sys", "door32.sys", door32_handle("2"), "JANE TRADER",
                 LaunchLine::pty, 5, false, {"-stdio"}},
        // The sysop in a terminal.
        BbsStart{"local_terminal", nullptr, nullptr, {}, "Demo Player", LaunchLine::pty, 5, false}),
    [](const testing::TestParamInfo<BbsStart>& info) { return std::string(info.param.name); });

}  // namespace
