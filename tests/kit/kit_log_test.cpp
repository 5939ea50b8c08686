// The activity log as the kit writes it: the header of each call, the time-
// stamped lines in text mode, appended call after call, and whole lines when
// several nodes write one log at once.
#include "harness/caller_lines.h"
#include "harness/harness.h"

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Runs the driver in local mode with the wall clock frozen at fake_time (in
// the child's local time, TZ five hours east of UTC: a log written in UTC
// would show), writing to VELDRO.LOG.
void run_at(const NodeDir& node, const std::string& fake_time, const std::vector<std::string>& steps)
{
    Door door;
    LaunchOptions options;
    options.args = {"-log", "VELDRO.LOG"};
    options.args.insert(options.args.end(), steps.begin(), steps.end());
    ASSERT_TRUE(prepare_caller_line(CallerLine::local, node, &options));
    const char* asan = getenv("ASAN_OPTIONS");
    options.env = {"LD_PRELOAD=" + faketime_library(), "FAKETIME=" + fake_time, "FAKETIME_DONT_FAKE_MONOTONIC=1",
                   "TZ=XYZ-5",
                   // libfaketime comes before the sanitizer runtime.
                   std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    EXPECT_EQ(50, door.wait_exit(5000));
}

TEST(Log, HeaderAndLinesOfEachCall)
{
    if (faketime_library().empty()) GTEST_SKIP() << "libfaketime is not installed";
    NodeDir node;
    run_at(node, "2026-12-22 09:05:03", {"log:a line of the door"});
    run_at(node, "2000-01-01 10:00:00", {"log:100%s sure"});
    EXPECT_EQ("\r\n"
              "----------  Tue 22 Dec 126, OpenDoors 4.10\r\n"
              ">  9:05:03  Sysop Local entering door\r\n"
              ">  9:05:03  a line of the door\r\n"
              ">  9:05:03  Exiting door with errorlevel 50\r\n"
              "\r\n"
              "----------  Sat 01 Jan 100, OpenDoors 4.10\r\n"
              "> 10:00:00  Sysop Local entering door\r\n"
              "> 10:00:00  100%s sure\r\n"
              "> 10:00:00  Exiting door with errorlevel 50\r\n",
              node.read("VELDRO.LOG"));
}

TEST(Log, CreatedAsDoorLogWhenNoPathIsSet)
{
    NodeDir node;
    Door door;
    LaunchOptions options;
    options.args = {"log:here"};
    ASSERT_TRUE(prepare_caller_line(CallerLine::socket_pair, node, &options));
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    EXPECT_EQ(50, door.wait_exit(5000));
    std::string log = node.read("DOOR.LOG");
    EXPECT_NE(std::string::npos, log.find("  aLPHA entering door\r\n")) << log;
    EXPECT_NE(std::string::npos, log.find("  here\r\n")) << log;
}

// Two nodes log at the same moment into one file: every line stays whole.
TEST(Log, NodesSharingOneLogNeverInterleave)
{
    const int lines_per_node = 400;
    NodeDir shared, node1, node2;
    std::string log_path = shared.file("VELDRO.LOG");
    Door door1, door2;
    LaunchOptions options1, options2;
    options1.args = {"-log", log_path, "-n", "1", "logmany:" + std::to_string(lines_per_node) + ",node one"};
    options2.args = {"-log", log_path, "-n", "2", "logmany:" + std::to_string(lines_per_node) + ",node two"};
    ASSERT_TRUE(prepare_caller_line(CallerLine::local, node1, &options1));
    ASSERT_TRUE(prepare_caller_line(CallerLine::local, node2, &options2));
    ASSERT_TRUE(door1.start(kit_driver_path(), node1, options1));
    ASSERT_TRUE(door2.start(kit_driver_path(), node2, options2));
    EXPECT_EQ(50, door1.wait_exit(20000));
    EXPECT_EQ(50, door2.wait_exit(20000));

    std::string log = shared.read("VELDRO.LOG");
    const std::regex header(R"(----------  (Sun|Mon|Tue|Wed|Thu|Fri|Sat) \d\d [A-Z][a-z][a-z] \d{2,3}, OpenDoors 4\.10)");
    const std::regex event(R"((> [12]\d|>  \d):[0-5]\d:[0-5]\d  (.*))");
    std::map<std::string, int> seen;
    int headers = 0;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty()) << "a line without CR LF end";
        ASSERT_EQ('\r', line.back()) << line;
        line.pop_back();
        std::smatch match;
        if (line.empty()) continue;
        if (std::regex_match(line, header)) {
            ++headers;
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, match, event)) << "a broken line: " << line;
        ++seen[match[2]];
    }
    EXPECT_EQ(2, headers);
    EXPECT_EQ(2, seen["Sysop Local entering door"]);
    EXPECT_EQ(2, seen["Exiting door with errorlevel 50"]);
    for (int i = 1; i <= lines_per_node; ++i) {
        ASSERT_EQ(1, seen["node one " + std::to_string(i)]) << i;
        ASSERT_EQ(1, seen["node two " + std::to_string(i)]) << i;
    }
}

} // namespace

namespace {

// A log that cannot be written does not stop the call; the reason is told
// on standard error (the BBS's log) with the system's text, and the lines
// the log could not take go there too.
TEST(Log, OneThatCannotBeOpenedIsReportedAndTheDoorGoesOn)
{
    NodeDir node;
    Door door;
    LaunchOptions options;
    options.args = {"-log", node.file("missing/VELDRO.LOG"), "log:lost", "print:still here"};
    ASSERT_TRUE(prepare_caller_line(CallerLine::socket_pair, node, &options));
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    EXPECT_EQ(50, door.wait_exit(5000));
    EXPECT_NE(std::string::npos, door.received().find("still here"));
    EXPECT_NE(std::string::npos, door.stderr_text().find(node.file("missing/VELDRO.LOG") + ": No such file or directory"))
        << door.describe();
    // The header, "lost" and the exit line all failed: one report, not three,
    // and each of the lines itself after it, as the log would have had it.
    EXPECT_EQ(1u, count_of(door.stderr_text(), "Unable to open the log")) << door.describe();
    size_t reported = door.stderr_text().find("Unable to open the log");
    size_t lost = door.stderr_text().find("  lost\n");
    EXPECT_NE(std::string::npos, lost) << door.describe();
    EXPECT_LT(reported, lost) << door.describe();
    EXPECT_NE(std::string::npos, door.stderr_text().find("  Exiting door with errorlevel 50\n")) << door.describe();
}

} // namespace
