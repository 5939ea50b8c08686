// The local console: the sysop's keys (hang up, back to the BBS, a minute
// more or less, chat, shell) typed on the terminal of a local run or on the
// console a VELDRO_CONSOLE names while a caller is on the line, and what that
// console shows.
#include "harness/caller_lines.h"
#include "harness/harness.h"

#include <string>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool find_on_screen(const Screen& screen, const std::string& text, int* row, int* column)
{
    for (int r = 0; r < 25; ++r) {
        size_t at = screen.row(r).find(text);
        if (at == std::string::npos) continue;
        *row = r;
        *column = static_cast<int>(at); // the rows searched hold ASCII before the text
        return true;
    }
    return false;
}

// Whether a /proc/PID/fdinfo "flags:" line (octal) has O_NONBLOCK.
bool non_blocking(const std::string& flags_line)
{
    size_t at = flags_line.find("flags:");
    if (at == std::string::npos) return true; // no line: nothing to trust
    return (std::stoul(flags_line.substr(at + 6), nullptr, 8) & O_NONBLOCK) != 0;
}

// Where the sysop types: the terminal of a local run, or a console of its
// own beside a caller on a socket.
enum class Seat { local, console };

const char* seat_name(Seat seat) { return seat == Seat::local ? "local" : "console"; }
void PrintTo(Seat seat, std::ostream* out) { *out << seat_name(seat); }

struct Sysop {
    NodeDir node;
    Door door;
    Seat seat;
    int console_rows = 25;

    // Starts the driver with steps; the local run reads RemoteAccess's local
    // DOOR.SYS (599 minutes), the caller on the socket Talisman's DOOR32.SYS.
    bool start(Seat where, std::vector<std::string> steps, std::vector<std::string> env = {})
    {
        seat = where;
        LaunchOptions options;
        options.args = {"-log", "VELDRO.LOG"};
        options.args.insert(options.args.end(), steps.begin(), steps.end());
        options.env = env;
        if (where == Seat::local) {
            options.line = LaunchLine::pty;
            if (!node.copy_fixture("dropfiles/remoteaccess-DOOR.SYS", "DOOR.SYS")) return false;
        } else {
            if (!prepare_caller_line(CallerLine::socket_pair, node, &options)) return false;
            options.sysop_console = true;
            options.console_rows = console_rows;
        }
        return door.start(kit_driver_path(), node, options);
    }
    void type(std::string_view keys) { seat == Seat::local ? door.send(keys) : door.send_console(keys); }
    ::testing::AssertionResult sees(std::string_view text, int timeout_ms = 5000)
    {
        return seat == Seat::local ? door.wait_for_screen(text, timeout_ms)
                                   : door.wait_for_console_screen(text, timeout_ms);
    }
};

class SysopKeys : public ::testing::TestWithParam<Seat> {};

TEST_P(SysopKeys, AltHHangsUpAltDReturnsToTheBbs)
{
    struct {
        const char* keys;
        int errorlevel;
        const char* log_line;
    } const cases[] = {
        {"\x1bh", 2, "System operator terminating call, exiting door"},
        {"\x1b" "d", 5, "System operator returning user to BBS, exiting door"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log_line);
        Sysop sysop;
        ASSERT_TRUE(sysop.start(GetParam(), {"key"}));
        ASSERT_TRUE(sysop.door.wait_for("key? ", 5000));
        sysop.type(c.keys);
        EXPECT_EQ(c.errorlevel, sysop.door.wait_exit(5000));
        EXPECT_EQ(std::string::npos, sysop.door.received().find("key=")) << sysop.door.describe();
        EXPECT_EQ(1u, count_of(sysop.door.stderr_text(), "before_exit_hook"));
        std::string log = sysop.node.read("VELDRO.LOG");
        EXPECT_NE(std::string::npos, log.find(std::string("  ") + c.log_line + "\r\n")) << log;
    }
}

// The sysop's keys count while the door sends a long text, not only once it
// waits for a key again.
TEST_P(SysopKeys, AltHDuringALongText)
{
    Sysop sysop;
    ASSERT_TRUE(sysop.start(GetParam(), {"flood:1000000", "key"}));
    ASSERT_TRUE(sysop.door.wait_for("flood=000001", 5000));
    sysop.type("\x1bh");
    EXPECT_EQ(2, sysop.door.wait_exit(10000));
    EXPECT_EQ(std::string::npos, sysop.door.received().find("key? ")) << "not before the text had ended";
}

// The sysop resizes the terminal: the status line moves to the new last
// rows, its old rows are erased and the caller's text stays. The door's own
// terminal (a local run) tells at once; the sysop's console is measured at
// the next check, here the caller's next key.
TEST_P(SysopKeys, AResizedTerminalMovesTheStatusLine)
{
    Sysop sysop;
    bool console = GetParam() == Seat::console;
    ASSERT_TRUE(sysop.start(GetParam(), {"print:Welcome, caller\r\n", "key", "key"}));
    ASSERT_TRUE(sysop.door.wait_for("key? ", 5000));
    std::string name = console ? "aLPHA" : "Pete Rocca";
    ASSERT_TRUE(sysop.sees(name));
    Screen& screen = console ? sysop.door.console_screen() : sysop.door.screen();
    sysop.door.resize_terminal(console, 40, 80);
    if (console) sysop.door.send("k");
    auto status_at = [&](int row) { return screen.row(row).find(name) != std::string::npos; };
    for (int waited = 0; waited < 5000 && !status_at(38); waited += 50) sysop.door.pump(50);
    EXPECT_TRUE(status_at(38)) << sysop.door.describe();
    EXPECT_NE(std::string::npos, screen.row(39).find("Alt-C Chat")) << sysop.door.describe();
    EXPECT_FALSE(status_at(23)) << sysop.door.describe();
    EXPECT_EQ(std::string::npos, screen.row(24).find("Alt-C Chat")) << sysop.door.describe();
    EXPECT_TRUE(sysop.sees("Welcome, caller"));
    sysop.door.send(console ? "k" : "kk");  // the keys the driver still waits for
    EXPECT_EQ(50, sysop.door.wait_exit(5000));
}

TEST_P(SysopKeys, UpAndDownChangeTheMinutes)
{
    Sysop sysop;
    ASSERT_TRUE(sysop.start(GetParam(), {"key", "time"}));
    ASSERT_TRUE(sysop.door.wait_for("key? ", 5000));
    std::string minutes = GetParam() == Seat::local ? "599" : "821";
    sysop.type("\x1b[A\x1b[A\x1b[A\x1b[B");
    // Other keys on the console are the caller's.
    sysop.type("k");
    std::string line;
    ASSERT_TRUE(sysop.door.wait_for_line("key=", &line, 5000));
    EXPECT_EQ("key=107", line);
    ASSERT_TRUE(sysop.door.wait_for_line("time_left=", &line, 5000));
    EXPECT_EQ("time_left=" + std::to_string(std::stoi(minutes) + 2), line);
    // The status line shows the new minutes.
    if (GetParam() == Seat::console) {
        EXPECT_TRUE(sysop.sees(std::to_string(std::stoi(minutes) + 2)));
    }
    EXPECT_EQ(50, sysop.door.wait_exit(5000));
}

TEST_P(SysopKeys, ChatWithTheCaller)
{
    Sysop sysop;
    ASSERT_TRUE(sysop.start(GetParam(), {"key"}));
    ASSERT_TRUE(sysop.door.wait_for("key? ", 5000));
    sysop.type("\x1b" "c");
    ASSERT_TRUE(sysop.door.wait_for_stderr("chat_start_hook", 5000));
    sysop.type("hello there");
    ASSERT_TRUE(sysop.sees("hello there"));
    if (GetParam() == Seat::console) {
        // Both see both sides.
        ASSERT_TRUE(sysop.door.wait_for_screen("hello there", 5000));
        sysop.door.send("hi sysop");
        ASSERT_TRUE(sysop.sees("hi sysop"));
        ASSERT_TRUE(sysop.door.wait_for_screen("hi sysop", 5000));
        // The caller's typing in white (15), the sysop's in sysop_chat_colour
        // (the kit's default 12), on both screens.
        for (Screen* screen : {&sysop.door.screen(), &sysop.door.console_screen()}) {
            int row = 0, column = 0;
            ASSERT_TRUE(find_on_screen(*screen, "hello there", &row, &column)) << sysop.door.describe();
            EXPECT_EQ(12, screen->foreground(row, column)) << sysop.door.describe();
            ASSERT_TRUE(find_on_screen(*screen, "hi sysop", &row, &column));
            EXPECT_EQ(15, screen->foreground(row, column)) << sysop.door.describe();
        }
    }
    sysop.type("\x1b"); // a lone ESC ends the chat
    ASSERT_TRUE(sysop.door.wait_for_stderr("after_chat_hook", 5000));
    sysop.door.send("k");
    std::string line;
    ASSERT_TRUE(sysop.door.wait_for_line("key=", &line, 5000));
    EXPECT_EQ("key=107", line);
    EXPECT_EQ(50, sysop.door.wait_exit(5000));
    std::string log = sysop.node.read("VELDRO.LOG");
    size_t entering = log.find("  Entering sysop chat mode\r\n");
    EXPECT_NE(std::string::npos, entering) << log;
    EXPECT_NE(std::string::npos, log.find("  Terminating sysop chat mode\r\n", entering)) << log;
    // What was typed in chat is no key for the door.
    EXPECT_EQ(std::string::npos, sysop.door.received().find("key=104")) << sysop.door.describe();
}

TEST_P(SysopKeys, CommandShell)
{
    Sysop sysop;
    ASSERT_TRUE(sysop.node.write("shell", "#!/bin/sh\necho in-the-shell\ngrep flags /proc/self/fdinfo/0 >shell-flags\n"));
    ASSERT_EQ(0, chmod(sysop.node.file("shell").c_str(), 0755));
    ASSERT_TRUE(sysop.start(GetParam(), {"key"}, {"SHELL=" + sysop.node.file("shell")}));
    ASSERT_TRUE(sysop.door.wait_for("key? ", 5000));
    sysop.type("\x1bj");
    ASSERT_TRUE(sysop.door.wait_for_stderr("after_shell_hook", 5000));
    // The shell ran on the alternate screen, which is gone again by now:
    // what it wrote is in the terminal's bytes.
    const std::string& terminal =
        GetParam() == Seat::local ? sysop.door.received() : sysop.door.console_received();
    for (int round = 0; round < 50 && terminal.find("in-the-shell") == std::string::npos; ++round)
        sysop.door.pump(100);
    EXPECT_NE(std::string::npos, terminal.find("in-the-shell")) << sysop.door.describe();
    // The shell reads its terminal as a shell started from it would: waiting
    // for keys, not told "try again" (O_NONBLOCK).
    EXPECT_FALSE(non_blocking(sysop.node.read("shell-flags"))) << sysop.node.read("shell-flags");
    sysop.door.send("k");
    ASSERT_TRUE(sysop.door.wait_for("key=107", 5000));
    EXPECT_EQ(50, sysop.door.wait_exit(5000));
    std::string log = sysop.node.read("VELDRO.LOG");
    size_t invoking = log.find("  Invoking operating system shell\r\n");
    EXPECT_NE(std::string::npos, invoking) << log;
    EXPECT_NE(std::string::npos, log.find("  Returning from operating system shell\r\n", invoking)) << log;
    if (GetParam() == Seat::console) {
        EXPECT_EQ(std::string::npos, sysop.door.received().find("in-the-shell")) << "the shell ran on the caller's line";
    }
}

INSTANTIATE_TEST_SUITE_P(Seats, SysopKeys, ::testing::Values(Seat::local, Seat::console),
                         [](const auto& info) { return std::string(seat_name(info.param)); });

TEST(SysopConsole, OneThatCannotBeOpenedIsReportedAndTheDoorGoesOn)
{
    NodeDir node;
    Door door;
    LaunchOptions options;
    options.args = {"print:done"};
    ASSERT_TRUE(prepare_caller_line(CallerLine::socket_pair, node, &options));
    options.env = {"VELDRO_CONSOLE=" + node.file("no-such-tty")};
    ASSERT_TRUE(door.start(kit_driver_path(), node, options));
    EXPECT_EQ(50, door.wait_exit(5000));
    EXPECT_NE(std::string::npos, door.received().find("done"));
    EXPECT_NE(std::string::npos, node.read("DOOR.LOG").find(node.file("no-such-tty"))) << node.read("DOOR.LOG");
    EXPECT_EQ(std::string::npos, door.stderr_text().find("no-such-tty"));
}

// The console shows what the caller sees in rows 1 to 23 and the status line
// in the last two: the caller's name, the node, the line speed and the
// minutes left.
TEST(SysopConsole, ShowsTheCallerScreenAndTheStatusLine)
{
    Sysop sysop;
    ASSERT_TRUE(sysop.start(Seat::console, {"colour:14", "print:Welcome, caller", "key"}));
    ASSERT_TRUE(sysop.door.wait_for("key? ", 5000));
    ASSERT_TRUE(sysop.sees("Welcome, caller"));
    Screen& console = sysop.door.console_screen();
    std::string status = console.row(23) + "\n" + console.row(24);
    for (const char* part : {"aLPHA", "38400", "821"})
        EXPECT_NE(std::string::npos, status.find(part)) << part << "\n" << sysop.door.describe();
    // Nothing of the console reaches the caller.
    EXPECT_EQ("", sysop.door.screen().row(23) + sysop.door.screen().row(24)) << sysop.door.describe();
    sysop.door.send("k");
    EXPECT_EQ(50, sysop.door.wait_exit(5000));
}

} // namespace

namespace {

// The caller hangs up (or the BBS ends the door) in the middle of a chat or
// while the sysop's shell runs: the door ends as for any lost carrier.
TEST(SysopConsole, CallerLostDuringChatOrShell)
{
    struct {
        const char* name;
        const char* key;
        bool signal;  // SIGTERM instead of a closed line
    } const cases[] = {{"chat, line closed", "\x1b" "c", false},
                       {"chat, SIGTERM", "\x1b" "c", true},
                       {"shell, line closed", "\x1bj", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool chat = c.key[1] == 'c';
        Sysop sysop;
        ASSERT_TRUE(sysop.node.write("shell", "#!/bin/sh\nread x\n"));
        ASSERT_EQ(0, chmod(sysop.node.file("shell").c_str(), 0755));
        ASSERT_TRUE(sysop.start(Seat::console, {"key"}, {"SHELL=" + sysop.node.file("shell")}));
        ASSERT_TRUE(sysop.door.wait_for("key? ", 5000));
        sysop.type(c.key);
        ASSERT_TRUE(chat ? sysop.door.wait_for_stderr("chat_start_hook", 5000)
                         : sysop.door.wait_for("please wait", 5000));
        if (c.signal)
            sysop.door.send_signal(SIGTERM);
        else
            sysop.door.close_line();
        if (!chat) sysop.type("\n"); // the shell ends when the sysop is done
        EXPECT_EQ(1, sysop.door.wait_exit(10000));
        EXPECT_EQ(1u, count_of(sysop.door.stderr_text(), "before_exit_hook")) << sysop.door.describe();
        EXPECT_EQ("Carrier lost, exiting door", last_log_event(sysop.node.read("VELDRO.LOG")));
    }
}

TEST(SysopConsole, StatusLineInTheLastRowsOfALargerTerminal)
{
    Sysop sysop;
    sysop.console_rows = 40;
    ASSERT_TRUE(sysop.start(Seat::console, {"print:Welcome, caller", "key"}));
    ASSERT_TRUE(sysop.door.wait_for("key? ", 5000));
    ASSERT_TRUE(sysop.sees("Welcome, caller"));
    ASSERT_TRUE(sysop.sees("aLPHA"));
    Screen& console = sysop.door.console_screen();
    EXPECT_NE(std::string::npos, (console.row(38) + console.row(39)).find("aLPHA")) << sysop.door.describe();
    EXPECT_EQ(std::string::npos, (console.row(23) + console.row(24)).find("aLPHA")) << sysop.door.describe();
    sysop.door.send("k");
    EXPECT_EQ(50, sysop.door.wait_exit(5000));
}

// A child program has the caller's line; its standard error is the console.
// With spawn_full_screen off the status line stays on the console while it
// runs, with it on the child has the whole console; afterwards the console
// shows the door's screen again.
TEST(SysopConsole, ChildProgramOnTheConsole)
{
    for (bool full_screen : {false, true}) {
        SCOPED_TRACE(full_screen ? "full screen" : "status line kept");
        Sysop sysop;
        ASSERT_TRUE(sysop.start(Seat::console, {"print:before the child\\r\\n", full_screen ? "fullscreen:1" : "fullscreen:0",
                                                "spawn:/bin/sh,-c,echo child-stderr >&2; grep flags /proc/self/fdinfo/2 >f; echo child-line; read x",
                                                "print:after the child\\r\\n", "key"}));
        ASSERT_TRUE(sysop.door.wait_for("child-line", 5000));
        ASSERT_TRUE(sysop.sees("child-stderr"));
        Screen& console = sysop.door.console_screen();
        std::string status = console.row(23) + console.row(24);
        EXPECT_EQ(!full_screen, status.find("aLPHA") != std::string::npos) << sysop.door.describe();
        EXPECT_EQ(std::string::npos, console.text().find("before the child")) << sysop.door.describe();
        sysop.door.send("\n");
        ASSERT_TRUE(sysop.door.wait_for("key? ", 5000));
        ASSERT_TRUE(sysop.sees("after the child"));
        EXPECT_NE(std::string::npos, console.text().find("before the child")) << sysop.door.describe();
        EXPECT_EQ(std::string::npos, console.text().find("child-stderr")) << sysop.door.describe();
        EXPECT_NE(std::string::npos, (console.row(23) + console.row(24)).find("aLPHA")) << sysop.door.describe();
        EXPECT_EQ(std::string::npos, sysop.door.received().find("child-stderr"));
        // Its standard error blocks as a terminal's does (no O_NONBLOCK).
        EXPECT_FALSE(non_blocking(sysop.node.read("f"))) << sysop.node.read("f");
        sysop.door.send("k");
        EXPECT_EQ(50, sysop.door.wait_exit(5000));
    }
}

} // namespace

namespace {

// A BBS started from a terminal passes that terminal to its doors as their
// standard input and output. A door with its caller on a socket and no
// VELDRO_CONSOLE stays headless: nothing drawn there, no keys taken from it,
// its modes left as they were.
TEST(HeadlessDoor, LeavesTheBbsTerminalAlone)
{
    NodeDir node;
    Door door;
    LaunchOptions options;
    options.args = {"console:for the sysop", "print:to the caller", "key"};
    ASSERT_TRUE(prepare_caller_line(CallerLine::socket_pair, node, &options));
    options.args.insert(options.args.begin(), {"-c", "\"$0\" \"$@\"; echo status=$?; stty -a", kit_driver_path()});
    options.bbs_terminal = true;
    ASSERT_TRUE(door.start("/bin/sh", node, options));
    ASSERT_TRUE(door.wait_for("key? ", 5000));
    door.send_console("x");
    door.send("k");
    std::string line;
    ASSERT_TRUE(door.wait_for_line("key=", &line, 5000));
    EXPECT_EQ("key=107", line);
    EXPECT_EQ(0, door.wait_exit(5000));
    const std::string& terminal = door.console_received();
    EXPECT_NE(std::string::npos, terminal.find("status=50")) << door.describe();
    for (const char* text : {"for the sysop", "to the caller", "aLPHA", "\x1b["})
        EXPECT_EQ(std::string::npos, terminal.substr(0, terminal.find("status=")).find(text)) << text << "\n"
                                                                                             << door.describe();
    const std::string modes = spaced_words(terminal.substr(terminal.find("status=")));
    for (const char* mode : {" icanon ", " echo ", " opost "})
        EXPECT_NE(std::string::npos, modes.find(mode)) << mode << "\n" << modes;
}

} // namespace
