// door_init in-process: the drop file in the current directory, the line it
// names, and the refusals that end the program with errorlevel 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/kit.h"
#include "kit/session/session.h"
#include "kit/sys/signals.h"

namespace {

// Gives the hooks a value other than null, so that a test can see which ones door_init clears;
// only its address matters.
void never_called() {}

// Runs door_init inside the test program, in a fresh current directory where the drop file is
// looked for and the log would land. The settings and kit_session are globals that outlive a test,
// so SetUp puts the ones that steer door_init into a known state and TearDown undoes what the call
// left behind.
class DoorInit : public ::testing::Test {
protected:
    std::string dir, old_dir;
    void SetUp() override
    {
        char pattern[] = "/tmp/veldro-init-XXXXXX";
        dir = mkdtemp(pattern);
        char cwd[4096];
        old_dir = getcwd(cwd, sizeof cwd);
        ASSERT_EQ(0, chdir(dir.c_str()));
        skip_flags = 0;
        log_path[0] = 0;
        caller_name[0] = 0;
        node_number = 1;
        keep_node_number = false;
        drop_file_path[0] = 0;
    }
    void TearDown() override
    {
        // Must come before kit_session is reset, since the line whose terminal modes are put back
        // is stored there.
        line_restore_modes(&kit_session.line);
        signals_reset_for_child();  // the test program's own handling again
        kit_session = KitSession{};
        EXPECT_EQ(0, chdir(old_dir.c_str()));
        std::system(("rm -rf " + dir).c_str());
        before_exit_hook = nullptr;
        node_number = 1;
        keep_node_number = false;
        drop_file_path[0] = 0;
        // door_init's "DOOR.LOG" is relative: a later test's log line would
        // land in whatever directory it runs in.
        log_path[0] = 0;
    }
    void write(const char* name, const std::string& text)
    {
        FILE* file = fopen(name, "wb");
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
    static std::string door32(int type, int handle, int baud, int minutes)
    {
        return std::to_string(type) + "\r\n" + std::to_string(handle) + "\r\n" + std::to_string(baud) +
               "\r\nTest BBS\r\n7\r\nReal Name\r\nAlias\r\n100\r\n" + std::to_string(minutes) + "\r\n1\r\n3\r\n";
    }
};

TEST_F(DoorInit, SocketNamedByDoor32Sys)
{
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    write("DOOR32.SYS", door32(2, pair[1], 115200, 45));
    before_exit_hook = never_called;
    // These three are the door's to set after door_init, which clears them; before_exit_hook above
    // is kept.
    chat_start_hook = after_chat_hook = after_shell_hook = never_called;
    inactivity_seconds = 17;
    sysop_chat_colour = 11;
    door_init();
    EXPECT_STREQ("Alias", caller_name);
    EXPECT_EQ(115200u, baud_rate);
    EXPECT_EQ(45, time_left);
    EXPECT_TRUE(caller_ansi);
    EXPECT_STREQ("DOOR.LOG", log_path);
    EXPECT_EQ(200, inactivity_seconds);
    EXPECT_EQ(12, sysop_chat_colour);
    EXPECT_EQ(nullptr, chat_start_hook);
    EXPECT_EQ(nullptr, after_chat_hook);
    EXPECT_EQ(nullptr, after_shell_hook);
    EXPECT_EQ(never_called, before_exit_hook);
    EXPECT_EQ(LineKind::socket, kit_session.line.kind);
    EXPECT_EQ(pair[1], kit_session.line.input_fd);
    EXPECT_EQ(ConsoleKind::none, kit_session.console);
    door_printf("hi");
    // Output is buffered, so without the flush the read below would wait for bytes that were never
    // sent.
    kit_flush();
    char got[8] = {};
    EXPECT_EQ(2, read(pair[0], got, sizeof got));
    EXPECT_STREQ("hi", got);
    close(pair[0]);
    close(pair[1]);
}

TEST_F(DoorInit, LocalRunsUseStandardInputAndOutput)
{
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    // A drop file that says local: its handle is not the line.
    write("door32.sys", door32(0, pair[1], 0, 30));
    // A log path that is already set stays; DOOR.LOG is only the default for an empty one.
    snprintf(log_path, sizeof log_path, "%s", "KEPT.LOG");
    door_init();
    EXPECT_EQ(0u, baud_rate);
    EXPECT_EQ(0, kit_session.line.input_fd);
    EXPECT_EQ(ConsoleKind::line, kit_session.console);
    EXPECT_STREQ("KEPT.LOG", log_path);
    close(pair[0]);
    close(pair[1]);

    // door_init runs a second time in this process, so the session of the first call is dropped to
    // start from an empty one.
    kit_session = KitSession{};
    // Without a drop file nothing overwrites the caller's name and the time left, so the values
    // set below must survive, while the baud rate is forced to 0 and makes the run local.
    skip_flags = skip_drop_file | skip_carrier_check | skip_time_limit;
    snprintf(caller_name, sizeof caller_name, "%s", "Sysop");
    time_left = 32767;
    door_init();
    EXPECT_STREQ("Sysop", caller_name);
    EXPECT_EQ(0u, baud_rate);
    EXPECT_EQ(32767, time_left);
    EXPECT_EQ(ConsoleKind::line, kit_session.console);
}

// The drop file's node (DOOR32.SYS line 11 here) replaces the default
// unless the door fixed node_number; a named drop file is read instead of
// the one the search would find, its DORINFO digit giving the node.
TEST_F(DoorInit, NodeFromTheDropFileAndTheNamedFile)
{
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    write("DOOR32.SYS", door32(2, pair[1], 38400, 30));
    door_init();
    EXPECT_EQ(3, node_number);

    kit_session = KitSession{};
    node_number = 5;
    // The drop file still says node 3, but the fixed number wins.
    keep_node_number = true;
    door_init();
    EXPECT_EQ(5, node_number);

    kit_session = KitSession{};
    keep_node_number = false;
    node_number = 1;
    ASSERT_EQ(0, mkdir("node4", 0755));
    std::string dorinfo = "Test BBS\r\nSy\r\nSop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nDORA\r\nNAMED\r\n"
                          "Town\r\n1\r\n10\r\n20\r\n";
    // Written in lower case and named in upper case below, so the named path too is found in any
    // letter case.
    write("node4/dorinfo4.def", dorinfo);
    snprintf(drop_file_path, sizeof drop_file_path, "%s", "node4/DORINFO4.DEF");
    door_init();
    EXPECT_STREQ("DORA NAMED", caller_name);
    EXPECT_EQ(4, node_number);
    EXPECT_EQ(20, time_left);
    close(pair[0]);
    close(pair[1]);
}

using DoorInitDeathTest = DoorInit;

// EXPECT_EXIT runs its statement in a child process, so neither the exit nor the hook set there
// reaches this program. Files written here stay for the later cases.
TEST_F(DoorInitDeathTest, RefusalsNameTheFileAndLine)
{
    EXPECT_EXIT(door_init(), ::testing::ExitedWithCode(0), "No drop file") << "none at all";
    write("DOOR32.SYS", door32(2, 987, 38400, 30));
    // The pattern is anchored at both ends, so the message must be all of standard error: a hook
    // that ran would add its own line and fail the match.
    EXPECT_EXIT(
        {
            before_exit_hook = [] { fprintf(stderr, "hook ran\n"); };
            door_init();
        },
        ::testing::ExitedWithCode(0), "^DOOR32.SYS line 2: socket handle 987 is not an open descriptor \\(Bad file descriptor\\)\n$");
    std::string no_number = door32(2, 0, 38400, 30);
    no_number.replace(no_number.find("\r\n0\r\n"), 5, "\r\nfive\r\n");
    write("DOOR32.SYS", no_number);
    EXPECT_EXIT(door_init(), ::testing::ExitedWithCode(0), "DOOR32.SYS line 2: expected");
    // A named file that is no drop file, whatever the directory holds.
    snprintf(drop_file_path, sizeof drop_file_path, "%s", "USERS.BBS");
    // The content is a well-formed DOOR32.SYS, so the refusal must come from the name.
    write("USERS.BBS", door32(2, 0, 38400, 30));
    EXPECT_EXIT(door_init(), ::testing::ExitedWithCode(0), "^USERS.BBS is not a drop file the door reads");
}

}  // namespace
