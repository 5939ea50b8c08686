// The built-in configuration, as a door without VELDRO.CFG beside it has it:
// the inactivity time-out of 240 seconds and the protocol driver "DSZ".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door_node.h"
#include "harness/harness.h"

namespace {

constexpr int wait_ms = 20000;
constexpr const char* caller = "Default Caller";

// Stands in for DSZ, found by its bare name in the node directory: records
// its arguments and succeeds.
const char* const recording_dsz =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > driver-args\n"
    "exit 0\n";

// Seconds of the day of a log line's time stamp ("> 12:34:56  ..." or
// ">  1:23:45  ..."), -1 when the line has none.
int stamp_seconds(const std::string& line)
{
    int hours = 0, minutes = 0, seconds = 0;
    if (sscanf(line.c_str(), "> %d:%d:%d", &hours, &minutes, &seconds) != 3) return -1;
    return hours * 3600 + minutes * 60 + seconds;
}

TEST(BuiltInDefaults, DriverIsDsz)
{
    DoorNode door_node;
    ASSERT_FALSE(door_node.node.exists("door/VELDRO.CFG"));
    ASSERT_TRUE(door_node.make_universe(".", caller));
    ASSERT_TRUE(door_node.node.write("door32.sys", door32_sys(caller)));
    ASSERT_TRUE(door_node.node.write("DSZ", recording_dsz));
    ASSERT_EQ(0, chmod(door_node.node.file("DSZ").c_str(), 0755));
    Door door;
    ASSERT_TRUE(door.start(door_node.program, door_node.node, socket_caller()));
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    door.send("d\r");
    ASSERT_TRUE(door.wait_for("Use which protocol? ", wait_ms));
    door.send("z");
    ASSERT_TRUE(door.wait_for("\r\nFile transfer successful.\r\n", wait_ms));
    std::string args = door_node.node.read("driver-args");
    EXPECT_EQ(0u, args.find("port\n1\nhandshake\nboth\npB4096\nsz\n")) << args;
    EXPECT_EQ(args.size() - strlen("/VELDRO.TXT\n"), args.rfind("/VELDRO.TXT\n")) << args;
    ASSERT_TRUE(door.wait_for("Press [Enter] to return to menu ", wait_ms));
    door.send("\rq\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
}

// The time-out itself, on a clock that libfaketime runs twenty times as
// fast (the kit's monotonic clock and its waits included): the call that
// nobody types in ends 240 s of the door's time after it began, give or take
// its start-up.
TEST(BuiltInDefaults, InactivityTimeOutIs240Seconds)
{
    if (faketime_library().empty()) GTEST_SKIP() << "libfaketime is not installed";
    DoorNode door_node;
    ASSERT_FALSE(door_node.node.exists("door/VELDRO.CFG"));
    ASSERT_TRUE(door_node.make_universe(".", caller));
    ASSERT_TRUE(door_node.node.write("door32.sys", door32_sys(caller)));
    ASSERT_EQ(0, unlink(door_node.program.c_str()));
    ASSERT_TRUE(door_node.node.write("door/veldro", read_file(tool_path("veldro-faketime"))));
    ASSERT_EQ(0, chmod(door_node.program.c_str(), 0755));
    LaunchOptions options = socket_caller();
    const char* asan = getenv("ASAN_OPTIONS");
    options.env = {"LD_PRELOAD=" + faketime_library(), "FAKETIME=+0 x20",
                   std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    Door door;
    ASSERT_TRUE(door.start(door_node.program, door_node.node, options));
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    ASSERT_TRUE(door.wait_for("Press a key within 10 seconds, or the door will end.", wait_ms));
    EXPECT_EQ(4, door.wait_exit(wait_ms));
    std::vector<std::string> log = door_node.lines("VELDRO.LOG");
    ASSERT_LE(3u, log.size());
    EXPECT_EQ("User keyboard inactivity time limit exceeded, exiting door", log.back().substr(12));
    int began = stamp_seconds(log[log.size() - 2]);
    int ended = stamp_seconds(log.back());
    ASSERT_LE(0, began);
    int waited = (ended - began + 86400) % 86400;
    EXPECT_LE(240, waited);
    EXPECT_GT(290, waited);
}

}  // namespace
