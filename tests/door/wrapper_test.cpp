// The start-up wrapper veldro-start as BBSes run it: by its absolute path, by
// a path relative to the BBS's own directory, and through a link to it, each
// given the node directory or the drop file itself; and its failures, which
// are the door failing to start (status 0).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "door_node.h"
#include "door_run.h"
#include "harness/harness.h"

namespace {

// A BBS machine in one temporary directory: the door directory as
// `cmake --install` lays it out (door/), the BBS's own directory from which
// it starts doors (bbs/, holding a link to the wrapper in bbs/doors/) and a
// node directory (bbs/node1/) with the game's files in it, so that the
// door finds them only when it runs there.
struct Board {
    DoorNode door_node;
    const NodeDir& root = door_node.node;
    std::string wrapper = door_node.door_dir + "/veldro-start";
    std::string bbs = root.file("bbs");
    std::string node = bbs + "/node1";

    Board()
    {
        EXPECT_TRUE(root.write("door/veldro-start", read_file(std::string(VELDRO_SOURCE_DIR) + "/dist/veldro-start")));
        EXPECT_EQ(0, chmod(wrapper.c_str(), 0755)) << strerror(errno);
        EXPECT_TRUE(root.make_dir("bbs"));
        EXPECT_TRUE(root.make_dir("bbs/doors"));
        EXPECT_EQ(0, symlink("../../door/veldro-start", (bbs + "/doors/veldro-start").c_str())) << strerror(errno);
        EXPECT_TRUE(door_node.make_universe("bbs/node1", "Demo Player"));
    }

    bool write_node_file(const std::string& name, const std::string& bytes) const
    {
        return root.write("bbs/node1/" + name, bytes);
    }
};

// Mystic's DOOR.SYS (a caller on standard input and output) for name.
std::string door_sys(const std::string& name)
{
    return with_line(read_file(fixture_path("dropfiles/mystic-DOOR.SYS")), 10, name);
}

// An earlier call's DOOR32.SYS, two days old: a caller on standard input and
// output whom the game does not know.
bool leave_stale_door32(const Board& board)
{
    std::string stale = "0\r\n0\r\n38400\r\nTest BBS\r\n1\r\nOld Caller\r\nOld Caller\r\n100\r\n60\r\n1\r\n1\r\n";
    if (!board.write_node_file("DOOR32.SYS", stale)) return false;
    struct timeval two_days_ago[2];
    two_days_ago[0] = {time(nullptr) - 2 * 86400, 0};
    two_days_ago[1] = two_days_ago[0];
    return utimes((board.node + "/DOOR32.SYS").c_str(), two_days_ago) == 0;
}

struct WrapperCase {
    const char* name;
    const char* program;  // the wrapper as the BBS names it: "absolute" for its full path, else
                          // relative to the directory it is started in
    const char* cwd;      // where the BBS starts it: "bbs" or "door"
    const char* target;   // the first argument, relative to bbs/ unless absolute is set
    bool absolute_target;
};

void PrintTo(const WrapperCase& c, std::ostream* os) { *os << c.name; }

class Wrapper : public testing::TestWithParam<WrapperCase> {};

// The caller of the fresh DOOR.SYS reaches the menu, whatever else lies
// beside it, and the door runs in the node directory: it takes the game's
// files from there and writes its log there.
TEST_P(Wrapper, StartsTheDoorInTheNodeDirectoryForTheDropFilesCaller)
{
    const WrapperCase& c = GetParam();
    Board board;
    ASSERT_TRUE(board.write_node_file("DOOR.SYS", door_sys("Demo Player")));
    bool given_file = std::string(c.target).find("DOOR.SYS") != std::string::npos;
    if (given_file) {
        ASSERT_TRUE(leave_stale_door32(board));
    }
    std::string program = std::string(c.program) == "absolute" ? board.wrapper : c.program;
    std::string cwd = std::string(c.cwd) == "bbs" ? board.bbs : board.door_node.door_dir;
    std::string target = c.absolute_target ? board.bbs + "/" + c.target : c.target;

    Door door;
    LaunchOptions options;
    options.line = LaunchLine::pipes;
    options.args = {target};
    ASSERT_TRUE(door.start(program, cwd, options));
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms)) << door.stderr_text();
    EXPECT_NE(std::string::npos, door.find("Searching for user \"Demo Player\"")) << door.describe();
    door.send("q\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms)) << door.stderr_text();
    std::vector<std::string> log = board.door_node.lines("bbs/node1/VELDRO.LOG");
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("Demo Player entering door", log[2].substr(12));
}

INSTANTIATE_TEST_SUITE_P(
    Door, Wrapper,
    testing::Values(
        WrapperCase{"absolute_path_given_directory", "absolute", "bbs", "node1", true},
        WrapperCase{"absolute_path_given_file", "absolute", "bbs", "node1/DOOR.SYS", true},
        // cd /opt/veldro && ./veldro-start /bbs/node1
        WrapperCase{"relative_path_given_directory", "./veldro-start", "door", "node1", true},
        WrapperCase{"relative_path_given_file", "./veldro-start", "door", "node1/DOOR.SYS", true},
        // A link in the BBS's doors directory, the node relative to the BBS.
        WrapperCase{"symlink_given_directory", "doors/veldro-start", "bbs", "node1", false},
        WrapperCase{"symlink_given_file", "doors/veldro-start", "bbs", "node1/DOOR.SYS", false}),
    [](const testing::TestParamInfo<WrapperCase>& info) { return std::string(info.param.name); });

// The BBS starts the wrapper in its own directory and names the game
// directory relative to it: the door finds the game there, though it runs
// in the node directory. Started by its own path (no link), the wrapper
// needs no other program: with nothing on PATH the door still starts.
TEST(Wrapper, ARelativeGameDirectoryIsTheBbssAndNothingElseRuns)
{
    Board board;
    ASSERT_TRUE(board.door_node.make_universe("bbs/game", "Demo Player"));
    for (const char* name : {"TWDATA.DAT", "twdata.dat"}) unlink((board.node + "/" + name).c_str());
    ASSERT_TRUE(board.write_node_file("DOOR.SYS", door_sys("Demo Player")));
    for (const char* target : {"node1", "node1/DOOR.SYS"}) {
        SCOPED_TRACE(target);
        Door door;
        LaunchOptions options;
        options.line = LaunchLine::pipes;
        options.args = {target, "-TW", "game"};
        options.env = {"PATH=" + board.root.file("no-such-directory")};
        ASSERT_TRUE(door.start(board.wrapper, board.bbs, options));
        ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms)) << door.describe();
        EXPECT_EQ(50, quit_from_menu(door));
        EXPECT_EQ("", door.stderr_text());
    }
    EXPECT_EQ(2u, count_of(board.root.read("bbs/game/VELDRO.LOG"), "Demo Player entering door"));
    EXPECT_FALSE(board.root.exists("bbs/node1/VELDRO.LOG")) << board.root.read("bbs/node1/VELDRO.LOG");
}

// A CDPATH in the BBS's environment neither leads the wrapper into another
// directory of that name nor puts a directory name on the caller's line.
TEST(Wrapper, IgnoresTheBbsCdpath)
{
    Board board;
    ASSERT_TRUE(board.write_node_file("DOOR.SYS", door_sys("Demo Player")));
    ASSERT_TRUE(board.root.make_dir("elsewhere"));
    ASSERT_TRUE(board.root.make_dir("elsewhere/node1"));
    ASSERT_TRUE(board.root.write("elsewhere/node1/DOOR.SYS", door_sys("Old Caller")));
    Door door;
    LaunchOptions options;
    options.line = LaunchLine::pipes;
    options.args = {"node1"};
    options.env = {"CDPATH=" + board.root.file("elsewhere")};
    ASSERT_TRUE(door.start(board.wrapper, board.bbs, options));
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms)) << door.stderr_text();
    EXPECT_EQ(std::string::npos, door.find("elsewhere")) << door.received();
    EXPECT_NE(std::string::npos, door.find("Searching for user \"Demo Player\"")) << door.describe();
    EXPECT_EQ(50, quit_from_menu(door));
}

// Every way the wrapper fails ends with status 0 and says why on standard
// error, as a door that cannot start does.
TEST(Wrapper, FailuresEndWithStatusZero)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool door_beside;     // the door lies beside the wrapper
        const char* message;  // part of standard error
    } cases[] = {
        {"no argument", {}, true, "usage: veldro-start"},
        {"missing node", {"nowhere"}, true, "no such node directory or drop file: nowhere"},
        {"no door beside the wrapper", {"node1"}, false, "no door at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        if (!c.door_beside) board.door_node.remove_door_file("veldro");
        Door door;
        LaunchOptions options;
        options.line = LaunchLine::pipes;
        options.args = c.args;
        ASSERT_TRUE(door.start(board.bbs + "/doors/veldro-start", board.bbs, options));
        EXPECT_EQ(0, door.wait_exit(wait_ms));
        EXPECT_NE(std::string::npos, door.stderr_text().find(c.message)) << door.stderr_text();
    }
}

// A drop file the door does not know by its name: the door's own message
// and status 0.
TEST(Wrapper, UnknownDropFileName)
{
    Board board;
    ASSERT_TRUE(board.write_node_file("USERINFO.DAT", door_sys("Demo Player")));
    ASSERT_TRUE(board.write_node_file("DOOR.SYS", door_sys("Demo Player")));
    Door door;
    LaunchOptions options;
    options.line = LaunchLine::pipes;
    options.args = {board.node + "/USERINFO.DAT"};
    ASSERT_TRUE(door.start(board.wrapper, board.bbs, options));
    EXPECT_EQ(0, door.wait_exit(wait_ms));
    EXPECT_EQ("./USERINFO.DAT is not a drop file the door reads (DOOR32.SYS, DORINFOn.DEF, DOOR.SYS, CHAIN.TXT, "
              "SFDOORS.DAT or CALLINFO.BBS)\n",
              door.stderr_text());
    // The game directory (the node directory here) is known: its log is told too.
    EXPECT_NE(std::string::npos,
              last_log_event(board.root.read("bbs/node1/VELDRO.LOG")).find("is not a drop file the door reads"));
}

}  // namespace
