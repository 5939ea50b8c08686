// Faults as a board meets them, with the real door over a real line: the
// caller's line lost wherever the door waits or writes, and the signals a
// BBS sends to end a call. Every one of them ends the door through its exit
// path: errorlevel 1, "Carrier lost, exiting door" as the log's last line,
// the exit hook's work done (the set-aside EXITINFO.BBS back, no download
// file left) and at most one notice in TWSMF.DAT.
//
// Neighbours: the hang-up at the menu with a set-aside EXITINFO.BBS is in
// door_startup_test, the closed socket during a Zmodem transfer in
// download_test, the kit's exit path on every kind of line in
// kit_exit_test, a write error on a C file (/dev/full) in capture_sink_test.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "door_node.h"
#include "harness/harness.h"

namespace {

constexpr int wait_ms = 10000;
constexpr const char* local_caller = "Sysop";
constexpr const char* path_question = "Enter pathname for capture file output\r\n: ";
constexpr const char* protocol_question = "Use which protocol? ";
constexpr const char* return_prompt = "Press [Enter] to return to menu ";
constexpr const char* old_capture = "an old capture";
constexpr const char* notice_start = "~4VELDRO~0 read your data on ";

enum class HangUp {
    line,     // the caller's end closed: a socket shut, a terminal hung up
    sighup,   // the BBS's hang-up signal
    sigterm,  // the BBS (or the system) ending the door
};

// Keys the caller types, and the text that shows the door has reached its
// next wait (or, for S, is in the middle of its output).
struct Step {
    const char* keys;
    const char* marker;
};

struct FaultPoint {
    const char* name;
    bool local;               // the sysop at a terminal (a pty, C offered); else a telnet caller on a socket
    std::vector<Step> steps;  // from the menu's first "Your selection? "
    HangUp hang_up;
    int notices;              // notice records TWSMF.DAT holds at the end
    bool stalled = false;     // the caller's terminal takes no output: the door is held in mid-output
};

void PrintTo(const FaultPoint& point, std::ostream* out) { *out << point.name; }

const Step help_more = {"h\r", "More? [Y/n/c] "};
const Step create = {"c\r", path_question};
const Step download = {"d\r", protocol_question};
// The first capture line, then the door blocks on the full line.
const Step screen_output = {"s\r", "Command [TL="};
// sz's first frame (ZRQINIT): the transfer is under way.
const Step zmodem = {"z", "**\x18" "B00"};

const FaultPoint fault_points[] = {
    {"MenuLetter_Sighup", false, {}, HangUp::sighup, 0},
    {"MenuLetter_Sigterm", false, {}, HangUp::sigterm, 0},
    {"Confirmation_SocketClosed", false, {{"v", "V"}}, HangUp::line, 0},
    {"HelpMore_SocketClosed", false, {help_more}, HangUp::line, 0},
    {"HelpMore_Sigterm", false, {help_more}, HangUp::sigterm, 0},
    {"PathQuestion_PtyHungUp", true, {create}, HangUp::line, 0},
    {"PathQuestion_Sigterm", true, {create}, HangUp::sigterm, 0},
    {"OverwriteQuestion_PtyHungUp", true, {create, {"old.txt\r", "File already exists.  Overwrite? "}}, HangUp::line, 0},
    {"ScreenOutput_SocketClosed", false, {screen_output}, HangUp::line, 1, true},
    {"ScreenOutput_Sighup", false, {screen_output}, HangUp::sighup, 1, true},
    {"ScreenOutput_Sigterm", false, {screen_output}, HangUp::sigterm, 1, true},
    // A screen run first: the second run's notice is not written again.
    {"ProtocolQuestion_SocketClosed", false, {{"s\r", return_prompt}, {"\r", "Your selection? "}, download},
     HangUp::line, 1},
    {"ProtocolQuestion_Sighup", false, {download}, HangUp::sighup, 1},
    {"Transfer_Sighup", false, {download, zmodem}, HangUp::sighup, 1},
    {"Transfer_Sigterm", false, {download, zmodem}, HangUp::sigterm, 1},
    {"ReturnPrompt_SocketClosed", false, {download, {"a", return_prompt}}, HangUp::line, 1},
    {"ReturnPrompt_PtyHungUp", true, {create, {"capture.txt\r", return_prompt}}, HangUp::line, 1},
};

class HangUpPoint : public testing::TestWithParam<FaultPoint> {};

TEST_P(HangUpPoint, EndsThroughTheExitPath)
{
    const FaultPoint& point = GetParam();
    DoorNode door_node;
    const NodeDir& node = door_node.node;
    ASSERT_TRUE(door_node.make_universe(".", point.local ? local_caller : talisman_caller));
    ASSERT_TRUE(door_node.write_door_file("VELDRO.CFG", "240\n" + tool_path("veldro-dsz") + "\n\n"));
    ASSERT_TRUE(door_node.write_door_file("VELDRO.hlp", numbered_lines(60)));
    std::string record = exitinfo(1493);
    ASSERT_TRUE(node.write("EXITINFO.BBS", record));
    ASSERT_TRUE(node.write("old.txt", old_capture));

    LaunchOptions options;
    if (point.local) {
        options.args = {"-local", local_caller};
    } else {
        ASSERT_TRUE(node.copy_fixture("dropfiles/talisman-door32.sys", "door32.sys"));
        options = socket_caller();
        options.sysop_console = true;  // shows what the door sends even when the line is gone
        if (point.stalled) options.line_send_buffer = 4096;
    }
    Door door;
    ASSERT_TRUE(door.start(door_node.program, node, options));
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    for (const Step& step : point.steps) {
        size_t from = door.received().size();
        door.send(step.keys);
        ASSERT_TRUE(door.wait_for(step.marker, wait_ms, from));
    }
    size_t at_hang_up = door.received().size();
    switch (point.hang_up) {
    case HangUp::line: door.close_line(); break;
    case HangUp::sighup: door.send_signal(SIGHUP); break;
    case HangUp::sigterm: door.send_signal(SIGTERM); break;
    }
    EXPECT_EQ(1, door.wait_exit(wait_ms, !point.stalled));

    std::vector<std::string> log = door_node.lines("VELDRO.LOG");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("Carrier lost, exiting door", log.back().substr(12));
    EXPECT_EQ(1u, count_of(node.read("VELDRO.LOG"), "exiting door")) << node.read("VELDRO.LOG");
    // The hook's text goes to the caller when the line is still there, and
    // to the sysop's console in any case.
    if (point.hang_up != HangUp::line && !point.stalled) {
        EXPECT_NE(std::string::npos, door.find("Returning to BBS.\r\n", at_hang_up)) << door.describe();
    }
    if (!point.local) {
        EXPECT_NE(std::string::npos, door.console_received().find("Returning to BBS.\r\n")) << door.describe();
    }
    if (point.stalled) {
        EXPECT_EQ(std::string::npos, door.find(return_prompt)) << "the output was not held";
    }
    EXPECT_TRUE(record == node.read("EXITINFO.BBS")) << "EXITINFO.BBS was not put back";
    EXPECT_FALSE(node.exists("VELDROEI.BBS"));
    EXPECT_FALSE(node.exists("VELDRO.TXT"));
    EXPECT_EQ(old_capture, node.read("old.txt"));
    std::string messages = node.read("TWSMF.DAT");
    EXPECT_EQ(186u * static_cast<size_t>(point.notices), messages.size());
    if (point.notices > 0) {
        EXPECT_EQ(0, messages.compare(1, strlen(notice_start), notice_start)) << messages;
    }
}

INSTANTIATE_TEST_SUITE_P(Points, HangUpPoint, testing::ValuesIn(fault_points),
                         [](const testing::TestParamInfo<FaultPoint>& info) { return std::string(info.param.name); });

}  // namespace
