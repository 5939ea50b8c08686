#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "kit/kit.h"
#include "kit/session/session.h"

namespace {

class DoorSpawn : public ::testing::Test {
protected:
    int caller = -1;
    void start(ConsoleKind console)
    {
        int pair[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
        caller = pair[0];
        SessionSetup setup = {};
        setup.line.kind = LineKind::socket;
        setup.line.input_fd = pair[1];
        setup.line.output_fd = pair[1];
        setup.console = console;
        setup.seconds_left = -1;
        skip_flags = 0;
        inactivity_seconds = 0;
        kit_session_start(&setup);
    }
    void TearDown() override
    {
        close(kit_session.line.input_fd);
        close(caller);
        kit_session = KitSession{};
    }
    std::string received()
    {
        shutdown(kit_session.line.output_fd, SHUT_WR);
        std::string text;
        char buffer[256];
        ssize_t got;
        while ((got = read(caller, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
        return text;
    }
    int spawn(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return door_spawn(argv[0], argv.data());
    }
};

TEST_F(DoorSpawn, ResultFromTheExitStatus)
{
    start(ConsoleKind::none);
    EXPECT_EQ(0, spawn({"/bin/sh", "-c", "exit 0"}));
    EXPECT_EQ(3, spawn({"/bin/sh", "-c", "exit 3"}));
    EXPECT_EQ(9 << 8, spawn({"/bin/sh", "-c", "kill -9 $$"}));
    EXPECT_EQ(-1, spawn({"/nonexistent/program"}));
    EXPECT_EQ(-1, spawn({"/bin/sh", std::string(125, 'x')}));
}

TEST_F(DoorSpawn, ChildHasTheLineAndTypedKeysAreThrownAway)
{
    start(ConsoleKind::none);
    door_printf("before ");
    ASSERT_EQ(4, write(caller, "hi\nX", 4));
    EXPECT_EQ(0, spawn({"/bin/sh", "-c", "read line; echo \"got $line\"; echo oops >&2"}));
    EXPECT_EQ(0, door_get_key(false)) << "the X typed while the child ran";
    EXPECT_EQ("before got hi\n", received()) << "headless, standard error goes nowhere";
}

TEST_F(DoorSpawn, LocalConsoleGetsStandardError)
{
    start(ConsoleKind::line);
    EXPECT_EQ(0, spawn({"/bin/sh", "-c", "echo err >&2"}));
    EXPECT_EQ("err\n", received());
}

}  // namespace
