// The sysop's console on demand: veldro-console on a terminal of the test's
// own attaching to a door that runs for a caller on a socket, detaching and
// attaching again; what it shows against the caller's screen, the sysop
// keys from it, several consoles, one that stalls, and who may attach.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console_call.h"
#include "kit/sys/files.h"

namespace {

const char detach[] = "\x1d";  // Ctrl-]
const char keys_row_mark[] = "Ctrl-] Detach";

std::string console_path() { return tool_path("veldro-console"); }

// A sysop's veldro-console attached to node 1 of the call's board on a
// terminal of rows rows (other boards of the account may run a node 1).
struct Console {
    Door door;

    // Attaches and waits for the status line.
    testing::AssertionResult attach(const Call& call, int rows = 25)
    {
        LaunchOptions options;
        options.line = LaunchLine::pty;
        options.rows = rows;
        options.env = {"VELDRO_RUN_DIR=" + call.run_dir()};
        options.args = {"1", call.node.file("game")};
        if (!door.start(console_path(), call.node, options)) return testing::AssertionFailure() << "not started";
        return door.wait_for_screen(keys_row_mark, 5000);
    }
    Screen& screen() { return door.screen(); }
};

// What veldro-console lists for the call's run directory (with args); its
// standard error into *errors when asked. Other boards of the account, in
// the default run directories, may be listed beside the call's.
std::string listing(const Call& call, std::string* errors = nullptr, const std::vector<std::string>& args = {})
{
    Door list;
    LaunchOptions options;
    options.line = LaunchLine::pipes;
    options.args = args;
    options.env = {"VELDRO_RUN_DIR=" + call.run_dir()};
    EXPECT_TRUE(list.start(console_path(), call.node, options));
    EXPECT_EQ(0, list.wait_exit(5000));
    if (errors) *errors = list.stderr_text();
    return list.received();
}

// A call at the menu with a sysop's console attached; or, stuck, a caller
// who stops reading once a capture has begun, before the console attaches.
struct AttachedCall {
    Call call;
    Console console;
    bool stuck = false;
    int console_rows = 25;

    testing::AssertionResult start(const std::vector<std::string>& env = {})
    {
        if (stuck) call.line_send_buffer = 4096;
        if (!call.start(false, env)) return testing::AssertionFailure() << "the door is not at its menu";
        if (stuck) {
            call.door.send("S\r");
            testing::AssertionResult begun =
                call.door.wait_for("Trade Wars 2002 Game Configuration and Status", 5000);
            if (!begun) return begun;
        }
        return console.attach(call, console_rows);
    }
};

// The rows of a console's window above the status line: two rows for it
// where that leaves the caller's 24 lines (DOOR32.SYS gives no length), else
// one, so that the window still shows every line the caller sees.
int window_rows(const Screen& console) { return console.rows() - (console.rows() - 2 >= 24 ? 2 : 1); }

// Whether the console's window shows the caller's screen: the rows that end
// with the caller's cursor row, as the window scrolls with the caller's
// screen, in the same colours, the cursor in the same place.
testing::AssertionResult same_screen(Screen& caller, Screen& console)
{
    int window = window_rows(console);
    int first = caller.rows() <= window ? 0 : std::max(0, caller.cursor_row() - (window - 1));
    for (int row = 0; row < window && first + row < caller.rows(); ++row) {
        if (caller.row(first + row) != console.row(row))
            return testing::AssertionFailure() << "window row " << row << ": the caller's \"" << caller.row(first + row)
                                               << "\", the console's \"" << console.row(row) << "\"";
        std::string text = caller.row(first + row);
        for (int column = 0; column < 80; ++column) {
            if (caller.background(first + row, column) != console.background(row, column))
                return testing::AssertionFailure() << "background at " << row << "," << column;
            bool blank = static_cast<size_t>(column) >= text.size() || text[static_cast<size_t>(column)] == ' ';
            if (!blank && caller.foreground(first + row, column) != console.foreground(row, column))
                return testing::AssertionFailure() << "foreground at " << row << "," << column << " in \"" << text
                                                   << "\"";
        }
    }
    if (caller.cursor_row() - first != console.cursor_row() || caller.cursor_column() != console.cursor_column())
        return testing::AssertionFailure() << "cursor: the caller's " << caller.cursor_row() << ","
                                           << caller.cursor_column() << " (window from row " << first
                                           << "), the console's " << console.cursor_row() << ","
                                           << console.cursor_column();
    return testing::AssertionSuccess();
}

// Reads both ends until the console shows the caller's screen.
testing::AssertionResult wait_same(Door& caller, Door& console, int timeout_ms = 5000)
{
    double deadline = monotonic_seconds() + timeout_ms / 1000.0;
    for (;;) {
        testing::AssertionResult same = same_screen(caller.screen(), console.screen());
        if (same) return same;
        if (monotonic_seconds() > deadline)
            return same << "\nthe caller's screen:\n" << caller.screen().text() << "\nthe console's:\n"
                        << console.screen().text();
        caller.pump(10);
        console.pump(10);
    }
}

// A console of the test's own on the door's socket, connected; it asks to
// attach when told.
int connect_console(const std::string& path, int receive_buffer = 0)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ask_to_attach(int fd)
{
    const char attach_frame[] = {'a', 5, '2', '5', ' ', '8', '0'};
    // A door that refuses the console may have closed it already: EPIPE, not SIGPIPE.
    return send(fd, attach_frame, sizeof attach_frame, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof attach_frame);
}

// A console of the test's own that has asked to attach, then is left to
// the test (which may never read it).
int raw_console(const std::string& path, int receive_buffer = 0)
{
    int fd = connect_console(path, receive_buffer);
    if (fd >= 0 && !ask_to_attach(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything fd holds and is sent until it has been quiet for quiet_ms.
std::string read_until_quiet(int fd, int quiet_ms)
{
    std::string bytes;
    for (;;) {
        struct pollfd in = {fd, POLLIN, 0};
        if (poll(&in, 1, quiet_ms) <= 0) return bytes;
        char chunk[65536];
        ssize_t count = read(fd, chunk, sizeof chunk);
        if (count <= 0) return bytes;
        bytes.append(chunk, static_cast<size_t>(count));
    }
}

TEST(ConsoleAttach, TheListingShowsEachRunningNode)
{
    Call call;
    ASSERT_TRUE(call.start(false));
    std::string heading = "Game directory " + call.node.file("game") + "\n";
    std::string out = listing(call);
    size_t board = out.find(heading);
    ASSERT_NE(std::string::npos, board) << out;
    // The board's block: its heading, the columns' names, its one node.
    std::string block = out.substr(board + heading.size(), out.find("\n\n", board) - board - heading.size());
    EXPECT_EQ(0u, block.find("Node  Caller")) << out;
    EXPECT_NE(std::string::npos, block.find("   1  Demo Player ")) << out;
    EXPECT_NE(std::string::npos, block.find("waiting for a key at \"Your selection?\"")) << out;
    EXPECT_TRUE(block.find("     60  ") != std::string::npos || block.find("     59  ") != std::string::npos) << out;
    EXPECT_NE(std::string::npos, listing(call, nullptr, {"list"}).find(heading + "Node  Caller"));
    call.quit();

    // The door is gone, and so is its socket.
    out = listing(call);
    EXPECT_EQ(std::string::npos, out.find(heading)) << out;
    std::string errors;
    out = listing(call, &errors, {"list", call.node.file("game")});
    EXPECT_EQ(0u, out.find("No door is running (looked in " + call.run_dir())) << out;
    // Where a BBS's doors may offer their consoles that the shell does not look.
    EXPECT_NE(std::string::npos, errors.find("needs the same here")) << errors;
}

TEST(ConsoleAttach, TheSocketIsNamedForTheDropFilesNode)
{
    Call call;
    LaunchOptions options;
    options.line = LaunchLine::socket_pair;
    ASSERT_TRUE(call.start_with(
        "DOOR32.SYS", "2\r\n5\r\n38400\r\nTest BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n100\r\n60\r\n1\r\n7\r\n",
        options));
    EXPECT_NE("", call.socket_path(7));
    EXPECT_EQ("", call.socket_path(1));
    std::string out = listing(call);
    EXPECT_NE(std::string::npos, out.find("   7  Demo Player ")) << out;
    call.quit();
}

// Where the console shows the caller's screen from, and a way there.
struct AttachCase {
    const char* name;
    const char* keys;       // the caller's, before the sysop attaches
    const char* wait_for;   // what the caller then has
    bool mid_output;        // the console attaches while the door is sending
};

const AttachCase attach_cases[] = {
    {"Menu", "", "Your selection? ", false},
    {"HelpPage", "H\r", "More? [Y/n/c] ", false},
    {"ScreenCapture", "S\r", "Trade Wars 2002 Game Configuration and Status", true},
};

class ConsoleAttachPoint : public ::testing::TestWithParam<AttachCase> {};

TEST_P(ConsoleAttachPoint, TheConsoleShowsTheCallersScreen)
{
    const AttachCase& c = GetParam();
    Call call;
    // A caller who reads slowly: the door waits for the line, part way through.
    if (c.mid_output) call.line_send_buffer = 4096;
    ASSERT_TRUE(call.start(false));
    // The door has taken the connection before it starts sending.
    int fd = c.mid_output ? connect_console(call.socket_path()) : -1;
    call.door.pump(100);
    call.door.send(c.keys);
    ASSERT_TRUE(call.door.wait_for(c.wait_for, 5000));
    if (!c.mid_output) {
        Console console;
        ASSERT_TRUE(console.attach(call));
        EXPECT_TRUE(wait_same(call.door, console.door));
        console.door.send(detach);
        EXPECT_EQ(0, console.door.wait_exit(5000));
    } else {
        // The screen the console is drawn first is the caller's at the
        // moment it attached: what the caller had been sent before the
        // bytes that the console is sent after its drawing. A console of the
        // test's own, that asks while the door waits for the caller.
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(ask_to_attach(fd));
        std::string shown;
        size_t drawn_end = std::string::npos;
        for (double deadline = monotonic_seconds() + 10; monotonic_seconds() < deadline;) {
            call.door.pump(1);
            shown += read_until_quiet(fd, 1);
            size_t status = shown.find(keys_row_mark);
            if (status != std::string::npos) drawn_end = shown.find("\x1b" "8", status);
            if (drawn_end != std::string::npos && shown.size() >= drawn_end + 2 + 400) break;
        }
        ASSERT_NE(std::string::npos, drawn_end) << call.door.describe();
        drawn_end += 2;
        std::string after = shown.substr(drawn_end, 400);
        ASSERT_EQ(400u, after.size()) << "drawn at " << drawn_end << " of " << shown.size() << "; the caller has "
                                      << call.door.received().size();
        // The console may be sent its copy before the caller's line takes it.
        ASSERT_TRUE(call.door.wait_for(after, 5000)) << "the console's text after its drawing is not the caller's";
        size_t at = call.door.received().find(after);
        Screen caller_then, console_then;
        caller_then.feed(call.door.received().substr(0, at));
        console_then.feed(shown.substr(0, drawn_end));
        EXPECT_TRUE(same_screen(caller_then, console_then))
            << "\nthe caller's screen:\n" << caller_then.text() << "\nthe console's:\n" << console_then.text();
        ASSERT_TRUE(call.door.wait_for("Press [Enter] to return to menu ", 10000));
        EXPECT_LT(at, call.door.find("Press [Enter] to return to menu ")) << "attached after the capture";
        EXPECT_GT(at, call.door.find(c.wait_for)) << "attached before the capture";
        shown += read_until_quiet(fd, 300);
        Screen console_now;
        console_now.feed(shown);
        EXPECT_TRUE(same_screen(call.door.screen(), console_now)) << console_now.text();
        close(fd);
    }
    // Back to the menu from wherever the caller is (keys a menu passes over), and out.
    call.door.send("\rN\r");
    call.quit();
}

INSTANTIATE_TEST_SUITE_P(Moments, ConsoleAttachPoint, ::testing::ValuesIn(attach_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleAttach, DetachLeavesTheDoorRunningAndASecondAttachWorks)
{
    Call call;
    ASSERT_TRUE(call.start(false));
    {
        Console first;
        ASSERT_TRUE(first.attach(call));
        first.door.send(detach);
        EXPECT_EQ(0, first.door.wait_exit(5000));
        EXPECT_NE(std::string::npos, first.door.received().find("Detached from node 1; the door goes on."));
        // The status line is gone from the sysop's terminal, the message in
        // its place, and the rest of the screen is the terminal's again.
        Screen& screen = first.screen();
        EXPECT_EQ(std::string::npos, screen.text().find("min left")) << screen.text();
        EXPECT_EQ(std::string::npos, screen.text().find(keys_row_mark)) << screen.text();
        EXPECT_EQ("Detached from node 1; the door goes on.", screen.row(23)) << screen.text();
        for (int row : {23, 24})
            for (int column = 0; column < 80; ++column)
                EXPECT_EQ(0, screen.background(row, column)) << row << "," << column;
    }
    call.door.clear_received();
    call.door.send("V\r");
    ASSERT_TRUE(call.door.wait_for("iew Game Status: No", 5000));
    ASSERT_TRUE(call.door.wait_for("Your selection? ", 5000));
    Console second;
    ASSERT_TRUE(second.attach(call));
    EXPECT_TRUE(wait_same(call.door, second.door));
    EXPECT_NE(std::string::npos, second.screen().text().find("iew Game Status: No"));
    // The door ends the call: the console says so and ends.
    call.quit();
    EXPECT_EQ(0, second.door.wait_exit(5000));
    EXPECT_NE(std::string::npos, second.door.received().find("The door on node 1 has closed the console."));
}

TEST(ConsoleAttach, ChatFromAnAttachedConsole)
{
    AttachedCall attached;
    ASSERT_TRUE(attached.start());
    Call& call = attached.call;
    Console& console = attached.console;
    console.door.send(alt_c);
    ASSERT_TRUE(call.door.wait_for(greeting, 5000));
    ASSERT_TRUE(console.door.wait_for_screen(chat_hint, 5000));
    call.door.send("hi");
    ASSERT_TRUE(console.door.wait_for_screen("hi", 5000));
    console.door.send("yo");
    ASSERT_TRUE(call.door.wait_for_screen("hiyo", 5000));
    ASSERT_TRUE(console.door.wait_for_screen("hiyo", 5000));
    int row = row_of(call.door.screen(), "hiyo");
    ASSERT_GE(row, 0);
    EXPECT_EQ(15, call.door.screen().foreground(row, 0)) << "the caller's typing";
    EXPECT_EQ(11, call.door.screen().foreground(row, 2)) << "the sysop's typing";
    call.door.clear_received();
    console.door.send(lone_esc);
    ASSERT_TRUE(call.door.wait_for("Your selection? ", 5000));
    EXPECT_TRUE(wait_same(call.door, console.door));
    call.quit();
    std::string log = call.log();
    size_t entering = log_line(log, "Entering sysop chat mode");
    ASSERT_NE(std::string::npos, entering) << log;
    EXPECT_LT(entering, log_line(log, "Terminating sysop chat mode")) << log;
}

// A whole capture seen from an attached console: the window follows the
// caller's screen all the way, every one of the caller's 24 lines on an 80 x
// 25 console, and the notice for the console alone is in its status line
// until the caller's next clear screen, which brings back the caller's row.
TEST(ConsoleAttach, AConsoleAttachedBeforeACaptureFollowsItWhole)
{
    AttachedCall attached;
    ASSERT_TRUE(attached.start());
    Call& call = attached.call;
    Console& console = attached.console;
    call.door.send("S\r");
    ASSERT_TRUE(call.door.wait_for("Press [Enter] to return to menu ", 10000));
    EXPECT_TRUE(wait_same(call.door, console.door));
    EXPECT_NE(std::string::npos, console.screen().row(24).find("Capture output to remote screen in progress"))
        << console.screen().text();
    EXPECT_EQ(std::string::npos, call.door.received().find("Capture output to remote screen"));
    call.door.clear_received();
    call.door.send("\r");
    ASSERT_TRUE(call.door.wait_for("Your selection? ", 5000));
    EXPECT_TRUE(wait_same(call.door, console.door));
    EXPECT_NE(std::string::npos, console.screen().row(24).find("60 min left")) << console.screen().text();
    call.quit();
}

TEST(ConsoleAttach, AChatEndsWhenItsOnlyConsoleDetaches)
{
    AttachedCall attached;
    ASSERT_TRUE(attached.start());
    Call& call = attached.call;
    Console& console = attached.console;
    console.door.send(alt_c);
    ASSERT_TRUE(call.door.wait_for(greeting, 5000));
    call.door.clear_received();
    console.door.send(detach);
    EXPECT_EQ(0, console.door.wait_exit(5000));
    ASSERT_TRUE(call.door.wait_for("Your selection? ", 5000));
    call.quit();
    EXPECT_NE(std::string::npos, log_line(call.log(), "Terminating sysop chat mode")) << call.log();
}

class ConsoleAttachEnd : public ::testing::TestWithParam<EndCase> {};

// A caller who stops reading in the middle of a capture holds the door's
// output, not the sysop: the console still attaches and its keys end the
// call at once, not at the time limit, without the rest of the capture.
TEST_P(ConsoleAttachEnd, TheSysopEndsTheCallFromAnAttachedConsole)
{
    for (bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "a caller who stopped reading" : "a caller at the menu");
        AttachedCall attached;
        attached.stuck = stuck;
        // Room for both status rows, so the caller's row shows from the start.
        attached.console_rows = 26;
        ASSERT_TRUE(attached.start());
        Call& call = attached.call;
        Console& console = attached.console;
        EXPECT_LE(0, row_of(console.screen(), demo_name)) << console.screen().text();
        console.door.send(GetParam().keys);
        EXPECT_EQ(GetParam().errorlevel, call.door.wait_exit(10000, !stuck));
        if (stuck) {
            call.door.pump(100);
            EXPECT_EQ(std::string::npos, call.door.find("Press [Enter] to return to menu ")) << "the caller read on";
        } else {
            EXPECT_NE(std::string::npos, call.door.received().find("Returning to BBS.\r\n")) << call.door.describe();
        }
        EXPECT_EQ(0, console.door.wait_exit(5000));
        EXPECT_NE(std::string::npos, console.door.received().find("The door on node 1 has closed the console."));
        EXPECT_TRUE(ends_the_log(call.log(), GetParam().log_line));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ConsoleAttachEnd, ::testing::ValuesIn(end_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A chat the sysop asks for while the caller reads nothing starts once the
// caller reads again and has taken what was sent before it; the capture goes
// on after the chat.
TEST(ConsoleAttach, AChatWaitsForAStuckCallersOutput)
{
    AttachedCall stuck;
    stuck.stuck = true;
    ASSERT_TRUE(stuck.start());
    Call& call = stuck.call;
    Console& console = stuck.console;
    console.door.send(alt_c);
    console.door.pump(300);
    // The caller reads again.
    size_t from = call.door.received().size();
    ASSERT_TRUE(call.door.wait_for(greeting, 10000, from));
    ASSERT_TRUE(console.door.wait_for_screen(greeting, 5000));
    console.door.send(lone_esc);
    ASSERT_TRUE(call.door.wait_for("Press [Enter] to return to menu ", 10000, call.door.find(greeting, from)));
    console.door.send(detach);
    EXPECT_EQ(0, console.door.wait_exit(5000));
    call.door.send("\r");
    ASSERT_TRUE(call.door.wait_for("Your selection? ", 5000, call.door.find("Press [Enter] to return to menu ")));
    call.quit();
}

TEST(ConsoleAttach, TheShellIsRefusedOnAnAttachedConsole)
{
    AttachedCall attached;
    ASSERT_TRUE(attached.start({attached.call.write_shell()}));
    Call& call = attached.call;
    Console& console = attached.console;
    console.door.send(alt_j);
    ASSERT_TRUE(console.door.wait_for_screen("Alt-J: no shell on an attached console", 5000));
    // The next key brings back what the row showed, and counts: on 80 x 25
    // the status line's one row, the caller's.
    console.door.send("V\r");
    ASSERT_TRUE(console.door.wait_for_screen("60 min left", 5000));
    EXPECT_NE(std::string::npos, console.screen().row(24).find("60 min left")) << console.screen().text();
    ASSERT_TRUE(call.door.wait_for("iew Game Status: No", 5000));
    call.quit();
    EXPECT_FALSE(call.node.exists("shell-ran"));
    EXPECT_EQ(std::string::npos, log_line(call.log(), "Invoking operating system shell")) << call.log();
}

TEST(ConsoleAttach, TwoConsolesBothSeeTheCallAndEitherTypes)
{
    Call call;
    ASSERT_TRUE(call.start(false));
    Console first, second;
    ASSERT_TRUE(first.attach(call));
    ASSERT_TRUE(second.attach(call, 30));
    second.door.send("V\r");
    ASSERT_TRUE(call.door.wait_for("iew Game Status: No", 5000));
    ASSERT_TRUE(call.door.wait_for("Your selection? ", 5000));
    EXPECT_TRUE(wait_same(call.door, first.door));
    EXPECT_TRUE(wait_same(call.door, second.door));
    first.door.send(up);
    ASSERT_TRUE(first.door.wait_for_screen("61 min left", 5000));
    ASSERT_TRUE(second.door.wait_for_screen("61 min left", 5000));
    // Each status line in its own terminal's last rows: one on 80 x 25,
    // where two would leave the caller's 24 lines no room.
    EXPECT_NE(std::string::npos, first.screen().row(24).find("61 min left"));
    EXPECT_EQ(std::string::npos, first.screen().text().find(keys_row_mark));
    EXPECT_NE(std::string::npos, second.screen().row(29).find(keys_row_mark));
    EXPECT_NE(std::string::npos, second.screen().row(28).find("61 min left"));
    call.quit();
}

TEST(ConsoleAttach, AResizedConsoleIsDrawnAgainInItsNewSize)
{
    AttachedCall attached;
    ASSERT_TRUE(attached.start());
    Call& call = attached.call;
    Console& console = attached.console;
    console.door.resize_terminal(false, 28, 80);
    for (double deadline = monotonic_seconds() + 5; monotonic_seconds() < deadline;) {
        console.door.pump(20);
        if (console.screen().row(27).find(keys_row_mark) != std::string::npos) break;
    }
    EXPECT_NE(std::string::npos, console.screen().row(27).find(keys_row_mark)) << console.screen().text();
    EXPECT_NE(std::string::npos, console.screen().row(26).find("Demo Player"));
    EXPECT_TRUE(wait_same(call.door, console.door));
    call.quit();
}

TEST(ConsoleAttach, AStalledConsoleNeverHoldsUpTheCaller)
{
    Call call;
    ASSERT_TRUE(call.start(false));
    int stalled = raw_console(call.socket_path(), 4096);
    ASSERT_GE(stalled, 0);
    call.door.pump(200);
    // Whole captures go to the caller while the console reads nothing.
    size_t sent_to_caller = call.door.received().size();
    for (int run = 0; run < 10; ++run) {
        size_t from = call.door.received().size();
        call.door.send("S\r");
        ASSERT_TRUE(call.door.wait_for("Press [Enter] to return to menu ", 10000, from));
        call.door.send("\r");
        ASSERT_TRUE(call.door.wait_for("Your selection? ", 5000, from));
    }
    sent_to_caller = call.door.received().size() - sent_to_caller;
    EXPECT_GT(sent_to_caller, 300000u);
    // What waited for the console was dropped, not kept: it holds the
    // door's bounded buffer and what the kernel took. Once it reads again it
    // is drawn the caller's screen afresh.
    std::string held = read_until_quiet(stalled, 500);
    EXPECT_LT(held.size(), 160000u) << "the console was kept the output";
    Screen shown;
    shown.feed(held);
    EXPECT_TRUE(same_screen(call.door.screen(), shown)) << shown.text();
    close(stalled);
    call.quit();
}

// A directory the door must not use, or a socket it must not take: it says
// why on standard error and serves the caller without an attach point.
struct RunDirCase {
    const char* name;
    void (*prepare)(const Call& call, int* holder);
    const char* message;
};

int listen_at(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
        ADD_FAILURE() << path << ": " << strerror(errno);
    }
    return fd;
}

const RunDirCase run_dir_cases[] = {
    {"OpenToOthers", [](const Call& call, int*) { mkdir(call.run_dir().c_str(), 0755); },
     " is open to other users (its mode must be 0700); the door offers no console to attach"},
    {"SymbolicLink",
     [](const Call& call, int*) {
         call.node.make_dir("real");
         chmod(call.node.file("real").c_str(), 0700);
         EXPECT_EQ(0, symlink(call.node.file("real").c_str(), call.run_dir().c_str()));
     },
     " is a symbolic link; the door offers no console to attach"},
    {"NameTooLong",
     [](const Call& call, int*) {
         // The run directory itself is fine; the socket's path in it is too long.
         std::string deep = call.run_dir();
         mkdir(deep.c_str(), 0700);
         for (int i = 0; i < 4; ++i) {
             deep += "/" + std::string(40, 'd');
             mkdir(deep.c_str(), 0700);
         }
     },
     "is too long for a socket's name"},
    {"AnotherDoorOnTheNode",
     [](const Call& call, int* holder) {
         mkdir(call.run_dir().c_str(), 0700);
         *holder = listen_at(call.planned_socket_path());
     },
     "on node 1 offers its console at "},
};

class ConsoleRunDir : public ::testing::TestWithParam<RunDirCase> {};

TEST_P(ConsoleRunDir, TheDoorGoesOnWithoutAnAttachPoint)
{
    Call call;
    int holder = -1;
    GetParam().prepare(call, &holder);
    std::vector<std::string> env;
    if (std::string(GetParam().name) == "NameTooLong") {
        std::string deep = call.run_dir();
        for (int i = 0; i < 4; ++i) deep += "/" + std::string(40, 'd');
        env.push_back("VELDRO_RUN_DIR=" + deep);
    }
    ASSERT_TRUE(call.start(false, env));
    call.quit();
    // The caller's line carries the door's screens alone: the sysop is told in the log.
    EXPECT_NE(std::string::npos, call.log().find(GetParam().message)) << call.log();
    EXPECT_EQ("", call.door.stderr_text());
    if (holder >= 0) close(holder);
}

INSTANTIATE_TEST_SUITE_P(Faults, ConsoleRunDir, ::testing::ValuesIn(run_dir_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleAttach, TheSocketOfADoorThatEndedIsReplaced)
{
    Call call;
    ASSERT_EQ(0, mkdir(call.run_dir().c_str(), 0700));
    // A door killed outright leaves its socket behind, with nobody listening.
    close(listen_at(call.planned_socket_path()));
    ASSERT_TRUE(call.start(false));
    EXPECT_EQ("", call.door.stderr_text());
    Console console;
    ASSERT_TRUE(console.attach(call));
    EXPECT_TRUE(wait_same(call.door, console.door));
    call.quit();
    EXPECT_EQ("", call.socket_path()) << "the door's socket outlived it";
}

// The door at its menu for a caller on a socket, run as user (its game
// files, VELDRO.LOG among them, and the node directory that user's).
testing::AssertionResult start_as(const struct passwd& user, Call& call)
{
    if (!call.write_game() || !call.node.write("game/VELDRO.LOG", "") ||
        !call.node.write("DOOR32.SYS",
                         "2\r\n5\r\n38400\r\nTest BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n100\r\n60\r\n1\r\n1\r\n"))
        return testing::AssertionFailure() << "the node is not written";
    std::vector<std::string> paths = {call.node.path, call.node.file("game"), call.node.file("DOOR32.SYS"),
                                      call.node.file("game/VELDRO.LOG")};
    for (const char* name : game_files) paths.push_back(call.node.file(std::string("game/") + name));
    for (const std::string& path : paths)
        if (chown(path.c_str(), user.pw_uid, user.pw_gid) != 0)
            return testing::AssertionFailure() << path << ": " << strerror(errno);
    LaunchOptions options;
    options.line = LaunchLine::socket_pair;
    options.env = {"VELDRO_RUN_DIR=" + call.run_dir()};
    options.args = {"--reuid=" + std::to_string(user.pw_uid), "--regid=" + std::to_string(user.pw_gid),
                    "--clear-groups", door_path(), "-tw", call.node.file("game")};
    if (!call.door.start("/usr/bin/setpriv", call.node, options)) return testing::AssertionFailure() << "not started";
    return call.door.wait_for("Your selection? ", 10000);
}

// The sockets anywhere below dir, whatever the layout of the run directory.
std::vector<std::string> sockets_below(const std::string& dir)
{
    std::vector<std::string> found;
    if (DIR* opened = opendir(dir.c_str())) {
        while (struct dirent* entry = readdir(opened)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string path = dir + "/" + name;
            struct stat info;
            if (lstat(path.c_str(), &info) != 0) continue;
            if (S_ISSOCK(info.st_mode)) found.push_back(path);
            if (S_ISDIR(info.st_mode))
                for (const std::string& below : sockets_below(path)) found.push_back(below);
        }
        closedir(opened);
    }
    return found;
}

// A run directory that anyone but its owner may enter, read or write (the
// bits of the group or of others, any of them) would let them take over
// the console's name: the door offers no attach point there.
TEST(ConsoleAttach, NoAttachPointInARunDirectoryOthersMayUse)
{
    for (mode_t mode : {0707, 0701, 0702, 0770, 0710}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        Call call;
        ASSERT_EQ(0, mkdir(call.run_dir().c_str(), 0700));
        ASSERT_EQ(0, chmod(call.run_dir().c_str(), mode));
        ASSERT_TRUE(call.start(false));
        EXPECT_TRUE(sockets_below(call.run_dir()).empty()) << testing::PrintToString(sockets_below(call.run_dir()));
        call.quit();
        EXPECT_NE(std::string::npos, call.log().find("is open to other users")) << call.log();
    }
}

// Another door took the console's name over while this one ran (its socket
// put where this one's was): the exit removes only its own socket, never
// the one that has its name now.
TEST(ConsoleAttach, TheExitLeavesTheSocketOfTheDoorThatTookTheName)
{
    Call call;
    ASSERT_TRUE(call.start(false));
    std::vector<std::string> sockets = sockets_below(call.run_dir());
    ASSERT_EQ(1u, sockets.size());
    ASSERT_EQ(0, unlink(sockets[0].c_str()));
    int other = listen_at(sockets[0]);
    ASSERT_GE(other, 0);
    struct stat before;
    ASSERT_EQ(0, lstat(sockets[0].c_str(), &before));
    call.quit();
    struct stat after;
    EXPECT_EQ(0, lstat(sockets[0].c_str(), &after)) << "the exit removed the other door's socket";
    EXPECT_EQ(before.st_ino, after.st_ino);
    close(other);
}

// The door runs as another user (nobody) than the test (root): its socket
// answers root's console with a refusal, logged, and veldro-console does not
// speak to a door that is not its user's.
TEST(ConsoleAttach, AnotherUsersConsoleIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the door as another user";
    struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    Call call;
    ASSERT_TRUE(start_as(*nobody, call));

    int fd = connect_console(call.socket_path(), 0);
    ASSERT_GE(fd, 0);
    // The door tells the refusal as it accepts: the request may find the
    // console closed already.
    ask_to_attach(fd);
    std::string answer = read_until_quiet(fd, 5000);
    close(fd);
    EXPECT_EQ("Only the account that runs the door may attach to its console.\r\n", answer);

    std::string errors;
    std::string out = listing(call, &errors);
    EXPECT_NE(std::string::npos, errors.find(call.run_dir() + " belongs to another user")) << errors;
    EXPECT_EQ(std::string::npos, out.find("Demo Player")) << out;

    call.quit();
    EXPECT_NE(std::string::npos, log_line(call.log(), "Refused a console for user id 0")) << call.log();
}

}  // namespace

namespace {

// veldro-console with args, on a terminal when attaching; its status.
struct ConsoleRun {
    Door door;
    int status = -1;
};

void run_console(ConsoleRun* run, const Call& call, const std::vector<std::string>& args, LaunchLine line)
{
    LaunchOptions options;
    options.line = line;
    options.env = {"VELDRO_RUN_DIR=" + call.run_dir()};
    options.args = args;
    ASSERT_TRUE(run->door.start(console_path(), call.node, options));
    run->status = run->door.wait_exit(5000);
}

// Two boards of one account on the same node number, their doors' sockets
// in one run directory: each offers its console, the listing gives both
// boards by their game directories in order, and an attach without a board
// is told to name one.
TEST(ConsoleAttach, TwoBoardsOnOneNodeEachOfferTheirConsole)
{
    Call first, second;
    second.shared_run_dir = first.run_dir();
    ASSERT_TRUE(first.start(false));
    ASSERT_TRUE(second.start(false));
    // The second board's caller has toggled a report: the two screens differ.
    second.door.send("V\r");
    ASSERT_TRUE(second.door.wait_for("Your selection? ", 5000, second.door.received().size()));

    std::string out = listing(first);
    std::string one = "Game directory " + first.node.file("game") + "\nNode  Caller";
    std::string other = "Game directory " + second.node.file("game") + "\nNode  Caller";
    size_t at_one = out.find(one), at_other = out.find(other);
    ASSERT_NE(std::string::npos, at_one) << out;
    ASSERT_NE(std::string::npos, at_other) << out;
    EXPECT_EQ(at_one < at_other, first.node.file("game") < second.node.file("game")) << out;
    EXPECT_EQ(2u, count_of(out, "   1  Demo Player ")) << out;

    ConsoleRun only_second;
    run_console(&only_second, first, {"list", second.node.file("game") + "/"}, LaunchLine::pipes);
    EXPECT_EQ(0, only_second.status);
    EXPECT_EQ(0u, only_second.door.received().find(other)) << only_second.door.received();
    EXPECT_EQ(1u, count_of(only_second.door.received(), "Demo Player")) << only_second.door.received();

    ConsoleRun unnamed;
    run_console(&unnamed, first, {"1"}, LaunchLine::pty);
    EXPECT_EQ(1, unnamed.status);
    const std::string& told = unnamed.door.stderr_text();
    EXPECT_NE(std::string::npos, told.find("node 1 runs on ")) << told;
    EXPECT_NE(std::string::npos, told.find("attach 1 " + first.node.file("game") + "\n")) << told;
    EXPECT_NE(std::string::npos, told.find("attach 1 " + second.node.file("game") + "\n")) << told;

    Console console;
    LaunchOptions options;
    options.line = LaunchLine::pty;
    options.env = {"VELDRO_RUN_DIR=" + first.run_dir()};
    options.args = {"attach", "1", second.node.file("game")};
    ASSERT_TRUE(console.door.start(console_path(), second.node, options));
    ASSERT_TRUE(console.door.wait_for_screen(keys_row_mark, 5000));
    EXPECT_TRUE(wait_same(second.door, console.door));
    EXPECT_FALSE(same_screen(first.door.screen(), console.door.screen()));
    console.door.send(detach);
    EXPECT_EQ(0, console.door.wait_exit(5000));

    first.quit();
    second.quit();
    for (const Call* call : {&first, &second})
        EXPECT_EQ(std::string::npos, call->log().find("offers its console")) << call->log();
}

// A node that no other board runs (the live boards of the account hold
// the low ones): attached without naming the board.
TEST(ConsoleAttach, TheOnlyBoardOnANodeNeedsNoName)
{
    Call call;
    LaunchOptions options;
    options.line = LaunchLine::socket_pair;
    ASSERT_TRUE(call.start_with(
        "DOOR32.SYS", "2\r\n5\r\n38400\r\nTest BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n100\r\n60\r\n1\r\n731\r\n",
        options));
    Console console;
    LaunchOptions console_options;
    console_options.line = LaunchLine::pty;
    console_options.env = {"VELDRO_RUN_DIR=" + call.run_dir()};
    console_options.args = {"attach", "731"};
    ASSERT_TRUE(console.door.start(console_path(), call.node, console_options));
    ASSERT_TRUE(console.door.wait_for_screen(keys_row_mark, 5000));
    EXPECT_TRUE(wait_same(call.door, console.door));
    console.door.send(detach);
    EXPECT_EQ(0, console.door.wait_exit(5000));
    call.quit();
}

// Connections of the door's own account that never say what they want
// take every console's place; each is closed after a few seconds, and the
// sysop attaches.
TEST(ConsoleAttach, SilentConnectionsKeepNobodyOut)
{
    Call call;
    ASSERT_TRUE(call.start(false));
    std::vector<int> silent;
    for (int i = 0; i < 4; ++i) silent.push_back(connect_console(call.socket_path()));
    for (int fd : silent) ASSERT_GE(fd, 0);
    int turned_away = connect_console(call.socket_path());
    ASSERT_GE(turned_away, 0);
    EXPECT_EQ("Too many consoles are attached to this door.\r\n", read_until_quiet(turned_away, 1000));
    close(turned_away);
    // Closed by the door: the end of what it sends, within the wait's bound.
    for (int fd : silent) {
        EXPECT_EQ("", read_until_quiet(fd, 8000));
        struct pollfd in = {fd, POLLIN, 0};
        EXPECT_EQ(1, poll(&in, 1, 0));
        char byte;
        EXPECT_EQ(0, read(fd, &byte, 1)) << "still open";
        close(fd);
    }
    Console console;
    ASSERT_TRUE(console.attach(call));
    EXPECT_TRUE(wait_same(call.door, console.door));
    call.quit();
}

// A flood of connections from an account that may not attach, while
// another node holds the log's lock: the door refuses each, is not stopped
// by them (the log's wait takes no console), and the log gets a line for
// the first and one with the count for the rest.
TEST(ConsoleAttach, AFloodOfRefusedConsolesCostsTheLogTwoLines)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the door as another user";
    struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    Call call;
    ASSERT_TRUE(start_as(*nobody, call));

    constexpr int flood = 300;
    int refused = 0;
    {
        FILE* log = fopen(call.node.file("game/VELDRO.LOG").c_str(), "r+e");
        ASSERT_NE(nullptr, log);
        ASSERT_EQ(0, file_try_lock(log));
        for (int i = 0; i < flood; ++i) {
            int fd = connect_console(call.socket_path());
            if (fd < 0) continue;
            if (read_until_quiet(fd, 5000).find("Only the account") == 0) ++refused;
            close(fd);
            call.door.pump(0);
        }
        fclose(log);
    }
    EXPECT_EQ(flood, refused);
    call.door.send("V\r");
    ASSERT_TRUE(call.door.wait_for("Your selection? ", 10000, call.door.received().size())) << "the door stopped";
    call.quit();
    // The first line comes at once, the others' count at the end; the
    // first may count two that came together.
    std::string log = call.log();
    EXPECT_EQ(2u, count_of(log, "  Refused ")) << log;
    int counted = 0;
    for (size_t at = log.find("  Refused "); at != std::string::npos; at = log.find("  Refused ", at + 1)) {
        std::string line = log.substr(at + 2, log.find("\r\n", at) - at - 2);
        if (line == "Refused a console for user id 0") {
            ++counted;
        } else {
            int number = 0;
            char tail[64] = {};
            EXPECT_EQ(2, sscanf(line.c_str(), "Refused %d consoles, the last for user id %63[0-9]", &number, tail)) << line;
            EXPECT_STREQ("0", tail);
            counted += number;
        }
    }
    EXPECT_EQ(flood, counted) << log;
}

}  // namespace
