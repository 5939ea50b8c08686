// The main menu and the help viewer over a real line, as a caller sees them,
// and as the sysop's chat and shell at the local console leave them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "door_node.h"
#include "door_run.h"
#include "harness/harness.h"

namespace {

// The menu as a caller on the line sees it with every report on.
const char* const remote_menu =
    "                   VELDRO v1.10\n"
    "\n"
    "Reports to include in capture:\n"
    "     (V)iew Game Status: Yes\n"
    "     (F)ighter scan    : Yes\n"
    "     (M)ine scan       : Yes\n"
    "     (A)voided sectors : Yes\n"
    "     CIM (W)arp report : Yes\n"
    "     CIM (P)ort report : Yes\n"
    "\n"
    "Output choices:\n"
    "     (D)ownload a file\n"
    "     (S)creen output\n"
    "\n"
    "Other selections:\n"
    "     (H)elp\n"
    "     (Q)uit back to BBS\n"
    "\n"
    "Your selection?";

// A door with a telnet caller on a socket (the Talisman DOOR32.SYS).
struct RemoteDoor {
    DoorNode door_node;
    Door door;

    explicit RemoteDoor(const char* help_text = nullptr)
    {
        EXPECT_TRUE(set_up_talisman_caller(door_node));
        if (help_text) {
            EXPECT_TRUE(door_node.write_door_file("VELDRO.hlp", help_text));
        }
    }
    testing::AssertionResult start(const LaunchOptions& options = socket_caller())
    {
        return start_at_menu(door, door_node.program, door_node.node, options);
    }
    // Sends keys and waits until what the door sends after them holds text;
    // received() then holds only that answer.
    testing::AssertionResult type(const std::string& keys, const std::string& text)
    {
        door.clear_received();
        door.send(keys);
        return door.wait_for(text, wait_ms);
    }
    std::string screen() { return door.screen().text(); }
};

// The menu's screen and colours: the title in light green, each selection
// letter in light cyan with the rest grey, the caller's typing in yellow.
TEST(Menu, ScreenOfACallerOnTheLine)
{
    RemoteDoor remote;
    ASSERT_TRUE(remote.start());
    ASSERT_TRUE(remote.door.wait_for_screen("Your selection?", wait_ms));
    EXPECT_EQ(remote_menu, remote.screen());
    Screen& screen = remote.door.screen();
    EXPECT_EQ(10, screen.foreground(0, 19));
    EXPECT_EQ(7, screen.foreground(2, 0));
    for (int row : {3, 4, 5, 6, 7, 8, 11, 12, 15, 16}) {
        int letter = static_cast<int>(screen.row(row).find('(')) + 1;
        EXPECT_EQ(7, screen.foreground(row, 4)) << row;
        EXPECT_EQ(7, screen.foreground(row, letter - 1)) << row;
        EXPECT_EQ(11, screen.foreground(row, letter)) << row;
        EXPECT_EQ(7, screen.foreground(row, letter + 1)) << row;
    }
    ASSERT_TRUE(remote.type("p", "P"));
    ASSERT_TRUE(remote.door.wait_for_screen("Your selection? P", wait_ms));
    EXPECT_EQ(14, screen.foreground(18, 16));
    remote.door.send("\b\rq\r");
    EXPECT_EQ(50, remote.door.wait_exit(wait_ms));
}

// A caller who turned screen clearing off at the BBS (EXITINFO.BBS's
// attribute bit 1) sees the menu drawn below what the screen held.
TEST(Menu, ScreenClearingAsTheDropFileSays)
{
    for (bool clearing : {true, false}) {
        SCOPED_TRACE(clearing);
        DoorNode door_node;
        ASSERT_TRUE(door_node.make_universe(".", "anubis"));
        ASSERT_TRUE(door_node.node.copy_fixture("dropfiles/sonicbbs-dorinfo1.def", "DORINFO1.DEF"));
        std::string record(476, '\0');
        record[360] = static_cast<char>(clearing ? 0x0e : 0x0c);
        ASSERT_TRUE(door_node.node.write("EXITINFO.BBS", record));
        Door door;
        ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, LaunchOptions{}));
        const std::string& received = door.received();
        size_t clear = received.find("\x1b[2J");
        size_t title = received.find("VELDRO v1.10");
        ASSERT_NE(std::string::npos, title) << door.describe();
        if (clearing) {
            EXPECT_LT(clear, title) << door.describe();
        } else {
            EXPECT_EQ(std::string::npos, clear) << door.describe();
            EXPECT_NE(std::string::npos, received.find("Searching for user")) << door.describe();
        }
        EXPECT_EQ(50, quit_from_menu(door));
    }
}

// Toggles, Backspace, lower case, ignored keys and the output choices that
// come and go with the reports.
TEST(Menu, TogglesAndConfirmation)
{
    RemoteDoor remote;
    Door& door = remote.door;
    ASSERT_TRUE(remote.start());
    // Keys outside the menu, C (no choice for a caller on the line), and
    // Enter or Backspace before a letter are ignored without echo; the letter
    // shows as the menu writes it.
    ASSERT_TRUE(remote.type("xz1!\r\bcCv", "V"));
    EXPECT_EQ("V", door.received());
    // At the confirmation only Backspace and Enter count.
    ASSERT_TRUE(remote.type("fq\b", "\b \b"));
    EXPECT_EQ("\b \b", door.received());
    ASSERT_TRUE(remote.type("f\r", "Your selection? "));
    ASSERT_TRUE(door.wait_for_screen("Your selection?", wait_ms));
    std::string menu = remote.screen();
    EXPECT_NE(std::string::npos, menu.find("(V)iew Game Status: Yes")) << menu;
    EXPECT_NE(std::string::npos, menu.find("(F)ighter scan    : No")) << menu;

    // Every report off: no output choices, and D and S are not taken.
    ASSERT_TRUE(remote.type("v\rm\ra\rw\rp\r", ")ort report : No"));
    ASSERT_TRUE(door.wait_for_screen("Your selection?", wait_ms));
    menu = remote.screen();
    EXPECT_EQ(std::string::npos, menu.find("Output choices")) << menu;
    EXPECT_NE(std::string::npos, menu.find("Other selections:")) << menu;
    ASSERT_TRUE(remote.type("dsDSh", "H"));
    EXPECT_EQ("H", door.received());
    // One report on brings them back.
    ASSERT_TRUE(remote.type("\bw\r", "Your selection? "));
    ASSERT_TRUE(door.wait_for_screen("Your selection?", wait_ms));
    menu = remote.screen();
    EXPECT_NE(std::string::npos, menu.find("CIM (W)arp report : Yes")) << menu;
    EXPECT_NE(std::string::npos, menu.find("Output choices:\n     (D)ownload a file\n     (S)creen output"))
        << menu;
    ASSERT_TRUE(remote.type("d", "D"));
    EXPECT_EQ("D", door.received());

    // Q, confirmed: the way out.
    ASSERT_TRUE(remote.type("\bq\r", "Returning to BBS.\r\n"));
    EXPECT_EQ(50, door.wait_exit(wait_ms));
    std::vector<std::string> log = remote.door_node.lines("VELDRO.LOG");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("User exiting door", log[log.size() - 2].substr(12));
    EXPECT_EQ("Exiting door with errorlevel 50", log.back().substr(12));
}

// The local operator creates a file; the download and the screen output
// are for a caller on the line.
TEST(Menu, LocalRunOffersOnlyCreate)
{
    DoorNode door_node;
    ASSERT_TRUE(door_node.make_universe(".", "Sysop"));
    Door door;
    ASSERT_TRUE(door.start(door_node.program, door_node.node, local_operator("Sysop")));
    ASSERT_TRUE(door.wait_for_screen("Your selection?", wait_ms));
    std::string menu = door.screen().text();
    EXPECT_NE(std::string::npos, menu.find("Output choices:\n     (C)reate a file\n\nOther selections:")) << menu;
    door.clear_received();
    door.send("dsc");
    ASSERT_TRUE(door.wait_for("C", wait_ms));
    EXPECT_EQ("C", door.received());
    door.send("\bq\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
}

// Keys typed ahead of a capture run are thrown away before the return
// prompt waits for Enter.
TEST(Menu, ReturnPromptAfterACaptureRun)
{
    RemoteDoor remote;
    Door& door = remote.door;
    ASSERT_TRUE(remote.start());
    // Only the game status, to keep the run short; then S with Enter, and
    // typed ahead an Enter, V and Enter that would switch it off.
    ASSERT_TRUE(remote.type("f\rm\ra\rw\rp\r", ")ort report : No"));
    ASSERT_TRUE(remote.type("s\r\rv\r", "\r\nPress [Enter] to return to menu "));
    ASSERT_TRUE(remote.type("\r", "Your selection? "));
    ASSERT_TRUE(remote.type("f\r", ")ighter scan    : Yes"));
    ASSERT_TRUE(door.wait_for_screen("Your selection?", wait_ms));
    EXPECT_NE(std::string::npos, remote.screen().find("(V)iew Game Status: Yes")) << remote.screen();
    door.send("q\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
}

// The inactivity time-out, off during a capture run, counts again at the
// return prompt.
TEST(Menu, InactivityCountsAgainAtTheReturnPrompt)
{
    RemoteDoor remote;
    ASSERT_TRUE(remote.door_node.write_door_file("VELDRO.CFG", "2\r\n"));
    Door& door = remote.door;
    ASSERT_TRUE(remote.start());
    ASSERT_TRUE(remote.type("f\rm\ra\rw\rp\r", ")ort report : No"));
    ASSERT_TRUE(remote.type("s\r", "\r\nPress [Enter] to return to menu "));
    EXPECT_EQ(4, door.wait_exit(wait_ms));
    std::vector<std::string> log = remote.door_node.lines("VELDRO.LOG");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("User keyboard inactivity time limit exceeded, exiting door", log.back().substr(12));
}

// What the viewer sends for lines first to last of numbered_lines.
std::string shown_lines(int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i) text += "help line " + std::to_string(i) + "\n\r";
    return text;
}

// The help viewer's pages: the caller's screen length from the drop file
// (24 when it has none) minus the prompt's line; Y or Enter goes on, C shows
// the rest, and the return prompt follows the end.
TEST(Help, PagesByTheScreenLength)
{
    RemoteDoor remote(numbered_lines(60).c_str());
    Door& door = remote.door;
    ASSERT_TRUE(remote.start());
    ASSERT_TRUE(remote.type("h\r", "More? [Y/n/c] "));
    const std::string& received = door.received();
    size_t first = received.find("help line 1\n\r");
    ASSERT_NE(std::string::npos, first) << door.describe();
    EXPECT_LT(received.find("\r\n\n"), first);
    EXPECT_EQ(shown_lines(1, 23), received.substr(first, shown_lines(1, 23).size()));
    EXPECT_EQ(std::string::npos, received.find("help line 24"));
    ASSERT_TRUE(door.wait_for_screen("More? [Y/n/c]", wait_ms));
    EXPECT_EQ(23, door.screen().cursor_row());
    EXPECT_EQ(14, door.screen().foreground(23, 0));

    ASSERT_TRUE(remote.type("x\r", "More? [Y/n/c] "));
    EXPECT_NE(std::string::npos, door.received().find("\r\n" + shown_lines(24, 46))) << door.describe();
    EXPECT_EQ(std::string::npos, door.received().find("help line 47"));
    ASSERT_TRUE(remote.type("c", "Press [Enter] to return to menu "));
    EXPECT_NE(std::string::npos, door.received().find("\r\n" + shown_lines(47, 60))) << door.describe();
    EXPECT_EQ(std::string::npos, door.received().find("More?"));
    ASSERT_TRUE(remote.type("\r", "Your selection? "));
    door.send("q\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
}

// N stops at once, without the return prompt; a file that ends on a page
// boundary still asks, and Y then ends the viewing.
TEST(Help, StopAndPageBoundary)
{
    RemoteDoor remote(numbered_lines(23).c_str());
    Door& door = remote.door;
    ASSERT_TRUE(remote.start());
    ASSERT_TRUE(remote.type("h\r", "More? [Y/n/c] "));
    ASSERT_TRUE(remote.type("n", "Your selection? "));
    EXPECT_EQ(std::string::npos, door.received().find("Press [Enter]"));
    ASSERT_TRUE(remote.type("h\r", "More? [Y/n/c] "));
    ASSERT_TRUE(remote.type("Y", "Press [Enter] to return to menu "));
    EXPECT_EQ("\r\n", door.received().substr(0, 2));
    ASSERT_TRUE(remote.type("\r", "Your selection? "));
    door.send("q\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
}

// The caller's screen length and pause wish from EXITINFO.BBS: with pausing
// off, or a screen of one line, no prompt ever comes. A line longer than
// 127 characters goes in pieces, each counted as a line.
TEST(Help, ScreenLengthAndPausingFromTheDropFile)
{
    struct Case {
        const char* name;
        bool pausing;
        int lines;
        int prompt_after;  // lines of text before the first prompt; 0: none
    } cases[] = {
        {"ten lines", true, 10, 9},
        {"one line", true, 1, 0},
        {"pausing off", false, 10, 0},
    };
    std::string long_line(200, 'x');
    std::string help = "help line 1\n" + long_line + "\n" + numbered_lines(40).substr(13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorNode door_node;
        ASSERT_TRUE(door_node.make_universe(".", "anubis"));
        ASSERT_TRUE(door_node.node.copy_fixture("dropfiles/sonicbbs-dorinfo1.def", "DORINFO1.DEF"));
        std::string record(476, '\0');
        record[360] = static_cast<char>(c.pausing ? 0x0c : 0x08);
        record[389] = static_cast<char>(c.lines);
        ASSERT_TRUE(door_node.node.write("EXITINFO.BBS", record));
        ASSERT_TRUE(door_node.write_door_file("VELDRO.hlp", help));
        Door door;
        ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, LaunchOptions{}));
        door.clear_received();
        door.send("h\r");
        const char* end = c.prompt_after ? "More? [Y/n/c] " : "Press [Enter] to return to menu ";
        ASSERT_TRUE(door.wait_for(end, wait_ms));
        std::string expected = "help line 1\n\r" + std::string(127, 'x') + "\r" + std::string(73, 'x') + "\n\r" +
                               shown_lines(2, c.prompt_after ? c.prompt_after - 2 : 40);
        size_t first = door.received().find("help line 1\n");
        ASSERT_NE(std::string::npos, first) << door.describe();
        EXPECT_EQ(expected, door.received().substr(first, expected.size()));
        std::string rest = door.received().substr(first + expected.size());
        EXPECT_EQ(std::string::npos, rest.find("help line")) << rest;
        if (!c.prompt_after) {
            EXPECT_EQ(std::string::npos, door.received().find("More?"));
        }
        door.send(c.prompt_after ? "n" : "\r");
        EXPECT_EQ(50, quit_from_menu(door));
    }
}

// A help file that is missing, or is no file, is reported to the caller and
// the log, and the return prompt follows.
TEST(Help, UnreadableHelpFile)
{
    struct Case {
        const char* name;
        bool directory;
        const char* reason;
    } cases[] = {
        {"missing", false, "No such file or directory"},
        {"directory", true, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteDoor remote;
        remote.door_node.remove_door_file("VELDRO.hlp");
        if (c.directory) {
            ASSERT_TRUE(remote.door_node.node.make_dir("door/VELDRO.hlp"));
        }
        char* real = realpath(remote.door_node.door_dir.c_str(), nullptr);
        ASSERT_NE(nullptr, real);
        std::string help_path = std::string(real) + "/VELDRO.hlp";
        free(real);
        ASSERT_TRUE(remote.start());
        ASSERT_TRUE(remote.type("h\r", "Press [Enter] to return to menu "));
        std::string message = "** ERROR ** Unable to open file " + help_path;
        EXPECT_NE(std::string::npos, remote.door.received().find(message + ".\r\n")) << remote.door.describe();
        EXPECT_EQ(std::string::npos, remote.door.received().find(c.reason));
        ASSERT_TRUE(remote.type("\r", "Your selection? "));
        remote.door.send("q\r");
        EXPECT_EQ(50, remote.door.wait_exit(wait_ms));
        std::vector<std::string> log = remote.door_node.lines("VELDRO.LOG");
        ASSERT_GE(log.size(), 6u);
        EXPECT_EQ(message, log[3].substr(12));
        EXPECT_EQ(std::string("            ") + c.reason, log[4].substr(12));
    }
}

// The sysop chats at the local keyboard (Esc C, then Esc to end it);
// received() then holds what the door sent after the chat.
testing::AssertionResult chat_at_the_keyboard(Door& door)
{
    door.send("\x1b" "c");
    testing::AssertionResult hint = door.wait_for("\r\nPress <Esc> to exit chat mode.", wait_ms);
    if (!hint) return hint;
    door.clear_received();
    door.send("\x1b");
    return testing::AssertionSuccess();
}

// The sysop at the local console: a chat while the menu waits for the
// confirmation of a letter draws the menu again with the letter, and Enter
// then acts on it; the chat hint goes to the console.
TEST(Sysop, ChatWhileALetterWaitsForEnter)
{
    DoorNode door_node;
    ASSERT_TRUE(door_node.make_universe(".", "Sysop"));
    Door door;
    ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, local_operator("Sysop")));
    door.clear_received();
    door.send("v");
    ASSERT_TRUE(door.wait_for("V", wait_ms));
    ASSERT_TRUE(chat_at_the_keyboard(door));
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    ASSERT_TRUE(door.wait_for_screen("Your selection? V", wait_ms));
    EXPECT_NE(std::string::npos, door.screen().text().find("(V)iew Game Status: Yes"));
    door.clear_received();
    door.send("\r");
    ASSERT_TRUE(door.wait_for(")iew Game Status: No", wait_ms));
    door.send("q\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
    std::vector<std::string> log = door_node.lines("VELDRO.LOG");
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ("Entering sysop chat mode", log[3].substr(12));
    EXPECT_EQ("Terminating sysop chat mode", log[4].substr(12));
}

// A shell at the return prompt: the prompt is shown again and Enter still
// returns to the menu; the shell sees the tagged PROMPT.
TEST(Sysop, ShellAtTheReturnPrompt)
{
    DoorNode door_node;
    ASSERT_TRUE(door_node.make_universe(".", "Sysop"));
    ASSERT_TRUE(door_node.write_door_file("VELDRO.hlp", "short help\r\n"));
    std::string shell = write_prompt_recorder(door_node, "shell");
    ASSERT_FALSE(shell.empty());
    Door door;
    LaunchOptions options = local_operator("Sysop");
    options.env = {"SHELL=" + shell, "PROMPT=$P$G"};
    ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, options));
    door.send("h\r");
    ASSERT_TRUE(door.wait_for("Press [Enter] to return to menu ", wait_ms));
    door.clear_received();
    door.send("\x1bj");
    ASSERT_TRUE(door.wait_for("Press [Enter] to return to menu ", wait_ms));
    EXPECT_EQ("[VELDRO] $P$G", door_node.node.read("door/prompt.txt"));
    door.clear_received();
    door.send("\r");
    EXPECT_EQ(50, quit_from_menu(door));
}

// A chat while the "More" prompt waits shows the same page again.
TEST(Sysop, ChatAtTheMorePrompt)
{
    DoorNode door_node;
    ASSERT_TRUE(door_node.make_universe(".", "Sysop"));
    ASSERT_TRUE(door_node.write_door_file("VELDRO.hlp", numbered_lines(40)));
    Door door;
    ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, local_operator("Sysop")));
    door.send("h\r");
    ASSERT_TRUE(door.wait_for("More? [Y/n/c] ", wait_ms));
    ASSERT_TRUE(chat_at_the_keyboard(door));
    ASSERT_TRUE(door.wait_for("More? [Y/n/c] ", wait_ms));
    // A page of the local terminal's 80 x 25: the 23 rows above the status
    // line, the prompt in the last of them.
    size_t again = door.received().find("\r\n\n" + shown_lines(1, 22) + "\x1b");
    EXPECT_NE(std::string::npos, again) << door.describe();
    door.send("n");
    EXPECT_EQ(50, quit_from_menu(door));
}

// With a caller on the line, the chat hint is for the sysop's console only,
// in white; the sysop's typing reaches the caller in light cyan; the caller
// sees the menu drawn again after the chat.
TEST(Sysop, ChatHintOnTheConsoleOnly)
{
    RemoteDoor remote;
    Door& door = remote.door;
    LaunchOptions options = socket_caller();
    options.sysop_console = true;
    ASSERT_TRUE(remote.start(options));
    door.clear_received();
    door.send_console("\x1b" "c");
    ASSERT_TRUE(door.wait_for_console_screen("Press <Esc> to exit chat mode.", wait_ms));
    Screen& console = door.console_screen();
    bool white = false;
    for (int row = 0; row < 25; ++row) {
        size_t at = console.row(row).find("Press <Esc> to exit chat mode.");
        if (at != std::string::npos) white = console.foreground(row, static_cast<int>(at)) == 15;
    }
    EXPECT_TRUE(white);
    door.send_console("hello");
    ASSERT_TRUE(door.wait_for_screen("hello", wait_ms));
    Screen& screen = door.screen();
    int typed = -1;
    for (int row = 0; row < 25; ++row)
        if (screen.row(row).find("hello") != std::string::npos) typed = row;
    ASSERT_GE(typed, 0);
    EXPECT_EQ(11, screen.foreground(typed, static_cast<int>(screen.row(typed).find("hello"))));
    door.send_console("\x1b");
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    EXPECT_EQ(std::string::npos, door.received().find("Press <Esc>")) << door.describe();
    door.send("q\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
}

}  // namespace
