// The sysop's console as a whole program: the door for a caller on a socket
// with the console on a terminal of the test's own (VELDRO_CONSOLE), or in
// local mode on the caller's own terminal. What the console shows, the
// sysop keys, chat and shell, and the screens the door draws again after
// them.
#include "console_call.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

// Waits until the console has both the status line and the menu prompt, then compares the two
// screens row by row. The text comparison leaves colours out, so the title's colour is checked
// separately on each screen.
TEST(Console, MirrorsTheCallersScreenAboveTheStatusLine)
{
    Call call;
    ASSERT_TRUE(call.start());
    Screen& console = call.door.console_screen();
    ASSERT_TRUE(call.door.wait_for_console_screen("60 min left", 5000));
    ASSERT_TRUE(call.door.wait_for_console_screen("Your selection?", 5000));
    Screen& caller = call.door.screen();
    // The menu's clear screen went by: the status line was drawn again. The
    // caller's screen of 24 lines fills the rows above it, so on 25 rows
    // the status line keeps its first row only.
    EXPECT_NE(std::string::npos, console.row(24).find(demo_name)) << call.door.describe();
    EXPECT_NE(std::string::npos, console.row(24).find("Node 1"));
    EXPECT_NE(std::string::npos, console.row(24).find("38400 bps"));
    // The key hints belong to the status line's second row; local mode below shows them on row 24
    // under a first row on 23. Here the caller's rows take 0 to 23 and the first status row takes
    // 24, so the hints have no place left and must not appear anywhere on the console.
    EXPECT_EQ(std::string::npos, console.text().find("Alt-C Chat"));
    for (int row = 0; row < 24; ++row) EXPECT_EQ(caller.row(row), console.row(row)) << "row " << row;
    int title = row_of(caller, "VELDRO v1.10");
    // Stops here when the title is missing, since the row is used as an index in the lines that
    // follow.
    ASSERT_GE(title, 0);
    int column = static_cast<int>(caller.row(title).find("VELDRO"));
    EXPECT_EQ(10, caller.foreground(title, column));
    EXPECT_EQ(10, console.foreground(title, column));
    EXPECT_EQ(std::string::npos, caller.text().find("Alt-C"));
    call.quit();
}

// The status line's node: the drop file's where it has one (DOOR32.SYS line
// 11, DOOR.SYS line 4), unless -n gives another.
TEST(Console, StatusLineShowsTheDropFilesNode)
{
    const std::string door32 =
        "2\r\n5\r\n38400\r\nTest BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n100\r\n60\r\n1\r\n7\r\n";
    const std::string door_sys = with_line(
        with_line(read_file(fixture_path("dropfiles/mystic-DOOR.SYS")), 10, demo_name), 4, "5");
    struct Case {
        const char* name;
        const char* drop_name;
        // Refers to the strings declared above the table, so they have to outlive it.
        const std::string& drop_file;
        LaunchLine line;
        std::vector<std::string> args;
        // The space at the end is part of the match: "Node 7 " does not accept a node 70.
        const char* node;
    } cases[] = {
        {"DOOR32.SYS line 11", "DOOR32.SYS", door32, LaunchLine::socket_pair, {}, "Node 7 "},
        {"-n wins", "DOOR32.SYS", door32, LaunchLine::socket_pair, {"-n", "3"}, "Node 3 "},
        {"DOOR.SYS line 4", "DOOR.SYS", door_sys, LaunchLine::pipes, {}, "Node 5 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        LaunchOptions options;
        options.line = c.line;
        options.sysop_console = true;
        options.args = c.args;
        ASSERT_TRUE(call.start_with(c.drop_name, c.drop_file, options)) << call.door.describe();
        // The caller's 24 lines leave the 80 x 25 console's status line one row.
        ASSERT_TRUE(call.door.wait_for_console_screen(demo_name + std::string(" "), 5000));
        EXPECT_NE(std::string::npos, call.door.console_screen().row(24).find(c.node))
            << call.door.console_screen().row(24);
        call.quit();
    }
}

// WWIV's DOOR32.SYS gives the time left in seconds on line 9 (60 x the 254
// minutes left): the limit is 254 minutes, on the status line as in force.
TEST(Console, StatusLineShowsWwivsSecondsAsMinutes)
{
    const std::string door32 =
        "0\n5\n38400\nWWIV 5.9.0\n1\nDemo Player\nDemo Player\n255\n15240\n1\n1\n";
    Call call;
    LaunchOptions options;
    options.line = LaunchLine::socket_pair;
    options.sysop_console = true;
    ASSERT_TRUE(call.start_with("door32.sys", door32, options)) << call.door.describe();
    ASSERT_TRUE(call.door.wait_for_console_screen("254 min left", 5000)) << call.door.console_screen().row(24);
    call.quit();
}

TEST(Console, ChatOnBothScreensWithTheHintOnTheConsoleOnly)
{
    Call call;
    ASSERT_TRUE(call.start());
    // Both waits come before any typing: until chat is up, the caller's letters would go to the
    // menu prompt instead.
    call.door.send_console(alt_c);
    ASSERT_TRUE(call.door.wait_for_console_screen(chat_hint, 5000));
    ASSERT_TRUE(call.door.wait_for(greeting, 5000));
    call.door.send("hi");
    // The sysop types only after "hi" has reached the console, which fixes the order on the shared
    // line: "hi" in columns 0 and 1, "yo!" from column 2 on.
    ASSERT_TRUE(call.door.wait_for_console_screen("hi", 5000));
    call.door.send_console("yo!");
    ASSERT_TRUE(call.door.wait_for_screen("hiyo!", 5000));
    // One side after the other: the two arrive on different descriptors.
    call.door.clear_received();
    call.door.send("\x7f");  // the caller's Backspace takes back the sysop's "!"
    // Step back, overwrite with a blank, step back again: the cursor ends on the erased cell.
    ASSERT_TRUE(call.door.wait_for("\b \b", 5000));
    call.door.send_console("\r");
    ASSERT_TRUE(call.door.wait_for("\r\n", 5000));
    call.door.send("ok");
    // The line break straight after "hiyo" shows that the "!" is gone from the screen as well;
    // "hiyo!" would not match.
    ASSERT_TRUE(call.door.wait_for_console_screen("hiyo\nok", 5000));
    ASSERT_TRUE(call.door.wait_for_screen("hiyo\nok", 5000));
    for (Screen* screen : {&call.door.screen(), &call.door.console_screen()}) {
        // In "hiyo" the caller typed column 0 and the sysop column 2, so one row shows both
        // colours: 15 for the caller, 11 for the sysop.
        int row = row_of(*screen, "hiyo");
        ASSERT_GE(row, 0);
        EXPECT_EQ(15, screen->foreground(row, 0)) << "the caller's typing";
        EXPECT_EQ(11, screen->foreground(row, 2)) << "the sysop's typing";
    }
    EXPECT_EQ(std::string::npos, call.door.received().find("Press <Esc>"));

    call.door.clear_received();
    call.door.send_console(lone_esc);
    ASSERT_TRUE(call.door.wait_for("Your selection? ", 5000));
    call.quit();
    std::string log = call.log();
    size_t entering = log_line(log, "Entering sysop chat mode");
    ASSERT_NE(std::string::npos, entering) << log;
    EXPECT_LT(entering, log_line(log, "Terminating sysop chat mode")) << log;
}

// The two sysop actions after which the door has to draw the caller's screen again. Each is run
// against every state in redraw_cases.
enum class SysopAction { chat, shell };

// Where the door waits when the sysop acts, and how it goes on afterwards.
struct RedrawCase {
    const char* name;
    // Played in order, each wait finished before the next keys go out. With no entries the sysop
    // acts at the first menu.
    std::vector<std::pair<std::string, std::string>> reach;  // caller's keys, and what they bring
    const char* redrawn;  // what the caller is sent again after the action
    const char* screen;   // what the caller's screen then shows
    const char* keys;     // the caller goes on
    const char* result;   // and gets this
    // The test ends with quit(), so the caller has to be back at the menu by then.
    const char* to_menu;  // keys back to the menu
};

// MenuConfirmation stops after V without Enter: the redraw must show "Your selection? V" again,
// and Enter alone must then complete the choice, so the pending letter has to survive the action.
// ReturnPrompt takes two steps: H opens the help at its More? prompt, and C brings the prompt to
// return to the menu.
const RedrawCase redraw_cases[] = {
    {"MenuLetter", {}, "Reports to include in capture:", "Your selection?", "V\r", "iew Game Status: No", ""},
    {"MenuConfirmation", {{"V", "V"}}, "Reports to include in capture:", "Your selection? V", "\r",
     "iew Game Status: No", ""},
    {"ReturnPrompt", {{"H\r", "More? [Y/n/c] "}, {"C", "Press [Enter] to return to menu "}},
     "Press [Enter] to return to menu ", "Press [Enter] to return to menu", "\r", "Your selection? ", ""},
    {"HelpMorePrompt", {{"H\r", "More? [Y/n/c] "}}, "VELDRO - Trade Wars capture door", "More? [Y/n/c]", "\r",
     "REPORTS TO INCLUDE IN CAPTURE", "N"},
};

class ConsoleRedraw : public ::testing::TestWithParam<std::tuple<RedrawCase, SysopAction>> {};

// Brings the caller to the state, lets the sysop act, waits for the redraw on the line and on both
// screens, and then sends the caller's next keys to prove that the prompt is live and not merely
// painted.
TEST_P(ConsoleRedraw, TheScreenComesBackAndStillActs)
{
    const RedrawCase& c = std::get<0>(GetParam());
    SysopAction action = std::get<1>(GetParam());
    Call call;
    std::vector<std::string> env;
    // The shell comes from the door's environment, so the entry has to be ready before the door
    // starts.
    if (action == SysopAction::shell) env.push_back(call.write_shell());
    ASSERT_TRUE(call.start(true, env));
    for (const auto& [keys, brings] : c.reach) {
        call.door.clear_received();
        call.door.send(keys);
        ASSERT_TRUE(call.door.wait_for(brings, 5000));
    }
    // The redraw repeats text the caller has already been sent, such as the menu's "Reports to
    // include in capture:". Without emptying the buffer, the wait after the action could match the
    // old copy.
    call.door.clear_received();
    if (action == SysopAction::chat) {
        call.chat();
    } else {
        call.door.send_console(alt_j);
        // The caller is told to wait while the shell has the console; seeing this first shows that
        // the action began before the redraw is looked for.
        ASSERT_TRUE(call.door.wait_for("please wait", 5000));
    }
    // The stream is checked before the screens, because the same prompt stood on the screen before
    // the action and could match there without any redraw.
    ASSERT_TRUE(call.door.wait_for(c.redrawn, 5000));
    ASSERT_TRUE(call.door.wait_for_screen(c.screen, 5000));
    ASSERT_TRUE(call.door.wait_for_console_screen(c.screen, 5000));
    call.door.clear_received();
    call.door.send(c.keys);
    ASSERT_TRUE(call.door.wait_for(c.result, 5000));
    call.door.send(c.to_menu);
    call.quit();

    std::string log = call.log();
    const char* first = action == SysopAction::chat ? "Entering sysop chat mode" : "Invoking operating system shell";
    const char* last =
        action == SysopAction::chat ? "Terminating sysop chat mode" : "Returning from operating system shell";
    ASSERT_NE(std::string::npos, log_line(log, first)) << log;
    EXPECT_LT(log_line(log, first), log_line(log, last)) << log;
    if (action == SysopAction::shell) {
        // The log does not prove that the shell ran, since a shell that cannot be started gets the
        // same invoking line. The file written by the shell does.
        EXPECT_EQ("ran\n", call.node.read("shell-ran"));
    }
}

// Four states times two actions give eight tests. The names join state and action, as in
// "MenuLetterChat", because GoogleTest needs them unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(States, ConsoleRedraw,
                         ::testing::Combine(::testing::ValuesIn(redraw_cases),
                                            ::testing::Values(SysopAction::chat, SysopAction::shell)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == SysopAction::chat ? "Chat" : "Shell");
                         });

// A failed shell must not end the call: the menu is drawn again, and the reason is logged after
// the invoking line.
TEST(Console, AShellThatCannotRunIsLogged)
{
    Call call;
    ASSERT_TRUE(call.start(true, {"SHELL=" + call.node.file("no-such-shell")}));
    call.door.clear_received();
    call.door.send_console(alt_j);
    ASSERT_TRUE(call.door.wait_for("Reports to include in capture:", 5000));
    call.quit();
    std::string log = call.log();
    size_t failure = log_line(log, "Unable to run the shell " + call.node.file("no-such-shell") +
                                       ": No such file or directory");
    ASSERT_NE(std::string::npos, failure) << log;
    EXPECT_LT(log_line(log, "Invoking operating system shell"), failure);
    EXPECT_LT(failure, log_line(log, "Returning from operating system shell"));
}

class ConsoleEnd : public ::testing::TestWithParam<EndCase> {};

// Each case sends its keys at the menu and expects the door to exit by itself with the case's
// errorlevel. The screens are examined after the exit, when the farewell is complete.
TEST_P(ConsoleEnd, TheSysopEndsTheCall)
{
    Call call;
    ASSERT_TRUE(call.start());
    call.door.send_console(GetParam().keys);
    EXPECT_EQ(GetParam().errorlevel, call.door.wait_exit(10000));
    EXPECT_NE(std::string::npos, call.door.received().find("Returning to BBS.\r\n")) << call.door.describe();
    EXPECT_TRUE(ends_the_log(call.log(), GetParam().log_line));
    // Said on a line of its own below the prompt, in the normal colour, not
    // the colour of the caller's typing.
    for (Screen* screen : {&call.door.screen(), &call.door.console_screen()}) {
        int prompt = row_of(*screen, "Your selection?");
        int goodbye = row_of(*screen, "Returning to BBS.");
        ASSERT_GE(goodbye, 0) << call.door.describe();
        EXPECT_LT(prompt, goodbye) << call.door.describe();
        // Position 0 means that the text starts in the first column and not behind the prompt.
        EXPECT_EQ(0u, screen->row(goodbye).find("Returning to BBS.")) << screen->row(goodbye);
        EXPECT_EQ(7, screen->foreground(goodbye, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ConsoleEnd, ::testing::ValuesIn(end_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Console, TheScreenOutputNoticeGoesToTheConsoleOnly)
{
    const char notice[] = "Capture output to remote screen in progress ...";
    Call call;
    ASSERT_TRUE(call.start());
    call.door.send("S\r");
    ASSERT_TRUE(call.door.wait_for("Press [Enter] to return to menu ", 10000));
    // The console arrives on a descriptor of its own, so it gets its own wait before its stream is
    // searched.
    ASSERT_TRUE(call.door.wait_for_console_screen("Press [Enter] to return to menu", 5000));
    // Searched in the raw stream, as the report that follows may scroll the notice off the screen.
    // The prompt awaited above comes after the capture, so a notice sent to the caller would have
    // arrived by now.
    EXPECT_NE(std::string::npos, call.door.console_received().find(notice));
    EXPECT_EQ(std::string::npos, call.door.received().find(notice));
    call.door.clear_received();
    call.door.send("\r");
    ASSERT_TRUE(call.door.wait_for("Your selection? ", 5000));
    call.quit();
}

TEST(Console, UpAndDownChangeTheMinutesLeft)
{
    Call call;
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(call.door.wait_for_console_screen("60 min left", 5000));
    // One minute for each key: two Ups in a single write take 60 to 62, and one Down then gives
    // 61.
    call.door.send_console(std::string(up) + up);
    ASSERT_TRUE(call.door.wait_for_console_screen("62 min left", 5000));
    call.door.send_console(down);
    ASSERT_TRUE(call.door.wait_for_console_screen("61 min left", 5000));
    call.quit();
}

// The console is optional: when it names a plain file, the door logs that, serves the caller as
// usual, and writes nothing to the file or to standard error.
TEST(Console, OneThatIsNoTerminalLeavesTheDoorHeadless)
{
    Call call;
    call.node.write("plain-file", "");
    std::string path = call.node.file("plain-file");
    ASSERT_TRUE(call.start(false, {"VELDRO_CONSOLE=" + path}));
    call.quit();
    EXPECT_NE(std::string::npos,
              log_line(call.log(), "The console VELDRO_CONSOLE=" + path + " is not a terminal; the door goes on without it"))
        << call.log();
    EXPECT_EQ("", call.door.stderr_text());
    EXPECT_EQ("", call.node.read("plain-file"));
}

// A BBS that runs its doors on a terminal passes it on as the door's
// controlling terminal: /dev/tty there is the caller's line.
TEST(Console, TheCallersOwnLineIsNoConsole)
{
    Call call;
    ASSERT_TRUE(call.write_game());
    call.node.write("DOOR32.SYS",
                    "2\r\n0\r\n38400\r\nTest BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n100\r\n60\r\n1\r\n1\r\n");
    LaunchOptions options;
    options.line = LaunchLine::pty;
    // This path does open as a terminal, so the check that turns away a plain file is not enough.
    // The door has to recognise the caller's own line, or the status line would land on the
    // caller's screen.
    options.env = {"VELDRO_CONSOLE=/dev/tty"};
    options.args = {"-tw", call.node.file("game")};
    ASSERT_TRUE(call.door.start(door_path(), call.node, options));
    ASSERT_TRUE(call.door.wait_for("Your selection? ", 10000));
    EXPECT_EQ(std::string::npos, call.door.received().find("Alt-C"));
    call.quit();
    EXPECT_NE(std::string::npos, call.log().find("VELDRO_CONSOLE=/dev/tty is the caller's own line")) << call.log();
}

TEST(Console, LocalModeKeepsTheStatusLineOnTheCallersTerminal)
{
    Call call;
    ASSERT_TRUE(call.write_game());
    LaunchOptions options;
    options.line = LaunchLine::pty;
    options.args = {"-local", demo_name, "-tw", call.node.file("game")};
    ASSERT_TRUE(call.door.start(door_path(), call.node, options));
    ASSERT_TRUE(call.door.wait_for_screen("Your selection?", 10000));
    Screen& screen = call.door.screen();
    ASSERT_TRUE(call.door.wait_for_screen("no time limit", 5000));
    // With one terminal for both, the status line has its two rows, 23 and 24.
    EXPECT_NE(std::string::npos, screen.row(23).find("Local")) << call.door.describe();
    EXPECT_NE(std::string::npos, screen.row(24).find("Alt-D Back to BBS"));
    call.door.send(alt_c);
    ASSERT_TRUE(call.door.wait_for_screen(chat_hint, 5000));
    call.door.send("hello");
    ASSERT_TRUE(call.door.wait_for_screen("hello", 5000));
    int row = row_of(screen, "hello");
    // Keys typed in local mode count as the sysop's, hence colour 11 and not the caller's 15.
    EXPECT_EQ(11, screen.foreground(row, 0)) << "the sysop's typing";
    call.door.clear_received();
    call.door.send(lone_esc);
    ASSERT_TRUE(call.door.wait_for("Reports to include in capture:", 5000));
    call.door.send(alt_d);
    // Alt-D ends the call with errorlevel 5. The sequence ESC [ r looked for next resets the
    // terminal's scrolling region to the full screen.
    EXPECT_EQ(5, call.door.wait_exit(10000));
    // The terminal is given back whole.
    EXPECT_NE(std::string::npos, call.door.received().rfind("\x1b[r")) << call.door.describe();
    EXPECT_NE(std::string::npos, log_line(call.log(), "Terminating sysop chat mode"));
}

}  // namespace
