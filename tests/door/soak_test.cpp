// A soak of many nodes sharing one game directory, run by scripts/soak.sh
// and never by ctest (the test is disabled): each node calls the door again
// and again for the given minutes with a mix of what callers do (screen
// captures, Zmodem downloads, aborted downloads, hang-ups in the middle,
// quitting), then the shared files and the machine are looked at: every
// notice record and log line whole, no download refused, no process left.
//
//   VELDRO_SOAK_NODES    nodes at once (default 24)
//   VELDRO_SOAK_SECONDS  how long the nodes go on calling (default 1800)
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "door_node.h"
#include "harness/harness.h"

namespace {

constexpr int wait_ms = 60000;
constexpr const char* caller = "Soak Caller";
constexpr const char* menu_prompt = "Your selection? ";
constexpr const char* return_prompt = "\r\nPress [Enter] to return to menu ";
constexpr const char* refused = "Error opening file";
constexpr size_t record_size = 186;

struct Figures {
    long calls = 0, screens = 0, transfers = 0, aborts = 0, hang_ups = 0, refused = 0, failures = 0,
         left_behind = 0;
};

long setting(const char* name, long fallback)
{
    const char* text = getenv(name);
    return text && *text ? atol(text) : fallback;
}

// One call on node_dir, its figures added to figures; false when something
// went wrong (the reason on standard error).
bool one_call(const std::string& program, const std::string& node_dir, std::mt19937& random, Figures* figures)
{
    ++figures->calls;
    Door door;
    auto failed = [&](const char* what) {
        fprintf(stderr, "%s: %s\n%s\n", node_dir.c_str(), what, door.describe().c_str());
        ++figures->failures;
        return false;
    };
    if (!door.start(program, node_dir, socket_caller()) || !door.wait_for(menu_prompt, wait_ms))
        return failed("no menu");
    int choice = static_cast<int>(random() % 100);
    bool hung_up = false;
    bool at_menu = choice >= 85;  // a caller who only looks and quits
    door.clear_received();
    if (choice < 35) {
        door.send("s\r");
        if (!door.wait_for(return_prompt, wait_ms)) return failed("no screen capture");
        ++figures->screens;
        door.send("\r");
    } else if (choice < 65) {
        door.send("d\r");
        int answer = wait_for_any(door, {"\nUse which protocol? ", refused}, wait_ms);
        if (answer == 1) {
            ++figures->refused;
        } else if (answer != 0) {
            return failed("no protocol question");
        } else if (choice < 55) {
            door.send("z");
            if (!door.wait_for("Begin Zmodem transfer now.\r\n", wait_ms)) return failed("no transfer");
            std::string received = node_dir + "/received";
            mkdir(received.c_str(), 0755);
            int status = door.relay_to_receiver({"rz", "-q", "-y"}, received,
                                                door.find("Begin Zmodem transfer now.\r\n"), wait_ms);
            if (status != 0 || !door.wait_for("\r\nFile transfer successful.\r\n", wait_ms))
                return failed("the transfer failed");
            ++figures->transfers;
        } else {
            door.send("a");
            ++figures->aborts;
        }
        if (!door.wait_for(return_prompt, wait_ms)) return failed("no return prompt");
        door.send("\r");
    } else if (choice < 85) {
        // Somewhere in a capture run: right after the key, or at the question.
        door.send(choice < 75 ? "s\r" : "d\r");
        if (choice >= 75) wait_for_any(door, {"\nUse which protocol? ", refused}, wait_ms);
        door.close_line();
        hung_up = true;
        ++figures->hang_ups;
    }
    if (!hung_up) {
        if (!at_menu && !door.wait_for(menu_prompt, wait_ms)) return failed("no menu after the run");
        door.send("q\r");
    }
    int status = door.wait_exit(wait_ms);
    if (status != (hung_up ? 1 : 50)) return failed("unexpected errorlevel");
    std::vector<std::string> left = processes_in(node_dir);
    if (!left.empty()) {
        figures->left_behind += static_cast<long>(left.size());
        return failed(("processes left: " + testing::PrintToString(left)).c_str());
    }
    return true;
}

// Whether every line of the log is whole: a call's header, an event with its
// time stamp, or the empty line before a header.
bool log_whole(const std::vector<std::string>& lines, std::string* bad)
{
    for (const std::string& line : lines) {
        // "> 12:34:56  text" or ">  1:23:45  text"
        bool event = line.size() > 12 && line[0] == '>' && line[4] == ':' && line[7] == ':' &&
                     line.compare(10, 2, "  ") == 0;
        bool header = line.rfind("----------  ", 0) == 0 && line.find(", OpenDoors 4.10") != std::string::npos;
        if (!line.empty() && !header && !event) {
            *bad = line;
            return false;
        }
    }
    return true;
}

TEST(Soak, DISABLED_ManyNodesShareOneGame)
{
    const long nodes = setting("VELDRO_SOAK_NODES", 24);
    const long seconds = setting("VELDRO_SOAK_SECONDS", 1800);
    DoorNode door_node;
    ASSERT_TRUE(door_node.make_universe("game", caller));
    ASSERT_TRUE(door_node.write_door_file(
        "VELDRO.CFG", "240\n" + tool_path("veldro-dsz") + "\n" + door_node.node.file("game") + "/\n"));
    std::string messages_before = door_node.node.read("game/TWSMF.DAT");
    std::vector<std::string> node_dirs;
    for (long n = 1; n <= nodes; ++n) {
        std::string name = "node" + std::to_string(n);
        ASSERT_TRUE(door_node.node.make_dir(name));
        ASSERT_TRUE(door_node.node.write(name + "/door32.sys", door32_sys(caller, 38400, 60, static_cast<int>(n))));
        node_dirs.push_back(door_node.node.file(name));
    }

    // Each node calls in a process of its own and sends back its figures.
    std::vector<std::pair<pid_t, int>> workers;
    double until = monotonic_seconds() + static_cast<double>(seconds);
    for (long n = 0; n < nodes; ++n) {
        int report[2];
        ASSERT_EQ(0, pipe(report));
        pid_t pid = fork();
        ASSERT_LE(0, pid);
        if (pid == 0) {
            close(report[0]);
            std::mt19937 random(static_cast<unsigned>(n + 1));
            Figures figures;
            while (monotonic_seconds() < until) one_call(door_node.program, node_dirs[static_cast<size_t>(n)], random, &figures);
            ssize_t written = write(report[1], &figures, sizeof figures);
            _exit(written == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
        }
        close(report[1]);
        workers.push_back({pid, report[0]});
    }
    Figures total;
    for (auto [pid, fd] : workers) {
        Figures figures;
        EXPECT_EQ(static_cast<ssize_t>(sizeof figures), read(fd, &figures, sizeof figures));
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        total.calls += figures.calls;
        total.screens += figures.screens;
        total.transfers += figures.transfers;
        total.aborts += figures.aborts;
        total.hang_ups += figures.hang_ups;
        total.refused += figures.refused;
        total.failures += figures.failures;
        total.left_behind += figures.left_behind;
    }

    std::string messages = door_node.node.read("game/TWSMF.DAT");
    long notices = 0, broken = 0;
    EXPECT_EQ(0u, messages.size() % record_size);
    for (size_t at = 0; at + record_size <= messages.size(); at += record_size) {
        if (at + record_size <= messages_before.size() &&
            messages.compare(at, record_size, messages_before, at, record_size) == 0)
            continue;
        std::string text = messages.substr(at + 1, static_cast<unsigned char>(messages[at]));
        if (text.rfind("~4VELDRO~0 read your data on ", 0) == 0 && text.find('\0') == std::string::npos)
            ++notices;
        else
            ++broken;
    }
    std::string bad_line;
    std::vector<std::string> log = door_node.lines("game/VELDRO.LOG");
    bool whole = log_whole(log, &bad_line);
    std::vector<std::string> left;
    for (const std::string& node_dir : node_dirs)
        for (const std::string& process : processes_in(node_dir)) left.push_back(process);
    long entered = 0;
    for (const std::string& line : log)
        if (line.size() > 12 && line.find(" entering door") != std::string::npos) ++entered;

    printf("soak: %ld nodes, %ld s: %ld calls (%ld in the log), %ld screen captures, %ld transfers, %ld aborted "
           "downloads, %ld hang-ups, %ld refused downloads, %ld failed calls, %ld notices, %ld broken records, "
           "%zu log lines, %zu processes left\n",
           nodes, seconds, total.calls, entered, total.screens, total.transfers, total.aborts, total.hang_ups,
           total.refused, total.failures, notices, broken, log.size(), left.size() + static_cast<size_t>(total.left_behind));
    EXPECT_EQ(0, total.failures);
    EXPECT_EQ(0, total.refused);
    EXPECT_EQ(0, broken);
    EXPECT_TRUE(whole) << bad_line;
    EXPECT_EQ(total.calls, entered);
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    EXPECT_EQ(0, total.left_behind);
}

}  // namespace
