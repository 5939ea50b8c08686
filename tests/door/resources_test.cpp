// A long call: one door through hundreds of capture runs must end each with
// what it began with, no descriptor, memory or child process left behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "door_node.h"
#include "harness/harness.h"

namespace {

constexpr int wait_ms = 60000;
constexpr int run_count = 500;
constexpr int download_every = 50;  // every 50th run a Zmodem download, the rest screen output
constexpr long rss_tolerance_kb = 1024;
constexpr const char* caller = "Long Caller";

// The entries of a /proc directory, "." and ".." left out.
std::vector<std::string> proc_entries(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

size_t open_descriptors(pid_t pid) { return proc_entries("/proc/" + std::to_string(pid) + "/fd").size(); }

// The text of a /proc file, empty when its process has gone. Read with the
// system's own calls: a process that ends during the read fails it with
// ESRCH, which a stream's buffer throws as an exception, and an exception
// through this code (built without them) crashes the test program.
std::string proc_text(const std::string& path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[4096];
    ssize_t count;
    while ((count = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(count));
    close(fd);
    if (count < 0) text.clear();
    return text;
}

long resident_kb(pid_t pid)
{
    std::string status = proc_text("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("\nVmRSS:");
    if (at != std::string::npos) return atol(status.c_str() + at + 7);
    ADD_FAILURE() << "no VmRSS for " << pid;
    return -1;
}

// Processes whose parent is pid, zombies included.
std::vector<std::string> children_of(pid_t pid)
{
    std::vector<std::string> children;
    for (const std::string& name : proc_entries("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string text = proc_text("/proc/" + name + "/stat");
        size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 > text.size()) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == pid) children.push_back(name + " " + text.substr(0, close + 1) + " " + state);
    }
    return children;
}

struct LongCall {
    DoorNode door_node;
    NodeDir& node = door_node.node;
    Door door;

    void run_screen()
    {
        door.clear_received();
        door.send("s\r");
        ASSERT_TRUE(door.wait_for("\r\nPress [Enter] to return to menu ", wait_ms));
        door.send("\r");
        ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    }

    void run_download(int run)
    {
        door.clear_received();
        door.send("d\r");
        ASSERT_TRUE(door.wait_for("\nUse which protocol? ", wait_ms));
        door.send("z");
        ASSERT_TRUE(door.wait_for("Begin Zmodem transfer now.\r\n", wait_ms));
        std::string received = "received" + std::to_string(run);
        ASSERT_TRUE(node.make_dir(received));
        EXPECT_EQ(0, door.relay_to_receiver({"rz", "-q"}, node.file(received),
                                            door.find("Begin Zmodem transfer now.\r\n"), wait_ms));
        ASSERT_TRUE(door.wait_for("\r\nFile transfer successful.\r\n", wait_ms));
        ASSERT_TRUE(door.wait_for("\r\nPress [Enter] to return to menu ", wait_ms));
        EXPECT_EQ(std::vector<std::string>{}, children_of(door.pid())) << "after run " << run;
        door.send("\r");
        ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    }
};

TEST(Resources, FiveHundredCaptureRunsInOneCall)
{
    LongCall call;
    ASSERT_TRUE(call.door_node.write_door_file("VELDRO.CFG", "240\n" + tool_path("veldro-dsz") + "\n\n"));
    ASSERT_TRUE(call.door_node.make_universe(".", caller));
    ASSERT_TRUE(call.node.write("door32.sys", door32_sys(caller)));
    LaunchOptions options = socket_caller();
    // Freed memory goes back to the allocator at once, also under the
    // address sanitizer, so that the resident size tells what is kept.
    const char* asan = getenv("ASAN_OPTIONS");
    options.env = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "") +
                   "quarantine_size_mb=0"};
    ASSERT_TRUE(call.door.start(call.door_node.program, call.node, options));
    ASSERT_TRUE(call.door.wait_for("Your selection? ", wait_ms));

    // The first runs of each kind set up what the door keeps for the call.
    ASSERT_NO_FATAL_FAILURE(call.run_screen());
    ASSERT_NO_FATAL_FAILURE(call.run_download(0));
    pid_t pid = call.door.pid();
    size_t descriptors = open_descriptors(pid);
    long resident = resident_kb(pid);

    for (int run = 1; run <= run_count; ++run) {
        if (run % download_every == 0) {
            ASSERT_NO_FATAL_FAILURE(call.run_download(run));
        } else {
            ASSERT_NO_FATAL_FAILURE(call.run_screen());
        }
    }
    EXPECT_EQ(descriptors, open_descriptors(pid));
    EXPECT_LE(resident_kb(pid), resident + rss_tolerance_kb) << "resident size after the first runs: " << resident
                                                              << " KB";
    EXPECT_EQ(std::vector<std::string>{}, children_of(pid));
    EXPECT_FALSE(download_left(call.node));
    call.door.send("q\r");
    EXPECT_EQ(50, call.door.wait_exit(wait_ms));
}

}  // namespace
