// The ways a call ends: a lost carrier (a closed socket, a hung-up terminal,
// the end of a pipe, the signals a BBS sends), and door_exit itself with
// every errorlevel the BBS reads. Each goes through the same exit path: the
// before-exit hook once, the log's exit line, the errorlevel as exit status.
#include "harness/caller_lines.h"
#include "harness/harness.h"
#include "kit_driver_session.h"

#include <csignal>
#include <string>
#include <sys/resource.h>

namespace {

enum class Loss { close_line, sighup, sigterm };

struct LossCase {
    const char* name;
    CallerLine line;
    Loss loss;
    bool while_writing; // the door is sending a long text, not waiting for a key
};

void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

const LossCase loss_cases[] = {
    {"SocketClosed", CallerLine::socket_pair, Loss::close_line, false},
    {"TcpClosed", CallerLine::tcp, Loss::close_line, false},
    {"PtyHungUp", CallerLine::pty, Loss::close_line, false},
    {"PipesClosed", CallerLine::pipes, Loss::close_line, false},
    {"SerialHungUp", CallerLine::serial, Loss::close_line, false},
    {"SocketClosedWhileWriting", CallerLine::socket_pair, Loss::close_line, true},
    {"TcpClosedWhileWriting", CallerLine::tcp, Loss::close_line, true},
    {"PtyHungUpWhileWriting", CallerLine::pty, Loss::close_line, true},
    {"PipesClosedWhileWriting", CallerLine::pipes, Loss::close_line, true},
    {"SerialHungUpWhileWriting", CallerLine::serial, Loss::close_line, true},
    {"Sighup", CallerLine::socket_pair, Loss::sighup, false},
    {"SighupWhileWriting", CallerLine::pty, Loss::sighup, true},
    {"Sigterm", CallerLine::pty, Loss::sigterm, false},
    {"SigtermWhileWriting", CallerLine::socket_pair, Loss::sigterm, true},
};

class CarrierLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(CarrierLoss, EndsWithErrorlevel1ThroughTheExitPath)
{
    const LossCase& c = GetParam();
    NodeDir node;
    Door door;
    ASSERT_TRUE(
        start_kit_driver(door, node, c.line, {"-log", "VELDRO.LOG", c.while_writing ? "flood:1000000" : "key"}));
    ASSERT_TRUE(door.wait_for(c.while_writing ? "flood=000001" : "key? ", 5000));
    switch (c.loss) {
    case Loss::close_line: door.close_line(); break;
    case Loss::sighup: door.send_signal(SIGHUP); break;
    case Loss::sigterm: door.send_signal(SIGTERM); break;
    }
    EXPECT_EQ(1, door.wait_exit(10000));
    EXPECT_EQ(1u, count_of(door.stderr_text(), "before_exit_hook")) << door.describe();
    EXPECT_EQ("Carrier lost, exiting door", last_log_event(node.read("VELDRO.LOG")));
}

INSTANTIATE_TEST_SUITE_P(Cases, CarrierLoss, ::testing::ValuesIn(loss_cases),
                         [](const auto& info) { return std::string(info.param.name); });

double cpu_seconds_of_reaped_children()
{
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// With skip_carrier_check the door is not ended by the hang-up; it goes on
// until something else ends it (here the inactivity time-out), and it does
// not spin on the dead line meanwhile.
TEST(CarrierCheckSkipped, HangUpDoesNotEndTheDoor)
{
    for (CallerLine line : {CallerLine::socket_pair, CallerLine::pty}) {
        SCOPED_TRACE(caller_line_name(line));
        NodeDir node;
        Door door;
        LaunchOptions options;
        options.args = {"-skip", "2", "-log", "VELDRO.LOG", "inactivity:2", "key"};
        ASSERT_TRUE(prepare_caller_line(line, node, &options));
        double cpu_before = cpu_seconds_of_reaped_children();
        ASSERT_TRUE(door.start(kit_driver_path(), node, options));
        ASSERT_TRUE(door.wait_for("key? ", 5000));
        double closed_at = monotonic_seconds();
        door.close_line();
        EXPECT_EQ(4, door.wait_exit(10000));
        double waited = monotonic_seconds() - closed_at;
        EXPECT_EQ("User keyboard inactivity time limit exceeded, exiting door", last_log_event(node.read("VELDRO.LOG")));
        EXPECT_GT(waited, 1.5);
        EXPECT_LT(cpu_seconds_of_reaped_children() - cpu_before, waited / 2) << "the door spun on the dead line";
    }
}

// A local run has no carrier to check, but SIGTERM (the sysop's kill, a
// shutdown) still ends it through the exit path, and so does the sysop's
// terminal hanging up (the window closed): nobody could ever type again, and
// with the inactivity time-out off the door would wait for ever.
TEST(LocalRun, EndsOnSigtermAndOnItsTerminalsHangUp)
{
    for (Loss loss : {Loss::sigterm, Loss::sighup, Loss::close_line}) {
        SCOPED_TRACE(loss == Loss::sigterm ? "SIGTERM" : loss == Loss::sighup ? "SIGHUP" : "hung up");
        NodeDir node;
        Door door;
        ASSERT_TRUE(start_kit_driver(door, node, CallerLine::local, {"-log", "VELDRO.LOG", "inactivity:0", "key"}));
        ASSERT_TRUE(door.wait_for("key? ", 5000));
        switch (loss) {
        case Loss::close_line: door.close_line(); break;
        case Loss::sighup: door.send_signal(SIGHUP); break;
        case Loss::sigterm: door.send_signal(SIGTERM); break;
        }
        EXPECT_EQ(1, door.wait_exit(5000));
        EXPECT_EQ(1u, count_of(door.stderr_text(), "before_exit_hook")) << door.describe();
        EXPECT_EQ("Carrier lost, exiting door", last_log_event(node.read("VELDRO.LOG")));
    }
}

struct ErrorlevelCase {
    int errorlevel;
    const char* log_line;
};

const ErrorlevelCase errorlevel_cases[] = {
    {1, "Carrier lost, exiting door"},
    {2, "System operator terminating call, exiting door"},
    {3, "User's time limit expired, exiting door"},
    {4, "User keyboard inactivity time limit exceeded, exiting door"},
    {5, "System operator returning user to BBS, exiting door"},
    {10, "Exiting door with errorlevel 10"},
    {20, "Exiting door with errorlevel 20"},
    {50, "Exiting door with errorlevel 50"},
};

void PrintTo(const ErrorlevelCase& c, std::ostream* out) { *out << c.errorlevel; }

class Errorlevel : public ::testing::TestWithParam<ErrorlevelCase> {};

TEST_P(Errorlevel, ExitStatusAndLogLine)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, CallerLine::socket_pair,
                                 {"-log", "VELDRO.LOG", "exit:" + std::to_string(GetParam().errorlevel),
                                  "print:not reached"}));
    EXPECT_EQ(GetParam().errorlevel, door.wait_exit(5000));
    EXPECT_EQ(GetParam().log_line, last_log_event(node.read("VELDRO.LOG")));
    EXPECT_EQ(1u, count_of(door.stderr_text(), "before_exit_hook")) << door.describe();
    EXPECT_EQ(std::string::npos, door.received().find("not reached"));
}

INSTANTIATE_TEST_SUITE_P(Levels, Errorlevel, ::testing::ValuesIn(errorlevel_cases),
                         [](const auto& info) { return std::to_string(info.param.errorlevel); });

// The BBS keeps its own copy of the socket: after a return to the BBS it
// goes on talking to the caller; after a hang-up the caller is gone. The
// door's last words (what before_exit_hook sends) reach the caller either way.
TEST(HangUp, ShutsTheSocketDownReturnDoesNot)
{
    for (bool hang_up : {false, true}) {
        SCOPED_TRACE(hang_up ? "hang-up" : "return");
        NodeDir node;
        Door door;
        LaunchOptions options;
        options.args = {"-c", "\"$0\" \"$@\"; echo status=$? >&2; echo 'the BBS again' >&5", kit_driver_path(),
                        "print:last words\\r\\n", hang_up ? "exit:2,hangup" : "exit:5"};
        ASSERT_TRUE(prepare_caller_line(CallerLine::socket_pair, node, &options));
        ASSERT_TRUE(door.start("/bin/sh", node, options));
        door.wait_exit(5000);
        EXPECT_NE(std::string::npos, door.stderr_text().find(hang_up ? "status=2" : "status=5")) << door.describe();
        EXPECT_NE(std::string::npos, door.received().find("last words\r\nReturning to BBS.\r\n")) << door.describe();
        EXPECT_EQ(!hang_up, door.received().find("the BBS again") != std::string::npos) << door.describe();
    }
}

} // namespace
