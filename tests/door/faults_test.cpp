// Faults as a board meets them, with the real door over a real line: the
// caller's line lost wherever the door waits or writes, and the signals a
// BBS sends to end a call. Every one of them ends the door through its exit
// path: errorlevel 1, "Carrier lost, exiting door" as the log's last line,
// the exit hook's work done (the set-aside EXITINFO.BBS back, no download
// file left) and at most one notice in TWSMF.DAT. Then a full disk and a
// read-only data directory under a download: the capture output's own
// messages, and nothing else lost.
//
// Neighbours: the hang-up at the menu with a set-aside EXITINFO.BBS is in
// door_startup_test, the closed socket during a Zmodem transfer in
// download_test, the kit's exit path on every kind of line in
// kit_exit_test, a write error on a C file (/dev/full) in capture_sink_test.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door_node.h"
#include "harness/harness.h"
#include "kit/sys/files.h"
#include "tests/support/files_test_support.h"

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
    bool notice_locked = false;  // another node holds TWSMF.DAT: after the steps the door waits for its lock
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
    // The door gives up the notice rather than wait for another node's lock.
    {"NoticeLock_Sigterm", false, {{"s\r", ""}}, HangUp::sigterm, 0, false, true},
    {"NoticeLock_PtyHungUp", true, {create, {"capture.txt\r", ""}}, HangUp::line, 0, false, true},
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
    std::unique_ptr<FILE, int (*)(FILE*)> other_node(nullptr, fclose);
    if (point.notice_locked) {
        other_node.reset(fopen(node.file("TWSMF.DAT").c_str(), "r+be"));
        ASSERT_TRUE(other_node);
        ASSERT_EQ(0, file_try_lock(other_node.get()));
    }
    Door door;
    ASSERT_TRUE(door.start(door_node.program, node, options));
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    for (const Step& step : point.steps) {
        size_t from = door.received().size();
        door.send(step.keys);
        ASSERT_TRUE(door.wait_for(step.marker, wait_ms, from));
    }
    if (point.notice_locked) {
        bool waiting = false;
        for (int tries = 0; tries < 1000 && !(waiting = waits_for_lock(door.pid())); ++tries) door.pump(10);
        ASSERT_TRUE(waiting) << "the door did not wait for TWSMF.DAT";
    }
    size_t at_hang_up = door.received().size();
    EXPECT_FALSE(processes_in(node.path).empty()) << "the door is not seen in its directory";
    switch (point.hang_up) {
    case HangUp::line: door.close_line(); break;
    case HangUp::sighup: door.send_signal(SIGHUP); break;
    case HangUp::sigterm: door.send_signal(SIGTERM); break;
    }
    EXPECT_EQ(1, door.wait_exit(wait_ms, !point.stalled));
    // The protocol driver and its sender end with the door, not after it
    // on a line that is the BBS's again.
    std::vector<std::string> left = processes_in(node.path);
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);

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
    EXPECT_FALSE(download_left(node));
    EXPECT_EQ(old_capture, node.read("old.txt"));
    std::string messages = node.read("TWSMF.DAT");
    EXPECT_EQ(186u * static_cast<size_t>(point.notices), messages.size());
    if (point.notices > 0) {
        EXPECT_EQ(0, messages.compare(1, strlen(notice_start), notice_start)) << messages;
    }
}

INSTANTIATE_TEST_SUITE_P(Points, HangUpPoint, testing::ValuesIn(fault_points),
                         [](const testing::TestParamInfo<FaultPoint>& info) { return std::string(info.param.name); });

// Gives this test process a mount namespace of its own (once), so that a
// test can mount a small file system that the rest of the machine never
// sees; "" when it has one, else the reason it cannot.
std::string private_mounts()
{
    static const std::string reason = [] {
        if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making the mounts private: ") + strerror(errno);
        return std::string();
    }();
    return reason;
}

// A mount on a node's directory, undone when the test ends (before the node
// directory is removed).
struct Mount {
    std::string target;
    std::string error;  // empty when mounted

    Mount(const char* source, std::string where, const char* type, unsigned long flags, const char* data)
        : target(std::move(where))
    {
        error = private_mounts();
        if (error.empty() && mount(source, target.c_str(), type, flags, data) != 0)
            error = "mount " + target + ": " + strerror(errno);
    }
    ~Mount()
    {
        if (error.empty()) umount2(target.c_str(), MNT_DETACH);
    }
};

// The files of a directory and their bytes.
std::map<std::string, std::string> files_in(const DoorNode& door_node, const std::vector<std::string>& names)
{
    std::map<std::string, std::string> files;
    for (const std::string& name : names) files[name] = door_node.node.read("game/" + name);
    return files;
}

const std::vector<std::string> game_files = {"TWDATA.DAT", "SHIPFILE.DAT", "ALIENS.DAT", "TWCORP.DAT",
                                             "AVOIDS.DAT", "TRAVELS.DAT"};

// A telnet caller with the game in the node's directory game.
LaunchOptions caller_with_game_in(const DoorNode& door_node)
{
    EXPECT_TRUE(door_node.node.copy_fixture("dropfiles/talisman-door32.sys", "door32.sys"));
    LaunchOptions options = socket_caller();
    options.args = {"-tw", door_node.node.file("game")};
    return options;
}

// Fills the file system of directory, but for room bytes.
bool fill_up(const std::string& directory, long room)
{
    int fd = open((directory + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::string block(4096, 'f');
    off_t size = 0;
    for (ssize_t written; (written = write(fd, block.data(), block.size())) > 0;) size += written;
    bool full = errno == ENOSPC && size >= room && ftruncate(fd, size - room) == 0;
    close(fd);
    return full;
}

// A download on a disk that fills up: the write error is told once, on the
// screen and in the log, the caller is told that the capture is incomplete,
// no download is offered and the file is removed, a notice that could not
// be stored is logged and stored by the next run once there is room (and
// one that was stored is not stored again), and the game's files stay as
// they were.
TEST(FullDisk, DownloadTellsTheWriteErrorAndLosesNothingElse)
{
    const long page = sysconf(_SC_PAGESIZE);
    struct Case {
        const char* name;
        long room;    // bytes left on the disk when the run begins
        bool notice;  // room for the notice (the message file's first block)
    } cases[] = {
        {"full from the start", 0, false},
        {"room for the notice and part of the capture", 3 * page, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorNode door_node;
        const NodeDir& node = door_node.node;
        ASSERT_TRUE(node.make_dir("game"));
        Mount disk("none", node.file("game"), "tmpfs", 0, "size=1m");
        if (!disk.error.empty()) GTEST_SKIP() << "no small file system to fill: " << disk.error;
        ASSERT_TRUE(door_node.make_universe("game", talisman_caller));
        std::map<std::string, std::string> before = files_in(door_node, game_files);

        Door door;
        ASSERT_TRUE(door.start(door_node.program, node, caller_with_game_in(door_node)));
        ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
        ASSERT_TRUE(fill_up(node.file("game"), c.room));
        door.clear_received();
        door.send("d\r");
        ASSERT_TRUE(door.wait_for(return_prompt, wait_ms));
        EXPECT_NE(std::string::npos, door.received().find("\r\nPreparing VELDRO.TXT for download ...\r\n"
                                                          "Error writing to file: No space left on device\r\n"
                                                          "The capture is incomplete: no download.\r\n"))
            << door.describe();
        EXPECT_EQ(std::string::npos, door.received().find(protocol_question)) << door.describe();
        EXPECT_EQ(1u, count_of(door.received(), "Error writing")) << door.describe();
        EXPECT_FALSE(download_left(node, "game"));
        EXPECT_EQ(c.notice ? 186u : 0u, node.read("game/TWSMF.DAT").size());

        // Room again: the next run goes through.
        ASSERT_EQ(0, unlink(node.file("game/filler").c_str()));
        door.clear_received();
        door.send("\r");
        ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
        door.send("s\r");
        ASSERT_TRUE(door.wait_for(return_prompt, wait_ms));
        EXPECT_EQ(std::string::npos, door.received().find("Error")) << door.describe();
        door.send("\rq\r");
        EXPECT_EQ(50, door.wait_exit(wait_ms));

        std::string messages = node.read("game/TWSMF.DAT");
        EXPECT_EQ(186u, messages.size());
        EXPECT_EQ(0, messages.compare(1, strlen(notice_start), notice_start)) << messages;
        EXPECT_TRUE(before == files_in(door_node, game_files)) << "a game file changed";
        std::vector<std::string> log = door_node.lines("game/VELDRO.LOG");
        ASSERT_GE(log.size(), 5u);
        EXPECT_EQ(std::string(talisman_caller) + " entering door", log[2].substr(12));
        // A notice the disk could not take is told first.
        size_t error_line = 3;
        if (!c.notice) {
            EXPECT_EQ("Unable to write the read notice to " + node.file("game/TWSMF.DAT") + ": No space left on device",
                      log[error_line++].substr(12));
        }
        EXPECT_EQ("Error writing to file: No space left on device", log[error_line].substr(12));
        EXPECT_EQ("Exiting door with errorlevel 50", log.back().substr(12));
        EXPECT_EQ(1u, count_of(node.read("game/VELDRO.LOG"), "Error")) << node.read("game/VELDRO.LOG");
    }
}

// TWSMF.DAT whose records are all taken, one that ends 4 bytes short of a
// 4096-byte block: the notice goes at its end, across the block.
std::string full_message_file()
{
    std::string record(186, ' ');
    record[0] = 5;
    record.replace(1, 5, "hello");
    record[161] = 1;  // player 1: a record in use
    record[162] = 0;
    std::string messages;
    for (int i = 0; i < 22; ++i) messages += record;
    return messages;
}

// A full disk, and a file-size limit (ulimit -f), that leave the message
// file and the log room for a few bytes and no more: the notice record and
// the log's lines, which would go in part, are not there at all, both files
// stay as they were, and the sysop reads once on standard error (the log
// cannot take it) why the log stays silent, and that the notice failed;
// nothing of it reaches the caller.
TEST(NoRoom, NoRecordOrLogLineIsLeftInPart)
{
    const std::string messages = full_message_file();
    const std::string old_log = std::string(4094 - 2, 'l') + "\r\n";  // a log 2 bytes short of a block
    struct Case {
        const char* name;
        bool full_disk;     // else the file-size limit
        const char* error;  // what the system says
    } cases[] = {
        {"a full disk", true, "No space left on device"},
        {"the file-size limit", false, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorNode door_node;
        const NodeDir& node = door_node.node;
        ASSERT_TRUE(node.make_dir("game"));
        std::unique_ptr<Mount> disk;
        if (c.full_disk) {
            disk = std::make_unique<Mount>("none", node.file("game"), "tmpfs", 0, "size=1m");
            if (!disk->error.empty()) GTEST_SKIP() << "no small file system to fill: " << disk->error;
        }
        ASSERT_TRUE(door_node.make_universe("game", talisman_caller));
        ASSERT_TRUE(node.write("game/TWSMF.DAT", messages));
        ASSERT_TRUE(node.write("game/VELDRO.LOG", old_log));
        if (c.full_disk) {
            ASSERT_TRUE(fill_up(node.file("game"), 0));
        }

        LaunchOptions options = caller_with_game_in(door_node);
        std::string program = door_node.program;
        if (!c.full_disk) {
            options.args.insert(options.args.begin(), {"--fsize=4096", "--", program});
            program = "/usr/bin/prlimit";
        }
        Door door;
        ASSERT_TRUE(door.start(program, node, options));
        ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
        door.send("s\r");
        ASSERT_TRUE(door.wait_for(return_prompt, wait_ms));
        door.send("\rq\r");
        EXPECT_EQ(50, door.wait_exit(wait_ms)) << door.describe();

        EXPECT_TRUE(messages == node.read("game/TWSMF.DAT")) << node.read("game/TWSMF.DAT").size() << " bytes";
        EXPECT_TRUE(old_log == node.read("game/VELDRO.LOG")) << node.read("game/VELDRO.LOG").substr(4090);
        const std::string& error = door.stderr_text();
        std::string log_path = node.file("game/VELDRO.LOG");
        EXPECT_EQ(1u, count_of(error, "Unable to write to the log " + log_path + ": " + c.error + "\n")) << error;
        EXPECT_EQ(1u, count_of(error, "Unable to write the read notice to " + node.file("game/TWSMF.DAT") + ": " +
                                          c.error + "\n"))
            << error;
        EXPECT_EQ(std::string::npos, door.received().find("Unable")) << door.describe();
    }
}

// A data directory the door cannot write (a read-only mount): the download
// file cannot be created, which the caller is told, the run ends before the
// notice, and the sysop reads on standard error why the log stays silent.
TEST(ReadOnlyDataDirectory, DownloadCannotBeginAndNothingIsTouched)
{
    DoorNode door_node;
    const NodeDir& node = door_node.node;
    ASSERT_TRUE(node.make_dir("game"));
    ASSERT_TRUE(door_node.make_universe("game", talisman_caller));
    std::vector<std::string> all_files = game_files;
    all_files.push_back("TWSMF.DAT");
    std::map<std::string, std::string> before = files_in(door_node, all_files);
    Mount bound(node.file("game").c_str(), node.file("game"), nullptr, MS_BIND, nullptr);
    if (!bound.error.empty()) GTEST_SKIP() << "no read-only mount: " << bound.error;
    ASSERT_EQ(0, mount(nullptr, node.file("game").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr))
        << strerror(errno);

    Door door;
    ASSERT_TRUE(door.start(door_node.program, node, caller_with_game_in(door_node)));
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    door.clear_received();
    door.send("d\r");
    ASSERT_TRUE(door.wait_for(return_prompt, wait_ms));
    EXPECT_NE(std::string::npos, door.received().find("Error opening file: Read-only file system\r\n"))
        << door.describe();
    EXPECT_EQ(std::string::npos, door.received().find("Preparing")) << door.describe();
    door.send("\rq\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
    std::string log_path = node.file("game/VELDRO.LOG");
    EXPECT_NE(std::string::npos, door.stderr_text().find("Unable to open the log " + log_path + ": Read-only file system"))
        << door.describe();
    EXPECT_FALSE(download_left(node, "game"));
    EXPECT_FALSE(node.exists("game/VELDRO.LOG"));
    EXPECT_TRUE(before == files_in(door_node, all_files)) << "a game file changed";
}

}  // namespace

// Out of descriptors (ulimit -n 5: the door's own take them all), no game
// file can be opened and neither can the log: the caller is told which file,
// and the system's reason, which the log would hold on the next line, goes
// to standard error with the lines the log could not take.
TEST(OutOfDescriptors, TheReasonReachesTheSysop)
{
    DoorNode door_node;
    ASSERT_TRUE(door_node.make_universe(".", talisman_caller));
    ASSERT_TRUE(door_node.node.copy_fixture("dropfiles/talisman-door32.sys", "door32.sys"));
    LaunchOptions options = socket_caller();
    options.args = {"-c", "ulimit -n 5 && exec \"$0\"", door_node.program};
    // The leak check at the end of a sanitizer build needs descriptors too.
    const char* asan = getenv("ASAN_OPTIONS");
    options.env = {std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0"};
    Door door;
    ASSERT_TRUE(door.start("/bin/sh", door_node.node, options));
    EXPECT_EQ(20, door.wait_exit(wait_ms)) << door.describe();
    EXPECT_NE(std::string::npos, door.received().find("** ERROR ** Unable to open file TWDATA.DAT.\r\n"))
        << door.describe();
    const std::string& error = door.stderr_text();
    EXPECT_NE(std::string::npos, error.find("Unable to open the log VELDRO.LOG: Too many open files\n")) << error;
    size_t line = error.find("  ** ERROR ** Unable to open file TWDATA.DAT\n");
    ASSERT_NE(std::string::npos, line) << error;
    EXPECT_EQ(error.find('\n', line) + 11, error.find("              Too many open files\n", line)) << error;
}

namespace {

// Whether the open file behind fd is non-blocking (O_NONBLOCK).
bool nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    EXPECT_LE(0, flags) << strerror(errno);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Whether the door's writes to the line have met a full line: the BBS's own
// descriptor of it takes nothing more either.
bool line_full(int fd)
{
    struct pollfd out = {fd, POLLOUT, 0};
    return poll(&out, 1, 0) == 0;
}

struct SharedLine {
    const char* name;
    LaunchLine line;
    bool fills;  // the test can make the line's buffer small enough for the door's output to fill it
};

void PrintTo(const SharedLine& line, std::ostream* out) { *out << line.name; }

const SharedLine shared_lines[] = {
    {"Socket", LaunchLine::socket_pair, true},       // DOOR32.SYS names it: Synchronet, WWIV
    {"Pty", LaunchLine::pty, false},                 // standard input and output: Synchronet, ENiGMA½
    {"SerialHandle", LaunchLine::tty_handle, false}, // DOOR32.SYS names a terminal
    {"Pipes", LaunchLine::pipes, true},              // standard input and output redirected
};

// The BBS that starts the door with one of these lines.
LaunchOptions bbs_handing(const DoorNode& door_node, LaunchLine line)
{
    std::string door32 = read_file(fixture_path("dropfiles/talisman-door32.sys"));
    LaunchOptions options = socket_caller();
    options.line = line;
    if (line == LaunchLine::pty || line == LaunchLine::pipes) door32 = with_line(door32, 2, "-1");
    if (line == LaunchLine::socket_pair) options.line_send_buffer = 4096;
    options.keep_line_end = true;
    EXPECT_TRUE(door_node.node.write("door32.sys", door32));
    return options;
}

class KilledOutright : public testing::TestWithParam<SharedLine> {};

// The line the BBS hands over is an open file it shares with the door. A
// door killed outright (kill -9, the OOM killer, a BBS that ends its doors
// so) runs no exit path, and the line must still be as the BBS made it,
// blocking: the BBS's next write would otherwise fail with "try again". So
// must it be while the door runs, for the BBS's own reads and writes
// meanwhile, also once the door's writes have met a caller who reads nothing
// (a terminal's buffer holds all of the output: there the door may be done
// with it).
TEST_P(KilledOutright, LeavesTheBbsLineBlocking)
{
    DoorNode door_node;
    ASSERT_TRUE(door_node.make_universe(".", talisman_caller));
    LaunchOptions options = bbs_handing(door_node, GetParam().line);
    Door door;
    ASSERT_TRUE(door.start(door_node.program, door_node.node, options));
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    int bbs_end = door.kept_line_end();
    EXPECT_FALSE(nonblocking(bbs_end)) << "at the menu";
    // A pipe of the least size, which the output fills as it fills the socket's small buffer.
    if (GetParam().line == LaunchLine::pipes) {
        ASSERT_LE(0, fcntl(bbs_end, F_SETPIPE_SZ, 4096)) << strerror(errno);
    }

    door.send("s\r");
    ASSERT_TRUE(door.wait_for("Command [TL=", wait_ms));
    if (GetParam().fills) {
        bool full = false;
        for (int tries = 0; tries < 1000 && !(full = line_full(bbs_end)); ++tries) poll(nullptr, 0, 10);
        ASSERT_TRUE(full) << "the door's output never filled the line";
    }
    EXPECT_FALSE(nonblocking(bbs_end)) << "in the middle of the output";

    door.send_signal(SIGKILL);
    EXPECT_EQ(128 + SIGKILL, door.wait_exit(wait_ms, false));
    EXPECT_FALSE(nonblocking(bbs_end)) << "after the kill";
}

INSTANTIATE_TEST_SUITE_P(Lines, KilledOutright, testing::ValuesIn(shared_lines),
                         [](const testing::TestParamInfo<SharedLine>& info) { return std::string(info.param.name); });

// Where the door cannot open its line anew (here an empty directory is
// mounted over its /proc/PID/fd, in a mount namespace of its own), it makes
// the shared line non-blocking while it runs, as the only way left to keep
// a caller who stops reading from holding it, says so once in the log, and
// gives the flags back on its way out.
TEST(SharedLine, WithoutProcTheFlagsAreToldAndGivenBack)
{
    if (geteuid() != 0 || std::system("/usr/bin/unshare -m --propagation private /bin/true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs a mount namespace of its own (root, and a machine that allows it)";
    DoorNode door_node;
    ASSERT_TRUE(door_node.make_universe(".", talisman_caller));
    ASSERT_TRUE(door_node.node.make_dir("empty"));
    LaunchOptions options = bbs_handing(door_node, LaunchLine::pty);
    options.args = {"-m", "--propagation", "private", "/bin/sh", "-c",
                    "mount --bind \"$0\" /proc/$$/fd && exec \"$1\"", door_node.node.file("empty"),
                    door_node.program};
    Door door;
    ASSERT_TRUE(door.start("/usr/bin/unshare", door_node.node, options));
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms)) << door.describe();
    EXPECT_TRUE(nonblocking(door.kept_line_end()));
    door.send("q\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms)) << door.describe();
    EXPECT_FALSE(nonblocking(door.kept_line_end()));
    std::string log = door_node.node.read("VELDRO.LOG");
    EXPECT_EQ(1u, count_of(log, "The caller's line could not be opened for the door's own output (No such file or "
                                "directory): it is non-blocking for the BBS as well while the door runs"))
        << log;
    EXPECT_EQ(std::string::npos, door.received().find("could not be opened")) << door.describe();
}

}  // namespace
