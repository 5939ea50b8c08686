// The capture run as a whole program: the real door on a built universe,
// started as a BBS starts it, with the caller (or the local operator) at the
// other end of the line. The file the operator names (C), the download file
// in the data directory (D) and the caller's screen (S): what the caller
// sees, the bytes that arrive, the files left behind and the log lines.
#include "door_run.h"
#include "harness/harness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "door_node.h"
#include "kit/sys/files.h"
#include "tests/support/capture_golden.h"
#include "tests/support/files_test_support.h"

namespace {

const char demo_name[] = "Demo Player";
const char press_enter[] = "Press [Enter] to return to menu ";
const char path_question[] = "Enter pathname for capture file output\r\n: ";

void write_game(const NodeDir& node, const UniverseOptions& options = golden_universe_options())
{
    ASSERT_TRUE(node.make_dir("game"));
    Universe universe = build_universe(options);
    ASSERT_EQ(0, write_universe(universe, node.file("game").c_str()));
}

// The door linked against the shared C library, where libfaketime can start
// it at the moment of the reviewed capture.
std::string faketime_door() { return tool_path("veldro-faketime"); }

std::vector<std::string> faked_clock()
{
    // The sanitizer runtime wants to come first; libfaketime is harmless ahead of it.
    const char* asan = getenv("ASAN_OPTIONS");
    std::string asan_options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    return {"LD_PRELOAD=" + faketime_library(), std::string("FAKETIME=") + golden_faketime,
            "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=UTC", "ASAN_OPTIONS=" + asan_options};
}

// The door in local mode: the operator at the terminal, C the only output.
LaunchOptions local_run(const NodeDir& node, std::vector<std::string> env = {"TZ=UTC"})
{
    LaunchOptions options;
    options.line = LaunchLine::pty;
    options.args = {"-local", demo_name, "-tw", node.file("game")};
    options.env = std::move(env);
    return options;
}

// A caller on a socket, as DOOR32.SYS hands it over: D and S are offered.
LaunchOptions caller_run(const NodeDir& node, std::vector<std::string> env = {"TZ=UTC"})
{
    EXPECT_TRUE(node.write("DOOR32.SYS", "2\r\n5\r\n38400\r\nVeldro Test BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n"
                                         "100\r\n60\r\n1\r\n1\r\n"));
    LaunchOptions options;
    options.line = LaunchLine::socket_pair;
    options.line_fd = 5;
    options.args = {"-tw", node.file("game")};
    options.env = std::move(env);
    return options;
}

// C at the menu, to the question for the capture file's path.
testing::AssertionResult ask_for_capture_path(Door& door)
{
    door.send("C\r");
    return door.wait_for(path_question, 10000);
}

// Back to the menu and out with Q: errorlevel 50.
void quit(Door& door)
{
    ASSERT_TRUE(door.wait_for(press_enter, 10000));
    door.send("\rQ\r");
    EXPECT_EQ(50, door.wait_exit(10000));
}

// Text with the colour sequences taken out.
std::string without_colours(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

// What the caller received from the "Your selection? " before the last
// return prompt to that prompt: the echoed letter and everything the run sent.
std::string run_output(const Door& door)
{
    std::string plain = without_colours(door.received());
    size_t end = plain.rfind(press_enter);
    size_t start = end == std::string::npos ? end : plain.rfind("Your selection? ", end);
    if (start == std::string::npos) return "";
    start += strlen("Your selection? ");
    return plain.substr(start, end - start);
}

std::string golden_capture() { return read_file(fixture_path("captures/all_reports.txt")); }

std::string game_log(const NodeDir& node) { return node.read("game/VELDRO.LOG"); }

// The notice record for the reviewed capture's moment, for the demo player
// of the golden universe.
bool holds_notice(const std::string& message_file)
{
    static const std::string text = "~4VELDRO~0 read your data on Wednesday Jan 21 at 12:00 PM";
    static const int16_t player = build_universe(golden_universe_options()).player_number;
    return message_file.size() == 186 && static_cast<size_t>(message_file[0]) == text.size() &&
           message_file.compare(1, text.size(), text) == 0 &&
           read_le16(reinterpret_cast<const uint8_t*>(message_file.data()) + 161) == player;
}

}  // namespace

// The whole run through the real door into a file, at the moment of the
// reviewed capture: the file is that capture byte for byte, the notice is in
// TWSMF.DAT and the operator is told the file is complete.
TEST(CaptureFile, WholeRunMatchesTheReviewedCapture)
{
    if (faketime_library().empty()) GTEST_SKIP() << "libfaketime is not installed";
    NodeDir node;
    write_game(node);
    Door door;
    ASSERT_TRUE(start_at_menu(door, faketime_door(), node, local_run(node, faked_clock())));
    ASSERT_TRUE(ask_for_capture_path(door));
    door.send("capture.txt\r");
    ASSERT_TRUE(door.wait_for("File complete.\r\n", 20000));
    quit(door);
    EXPECT_EQ("C\r\n\nEnter pathname for capture file output\r\n: capture.txt\n\rFile complete.\r\n\r\n",
              run_output(door));
    std::string expected = golden_capture();
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(node.read("capture.txt") == expected) << "capture.txt differs from captures/all_reports.txt";
    EXPECT_TRUE(holds_notice(node.read("game/TWSMF.DAT")));
}

// N asks for the path again, as often as the operator likes; Y empties the
// file and writes the capture into it.
TEST(CaptureFile, ExistingFileIsOverwrittenOnlyOnYes)
{
    NodeDir node;
    write_game(node);
    ASSERT_TRUE(node.write("old.txt", "an old capture"));
    Door door;
    ASSERT_TRUE(start_at_menu(door, door_path(), node, local_run(node)));
    ASSERT_TRUE(ask_for_capture_path(door));
    const std::string overwrite = "File already exists.  Overwrite? ";
    for (const char* answer : {"n", "N"}) {
        door.send("old.txt\r");
        ASSERT_TRUE(door.wait_for(overwrite, 10000));
        door.clear_received();
        door.send(answer);
        ASSERT_TRUE(door.wait_for(std::string("N\r\n") + path_question, 10000));
        EXPECT_EQ("an old capture", node.read("old.txt"));
    }
    door.send("old.txt\r");
    ASSERT_TRUE(door.wait_for(overwrite, 10000));
    door.send("xq");  // neither Y nor N: not taken
    door.send("y");
    ASSERT_TRUE(door.wait_for("Y\r\nFile complete.\r\n", 20000));
    quit(door);
    std::string written = node.read("old.txt");
    EXPECT_EQ(0u, written.find("Command [TL=00:01:00] (?=Help)? V\r\n"));
    EXPECT_EQ(written.size() - strlen("Command [TL=00:00:07] (?=Help)? "),
              written.rfind("Command [TL=00:00:07] (?=Help)? "));
}

// Only '!' to '~' go into the path: blanks and control characters are
// neither echoed nor kept, Backspace takes the last one back, and nothing
// beyond the 79th character is taken. Two runs in one call.
TEST(CaptureFile, PathTakesPrintableCharactersOnly)
{
    NodeDir node;
    write_game(node);
    Door door;
    ASSERT_TRUE(start_at_menu(door, door_path(), node, local_run(node)));
    ASSERT_TRUE(ask_for_capture_path(door));
    door.clear_received();
    door.send(std::string("ca p\tx\bt\x01\x7f") + "ure.txt\r");
    ASSERT_TRUE(door.wait_for("File complete.\r\n", 20000));
    EXPECT_EQ(0u, door.received().find("capx\b \bt\b \bure.txt\n\r"));
    EXPECT_TRUE(node.exists("capure.txt"));
    EXPECT_EQ(0u, node.read("capure.txt").find("Command [TL=00:01:00]"));

    // 85 characters typed: the file gets the first 79 of them.
    std::string name = std::string(75, 'n') + ".txt";
    ASSERT_TRUE(door.wait_for(press_enter, 10000));
    door.clear_received();
    door.send("\r");  // back to the menu
    ASSERT_TRUE(door.wait_for("Your selection? ", 10000));
    ASSERT_TRUE(ask_for_capture_path(door));
    door.send(name + "extra\r");
    ASSERT_TRUE(door.wait_for("File complete.\r\n", 20000));
    quit(door);
    EXPECT_TRUE(node.exists(name));
    // Two runs of one call: the same text, and one notice only.
    EXPECT_EQ(node.read("capure.txt"), node.read(name));
    EXPECT_EQ(186u, node.read("game/TWSMF.DAT").size());
}

// A path that cannot be created ends the run at once: the system's text,
// no notice, nothing logged.
TEST(CaptureFile, OpenErrorsEndTheRunBeforeTheNotice)
{
    struct Case { const char* typed; const char* error; };
    const Case cases[] = {
        {"", "No such file or directory"},
        {"missing/capture.txt", "No such file or directory"},
        {"game", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        NodeDir node;
        write_game(node);
        Door door;
        ASSERT_TRUE(start_at_menu(door, door_path(), node, local_run(node)));
        ASSERT_TRUE(ask_for_capture_path(door));
        door.send(std::string(c.typed) + "\r");
        if (std::string(c.typed) == "game") {
            ASSERT_TRUE(door.wait_for("File already exists.  Overwrite? ", 10000));
            door.send("Y");
        }
        quit(door);
        std::string output = run_output(door);
        EXPECT_EQ(output.size() - strlen("Error opening file: \r\n\r\n") - strlen(c.error),
                  output.find(std::string("Error opening file: ") + c.error + "\r\n\r\n"))
            << output;
        EXPECT_EQ(std::string::npos, output.find("Command [TL="));
        EXPECT_EQ("", node.read("game/TWSMF.DAT"));
        EXPECT_EQ(std::string::npos, game_log(node).find("Error opening"));
    }
}

// A write that fails is told once, on the screen and in the log; the rest of
// the run's lines are dropped and the run still ends as usual.
TEST(CaptureFile, WriteErrorStopsTheOutput)
{
    NodeDir node;
    write_game(node);
    Door door;
    ASSERT_TRUE(start_at_menu(door, door_path(), node, local_run(node)));
    ASSERT_TRUE(ask_for_capture_path(door));
    door.send("/dev/full\r");
    ASSERT_TRUE(door.wait_for("File already exists.  Overwrite? ", 10000));
    door.send("y");
    ASSERT_TRUE(door.wait_for("File complete.\r\n", 20000));
    quit(door);
    EXPECT_EQ("Y\r\nError writing to file: No space left on device\r\nFile complete.\r\n\r\n",
              run_output(door).substr(run_output(door).find("Y\r\n")));
    std::string log = game_log(node);
    // One line of the log, like every other.
    size_t logged = log.find("  Error writing to file: No space left on device\r\n> ");
    EXPECT_NE(std::string::npos, logged) << log;
    EXPECT_EQ(std::string::npos, log.find("\r\r")) << log;
    EXPECT_EQ(std::string::npos, log.find("Error writing", logged + strlen("  Error writing"))) << log;
    // The notice goes in before the first line.
    EXPECT_EQ(186u, node.read("game/TWSMF.DAT").size());
}

// D: the capture goes into a file of this run's own, VELDRO.TXT in a
// directory of its own in the data directory; a VELDRO.TXT in the data
// directory itself is not the door's and is left as it is; nothing of the
// run's is left once it is over.
TEST(Download, OwnFileAndNoneLeft)
{
    NodeDir node;
    write_game(node);
    ASSERT_TRUE(node.write("game/VELDRO.TXT", "not the door's"));
    Door door;
    ASSERT_TRUE(start_at_menu(door, door_path(), node, caller_run(node)));
    door.send("D\r");
    ASSERT_TRUE(door.wait_for("\r\nPreparing VELDRO.TXT for download ...\r\n", 10000));
    // With the protocol download the file waits for the caller's choice.
    int reached = wait_for_any(door, {press_enter, "Use which protocol? "}, 20000);
    ASSERT_EQ(1, reached) << door.describe();
    std::string file = node.read(download_file(node, "game"));
    EXPECT_EQ(0u, file.find("Command [TL=00:01:00] (?=Help)? V\r\n"));
    EXPECT_NE(std::string::npos, door.find("File VELDRO.TXT (" + std::to_string(file.size()) + " bytes) ready.\r\n"));
    struct stat info;
    ASSERT_EQ(0, stat(node.file(download_file(node, "game")).c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 07777);
    door.send("A");
    quit(door);
    EXPECT_EQ("not the door's", node.read("game/VELDRO.TXT"));
    ASSERT_EQ(0, unlink(node.file("game/VELDRO.TXT").c_str()));
    EXPECT_FALSE(download_left(node, "game"));
    EXPECT_EQ(186u, node.read("game/TWSMF.DAT").size());
}

// Two nodes on one data directory at D at once: while one caller sits at
// the protocol question, the other's D gets as far and sends its own
// capture; the first then goes on as usual.
TEST(Download, OneCallerAtTheProtocolQuestionBlocksNoOther)
{
    NodeDir first_node, second_node;
    write_game(first_node);
    LaunchOptions second_options = caller_run(second_node);
    second_options.args = {"-tw", first_node.file("game")};
    Door first, second;
    ASSERT_TRUE(start_at_menu(first, door_path(), first_node, caller_run(first_node)));
    ASSERT_TRUE(start_at_menu(second, door_path(), second_node, second_options));
    first.send("D\r");
    ASSERT_TRUE(first.wait_for("Use which protocol? ", 20000)) << first.describe();
    std::string first_file = download_file(first_node, "game");
    ASSERT_NE("", first_file);
    second.send("D\r");
    ASSERT_TRUE(second.wait_for("Use which protocol? ", 20000)) << second.describe();
    EXPECT_EQ(std::string::npos, second.received().find("Error opening")) << second.describe();
    second.send("A");
    quit(second);
    EXPECT_TRUE(first_node.exists(first_file));
    first.send("A");
    quit(first);
    EXPECT_FALSE(download_left(first_node, "game"));
    EXPECT_EQ(std::string::npos, game_log(first_node).find("Error opening")) << game_log(first_node);
}

// A door killed at the protocol question (SIGKILL: no exit path) leaves its
// directory and capture; the next D on the data directory removes them.
TEST(Download, WhatAKilledDoorLeftIsRemovedByTheNext)
{
    NodeDir node;
    write_game(node);
    Door killed;
    ASSERT_TRUE(start_at_menu(killed, door_path(), node, caller_run(node)));
    killed.send("D\r");
    ASSERT_TRUE(killed.wait_for("Use which protocol? ", 20000)) << killed.describe();
    std::string left = download_file(node, "game");
    ASSERT_NE("", left);
    killed.send_signal(SIGKILL);
    killed.wait_exit(10000);
    ASSERT_TRUE(node.exists(left));

    Door next;
    ASSERT_TRUE(start_at_menu(next, door_path(), node, caller_run(node)));
    next.send("D\r");
    ASSERT_TRUE(next.wait_for("Use which protocol? ", 20000)) << next.describe();
    EXPECT_FALSE(node.exists(left.substr(0, left.rfind('/'))));
    EXPECT_NE("", download_file(node, "game"));
    next.send("A");
    quit(next);
    EXPECT_FALSE(download_left(node, "game"));
}

// A file-size limit (ulimit -f) cuts the capture part-way: the write error
// is told once, on the screen and as one line of the log; the caller is told
// the capture is incomplete and offered no download, and the file is gone.
TEST(Download, CaptureCutShortOffersNoDownload)
{
    NodeDir node;
    write_game(node);
    LaunchOptions options = caller_run(node);
    options.args.insert(options.args.begin(), {"-c", "ulimit -f 10 && exec \"$0\" \"$@\"", door_path()});
    Door door;
    ASSERT_TRUE(start_at_menu(door, "/bin/sh", node, options));
    door.send("D\r");
    ASSERT_TRUE(door.wait_for(press_enter, 20000)) << door.describe();
    EXPECT_EQ("D\r\n\n\r\nPreparing VELDRO.TXT for download ...\r\nError writing to file: File too large\r\n"
              "The capture is incomplete: no download.\r\n\r\n",
              run_output(door));
    EXPECT_FALSE(download_left(node, "game"));
    door.send("\rQ\r");
    EXPECT_EQ(50, door.wait_exit(10000)) << door.describe();
    std::string log = game_log(node);
    size_t logged = log.find("  Error writing to file: File too large\r\n> ");
    EXPECT_NE(std::string::npos, logged) << log;
    EXPECT_EQ(std::string::npos, log.find("\r\r")) << log;
    EXPECT_EQ(1u, count_of(log, "Error writing")) << log;
}

// S: every line as composed, one CR after each that ends with LF and none
// after pieces without one; the local console's notice never reaches the
// caller; the close sends CR LF. DOOR32.SYS names no system, as a local run
// has none: the text is the reviewed capture's.
TEST(Screen, SendsEachLineWithOneCarriageReturn)
{
    if (faketime_library().empty()) GTEST_SKIP() << "libfaketime is not installed";
    NodeDir node;
    write_game(node);
    Door door;
    ASSERT_TRUE(start_at_menu(door, faketime_door(), node, caller_run(node, faked_clock())));
    door.send("S\r");
    quit(door);

    // The reviewed capture with LF alone, a CR after each write that ends
    // with LF: after every run of line ends, except where a write that
    // starts with a line end follows one that ends with one.
    std::string text;
    for (char c : golden_capture())
        if (c != '\r') text += c;
    std::string expected;
    for (size_t i = 0; i < text.size(); ++i) {
        expected += text[i];
        if (text[i] == '\n' && (i + 1 == text.size() || text[i + 1] != '\n')) expected += '\r';
    }
    for (const char* joint : {"\n\n\r: \n\r", "\n\n\r: ENDINTERROG"}) {
        std::string split = joint;
        split.replace(0, 3, "\n\r\n");
        size_t at = expected.find(joint);
        ASSERT_NE(std::string::npos, at) << joint;
        expected.replace(at, strlen(joint), split);
    }
    std::string output = run_output(door);
    expected = "S\r\n\n" + expected + "\r\n\r\n";
    size_t differs = std::mismatch(expected.begin(), expected.end(), output.begin(), output.end()).first - expected.begin();
    EXPECT_TRUE(output == expected) << "the screen output differs at byte " << differs << ": expected \""
                                    << expected.substr(differs > 40 ? differs - 40 : 0, 80) << "\", got \""
                                    << output.substr(differs > 40 ? differs - 40 : 0, 80) << "\"";
    EXPECT_EQ(std::string::npos, door.received().find("Capture output to remote screen"));
    EXPECT_TRUE(holds_notice(node.read("game/TWSMF.DAT")));
}

// ESC, S or s stops the screen output at the next line; every other key
// before it lets one more line through and is swallowed. The keys are typed
// ahead with the S; the door is held at the notice (by this test holding
// TWSMF.DAT's lock) until a lone ESC has had its escape-time, so that each
// poll of the run takes exactly one key.
TEST(Screen, StopKeysEndTheOutputAtTheNextLine)
{
    struct Case { std::string keys; std::string lines; };
    const Case cases[] = {
        {"s", ""},
        {"S", ""},
        {"\x1b", ""},
        {"xy\x1b", "Command [TL=00:01:00] (?=Help)? V\n\r"
                   "         Trade Wars 2002 Game Configuration and Status\n\n\r"},
        {"1 2s", "Command [TL=00:01:00] (?=Help)? V\n\r"
                 "         Trade Wars 2002 Game Configuration and Status\n\n\r"
                 " Initial Turns per day 250, fighters 30, credits 300, holds 20.\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        NodeDir node;
        write_game(node);
        FILE* messages = fopen(node.file("game/TWSMF.DAT").c_str(), "r+b");
        ASSERT_NE(nullptr, messages);
        ASSERT_EQ(0, file_try_lock(messages));
        Door door;
        ASSERT_TRUE(start_at_menu(door, door_path(), node, caller_run(node)));
        door.send("S\r" + c.keys);
        auto sent = std::chrono::steady_clock::now();
        bool waiting = false;
        for (int tries = 0; tries < 1000 && !(waiting = waits_for_lock(door.pid())); ++tries) door.pump(10);
        EXPECT_TRUE(waiting) << "the door did not wait for TWSMF.DAT";
        // The escape-time is 100 ms; the door reads nothing while it waits.
        while (std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(300)) door.pump(50);
        fclose(messages);
        quit(door);
        EXPECT_EQ("S\r\n\n" + c.lines + "\r\n\r\n", run_output(door));
        EXPECT_EQ(186u, node.read("game/TWSMF.DAT").size());
    }
}
