// Locks another process holds on the files that nodes share, with the real
// programs over a real line (the door for the read notice, the kit driver
// for the log): the wait for them sees a hang-up and the time
// limit as every wait does, and a holder that never lets go costs a bounded
// wait (the notice is left out, the log line goes out unlocked and is
// reported once on standard error).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "door_node.h"
#include "harness/harness.h"
#include "kit/kit_driver_session.h"
#include "kit/sys/files.h"
#include "tests/support/files_test_support.h"

namespace {

constexpr int wait_ms = 20000;
constexpr const char* return_prompt = "Press [Enter] to return to menu ";
constexpr const char* first_capture_line = "Command [TL=";

using HeldFile = std::unique_ptr<FILE, int (*)(FILE*)>;

// This process takes the lock of path, as another node or the game would.
HeldFile hold_lock(const std::string& path)
{
    HeldFile file(fopen(path.c_str(), "r+be"), fclose);
    EXPECT_TRUE(file) << path;
    if (file) {
        EXPECT_EQ(0, file_try_lock(file.get()));
    }
    return file;
}

// Waits until the door is held at a lock this process holds.
testing::AssertionResult held_at_lock(Door& door)
{
    for (int tries = 0; tries < 1000; ++tries) {
        if (waits_for_lock(door.pid())) return testing::AssertionSuccess();
        door.pump(10);
    }
    return testing::AssertionFailure() << "the door did not wait for the lock\n" << door.describe();
}

// A telnet caller at the menu who starts a screen capture while another
// process holds TWSMF.DAT's lock.
struct NoticeCall {
    DoorNode door_node;
    const NodeDir& node = door_node.node;
    Door door;
    std::string messages;  // TWSMF.DAT before the run
    HeldFile other_node{nullptr, fclose};
    size_t from = 0;       // where the run's output begins

    testing::AssertionResult start_capture_while_held()
    {
        if (!door_node.make_universe(".", talisman_caller)) return testing::AssertionFailure() << "no universe";
        if (!node.copy_fixture("dropfiles/talisman-door32.sys", "door32.sys"))
            return testing::AssertionFailure() << "no drop file";
        if (!door.start(door_node.program, node, socket_caller())) return testing::AssertionFailure();
        testing::AssertionResult at_menu = door.wait_for("Your selection? ", wait_ms);
        if (!at_menu) return at_menu;
        messages = node.read("TWSMF.DAT");
        other_node = hold_lock(node.file("TWSMF.DAT"));
        from = door.received().size();
        door.send("s\r");
        return testing::AssertionSuccess();
    }
};

// The caller hangs up while the door waits for TWSMF.DAT: the door ends
// there, errorlevel 1, before any of the capture went out. The hang-up is
// one the door sees only by watching the line (the caller stops sending and
// still reads), so that a door that went on after its wait would show it.
TEST(LockWait, HangUpWhileTheNoticeWaitsEndsTheDoor)
{
    NoticeCall call;
    ASSERT_TRUE(call.start_capture_while_held());
    ASSERT_TRUE(held_at_lock(call.door));
    call.door.stop_sending();
    EXPECT_EQ(1, call.door.wait_exit(wait_ms));
    EXPECT_EQ(std::string::npos, call.door.find(first_capture_line, call.from)) << call.door.describe();
    EXPECT_EQ("Carrier lost, exiting door", last_log_event(call.node.read("VELDRO.LOG")));
    EXPECT_EQ(call.messages, call.node.read("TWSMF.DAT"));
}

// Whether pid waits in the kernel for a lock ("->" in /proc/locks): a wait
// that the holder's release ends at once, not at a poll's next try.
bool blocked_in_the_kernel(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, arrow, kind, mode, access, owner;
        fields >> number >> arrow >> kind >> mode >> access >> owner;
        if (arrow == "->" && owner == std::to_string(pid)) return true;
    }
    return false;
}

// The door waits for TWSMF.DAT's lock in the kernel; once the other node
// lets go, the run goes on with its notice.
TEST(LockWait, TheNoticeTakesTheLockWhenTheHolderLetsGo)
{
    NoticeCall call;
    ASSERT_TRUE(call.start_capture_while_held());
    bool blocked = false;
    for (int tries = 0; tries < 200 && !blocked; ++tries) {
        blocked = blocked_in_the_kernel(call.door.pid());
        if (!blocked) call.door.pump(5);
    }
    EXPECT_TRUE(blocked) << "the door does not wait in the kernel for the lock";
    call.other_node.reset();
    ASSERT_TRUE(call.door.wait_for(return_prompt, wait_ms, call.from));
    EXPECT_EQ(call.messages.size() + 186, call.node.read("TWSMF.DAT").size());
    call.door.send("\rq\r");
    EXPECT_EQ(50, call.door.wait_exit(wait_ms));
}

// A holder that keeps TWSMF.DAT past the wait's bound: the run goes on
// without its notice and says nothing about it.
TEST(LockWait, NoticeLeftOutWhenTheLockIsHeldPastTheBound)
{
    NoticeCall call;
    ASSERT_TRUE(call.start_capture_while_held());
    ASSERT_TRUE(call.door.wait_for(return_prompt, wait_ms, call.from));
    EXPECT_NE(std::string::npos, call.door.find(first_capture_line, call.from));
    EXPECT_EQ(call.messages, call.node.read("TWSMF.DAT"));
    call.door.send("\rq\r");
    EXPECT_EQ(50, call.door.wait_exit(wait_ms));
    EXPECT_EQ("", call.door.stderr_text());
}

// The log is written at start-up: a holder that never lets go of it holds
// up no node for longer than the bound. Each line still reaches the log
// (one append lands whole), and the lock is reported once.
TEST(LockWait, StartUpGoesOnWhenTheLogsLockIsHeld)
{
    NodeDir node;
    ASSERT_TRUE(node.write("VELDRO.LOG", ""));
    HeldFile other_node = hold_lock(node.file("VELDRO.LOG"));
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, CallerLine::socket_pair,
                                 {"-log", "VELDRO.LOG", "log:first", "log:second", "key"}));
    ASSERT_TRUE(door.wait_for("key? ", wait_ms));
    door.send("k");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
    EXPECT_EQ(1u, count_of(door.stderr_text(), "Unable to lock the log VELDRO.LOG: ")) << door.describe();
    std::string log = node.read("VELDRO.LOG");
    for (const char* line : {" entering door\r\n", "  first\r\n", "  second\r\n", "  Exiting door with errorlevel 50\r\n"})
        EXPECT_EQ(1u, count_of(log, line)) << line << "\n" << log;
}

// A caller who hangs up while the start-up waits for the log's lock ends
// the door there: the door's own text never reaches the line.
TEST(LockWait, HangUpWhileTheLogWaitsEndsTheDoor)
{
    NodeDir node;
    ASSERT_TRUE(node.write("VELDRO.LOG", ""));
    HeldFile other_node = hold_lock(node.file("VELDRO.LOG"));
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, CallerLine::socket_pair, {"-log", "VELDRO.LOG", "key"}));
    ASSERT_TRUE(held_at_lock(door));
    door.stop_sending();
    EXPECT_EQ(1, door.wait_exit(wait_ms));
    EXPECT_EQ(std::string::npos, door.find("settings|")) << door.describe();
    EXPECT_NE(std::string::npos, door.stderr_text().find("before_exit_hook")) << door.describe();
    EXPECT_NE(std::string::npos, node.read("VELDRO.LOG").find("  Carrier lost, exiting door\r\n"));
}

}  // namespace
