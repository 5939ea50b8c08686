// Child programs (the protocol driver): how door_spawn finds the program,
// what the child gets (its exact argument vector, the caller's line as its
// standard input and output) and what the door gets back.
#include "harness/caller_lines.h"
#include "harness/harness.h"
#include "kit_driver_session.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A shell script that ends with the given exit code.
bool write_program(const NodeDir& node, const std::string& name, int exit_code)
{
    if (!node.write(name, "#!/bin/sh\nexit " + std::to_string(exit_code) + "\n")) return false;
    return chmod(node.file(name).c_str(), 0755) == 0;
}

struct SpawnCase {
    const char* name;
    const char* step;            // the kit driver's spawn step
    int expected;                // door_spawn's result
    void (*setup)(const NodeDir&, LaunchOptions*);
};

void PrintTo(const SpawnCase& c, std::ostream* out) { *out << c.name; }

void nothing(const NodeDir&, LaunchOptions*) {}

void program_in_node(const NodeDir& node, LaunchOptions*) { ASSERT_TRUE(write_program(node, "prog", 7)); }

void com_and_exe(const NodeDir& node, LaunchOptions*)
{
    ASSERT_TRUE(write_program(node, "prog.com", 5));
    ASSERT_TRUE(write_program(node, "prog.exe", 6));
}

void exe_only(const NodeDir& node, LaunchOptions*) { ASSERT_TRUE(write_program(node, "prog.exe", 6)); }

void extension_given(const NodeDir& node, LaunchOptions*) { ASSERT_TRUE(write_program(node, "prog.bin.exe", 6)); }

void not_executable(const NodeDir& node, LaunchOptions*) { ASSERT_TRUE(node.write("prog", "just text\n")); }

void directory_named_so(const NodeDir& node, LaunchOptions*) { ASSERT_TRUE(node.make_dir("prog")); }

// PATH: an empty entry, a directory without it, then the one that has it.
void on_path(const NodeDir& node, LaunchOptions* options)
{
    ASSERT_TRUE(node.make_dir("empty"));
    ASSERT_TRUE(node.make_dir("bin"));
    ASSERT_TRUE(write_program(node, "bin/tool", 8));
    options->env = {"PATH=:" + node.file("empty") + ":" + node.file("bin") + ":/usr/bin:/bin"};
}

// A PATH directory longer than 66 characters is skipped.
void on_long_path(const NodeDir& node, LaunchOptions* options)
{
    ASSERT_LT(node.path.size(), 60u);
    std::string long_dir(67 - node.path.size() - 1, 'd');
    ASSERT_TRUE(node.make_dir(long_dir));
    ASSERT_TRUE(write_program(node, long_dir + "/tool", 8));
    ASSERT_EQ(67u, node.file(long_dir).size());
    options->env = {"PATH=" + node.file(long_dir) + ":/usr/bin:/bin"};
}

void on_path_of_66(const NodeDir& node, LaunchOptions* options)
{
    ASSERT_LT(node.path.size(), 60u);
    std::string dir(66 - node.path.size() - 1, 'd');
    ASSERT_TRUE(node.make_dir(dir));
    ASSERT_TRUE(write_program(node, dir + "/tool", 8));
    options->env = {"PATH=" + node.file(dir) + ":/usr/bin:/bin"};
}

// A relative name with a directory in it is looked for along PATH as DOS
// does; only a name from the root is not.
void sub_on_path(const NodeDir& node, LaunchOptions* options)
{
    ASSERT_TRUE(node.make_dir("bin"));
    ASSERT_TRUE(node.make_dir("bin/sub"));
    ASSERT_TRUE(write_program(node, "bin/sub/tool", 8));
    options->env = {"PATH=" + node.file("bin")};
}

const SpawnCase spawn_cases[] = {
    {"ExitCode0", "spawn:/bin/sh,-c,exit 0", 0, nothing},
    {"ExitCode3", "spawn:/bin/sh,-c,exit 3", 3, nothing},
    {"ExitCode255", "spawn:/bin/sh,-c,exit 255", 255, nothing},
    {"KilledBySignal9", "spawn:/bin/sh,-c,kill -9 $$", 9 << 8, nothing},
    {"StoppedChildGoesOn", "spawn:/bin/sh,-c,kill -STOP $$; exit 4", 4, nothing},
    {"Missing", "spawn:no-such-program", -1, nothing},
    {"MissingWithPath", "spawn:/no/such/dir/prog", -1, nothing},
    {"BareNameInTheCurrentDirectory", "spawn:prog", 7, program_in_node},
    {"ComBeforeExe", "spawn:prog", 5, com_and_exe},
    {"ExeAppended", "spawn:prog", 6, exe_only},
    {"ExtensionMustExistExactly", "spawn:prog.bin", -1, extension_given},
    {"NotExecutable", "spawn:prog", -1, not_executable},
    {"ADirectory", "spawn:prog", -1, directory_named_so},
    {"FoundOnPath", "spawn:tool", 8, on_path},
    {"PathDirectoryOf66", "spawn:tool", 8, on_path_of_66},
    {"PathDirectoryOver66Skipped", "spawn:tool", -1, on_long_path},
    {"RelativeNameWithDirectoryAlongPath", "spawn:sub/tool", 8, sub_on_path},
    {"NameFromTheRootNotAlongPath", "spawn:/sub/tool", -1, sub_on_path},
    // The command tail: each argument and one blank, at most 125 in all.
    {"TailOf125", nullptr, 0, nothing},
    {"TailOf126", nullptr, -1, nothing},
};

class Spawn : public ::testing::TestWithParam<SpawnCase> {};

TEST_P(Spawn, Result)
{
    const SpawnCase& c = GetParam();
    NodeDir node;
    Door door;
    LaunchOptions options;
    ASSERT_TRUE(prepare_caller_line(CallerLine::socket_pair, node, &options));
    c.setup(node, &options);
    std::string step = c.step ? c.step : "spawn:/bin/true," + std::string(c.expected == 0 ? 124 : 125, 't');
    options.args.push_back(step);
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    std::string line;
    ASSERT_TRUE(door.wait_for_line("spawn=", &line, 5000));
    EXPECT_EQ("spawn=" + std::to_string(c.expected), line);
    EXPECT_EQ(50, door.wait_exit(5000));
}

INSTANTIATE_TEST_SUITE_P(Cases, Spawn, ::testing::ValuesIn(spawn_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class SpawnOnLine : public ::testing::TestWithParam<CallerLine> {};

// The child gets exactly the arguments given (no shell splits or expands
// them) and talks to the caller on its standard input and output; its
// standard error goes to the console (nowhere when headless). Keys the
// caller typed while it ran are thrown away.
TEST_P(SpawnOnLine, ChildHasTheLine)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(
        door, node, GetParam(),
        {"spawn:/bin/sh,-c,printf '[%s]' \"$0\" \"$@\"; echo; read x; echo \"got $x\"; echo to-stderr >&2,"
         "zero,a b,,x\\x2cy,$HOME,*",
         "spawn:/bin/grep,-h,flags,/proc/self/fdinfo/0,/proc/self/fdinfo/1", "key"}));
    ASSERT_TRUE(door.wait_for("[zero][a b][][x,y][$HOME][*]", 5000));
    door.send("hello\nX"); // the shell reads up to the line end; X is left over
    ASSERT_TRUE(door.wait_for("got hello", 5000));
    std::string line;
    ASSERT_TRUE(door.wait_for_line("spawn=", &line, 5000));
    EXPECT_EQ("spawn=0", line);
    ASSERT_TRUE(door.wait_for("key? ", 5000));
    door.send("k"); // after the child: raw again, no Enter needed
    ASSERT_TRUE(door.wait_for_line("key=", &line, 5000));
    EXPECT_EQ("key=107", line);
    EXPECT_EQ(50, door.wait_exit(5000));
    bool local = GetParam() == CallerLine::local;
    EXPECT_EQ(local, door.received().find("to-stderr") != std::string::npos) << door.describe();
    // The line is the child's as a blocking descriptor: a protocol driver
    // that reads or writes it is not told "try again" (O_NONBLOCK).
    size_t flags = 0;
    for (int descriptor = 0; descriptor < 2; ++descriptor) {
        flags = door.received().find("flags:", flags + 1);
        ASSERT_NE(std::string::npos, flags) << door.describe();
        EXPECT_EQ(0u, std::stoul(door.received().substr(flags + 6), nullptr, 8) & O_NONBLOCK)
            << "descriptor " << descriptor << "\n" << door.describe();
    }
    EXPECT_EQ(std::string::npos, door.stderr_text().find("to-stderr")) << door.describe();
}

INSTANTIATE_TEST_SUITE_P(Lines, SpawnOnLine, ::testing::ValuesIn(all_caller_lines),
                         [](const auto& info) { return std::string(caller_line_name(info.param)); });

// The child starts as from a shell: the door's environment, no signal
// ignored or blocked (the kit ignores SIGPIPE and handles the hang-up and
// termination signals for itself).
TEST(SpawnChild, DoorsEnvironmentAndDefaultSignals)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(
        door, node, CallerLine::socket_pair,
        {"spawn:/bin/sh,-c,echo \"env=$VELDRO_TEST_VALUE\"; exec grep -E '^Sig(Ign|Blk)' /proc/self/status"},
        {"VELDRO_TEST_VALUE=passed on"}));
    ASSERT_TRUE(door.wait_for("spawn=0", 5000));
    EXPECT_EQ(50, door.wait_exit(5000));
    EXPECT_NE(std::string::npos, door.received().find("env=passed on\n"));
    EXPECT_NE(std::string::npos, door.received().find("SigBlk:\t0000000000000000\n")) << door.describe();
    EXPECT_NE(std::string::npos, door.received().find("SigIgn:\t0000000000000000\n")) << door.describe();
}

// The caller drops in the middle of a download: the driver sees the end of
// its line and stops, and the door then ends as for any lost carrier.
TEST(SpawnCarrierLoss, CallerGoneWhileTheChildRuns)
{
    for (CallerLine line : {CallerLine::socket_pair, CallerLine::tcp, CallerLine::pty, CallerLine::serial}) {
        SCOPED_TRACE(caller_line_name(line));
        NodeDir node;
        Door door;
        ASSERT_TRUE(start_kit_driver(door, node, line,
                                     {"-log", "VELDRO.LOG", "spawn:/bin/sh,-c,echo sending; read x; exit 1",
                                      "print:after"}));
        ASSERT_TRUE(door.wait_for("sending", 5000));
        door.close_line();
        EXPECT_EQ(1, door.wait_exit(10000));
        EXPECT_NE(std::string::npos, door.stderr_text().find("before_exit_hook"));
        std::string log = node.read("VELDRO.LOG");
        EXPECT_NE(std::string::npos, log.find("  Carrier lost, exiting door\r\n")) << log;
    }
}

// A terminal line is the child's in its own modes (a protocol driver sets
// its own), and the door's again, in raw mode, afterwards.
TEST(SpawnOnTerminal, ChildSeesTheTerminalsOwnModes)
{
    NodeDir node;
    Door door;
    ASSERT_TRUE(start_kit_driver(door, node, CallerLine::pty, {"spawn:/bin/stty,-a", "key"}));
    ASSERT_TRUE(door.wait_for("spawn=0", 5000));
    const std::string modes = spaced_words(door.received());
    for (const char* mode : {" icanon ", " echo ", " opost "})
        EXPECT_NE(std::string::npos, modes.find(mode)) << mode << "\n" << door.describe();
    ASSERT_TRUE(door.wait_for("key? ", 5000));
    door.send("k");
    ASSERT_TRUE(door.wait_for("key=107", 5000));
    EXPECT_EQ(50, door.wait_exit(5000));
}

// A driver that ignores SIGTERM (as lrzsz's sb did, stuck in its own
// handler) and has a child of its own, in the node directory: it writes both
// process ids to "pids" and then waits for ever.
const char* const stubborn_driver =
    "#!/bin/sh\n"
    "trap '' TERM HUP INT\n"
    "sleep 1000 &\n"
    "echo $$ $! > pids.new && mv pids.new pids\n"
    "echo stubborn\n"
    "wait\n";

// Whether pid is a process that has not ended (a zombie has).
bool alive(pid_t pid)
{
    std::string stat;
    int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[512];
    ssize_t count = read(fd, chunk, sizeof chunk);
    close(fd);
    if (count <= 0) return false;
    stat.assign(chunk, static_cast<size_t>(count));
    size_t close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] != 'Z';
}

enum class Ending { hang_up, sigterm, sighup, time_limit };

struct StubbornCase {
    const char* name;
    CallerLine line;
    Ending ending;
    int errorlevel;
};

void PrintTo(const StubbornCase& c, std::ostream* out) { *out << c.name; }

const StubbornCase stubborn_cases[] = {
    {"SocketClosed", CallerLine::socket_pair, Ending::hang_up, 1},
    {"TcpClosed", CallerLine::tcp, Ending::hang_up, 1},
    {"PtyHungUp", CallerLine::pty, Ending::hang_up, 1},
    {"PipesClosed", CallerLine::pipes, Ending::hang_up, 1},
    {"SerialHungUp", CallerLine::serial, Ending::hang_up, 1},
    {"Sigterm", CallerLine::socket_pair, Ending::sigterm, 1},
    {"Sighup", CallerLine::pty, Ending::sighup, 1},
    {"TimeLimit", CallerLine::pty, Ending::time_limit, 3},
};

class SpawnEndsWithTheCall : public ::testing::TestWithParam<StubbornCase> {};

// While the child runs the door keeps its checks: the end of the call asks
// the child's process group to end, kills it after a grace, and the door
// ends as it would have without the child, leaving no process behind.
TEST_P(SpawnEndsWithTheCall, EvenWhenTheChildIgnoresSigterm)
{
    const StubbornCase& c = GetParam();
    NodeDir node;
    ASSERT_TRUE(node.write("stubborn", stubborn_driver));
    ASSERT_EQ(0, chmod(node.file("stubborn").c_str(), 0755));
    LaunchOptions options;
    options.args = {"-log", "VELDRO.LOG", "spawn:./stubborn", "print:after"};
    ASSERT_TRUE(prepare_caller_line(c.line, node, &options));
    if (c.ending == Ending::time_limit) {
        // DOOR.SYS with 3 seconds left (line 18), 0 minutes (line 19).
        ASSERT_TRUE(node.write("DOOR.SYS", with_line(with_line(node.read("DOOR.SYS"), 18, "3"), 19, "0")));
    }
    Door door;
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    ASSERT_TRUE(door.wait_for("stubborn", 5000));
    for (int tries = 0; tries < 500 && !node.exists("pids"); ++tries) door.pump(10);
    int shell = 0, sleeper = 0;
    ASSERT_EQ(2, sscanf(node.read("pids").c_str(), "%d %d", &shell, &sleeper));
    switch (c.ending) {
    case Ending::hang_up: door.close_line(); break;
    case Ending::sigterm: door.send_signal(SIGTERM); break;
    case Ending::sighup: door.send_signal(SIGHUP); break;
    case Ending::time_limit: break;
    }
    EXPECT_EQ(c.errorlevel, door.wait_exit(20000));
    EXPECT_EQ(std::string::npos, door.find("after")) << door.describe();
    for (pid_t pid : {shell, sleeper}) {
        for (int tries = 0; tries < 100 && alive(pid); ++tries) usleep(10000);
        EXPECT_FALSE(alive(pid)) << pid << " is still running";
        if (alive(pid)) kill(pid, SIGKILL);
    }
    EXPECT_EQ(1u, count_of(node.read("VELDRO.LOG"), "exiting door")) << node.read("VELDRO.LOG");
}

INSTANTIATE_TEST_SUITE_P(Endings, SpawnEndsWithTheCall, ::testing::ValuesIn(stubborn_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
