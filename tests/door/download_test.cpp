// The protocol download over a real line: the door runs its driver (the
// shipped veldro-dsz over lrzsz, or a stand-in that records what it was
// given) and the caller's end runs lrzsz's receivers.
#include <gtest/gtest.h>
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <csignal>

#include <string>
#include <vector>

#include "door_node.h"
#include "harness/harness.h"

namespace {

constexpr int wait_ms = 10000;
constexpr int transfer_ms = 60000;
constexpr const char* caller = "Test Caller";

std::string door32(long baud, int minutes) { return door32_sys(caller, baud, minutes); }

// Mystic's DOOR.SYS (the caller on standard input and output) made to name
// COM2 and a caller without ANSI.
std::string door_sys_com2()
{
    std::string text = read_file(fixture_path("dropfiles/mystic-DOOR.SYS"));
    text.replace(0, 5, "COM2:");
    size_t graphics = text.find("\nGR");
    EXPECT_NE(std::string::npos, graphics);
    if (graphics != std::string::npos) text.replace(graphics + 1, 2, "NG");
    return text;
}

// Stands in for the protocol driver: records its arguments, one a line, in
// driver-args in the working directory and the file it was given to send
// in driver-sent, says so on its standard output (the caller's line), adds
// FAKE_DRIVER_REASON to the errors file the door names (VELDRO_DSZ_ERRORS),
// and ends with the exit code FAKE_DRIVER_STATUS, or killed when that is
// "signal".
const char* const recording_driver =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > driver-args\n"
    "for file; do :; done; cat -- \"$file\" > driver-sent\n"
    "printf 'driver on the line'\n"
    "[ -n \"$FAKE_DRIVER_REASON\" ] && printf '%s\\n' \"$FAKE_DRIVER_REASON\" >> \"$VELDRO_DSZ_ERRORS\"\n"
    "[ \"$FAKE_DRIVER_STATUS\" = signal ] && kill -KILL $$\n"
    "exit \"${FAKE_DRIVER_STATUS:-0}\"\n";

struct DownloadDoor {
    DoorNode door_node;
    NodeDir& node = door_node.node;
    Door door;
    std::string capture;  // VELDRO.TXT as the protocol question found it
    std::string data_dir;  // of the node; "." for the node directory itself

    // driver: VELDRO.CFG's line 2; drop: the drop file's name and bytes;
    // data_dir: where the game is, named by VELDRO.CFG's line 3 unless ".".
    DownloadDoor(const std::string& driver, const std::string& drop_name = "door32.sys",
                 const std::string& drop = door32(38400, 60), const std::string& data_dir = ".")
        : data_dir(data_dir)
    {
        std::string line_3 = data_dir == "." ? "" : node.file(data_dir);
        EXPECT_TRUE(door_node.write_door_file("VELDRO.CFG", "240\n" + driver + "\n" + line_3 + "\n"));
        EXPECT_TRUE(door_node.make_universe(data_dir, drop_name == "door32.sys" ? caller : "Dexter Cellfish"));
        EXPECT_TRUE(node.write(drop_name, drop));
    }

    // veldro-dsz, the caller on a pty (DOOR.SYS on COM2) or a socket
    // (DOOR32.SYS); caller_line gives the line to start the door with.
    explicit DownloadDoor(bool on_pty)
        : DownloadDoor(tool_path("veldro-dsz"), on_pty ? "DOOR.SYS" : "door32.sys",
                       on_pty ? door_sys_com2() : door32(38400, 60))
    {
    }
    static LaunchOptions caller_line(bool on_pty)
    {
        LaunchOptions options = socket_caller();
        if (on_pty) options.line = LaunchLine::pty;
        return options;
    }

    // The recording driver in the node directory, as an absolute path.
    static std::string recording_driver_in(const NodeDir& node)
    {
        EXPECT_TRUE(node.write("fake-driver", recording_driver));
        EXPECT_EQ(0, chmod(node.file("fake-driver").c_str(), 0755));
        return node.file("fake-driver");
    }

    testing::AssertionResult start(const LaunchOptions& options = socket_caller())
    {
        if (!door.start(door_node.program, node, options)) return testing::AssertionFailure();
        return door.wait_for("Your selection? ", wait_ms);
    }

    // D and Enter, up to the protocol question; keeps the capture file.
    testing::AssertionResult ask_for_download()
    {
        door.clear_received();
        door.send("d\r");
        testing::AssertionResult asked = door.wait_for("\nUse which protocol? ", wait_ms);
        if (asked) capture = node.read(download_file(node, data_dir));
        return asked;
    }

    // Waits for the return prompt, which comes after the capture file's
    // deletion; Enter, then Q: the door ends with errorlevel 50.
    void back_to_menu_and_quit()
    {
        ASSERT_TRUE(door.wait_for("\r\nPress [Enter] to return to menu ", wait_ms));
        EXPECT_FALSE(download_left(node, data_dir));
        door.clear_received();
        door.send("\r");
        ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
        door.send("q\r");
        EXPECT_EQ(50, door.wait_exit(wait_ms));
    }
};

// What the caller sees from the end of the capture run to the question.
std::string protocol_question(long size, int minutes)
{
    return "File VELDRO.TXT (" + std::to_string(size) + " bytes) ready.\r\nEstimated transfer time " +
           std::to_string(minutes) + " minutes.\r\n\r\n\nAvailable download protocols:\r\n";
}

struct Transfer {
    char letter;
    LaunchLine line;
    std::vector<std::string> receiver;  // run in received/
};

std::string transfer_name(const testing::TestParamInfo<Transfer>& info)
{
    return std::string(1, info.param.letter) + (info.param.line == LaunchLine::pty ? "_pty" : "_socket");
}

class ProtocolDownload : public testing::TestWithParam<Transfer> {};

// Each protocol through veldro-dsz and lrzsz, into lrzsz's receiver on the
// caller's end: the file arrives as the capture wrote it, the door reports
// success and the capture file is gone. On a socket the line is named by
// DOOR32.SYS; on a pty it is standard input and output (DOOR.SYS, COM2).
TEST_P(ProtocolDownload, DeliversTheCaptureFile)
{
    const Transfer& transfer = GetParam();
    bool on_pty = transfer.line == LaunchLine::pty;
    DownloadDoor download(tool_path("veldro-dsz"), on_pty ? "DOOR.SYS" : "door32.sys",
                          on_pty ? door_sys_com2() : door32(38400, 60));
    Door& door = download.door;
    LaunchOptions options = socket_caller();
    options.line = transfer.line;
    ASSERT_TRUE(download.start(options));
    ASSERT_TRUE(download.ask_for_download());
    ASSERT_GT(download.capture.size(), 1000u);
    EXPECT_NE(std::string::npos, door.received().find(protocol_question(long(download.capture.size()), 0)))
        << door.describe();

    std::string begin = std::string("Begin ") + transfer.letter + "modem transfer now.\r\n";
    door.clear_received();
    door.send(std::string(1, char(tolower(transfer.letter))));
    ASSERT_TRUE(door.wait_for(begin, wait_ms));
    EXPECT_EQ(0u, door.received().find(std::string(1, transfer.letter) + "\r\n" + begin)) << door.describe();
    ASSERT_TRUE(download.node.make_dir("received"));
    EXPECT_EQ(0, door.relay_to_receiver(transfer.receiver, download.node.file("received"), door.find(begin),
                                        transfer_ms));
    ASSERT_TRUE(door.wait_for("\r\nFile transfer successful.\r\n", wait_ms));

    // Y and Zmodem carry the file's name; Xmodem's receiver is told it.
    std::string received = download.node.read("received/VELDRO.TXT");
    if (transfer.letter == 'X') {
        // Xmodem sends whole 128-byte blocks; the last is padded with ^Z.
        ASSERT_EQ(0u, received.size() % 128);
        ASSERT_GE(received.size(), download.capture.size());
        EXPECT_LT(received.size() - download.capture.size(), 128u);
        EXPECT_EQ(std::string(received.size() - download.capture.size(), '\x1a'),
                  received.substr(download.capture.size()));
        received.resize(download.capture.size());
    }
    EXPECT_TRUE(received == download.capture) << "received " << received.size() << " bytes of "
                                              << download.capture.size();
    download.back_to_menu_and_quit();
    EXPECT_EQ(std::string::npos, download.node.read("VELDRO.LOG").find("download failed"));
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, ProtocolDownload,
    testing::Values(Transfer{'X', LaunchLine::socket_pair, {"rx", "-q", "VELDRO.TXT"}},
                    Transfer{'Y', LaunchLine::socket_pair, {"rb", "-q"}},
                    Transfer{'Z', LaunchLine::socket_pair, {"rz", "-q"}},
                    Transfer{'X', LaunchLine::pty, {"rx", "-q", "VELDRO.TXT"}},
                    Transfer{'Y', LaunchLine::pty, {"rb", "-q"}},
                    Transfer{'Z', LaunchLine::pty, {"rz", "-q"}}),
    transfer_name);

// The driver's command line, DSZ's: the port counted from 1, the protocol
// and the capture file's path; the driver has the caller's line.
TEST(DownloadDriver, CommandLineOfEachProtocol)
{
    struct Case {
        char answer;
        bool door_sys_com2;  // else DOOR32.SYS, port 1
        const char* arguments;
    } cases[] = {
        {'x', false, "port\n1\nhandshake\nboth\npB4096\nsx\n/proc/self/fd/3/VELDRO.TXT\n"},
        {'Y', false, "port\n1\nhandshake\nboth\npB4096\nsb\n-k\n/proc/self/fd/3/VELDRO.TXT\n"},
        {'z', false, "port\n1\nhandshake\nboth\npB4096\nsz\n/proc/self/fd/3/VELDRO.TXT\n"},
        {'y', true, "port\n2\nhandshake\nboth\npB4096\nsb\n-k\n/proc/self/fd/3/VELDRO.TXT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.answer) + (c.door_sys_com2 ? " COM2" : ""));
        NodeDir driver_dir;
        DownloadDoor download(DownloadDoor::recording_driver_in(driver_dir),
                              c.door_sys_com2 ? "DOOR.SYS" : "door32.sys",
                              c.door_sys_com2 ? door_sys_com2() : door32(38400, 60));
        LaunchOptions options = socket_caller();
        if (c.door_sys_com2) options.line = LaunchLine::pty;
        ASSERT_TRUE(download.start(options));
        ASSERT_TRUE(download.ask_for_download());
        char letter = char(toupper(c.answer));
        std::string begin = std::string("Begin ") + letter + "modem transfer now.\r\n";
        download.door.clear_received();
        download.door.send(std::string(1, c.answer));
        ASSERT_TRUE(download.door.wait_for("\r\nFile transfer successful.\r\n", wait_ms));
        EXPECT_EQ(0u, download.door.received().find(std::string(1, letter) + "\r\n" + begin +
                                                    "driver on the line\r\nFile transfer successful.\r\n"))
            << download.door.describe();
        // The file is VELDRO.TXT in the door's own directory for it, which
        // the driver has open as its descriptor 3.
        EXPECT_EQ(c.arguments, download.node.read("driver-args"));
        EXPECT_TRUE(download.node.read("driver-sent") == download.capture);
        download.back_to_menu_and_quit();
    }
}

// Runs steps as the account account in a child process: whether each step
// succeeded there.
bool as_account(const struct passwd* account, bool (*steps)(const std::string&), const std::string& directory)
{
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(account->pw_gid) != 0 || setuid(account->pw_uid) != 0) _exit(2);
        _exit(steps(directory) ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another account that may write the data directory, while the caller sits
// at the protocol question: the door's directory for the download renamed
// away, and a link of that name to a directory of its own whose VELDRO.TXT
// is a link to a file only the door's account may read.
bool re_point_the_download(const std::string& data_dir)
{
    std::string own;
    if (DIR* dir = opendir(data_dir.c_str())) {
        while (struct dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind("VELDRO-DL-", 0) == 0) own = entry->d_name;
        closedir(dir);
    }
    std::string decoy = data_dir + "/decoy";
    return !own.empty() && mkdir(decoy.c_str(), 0755) == 0 &&
           symlink((data_dir + "/secret/root-only").c_str(), (decoy + "/VELDRO.TXT").c_str()) == 0 &&
           rename((data_dir + "/" + own).c_str(), (data_dir + "/moved-away").c_str()) == 0 &&
           symlink(decoy.c_str(), (data_dir + "/" + own).c_str()) == 0;
}

// The driver gets the very file the door wrote, whatever another account
// does to the names in a data directory that it may write: the test (root)
// runs the door, nobody re-points the download's path before the transfer.
TEST(DownloadDriver, SendsTheDoorsOwnFileWhenAnotherAccountRePointsThePath)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to re-point the path as another account";
    struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    NodeDir driver_dir;
    DownloadDoor download(DownloadDoor::recording_driver_in(driver_dir));
    NodeDir& node = download.node;
    ASSERT_TRUE(node.make_dir("secret"));
    ASSERT_TRUE(node.write("secret/root-only", "the root-only file\n"));
    ASSERT_EQ(0, chmod(node.file("secret/root-only").c_str(), 0600));
    ASSERT_EQ(0, chmod(node.file("secret").c_str(), 0700));
    ASSERT_EQ(0, chmod(node.path.c_str(), 0777));
    ASSERT_TRUE(download.start());
    ASSERT_TRUE(download.ask_for_download());
    ASSERT_TRUE(as_account(nobody, re_point_the_download, node.path));

    download.door.send("z");
    ASSERT_TRUE(download.door.wait_for("\r\nFile transfer successful.\r\n", wait_ms)) << download.door.describe();
    std::string sent = node.read("driver-sent");
    EXPECT_TRUE(sent == download.capture) << "the driver sent " << sent.size() << " bytes: "
                                          << sent.substr(0, 40);
    ASSERT_TRUE(download.door.wait_for("\r\nPress [Enter] to return to menu ", wait_ms));
    download.door.send("\rq\r");
    EXPECT_EQ(50, download.door.wait_exit(wait_ms));
    // The door's deletion went through its own directory: what the other
    // account put in its place is left as it was.
    EXPECT_EQ("the root-only file\n", node.read("secret/root-only"));
    EXPECT_FALSE(node.exists("moved-away/VELDRO.TXT"));
}

// The driver's command line does not grow with the data directory: the
// longest one the door accepts (69 characters with its final /) downloads
// with each protocol.
TEST(DownloadDriver, TheLongestDataDirectoryDownloads)
{
    NodeDir driver_dir;
    std::string recording = DownloadDoor::recording_driver_in(driver_dir);
    for (char answer : {'x', 'y', 'z'}) {
        SCOPED_TRACE(answer);
        NodeDir same_length;  // every node directory's path is as long
        size_t length = 69 - 1 - same_length.path.size() - 1;
        DownloadDoor download(recording, "door32.sys", door32(38400, 60), std::string(length, 'g'));
        ASSERT_EQ(68u, download.node.file(download.data_dir).size());
        ASSERT_TRUE(download.start());
        ASSERT_TRUE(download.ask_for_download());
        download.door.clear_received();
        download.door.send(std::string(1, answer));
        ASSERT_TRUE(download.door.wait_for("\r\nFile transfer successful.\r\n", wait_ms)) << download.door.describe();
        EXPECT_TRUE(download.node.read("driver-sent") == download.capture);
        download.back_to_menu_and_quit();
    }
}

// The log's event lines from the first that starts with first up to the
// caller's "User exiting door", without their time stamps.
std::vector<std::string> events_from(const std::vector<std::string>& log, const std::string& first)
{
    std::vector<std::string> events;
    for (const std::string& line : log) {
        std::string event = line.size() > 12 ? line.substr(12) : "";
        if (events.empty() && event.rfind(first, 0) != 0) continue;
        if (event == "User exiting door") break;
        events.push_back(event);
    }
    return events;
}

// Whatever keeps the driver from a clean end is a failed transfer, and the
// capture file goes all the same. The caller is told no more than that; the
// log tells the sysop which driver failed, how it ended and the reasons it
// gave.
TEST(DownloadDriver, FailuresAreUnsuccessfulTransfers)
{
    NodeDir driver_dir;
    std::string recording = DownloadDoor::recording_driver_in(driver_dir);
    std::string veldro_dsz = tool_path("veldro-dsz");
    // lrzsz is not installed where the driver looks for it.
    std::string no_lrzsz = driver_dir.path;
    struct Case {
        const char* name;
        std::string driver;
        std::vector<std::string> env;
        bool on_pty;
        std::vector<std::string> logged;
    } cases[] = {
        {"no such program", driver_dir.file("no-such-driver"), {}, false,
         {"Zmodem download failed: " + driver_dir.file("no-such-driver") +
          " could not be started: No such file or directory"}},
        {"options after the program name", veldro_dsz + " -v", {}, false,
         {"Zmodem download failed: " + veldro_dsz + " -v could not be started: No such file or directory"}},
        {"driver ends with code 1", recording, {"FAKE_DRIVER_STATUS=1"}, false,
         {"Zmodem download failed: " + recording + " ended with exit status 1"}},
        {"driver killed by a signal", recording, {"FAKE_DRIVER_STATUS=signal"}, false,
         {"Zmodem download failed: " + recording + " was ended by signal 9 (Killed)"}},
        {"driver gives its reasons", recording, {"FAKE_DRIVER_STATUS=3", "FAKE_DRIVER_REASON=no carrier\nport busy"},
         false,
         {"Zmodem download failed: " + recording + " ended with exit status 3", "            no carrier",
          "            port busy"}},
        {"lrzsz missing", veldro_dsz, {"VELDRO_LRZSZ_DIR=" + no_lrzsz}, false,
         {"Zmodem download failed: " + veldro_dsz + " ended with exit status 127",
          "            veldro-dsz: sending with " + no_lrzsz + "/sz",
          "            veldro-dsz: cannot run " + no_lrzsz + "/sz: No such file or directory"}},
        {"lrzsz missing, on a terminal line", veldro_dsz, {"VELDRO_LRZSZ_DIR=" + no_lrzsz}, true,
         {"Zmodem download failed: " + veldro_dsz + " ended with exit status 127",
          "            veldro-dsz: cannot run " + no_lrzsz + "/sz: No such file or directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadDoor download(c.driver, c.on_pty ? "DOOR.SYS" : "door32.sys",
                              c.on_pty ? door_sys_com2() : door32(38400, 60));
        LaunchOptions options = socket_caller();
        if (c.on_pty) options.line = LaunchLine::pty;
        options.env = c.env;
        ASSERT_TRUE(download.start(options));
        ASSERT_TRUE(download.ask_for_download());
        download.door.send("Z");
        ASSERT_TRUE(download.door.wait_for("\r\nFile transfer unsuccessful.\r\n", wait_ms));
        EXPECT_EQ(std::string::npos, download.door.received().find("successful.\r\n\r\nFile"));
        if (c.driver != recording) {
            EXPECT_NE(std::string::npos,
                      download.door.received().find("Begin Zmodem transfer now.\r\n\r\nFile transfer unsuccessful.\r\n"))
                << download.door.describe();
        }
        download.back_to_menu_and_quit();
        EXPECT_EQ(c.logged, events_from(download.door_node.lines("VELDRO.LOG"), "Zmodem download failed: "))
            << download.node.read("VELDRO.LOG");
    }
}

// A: no driver, no transfer message, the file deleted, back to the menu.
TEST(DownloadDriver, AbortRunsNoDriver)
{
    NodeDir driver_dir;
    DownloadDoor download(DownloadDoor::recording_driver_in(driver_dir));
    ASSERT_TRUE(download.start());
    ASSERT_TRUE(download.ask_for_download());
    download.door.clear_received();
    download.door.send("qa");
    ASSERT_TRUE(download.door.wait_for("\r\nPress [Enter] to return to menu ", wait_ms));
    const std::string& after = download.door.received();
    EXPECT_EQ(0u, after.find("A\r\n")) << download.door.describe();
    EXPECT_EQ(std::string::npos, after.find("transfer")) << download.door.describe();
    EXPECT_FALSE(download.node.exists("driver-args"));
    EXPECT_FALSE(download_left(download.node));
    download.back_to_menu_and_quit();
}

// The estimate against the caller's time left: more is refused before the
// driver runs, as much goes ahead. At 300 bits per second the capture takes
// some minutes; a first call with a day left tells how many.
TEST(DownloadDriver, EstimateAgainstTimeLeft)
{
    int minutes = -1;
    long size = -1;
    {
        DownloadDoor probe("DSZ", "door32.sys", door32(300, 1440));
        ASSERT_TRUE(probe.start());
        ASSERT_TRUE(probe.ask_for_download());
        size = long(probe.capture.size());
        minutes = int(size * 10 / (300 * 60));
        ASSERT_GE(minutes, 2) << "the capture is too short for this test";
        EXPECT_NE(std::string::npos, probe.door.received().find(protocol_question(size, minutes)))
            << probe.door.describe();
        probe.door.send("a");
        probe.back_to_menu_and_quit();
    }
    for (int time_left : {minutes - 1, minutes}) {
        SCOPED_TRACE(time_left);
        NodeDir driver_dir;
        DownloadDoor download(DownloadDoor::recording_driver_in(driver_dir), "door32.sys", door32(300, time_left));
        ASSERT_TRUE(download.start());
        ASSERT_TRUE(download.ask_for_download());
        download.door.clear_received();
        download.door.send("x");
        ASSERT_TRUE(download.door.wait_for("\r\nPress [Enter] to return to menu ", wait_ms));
        if (time_left < minutes) {
            EXPECT_EQ(0u, download.door.received().find("X\r\n\nFile transfer time of " + std::to_string(minutes) +
                                                        " minutes exceeds time left of " + std::to_string(time_left) +
                                                        " minutes.\r\n\r\nPress"))
                << download.door.describe();
            EXPECT_FALSE(download.node.exists("driver-args"));
        } else {
            EXPECT_EQ(0u, download.door.received().find("X\r\nBegin Xmodem transfer now.\r\n")) << download.door.describe();
            EXPECT_TRUE(download.node.exists("driver-args"));
        }
        EXPECT_FALSE(download_left(download.node));
        download.back_to_menu_and_quit();
    }
}

// A caller whose terminal never starts its receiver: lrzsz gives up on its
// own (here with a one-second read time-out), the transfer is unsuccessful
// and the door goes on.
TEST(DownloadDriver, ReceiverThatNeverAnswers)
{
    DownloadDoor download(tool_path("veldro-dsz"));
    LaunchOptions options = socket_caller();
    options.env = {"VELDRO_DSZ_TIMEOUT=10"};
    ASSERT_TRUE(download.start(options));
    ASSERT_TRUE(download.ask_for_download());
    download.door.send("x");
    ASSERT_TRUE(download.door.wait_for("\r\nFile transfer unsuccessful.\r\n", transfer_ms));
    download.back_to_menu_and_quit();
    // lrzsz's sender gave up: the log names the driver, its status and the sender.
    std::vector<std::string> logged =
        events_from(download.door_node.lines("VELDRO.LOG"), "Xmodem download failed: ");
    ASSERT_EQ(2u, logged.size()) << download.node.read("VELDRO.LOG");
    EXPECT_EQ(0u, logged[0].find("Xmodem download failed: " + tool_path("veldro-dsz") + " ended with exit status "))
        << logged[0];
    EXPECT_EQ("            veldro-dsz: sending with /usr/bin/sx", logged[1]);
}

// The caller hangs up while Zmodem runs, on a socket and on a pty (where
// veldro-dsz stands between the line and lrzsz): the door ends for the lost
// carrier and leaves no capture file behind.
TEST(DownloadDriver, CallerDropsDuringTheTransfer)
{
    for (bool on_pty : {false, true}) {
        SCOPED_TRACE(on_pty ? "pty" : "socket");
        DownloadDoor download(on_pty);
        LaunchOptions options = DownloadDoor::caller_line(on_pty);
        ASSERT_TRUE(download.start(options));
        ASSERT_TRUE(download.ask_for_download());
        download.door.clear_received();
        download.door.send("z");
        // sz's first frame (ZRQINIT) shows that the transfer is under way.
        ASSERT_TRUE(download.door.wait_for("**\x18" "B00", wait_ms));
        download.door.close_line();
        EXPECT_EQ(1, download.door.wait_exit(transfer_ms));
        EXPECT_FALSE(download_left(download.node));
    }
}

// The BBS ends the call (SIGTERM) while Zmodem runs on a pty: the door asks
// its driver to end, veldro-dsz passes that on to lrzsz, and the door ends
// without a capture file left.
TEST(DownloadDriver, BbsEndsTheCallDuringTheTransfer)
{
    DownloadDoor download(tool_path("veldro-dsz"), "DOOR.SYS", door_sys_com2());
    LaunchOptions options;
    options.line = LaunchLine::pty;
    ASSERT_TRUE(download.start(options));
    ASSERT_TRUE(download.ask_for_download());
    download.door.send("z");
    ASSERT_TRUE(download.door.wait_for("**\x18" "B00", wait_ms));
    download.door.send_signal(SIGTERM);
    // Well before lrzsz would give up by itself, 30 seconds without an answer.
    EXPECT_EQ(1, download.door.wait_exit(15000));
    EXPECT_FALSE(download_left(download.node));
}

// A BBS whose line is not 8-bit clean turns every LF the door sends into CR
// LF (ENiGMA½ does, for its stdio and socket doors alike). With
// VELDRO_DSZ_LINE=unclean Zmodem escapes every control character, so the
// file arrives as the capture wrote it, on a socket and on a pty.
TEST(DownloadDriver, ZmodemOverALineThatIsNotEightBitClean)
{
    for (bool on_pty : {false, true}) {
        SCOPED_TRACE(on_pty ? "pty" : "socket");
        DownloadDoor download(tool_path("veldro-dsz"), on_pty ? "DOOR.SYS" : "door32.sys",
                              on_pty ? door_sys_com2() : door32(38400, 60));
        Door& door = download.door;
        LaunchOptions options = socket_caller();
        if (on_pty) options.line = LaunchLine::pty;
        options.env = {"VELDRO_DSZ_LINE=unclean"};
        ASSERT_TRUE(download.start(options));
        ASSERT_TRUE(download.ask_for_download());
        const char* begin = "Begin Zmodem transfer now.\r\n";
        door.clear_received();
        door.send("z");
        ASSERT_TRUE(door.wait_for(begin, wait_ms));
        ASSERT_TRUE(download.node.make_dir("received"));
        door.relay_lf_as_cr_lf = true;
        EXPECT_EQ(0, door.relay_to_receiver({"rz", "-q"}, download.node.file("received"), door.find(begin),
                                            transfer_ms));
        door.relay_lf_as_cr_lf = false;
        ASSERT_TRUE(door.wait_for("\r\nFile transfer successful.\r\n", wait_ms));
        std::string received = download.node.read("received/VELDRO.TXT");
        EXPECT_TRUE(received == download.capture) << "received " << received.size() << " bytes of "
                                                  << download.capture.size();
        download.back_to_menu_and_quit();
    }
}

// Xmodem and Ymodem cannot escape what such a line changes: they end at once
// with the reason on the caller's screen, instead of a minute of retries.
TEST(DownloadDriver, XAndYmodemRefusedOnALineThatIsNotEightBitClean)
{
    for (char letter : {'X', 'Y'}) {
        SCOPED_TRACE(letter);
        DownloadDoor download(tool_path("veldro-dsz"));
        LaunchOptions options = socket_caller();
        options.env = {"VELDRO_DSZ_LINE=unclean"};
        ASSERT_TRUE(download.start(options));
        ASSERT_TRUE(download.ask_for_download());
        download.door.clear_received();
        download.door.send(std::string(1, char(tolower(letter))));
        ASSERT_TRUE(download.door.wait_for("\r\nFile transfer unsuccessful.\r\n", wait_ms));
        EXPECT_NE(std::string::npos,
                  download.door.received().find(std::string(1, letter) +
                                                "modem cannot pass this BBS's line, which is not 8-bit clean: use "
                                                "Zmodem.\r\n\r\nFile transfer unsuccessful.\r\n"))
            << download.door.describe();
        download.back_to_menu_and_quit();
    }
}

// The descendants of pid (children, theirs, ...), from /proc.
std::vector<pid_t> descendants_of(pid_t pid)
{
    std::vector<pid_t> found;
    std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    FILE* file = fopen(path.c_str(), "re");
    if (!file) return found;
    int child;
    std::vector<pid_t> children;
    while (fscanf(file, "%d", &child) == 1) children.push_back(child);
    fclose(file);
    for (pid_t each : children) {
        found.push_back(each);
        for (pid_t below : descendants_of(each)) found.push_back(below);
    }
    return found;
}

// Whether pid is a process that has not ended (a zombie has).
bool running(pid_t pid)
{
    std::string stat;
    FILE* file = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (!file) return false;
    char chunk[512];
    size_t count = fread(chunk, 1, sizeof chunk, file);
    fclose(file);
    stat.assign(chunk, count);
    size_t close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] != 'Z';
}

// Those of pids still running after waiting up to timeout_ms for them to end.
std::vector<pid_t> still_running(const std::vector<pid_t>& pids, int timeout_ms)
{
    std::vector<pid_t> left = pids;
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        std::vector<pid_t> now;
        for (pid_t pid : left)
            if (running(pid)) now.push_back(pid);
        left = now;
        if (left.empty()) break;
        usleep(10000);
    }
    return left;
}

// The door is killed outright (SIGKILL) in the middle of a Zmodem send: the
// driver and lrzsz end with it at once instead of writing on to a line that
// is the BBS's again (lrzsz's read time-out is set long here, so that one
// left behind would still be there).
TEST(DownloadDriver, SenderDiesWithTheDoor)
{
    for (bool on_pty : {false, true}) {
        SCOPED_TRACE(on_pty ? "pty" : "socket");
        DownloadDoor download(on_pty);
        LaunchOptions options = DownloadDoor::caller_line(on_pty);
        options.env = {"VELDRO_DSZ_TIMEOUT=1000"};
        ASSERT_TRUE(download.start(options));
        ASSERT_TRUE(download.ask_for_download());
        download.door.send("z");
        ASSERT_TRUE(download.door.wait_for("**\x18" "B00", wait_ms));
        std::vector<pid_t> children = descendants_of(download.door.pid());
        ASSERT_FALSE(children.empty());
        download.door.send_signal(SIGKILL);
        EXPECT_EQ(128 + SIGKILL, download.door.wait_exit(wait_ms));
        std::vector<pid_t> left = still_running(children, 5000);
        EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
        for (pid_t pid : left) kill(pid, SIGKILL);
    }
}

// The caller's pseudo-terminal hangs up while lrzsz's sb (Ymodem) waits for
// the receiver: the door ends for the lost carrier, and neither the driver
// nor sb is left running.
TEST(DownloadDriver, YmodemSenderEndsWhenThePtyHangsUp)
{
    DownloadDoor download(tool_path("veldro-dsz"), "DOOR.SYS", door_sys_com2());
    LaunchOptions options;
    options.line = LaunchLine::pty;
    options.env = {"VELDRO_DSZ_TIMEOUT=1000"};
    ASSERT_TRUE(download.start(options));
    ASSERT_TRUE(download.ask_for_download());
    download.door.send("y");
    ASSERT_TRUE(download.door.wait_for("Begin Ymodem transfer now.", wait_ms));
    std::vector<pid_t> children;
    for (int tries = 0; tries < 500 && children.size() < 2; ++tries) {
        download.door.pump(10);
        children = descendants_of(download.door.pid());
    }
    ASSERT_EQ(2u, children.size()) << "veldro-dsz and sb";
    download.door.close_line();
    EXPECT_EQ(1, download.door.wait_exit(transfer_ms));
    std::vector<pid_t> left = still_running(children, 5000);
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    for (pid_t pid : left) kill(pid, SIGKILL);
    EXPECT_FALSE(download.node.exists("VELDRO.TXT"));
}

// A driver of a few shell lines in dir, as an absolute path.
std::string driver_script(const NodeDir& dir, const std::string& lines)
{
    EXPECT_TRUE(dir.write("driver", "#!/bin/sh\n" + lines));
    EXPECT_EQ(0, chmod(dir.file("driver").c_str(), 0755));
    return dir.file("driver");
}

// The process number the driver wrote into name in the node directory,
// once it is there (0 when it never came).
pid_t written_pid(DownloadDoor& download, const std::string& name)
{
    for (int tries = 0; tries < 500; ++tries) {
        std::string text = download.node.read(name);
        if (!text.empty() && text.back() == '\n') return pid_t(std::stol(text));
        download.door.pump(10);
    }
    return 0;
}

// The door killed outright while its driver runs: the driver dies with it
// (it runs on the caller's line, which is the BBS's again), also one that
// takes no care of its own to die with its parent.
TEST(DownloadDriver, TheDriverDiesWithAKilledDoor)
{
    NodeDir driver_dir;
    DownloadDoor download(driver_script(driver_dir, "echo $$ > driver-pid\nexec sleep 300\n"));
    ASSERT_TRUE(download.start());
    ASSERT_TRUE(download.ask_for_download());
    download.door.send("z");
    pid_t driver = written_pid(download, "driver-pid");
    ASSERT_GT(driver, 0);
    download.door.send_signal(SIGKILL);
    EXPECT_EQ(128 + SIGKILL, download.door.wait_exit(wait_ms));
    std::vector<pid_t> left = still_running({driver}, 5000);
    EXPECT_TRUE(left.empty()) << "the driver outlived the door";
    for (pid_t pid : left) kill(pid, SIGKILL);
}

// What the driver starts in its process group ends with the call: asked
// to end (SIGTERM to the whole group) when the caller hangs up, and
// killed when the driver ends leaving it behind.
TEST(DownloadDriver, TheDriversProcessGroupEndsWithIt)
{
    NodeDir driver_dir;
    {
        SCOPED_TRACE("caller hangs up");
        DownloadDoor download(driver_script(driver_dir,
                                            "(trap 'echo asked > helper-asked; exit 0' TERM\n"
                                            " echo $(sh -c 'echo $PPID') > helper-pid\n"
                                            " while :; do sleep 0.1; done) &\n"
                                            "wait\n"));
        ASSERT_TRUE(download.start());
        ASSERT_TRUE(download.ask_for_download());
        download.door.send("z");
        pid_t helper = written_pid(download, "helper-pid");
        ASSERT_GT(helper, 0);
        download.door.close_line();
        EXPECT_EQ(1, download.door.wait_exit(wait_ms));
        std::vector<pid_t> left = still_running({helper}, 5000);
        EXPECT_TRUE(left.empty()) << "the driver's helper outlived the call";
        for (pid_t pid : left) kill(pid, SIGKILL);
        EXPECT_EQ("asked\n", download.node.read("helper-asked")) << "the helper was not asked to end";
    }
    {
        SCOPED_TRACE("driver ends");
        DownloadDoor download(driver_script(driver_dir, "sleep 300 &\necho $! > helper-pid\nexit 0\n"));
        ASSERT_TRUE(download.start());
        ASSERT_TRUE(download.ask_for_download());
        download.door.send("z");
        ASSERT_TRUE(download.door.wait_for("\r\nFile transfer successful.\r\n", wait_ms));
        pid_t helper = written_pid(download, "helper-pid");
        ASSERT_GT(helper, 0);
        std::vector<pid_t> left = still_running({helper}, 5000);
        EXPECT_TRUE(left.empty()) << "the driver's background job outlived it";
        for (pid_t pid : left) kill(pid, SIGKILL);
        download.back_to_menu_and_quit();
    }
}

// The names in dir that start with prefix.
std::vector<std::string> names_starting(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> names;
    if (DIR* opened = opendir(dir.c_str())) {
        while (struct dirent* entry = readdir(opened))
            if (std::string(entry->d_name).rfind(prefix, 0) == 0) names.push_back(entry->d_name);
        closedir(opened);
    }
    return names;
}

// The file a door names for its driver's reasons (VELDRO_DSZ_ERRORS, in
// $TMPDIR) stays behind when the door is killed while the driver runs; the
// next download removes it, and leaves alone the one that a live door
// holds.
TEST(DownloadDriver, AKilledDoorsReportFileIsRemovedByTheNext)
{
    NodeDir tmp;
    NodeDir driver_dir;
    std::string driver = driver_script(driver_dir, "echo $$ > driver-pid\nexec sleep 300\n");
    LaunchOptions options = socket_caller();
    options.env = {"TMPDIR=" + tmp.path};
    DownloadDoor killed(driver);
    ASSERT_TRUE(killed.start(options));
    ASSERT_TRUE(killed.ask_for_download());
    killed.door.send("z");
    ASSERT_GT(written_pid(killed, "driver-pid"), 0);
    killed.door.send_signal(SIGKILL);
    EXPECT_EQ(128 + SIGKILL, killed.door.wait_exit(wait_ms));
    std::vector<std::string> left = names_starting(tmp.path, "veldro-report-");
    ASSERT_EQ(1u, left.size());

    DownloadDoor running(driver);
    ASSERT_TRUE(running.start(options));
    ASSERT_TRUE(running.ask_for_download());
    running.door.send("z");
    ASSERT_GT(written_pid(running, "driver-pid"), 0);
    std::vector<std::string> now = names_starting(tmp.path, "veldro-report-");
    ASSERT_EQ(1u, now.size());
    EXPECT_NE(left[0], now[0]) << "the killed door's report file is still there";

    DownloadDoor next(DownloadDoor::recording_driver_in(driver_dir));
    ASSERT_TRUE(next.start(options));
    ASSERT_TRUE(next.ask_for_download());
    next.door.send("z");
    ASSERT_TRUE(next.door.wait_for("\r\nFile transfer successful.\r\n", wait_ms));
    EXPECT_EQ(now, names_starting(tmp.path, "veldro-report-")) << "the live door's report file was removed";
    next.back_to_menu_and_quit();
    running.door.close_line();
    EXPECT_EQ(1, running.door.wait_exit(wait_ms));
    EXPECT_TRUE(names_starting(tmp.path, "veldro-report-").empty());
}

}  // namespace

namespace {

// veldro-dsz on its own: what it refuses, each with its reason on standard
// error and status 2, before anything is sent on the line.
TEST(VeldroDsz, RefusesWhatItDoesNotUnderstand)
{
    NodeDir node;
    ASSERT_TRUE(node.write("capture.txt", "text\r\n"));
    ASSERT_TRUE(node.make_dir("folder"));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* message;
    } cases[] = {
        {{}, {}, "veldro-dsz: no send command (sx, sb or sz)\nusage: veldro-dsz "},
        {{"port", "1", "handshake", "both", "pB4096", "rz", "capture.txt"}, {}, "unknown command \"rz\""},
        {{"port", "x", "sz", "capture.txt"}, {}, "\"port\" needs a port number from 1 to 255"},
        {{"port", "0", "sz", "capture.txt"}, {}, "\"port\" needs a port number from 1 to 255"},
        {{"handshake", "sideways", "sz", "capture.txt"}, {}, "\"handshake\" needs one of both, cts, slow, on, off"},
        {{"pBlots", "sz", "capture.txt"}, {}, "\"pBlots\" is not pB followed by a buffer size"},
        {{"sz"}, {}, "sz needs the file to send"},
        {{"sz", "-k", "capture.txt"}, {}, "unknown option \"-k\""},
        {{"sx", "capture.txt", "capture.txt"}, {}, "\"capture.txt\" is one argument too many"},
        {{"sx", "--help"}, {}, "unknown option \"--help\""},
        {{"sb", "-k", "missing.txt"}, {}, "veldro-dsz: missing.txt: No such file or directory\n"},
        {{"sz", "folder"}, {}, "veldro-dsz: folder: not a regular file\n"},
        {{"sz", "capture.txt"}, {"VELDRO_DSZ_TIMEOUT=5"}, "VELDRO_DSZ_TIMEOUT must be tenths of a second from 10 to 1000, not \"5\""},
        {{"sz", "capture.txt"}, {"VELDRO_DSZ_TIMEOUT=1e3"}, "VELDRO_DSZ_TIMEOUT must be"},
        {{"sz", "capture.txt"}, {"VELDRO_DSZ_LINE=dirty"}, "VELDRO_DSZ_LINE must be clean or unclean, not \"dirty\""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += " " + arg;
        SCOPED_TRACE(joined);
        Door driver;
        LaunchOptions options;
        options.line = LaunchLine::socket_pair;
        options.args = c.args;
        options.env = c.env;
        options.env.push_back("VELDRO_DSZ_ERRORS=" + node.file("errors"));
        ASSERT_TRUE(driver.start(tool_path("veldro-dsz"), node, options));
        EXPECT_EQ(2, driver.wait_exit(wait_ms));
        EXPECT_NE(std::string::npos, driver.stderr_text().find(c.message)) << driver.stderr_text();
        EXPECT_EQ("", driver.stdout_text());
        // The errors file has the reason, one line, and no usage.
        std::string errors = node.read("errors");
        std::string reason = std::string(c.message).substr(0, std::string(c.message).find("\nusage"));
        EXPECT_NE(std::string::npos, errors.find(reason)) << errors;
        EXPECT_EQ(1u, count_of(errors, "\n")) << errors;
        EXPECT_EQ(0u, errors.find("veldro-dsz: ")) << errors;
        unlink(node.file("errors").c_str());
    }
}

// What lrzsz's sz is given: on a line that is not 8-bit clean "-e", which
// escapes every control character; otherwise the stream as lrzsz sends it.
TEST(VeldroDsz, ZmodemEscapesOnlyOnALineThatIsNotEightBitClean)
{
    NodeDir node;
    ASSERT_TRUE(node.write("capture.txt", "text\r\n"));
    ASSERT_TRUE(node.write("sz", "#!/bin/sh\nprintf '%s\\n' \"$@\" > sz-args\n"));
    ASSERT_EQ(0, chmod(node.file("sz").c_str(), 0755));
    struct Case {
        std::vector<std::string> env;
        const char* arguments;
    } cases[] = {
        {{}, "-t\n50\n--\ncapture.txt\n"},
        {{"VELDRO_DSZ_LINE=clean"}, "-t\n50\n--\ncapture.txt\n"},
        {{"VELDRO_DSZ_LINE=unclean"}, "-t\n50\n-e\n--\ncapture.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.empty() ? "default" : c.env[0]);
        Door driver;
        LaunchOptions options;
        options.line = LaunchLine::socket_pair;
        options.args = {"port", "1", "handshake", "both", "pB4096", "sz", "capture.txt"};
        options.env = c.env;
        options.env.push_back("VELDRO_LRZSZ_DIR=" + node.path);
        ASSERT_TRUE(driver.start(tool_path("veldro-dsz"), node, options));
        EXPECT_EQ(0, driver.wait_exit(wait_ms)) << driver.stderr_text();
        EXPECT_EQ(c.arguments, node.read("sz-args"));
    }
}

// VELDRO_LRZSZ_DIR names where lrzsz is; a directory without it is a
// failure with the reason, on a socket and on a terminal line alike.
TEST(VeldroDsz, SenderThatCannotBeRun)
{
    NodeDir node;
    ASSERT_TRUE(node.write("capture.txt", "text\r\n"));
    for (LaunchLine line : {LaunchLine::socket_pair, LaunchLine::pty}) {
        Door driver;
        LaunchOptions options;
        options.line = line;
        options.args = {"port", "1", "handshake", "both", "pB4096", "sz", "capture.txt"};
        options.env = {"VELDRO_LRZSZ_DIR=" + node.path};
        ASSERT_TRUE(driver.start(tool_path("veldro-dsz"), node, options));
        EXPECT_EQ(127, driver.wait_exit(wait_ms));
        EXPECT_NE(std::string::npos,
                  driver.stderr_text().find("veldro-dsz: cannot run " + node.path + "/sz: No such file or directory"))
            << driver.stderr_text();
    }
}

}  // namespace

namespace {

// An lrzsz sender that does not end when asked (sb's own SIGTERM handler
// can hang): on a terminal line, where the driver stands between the line
// and lrzsz, the driver passes the BBS's SIGTERM on, kills the sender after
// a grace and ends.
TEST(VeldroDsz, SenderThatIgnoresSigtermIsKilled)
{
    NodeDir node;
    ASSERT_TRUE(node.make_dir("lrzsz"));
    ASSERT_TRUE(node.write("lrzsz/sb", "#!/bin/sh\ntrap '' TERM HUP INT\necho waiting\nwhile :; do sleep 1; done\n"));
    ASSERT_EQ(0, chmod(node.file("lrzsz/sb").c_str(), 0755));
    ASSERT_TRUE(node.write("capture.txt", "text\r\n"));
    Door driver;
    LaunchOptions options;
    options.line = LaunchLine::pty;
    options.args = {"port", "1", "handshake", "both", "pB4096", "sb", "-k", "capture.txt"};
    options.env = {"VELDRO_LRZSZ_DIR=" + node.file("lrzsz")};
    ASSERT_TRUE(driver.start(tool_path("veldro-dsz"), node, options));
    ASSERT_TRUE(driver.wait_for("waiting", wait_ms));
    std::vector<pid_t> sender = descendants_of(driver.pid());
    ASSERT_FALSE(sender.empty());
    driver.send_signal(SIGTERM);
    EXPECT_EQ(128 + SIGKILL, driver.wait_exit(wait_ms));
    std::vector<pid_t> left = still_running(sender, 5000);
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    for (pid_t pid : left) kill(pid, SIGKILL);
}

}  // namespace
