// A FIFO where the door expects a file it reads or writes: the log, a game
// file, the drop file, EXITINFO.BBS, the message file, the operator's
// capture path. Opening a FIFO waits for its other end and reading one waits
// for its writer, so each would hold the door past a hang-up; the door
// refuses it at once, names it, and goes on or ends as it does for that
// file when it cannot be opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "door_node.h"
#include "door_run.h"
#include "harness/harness.h"

namespace {

// The system's text for a special file that is refused.
constexpr const char* refused = "No such device or address";

// Replaces name in the node directory by a FIFO that no one opens.
testing::AssertionResult make_fifo(const NodeDir& node, const std::string& name)
{
    unlink(node.file(name).c_str());
    if (mkfifo(node.file(name).c_str(), 0644) != 0) return testing::AssertionFailure() << "mkfifo " << name;
    return testing::AssertionSuccess();
}

struct FifoCase {
    const char* name;      // the file that is a FIFO (the data directory is the node's)
    int errorlevel;        // how the door ends
    const char* caller;    // what the caller is shown, "" for nothing of it
    const char* log;       // a line the log holds, followed by the reason ("" for none)
    const char* error;     // what standard error holds ("" for nothing)
};

void PrintTo(const FifoCase& c, std::ostream* out) { *out << c.name; }

const FifoCase fifo_cases[] = {
    // The log is not needed for the call: the failure goes to standard error
    // once, and the call goes on.
    {"VELDRO.LOG", 50, "", "", "Unable to open the log VELDRO.LOG: No such device or address\n"},
    {"TWDATA.DAT", 20, "** ERROR ** Unable to open file TWDATA.DAT.\r\n",
     "  ** ERROR ** Unable to open file TWDATA.DAT\r\n", ""},
    {"AVOIDS.DAT", 20, "** ERROR ** Unable to open file AVOIDS.DAT.\r\n",
     "  ** ERROR ** Unable to open file AVOIDS.DAT\r\n", ""},
    // Without a readable drop file the door cannot start.
    {"door32.sys", 0, "", "", "Cannot read door32.sys: No such device or address"},
    {"EXITINFO.BBS", 0, "", "", "Cannot read EXITINFO.BBS: No such device or address"},
    // The notice is silent: the capture goes on without it.
    {"TWSMF.DAT", 50, "", "", ""},
};

class FifoAsFile : public testing::TestWithParam<FifoCase> {};

TEST_P(FifoAsFile, IsRefusedAndNeverWaitedFor)
{
    const FifoCase& c = GetParam();
    DoorNode door_node;
    const NodeDir& node = door_node.node;
    ASSERT_TRUE(set_up_talisman_caller(door_node));
    ASSERT_TRUE(make_fifo(node, c.name));
    Door door;
    ASSERT_TRUE(door.start(door_node.program, node, socket_caller()));
    if (c.errorlevel == 50) {
        ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms)) << door.describe();
        door.send("s\r");
        ASSERT_TRUE(door.wait_for("Press [Enter] to return to menu ", wait_ms)) << door.describe();
        door.send("\rq\r");
    }
    EXPECT_EQ(c.errorlevel, door.wait_exit(wait_ms)) << door.describe();
    EXPECT_NE(std::string::npos, door.received().find(c.caller)) << door.describe();
    if (*c.log) {
        std::string log = node.read("VELDRO.LOG");
        // The system's reason on the next line, after its time stamp.
        size_t line = log.find(c.log);
        EXPECT_NE(std::string::npos, line) << log;
        EXPECT_EQ(log.find("\n", line) + 11,
                  log.find(std::string("              ") + refused + "\r\n", line))
            << log;
    }
    EXPECT_NE(std::string::npos, door.stderr_text().find(c.error)) << door.stderr_text();
    // Left as it was.
    struct stat info;
    ASSERT_EQ(0, lstat(node.file(c.name).c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Files, FifoAsFile, testing::ValuesIn(fifo_cases),
                         [](const testing::TestParamInfo<FifoCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// The operator's capture path: a FIFO there is a name that is taken, so the
// overwrite question comes; Y is refused with the system's text and the run
// ends before the notice; a dangling link gets the question too, and Y puts
// a new file in the link's place without creating what it pointed at.
TEST(CapturePath, FifoIsRefusedAndADanglingLinkIsReplaced)
{
    DoorNode door_node;
    const NodeDir& node = door_node.node;
    ASSERT_TRUE(door_node.make_universe(".", "Sysop"));
    ASSERT_TRUE(make_fifo(node, "fifo"));
    ASSERT_EQ(0, symlink(node.file("nowhere/target.txt").c_str(), node.file("dangling").c_str()));
    ASSERT_TRUE(node.make_dir("nowhere"));
    Door door;
    ASSERT_TRUE(start_at_menu(door, door_node.program, node, local_operator("Sysop")));
    const std::string overwrite = "File already exists.  Overwrite? ";

    door.send("c\r");
    ASSERT_TRUE(door.wait_for("Enter pathname for capture file output\r\n: ", wait_ms));
    door.send("fifo\r");
    ASSERT_TRUE(door.wait_for(overwrite, wait_ms)) << door.describe();
    door.clear_received();
    door.send("y");
    ASSERT_TRUE(door.wait_for("Press [Enter] to return to menu ", wait_ms)) << door.describe();
    EXPECT_EQ(0u, door.received().find(std::string("Y\r\nError opening file: ") + refused + "\r\n"))
        << door.describe();
    EXPECT_EQ("", node.read("TWSMF.DAT"));

    door.send("\r");
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    door.send("c\r");
    ASSERT_TRUE(door.wait_for("Enter pathname for capture file output\r\n: ", wait_ms));
    door.send("dangling\r");
    ASSERT_TRUE(door.wait_for(overwrite, wait_ms)) << door.describe();
    door.clear_received();
    door.send("y");
    ASSERT_TRUE(door.wait_for("File complete.\r\n", 20000)) << door.describe();
    ASSERT_TRUE(door.wait_for("Press [Enter] to return to menu ", wait_ms));
    door.send("\rq\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms)) << door.describe();
    struct stat info;
    ASSERT_EQ(0, lstat(node.file("dangling").c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(0u, node.read("dangling").find("Command [TL=00:01:00] (?=Help)? V\r\n"));
    EXPECT_FALSE(node.exists("nowhere/target.txt"));
    ASSERT_EQ(0, lstat(node.file("fifo").c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
