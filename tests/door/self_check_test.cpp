// The door's answers without a caller: --help and --version, and the
// self-check (--check) of an installation, good and broken, run as a sysop
// runs them from a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "door_node.h"
#include "door_run.h"
#include "harness/harness.h"

namespace {

// The door run with args in the node directory, standard output on a pipe;
// its exit status.
int run_door_with(Door& door, const DoorNode& door_node, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {})
{
    LaunchOptions options;
    options.line = LaunchLine::pipes;
    options.args = args;
    options.env = env;
    if (!door.start(door_node.program, door_node.node, options)) return -1;
    return door.wait_exit(wait_ms);
}

// Usage or version on standard output, status 0, nothing else: no message
// before the kit, no drop file looked for (the decoy would be read), no log.
TEST(ProgramCommands, HelpAndVersion)
{
    struct Case {
        std::vector<std::string> args;
        const char* output;  // the start of standard output
    } cases[] = {
        {{"--help"}, "usage: veldro [-n NODE] [-dropfile FILE] [-local USERNAME] [-tw GAMEDIR]\n"},
        {{"-h"}, "usage: veldro "},
        {{"--HELP"}, "usage: veldro "},
        // Among other options, also faulty ones, and before --version.
        {{"-tw", "game", "-x", "--help", "--version"}, "usage: veldro "},
        {{"--version"}, "VELDRO 1.10\n"},
        {{"-local", "Demo Player", "--version", "--help"}, "VELDRO 1.10\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        DoorNode door_node;
        ASSERT_TRUE(door_node.make_universe(".", "Demo Player"));
        ASSERT_TRUE(door_node.node.write("DOOR32.SYS", door32_sys("Demo Player")));
        Door door;
        EXPECT_EQ(0, run_door_with(door, door_node, c.args));
        EXPECT_EQ(0u, door.received().rfind(c.output, 0)) << door.received();
        EXPECT_EQ("", door.stderr_text());
        EXPECT_FALSE(door_node.node.exists("VELDRO.LOG"));
    }
    // The usage names every option.
    DoorNode door_node;
    Door door;
    EXPECT_EQ(0, run_door_with(door, door_node, {"--help"}));
    for (const char* option : {"-n NODE", "-dropfile FILE", "-local USERNAME", "-tw GAMEDIR", "-connect PORT",
                               "-stdio", "--check", "--help", "--version"})
        EXPECT_NE(std::string::npos, door.received().find(option)) << option;
    // The version is the whole output.
    Door version;
    EXPECT_EQ(0, run_door_with(version, door_node, {"--version"}));
    EXPECT_EQ("VELDRO 1.10\n", version.received());
}

// Other words with two dashes are still faulty options: the door goes on
// and, with no drop file, cannot start.
TEST(ProgramCommands, OtherDoubleDashWordsAreUnrecognized)
{
    DoorNode door_node;
    Door door;
    EXPECT_EQ(0, run_door_with(door, door_node, {"--x", "--helps"}));
    EXPECT_EQ(0u, door.stderr_text().find("\"--x\" - Unrecognized option.\r\n\"--helps\" - Unrecognized option.\r\n"
                                          "No drop file found in "))
        << door.stderr_text();
    EXPECT_EQ("", door.received());
}

// A door directory as the install leaves it, with the game in node/game.
struct Install {
    DoorNode door_node;
    std::string game = door_node.node.file("game");

    Install()
    {
        EXPECT_TRUE(door_node.make_universe("game", "Demo Player"));
        EXPECT_TRUE(door_node.write_door_file("VELDRO.CFG", "240\n" + tool_path("veldro-dsz") + "\n" + game + "\n"));
    }

    // What the last check wrote to standard error.
    mutable std::string errors;

    // Runs the check; its status, and its lines in lines.
    int check(std::vector<std::string>* lines, const std::vector<std::string>& args = {},
              const std::vector<std::string>& env = {}) const
    {
        Door door;
        std::vector<std::string> all = {"--check"};
        all.insert(all.end(), args.begin(), args.end());
        int status = run_door_with(door, door_node, all, env);
        errors = door.stderr_text();
        lines->clear();
        const std::string& text = door.received();
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines->push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return status;
    }
};

size_t count_starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t count = 0;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) ++count;
    return count;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& each : lines)
        if (each == line) return true;
    return false;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Everything in place: one line for each thing looked at, all ok, status 0,
// and nothing written into the game directory.
TEST(SelfCheck, GoodInstall)
{
    Install install;
    const std::string& game = install.game;
    const std::string door_dir = install.door_node.door_dir;
    std::vector<std::string> lines;
    EXPECT_EQ(0, install.check(&lines)) << joined(lines);
    EXPECT_EQ("", install.errors);
    const std::vector<std::string> expected = {
        "VELDRO 1.10 self-check",
        "ok    VELDRO.CFG: " + door_dir + "/VELDRO.CFG",
        "ok    VELDRO.CFG line 1, inactivity time-out: 240 seconds",
        "ok    VELDRO.CFG line 2, protocol driver: " + tool_path("veldro-dsz"),
        "ok    VELDRO.CFG line 3, game directory: " + game,
        "ok    game directory: " + game + "/ (VELDRO.CFG line 3)",
        "ok    TWDATA.DAT: 214326 bytes: game settings, 150 players, 1000 sectors, 400 ports, 149 planets",
        "ok    SHIPFILE.DAT: 17480 bytes: 152 ships",
        "ok    ALIENS.DAT: 3876 bytes: 51 aliens",
        "ok    TWCORP.DAT: 5610 bytes: 51 corporations",
        "ok    AVOIDS.DAT: 20064 bytes: 152 avoid lists",
        "ok    TRAVELS.DAT: 20064 bytes: 152 travel lists",
        "ok    log " + game + "/VELDRO.LOG: none yet, the first call creates it",
        "ok    message file " + game + "/TWSMF.DAT: writable",
        "ok    download file " + game + "/VELDRO-DL-*/VELDRO.TXT: its directory can be made",
        "ok    download command line: " + tool_path("veldro-dsz") +
            " port 255 handshake both pB4096 sb -k /proc/self/fd/3/VELDRO.TXT (64 of 125 characters)",
        "ok    protocol driver " + tool_path("veldro-dsz") + ": runs",
        "ok    lrzsz /usr/bin/sx: runs",
        "ok    lrzsz /usr/bin/sb: runs",
        "ok    lrzsz /usr/bin/sz: runs",
        "ok    help file " + door_dir + "/VELDRO.hlp: readable",
        "All checks passed.",
    };
    EXPECT_EQ(joined(expected), joined(lines));
    for (const char* name : {"VELDRO.LOG", "VELDRO.TXT"}) {
        EXPECT_FALSE(install.door_node.node.exists(std::string("game/") + name)) << name;
    }

    // -tw names the game directory as for a call; a log that exists is
    // looked at itself.
    ASSERT_TRUE(install.door_node.write_door_file("VELDRO.CFG", "0\n" + tool_path("veldro-dsz") + "\n"));
    ASSERT_TRUE(install.door_node.node.write("game/VELDRO.LOG", "earlier calls\r\n"));
    EXPECT_EQ(0, install.check(&lines, {"-tw", game})) << joined(lines);
    EXPECT_TRUE(has_line(lines, "ok    VELDRO.CFG line 1, inactivity time-out: 0 (off)")) << joined(lines);
    EXPECT_TRUE(has_line(lines, "ok    VELDRO.CFG line 3, game directory: empty (the current directory when it "
                                "holds TWDATA.DAT, else the door's)"))
        << joined(lines);
    EXPECT_TRUE(has_line(lines, "ok    game directory: " + game + "/ (-tw)")) << joined(lines);
    EXPECT_TRUE(has_line(lines, "ok    log " + game + "/VELDRO.LOG: writable")) << joined(lines);
    // -tw is named also where it repeats line 3.
    const std::string without_line_3 = "0\n" + tool_path("veldro-dsz") + "\n";
    ASSERT_TRUE(install.door_node.write_door_file("VELDRO.CFG", without_line_3 + game + "\n"));
    EXPECT_EQ(0, install.check(&lines, {"-tw", game})) << joined(lines);
    EXPECT_TRUE(has_line(lines, "ok    game directory: " + game + "/ (-tw)")) << joined(lines);
    ASSERT_TRUE(install.door_node.write_door_file("VELDRO.CFG", without_line_3));

    // A driver named relative to the door is found beside it, wherever
    // the check runs.
    ASSERT_EQ(0, symlink(tool_path("veldro-dsz").c_str(), (door_dir + "/veldro-dsz").c_str())) << strerror(errno);
    ASSERT_TRUE(install.door_node.write_door_file("VELDRO.CFG", "240\n./veldro-dsz\n" + game + "\n"));
    EXPECT_EQ(0, install.check(&lines)) << joined(lines);
    EXPECT_TRUE(has_line(lines, "ok    VELDRO.CFG line 2, protocol driver: " + door_dir + "/veldro-dsz"))
        << joined(lines);
    EXPECT_TRUE(has_line(lines, "ok    protocol driver " + door_dir + "/veldro-dsz: runs")) << joined(lines);
    ASSERT_TRUE(install.door_node.write_door_file("VELDRO.CFG", without_line_3));

    // Without either, the game in the directory the check runs in, as a
    // call in that node directory takes it; else the door's own directory.
    ASSERT_TRUE(install.door_node.make_universe(".", "Demo Player"));
    EXPECT_EQ(0, install.check(&lines)) << joined(lines);
    EXPECT_TRUE(has_line(lines, "ok    game directory: . (the current directory, which holds TWDATA.DAT)"))
        << joined(lines);
    EXPECT_TRUE(has_line(lines, "ok    message file TWSMF.DAT: writable")) << joined(lines);
    unlink(install.door_node.node.file("TWDATA.DAT").c_str());
    EXPECT_EQ(1, install.check(&lines)) << joined(lines);
    EXPECT_TRUE(has_line(lines, "ok    game directory: " + door_dir +
                                    "/ (the door's own directory: none given, and no TWDATA.DAT in the current "
                                    "directory)"))
        << joined(lines);
    EXPECT_TRUE(has_line(lines, "FAIL  TWDATA.DAT: cannot read " + door_dir +
                                    "/TWDATA.DAT: No such file or directory"))
        << joined(lines);
}

struct Breakage {
    const char* name;
    std::vector<std::string> args;     // after --check
    std::vector<std::string> env;
    const char* failure;               // the line that tells it, GAME standing for the game directory
    size_t failures;                   // how many FAIL lines in all
};

void PrintTo(const Breakage& c, std::ostream* os) { *os << c.name; }

class BrokenInstall : public testing::TestWithParam<Breakage> {};

// Each breakage is told by its own line and makes the status 1; the rest
// of the check still runs.
TEST_P(BrokenInstall, ToldAndFails)
{
    const Breakage& c = GetParam();
    Install install;
    const DoorNode& door_node = install.door_node;
    std::string name = c.name;
    if (name == "missing_game_file") unlink((install.game + "/ALIENS.DAT").c_str());
    if (name == "short_game_file") {
        ASSERT_EQ(0, truncate((install.game + "/TWDATA.DAT").c_str(), 100000)) << strerror(errno);
    }
    if (name == "log_is_a_directory") {
        ASSERT_TRUE(door_node.node.make_dir("game/VELDRO.LOG"));
    }
    if (name == "log_is_a_fifo") {
        ASSERT_EQ(0, mkfifo((install.game + "/VELDRO.LOG").c_str(), 0600)) << strerror(errno);
    }
    if (name == "log_is_a_dangling_link") {
        ASSERT_EQ(0, symlink("nowhere/VELDRO.LOG", (install.game + "/VELDRO.LOG").c_str())) << strerror(errno);
    }
    if (name == "no_message_file") unlink((install.game + "/TWSMF.DAT").c_str());
    if (name == "no_driver") {
        ASSERT_TRUE(door_node.write_door_file("VELDRO.CFG", "240\n" + install.game + "/veldro-dsz\n" + install.game));
    }
    if (name == "empty_driver_line") {
        ASSERT_TRUE(door_node.write_door_file("VELDRO.CFG", "240\n\n" + install.game));
    }
    if (name == "config_line_1_not_a_number") {
        ASSERT_TRUE(door_node.write_door_file("VELDRO.CFG", "abc\n" + tool_path("veldro-dsz") + "\n" + install.game));
    }
    if (name == "config_line_1_too_long") {
        ASSERT_TRUE(door_node.write_door_file("VELDRO.CFG", std::string(130, ' ') + "60\n" + tool_path("veldro-dsz") +
                                                                "\n" + install.game));
    }
    if (name == "no_help_file") door_node.remove_door_file("VELDRO.hlp");
    if (name == "no_lrzsz") {
        ASSERT_TRUE(door_node.node.make_dir("empty"));
    }

    // The case's texts with its places filled in.
    auto placed = [&](std::string text) {
        for (size_t at; (at = text.find("GAME")) != std::string::npos;) text.replace(at, 4, install.game);
        for (size_t at; (at = text.find("NODE")) != std::string::npos;) text.replace(at, 4, door_node.node.path);
        return text;
    };
    std::vector<std::string> args, env;
    for (const std::string& each : c.args) args.push_back(placed(each));
    for (const std::string& each : c.env) env.push_back(placed(each));
    std::vector<std::string> lines;
    EXPECT_EQ(1, install.check(&lines, args, env)) << joined(lines);
    std::string failure = placed(c.failure);
    EXPECT_TRUE(has_line(lines, failure)) << joined(lines);
    EXPECT_EQ(c.failures, count_starting(lines, "FAIL  ")) << joined(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::to_string(c.failures) + (c.failures == 1 ? " check failed." : " checks failed."), lines.back());
}

INSTANTIATE_TEST_SUITE_P(
    Door, BrokenInstall,
    testing::Values(
        Breakage{"missing_game_file", {}, {},
                 "FAIL  ALIENS.DAT: cannot read GAME/ALIENS.DAT: No such file or directory", 1},
        Breakage{"short_game_file", {}, {},
                 "FAIL  TWDATA.DAT: too short, 100000 bytes of the 214326 the load reads: game settings, 150 of 150 "
                 "players, 641 of 1000 sectors, 0 of 400 ports, 0 of 149 planets",
                 1},
        // A directory where the log belongs: not writable, for root too.
        Breakage{"log_is_a_directory", {}, {}, "FAIL  log GAME/VELDRO.LOG: not writable: Is a directory", 1},
        // What the door refuses to write, or to create through.
        Breakage{"log_is_a_fifo", {}, {}, "FAIL  log GAME/VELDRO.LOG: not writable: No such device or address", 1},
        Breakage{"log_is_a_dangling_link", {}, {},
                 "FAIL  log GAME/VELDRO.LOG: a symbolic link to nothing; the door creates no file through it", 1},
        Breakage{"no_message_file", {}, {},
                 "FAIL  message file GAME/TWSMF.DAT: missing (the door never creates it): no read notice is left", 1},
        Breakage{"no_driver", {}, {}, "FAIL  protocol driver GAME/veldro-dsz: not found, or not executable", 1},
        Breakage{"empty_driver_line", {}, {}, "FAIL  VELDRO.CFG line 2, protocol driver: empty, no download can run",
                 1},
        // A line not used as written: what was read and what is used.
        Breakage{"config_line_1_not_a_number", {}, {},
                 "FAIL  NODE/door/VELDRO.CFG line 1 \"abc\" is not a number of seconds from 0 to 32767; the "
                 "inactivity time-out is 240 seconds",
                 1},
        // Cut: its blanks read as 0, the rest as line 2 (a driver that is
        // not there), the driver's line as line 3 (no game directory, so
        // the ten checks in it fail).
        Breakage{"config_line_1_too_long", {}, {},
                 "FAIL  NODE/door/VELDRO.CFG line 1 is longer than 127 characters: its first 127 are read as line 1, "
                 "\"                                        ...\", and the rest as line 2",
                 12},
        Breakage{"no_help_file", {}, {}, "FAIL  help file NODE/door/VELDRO.hlp: cannot read: No such file or directory",
                 1},
        Breakage{"no_lrzsz", {}, {"VELDRO_LRZSZ_DIR=NODE/empty"},
                 "FAIL  lrzsz NODE/empty/sb: not found, or not executable", 3},
        // -tw naming no directory: the directory and each game file fail,
        // and nothing can be written there.
        Breakage{"no_game_directory", {"-tw", "NODE/nowhere"}, {},
                 "FAIL  game directory: NODE/nowhere/: No such file or directory", 10}),
    [](const testing::TestParamInfo<Breakage>& info) { return std::string(info.param.name); });

// Where the door cannot hand the download's directory to the driver as
// /proc/self/fd/3 (here an empty directory mounted over the door's
// /proc/PID/fd in a mount namespace of the check's own), no download can
// reach its file: the check says so and fails.
TEST(SelfCheck, NoDescriptorPathForTheDriver)
{
    if (geteuid() != 0 || std::system("/usr/bin/unshare -m --propagation private /bin/true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs a mount namespace of its own (root, and a machine that allows it)";
    Install install;
    ASSERT_TRUE(install.door_node.node.make_dir("empty"));
    Door door;
    LaunchOptions options;
    options.line = LaunchLine::pipes;
    options.args = {"-m", "--propagation", "private", "/bin/sh", "-c",
                    "mount --bind \"$0\" /proc/$$/fd && exec \"$1\" --check", install.door_node.node.file("empty"),
                    install.door_node.program};
    ASSERT_TRUE(door.start("/usr/bin/unshare", install.door_node.node, options));
    EXPECT_EQ(1, door.wait_exit(wait_ms)) << door.received() << door.stderr_text();
    EXPECT_NE(std::string::npos,
              door.received().find("\nFAIL  download command line: " + tool_path("veldro-dsz") +
                                   " port 255 handshake both pB4096 sb -k /proc/self/fd/3/VELDRO.TXT: the driver "
                                   "cannot reach its file: No such file or directory\n"))
        << door.received() << door.stderr_text();
}

// A game directory the door's user may not write (permissions do not bind
// root, so this one needs another user).
TEST(SelfCheck, UnwritableGameDirectory)
{
    if (geteuid() == 0) GTEST_SKIP() << "runs as root, whom directory permissions do not stop; the log that is a "
                                        "directory (BrokenInstall) covers an unwritable place for root";
    Install install;
    ASSERT_EQ(0, chmod(install.game.c_str(), 0555)) << strerror(errno);
    std::vector<std::string> lines;
    int status = install.check(&lines);
    chmod(install.game.c_str(), 0755);
    EXPECT_EQ(1, status) << joined(lines);
    EXPECT_TRUE(has_line(lines, "FAIL  log " + install.game + "/VELDRO.LOG: cannot be created in " + install.game +
                                    "/: Permission denied"))
        << joined(lines);
    EXPECT_TRUE(has_line(lines, "FAIL  download file " + install.game + "/VELDRO-DL-*/VELDRO.TXT: cannot be created in " +
                                    install.game + "/: Permission denied"))
        << joined(lines);
}

}  // namespace
