// The door on a terminal the sysop looks at: the local run in the sysop's
// own terminal and the sysop's console beside a caller. The help text read
// page by page off the terminal's screen, the status line taking its rows,
// and the terminal as the door leaves it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "door_node.h"
#include "door_run.h"
#include "harness/harness.h"

namespace {

const char more_prompt[] = "More? [Y/n/c]";
const char return_prompt[] = "Press [Enter] to return to menu";

// The non-blank lines of the help file the build lays out, without their
// line ends and trailing blanks, as a screen row shows them.
std::vector<std::string> help_file_lines()
{
    std::vector<std::string> lines;
    std::string text = read_file(std::string(VELDRO_BINARY_DIR) + "/VELDRO.hlp");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Where the help viewer is read: the caller's screen, or the sysop's
// console.
Screen& screen_of(Door& door, bool console) { return console ? door.console_screen() : door.screen(); }
const std::string& received_by(Door& door, bool console)
{
    return console ? door.console_received() : door.received();
}

// The first row at or after from that starts with a prompt, -1 when none
// does (the help text itself quotes the "More?" prompt inside a line).
int row_showing(Screen& screen, const std::string& prompt, int from = 0)
{
    for (int row = from; row < screen.rows(); ++row)
        if (screen.row(row).rfind(prompt, 0) == 0) return row;
    return -1;
}

// What one screen showed of the help text: the non-blank rows in order, and
// the rows the "More?" prompts were in.
struct HelpPages {
    std::vector<std::string> shown;
    std::vector<int> prompt_rows;
};

// Takes one page off screen: the rows above its prompt ("More?", or the
// return prompt at the end) and below the previous page's prompt when that
// is still in view.
void take_page(Screen& screen, bool more, HelpPages* pages)
{
    int last = row_showing(screen, more ? more_prompt : return_prompt);
    if (more)
        for (int below = last; below >= 0; below = row_showing(screen, more_prompt, below + 1)) last = below;
    int first = 0;
    for (int row = 0; row < last; ++row)
        if (screen.row(row).rfind(more_prompt, 0) == 0) first = row + 1;
    if (more) pages->prompt_rows.push_back(last);
    for (int row = first; row < last; ++row)
        if (!screen.row(row).empty()) pages->shown.push_back(screen.row(row));
}

// Reads the help viewer's pages off the screens as the caller and the
// sysop see them, pressing Y at each prompt, one HelpPages a screen; empty
// (with a test failure) when a prompt does not come.
std::vector<HelpPages> read_help_pages(Door& door, const std::vector<bool>& consoles)
{
    std::vector<HelpPages> pages(consoles.size());
    // (The help text quotes the prompt, without its final blank.)
    const std::string sent_prompt = std::string(more_prompt) + " ";
    size_t prompts_seen = 0;
    for (int page = 0; page < 100; ++page) {
        // The door waits at its prompt once the whole page has gone out;
        // the sysop's console gets it on a descriptor of its own.
        auto arrived = [&](bool console) {
            const std::string& received = received_by(door, console);
            return count_of(received, sent_prompt) > prompts_seen ||
                   received.find(return_prompt) != std::string::npos;
        };
        bool all = false;
        for (int waited = 0; waited < wait_ms && !all; waited += 20) {
            door.pump(20);
            all = true;
            for (bool console : consoles) all = all && arrived(console);
        }
        if (!all) {
            ADD_FAILURE() << "no prompt after page " << page + 1 << "\n" << door.describe();
            return {};
        }
        door.pump(100);
        bool more = door.received().find(return_prompt) == std::string::npos;
        for (size_t i = 0; i < consoles.size(); ++i) take_page(screen_of(door, consoles[i]), more, &pages[i]);
        if (!more) return pages;
        ++prompts_seen;
        door.send("y");
    }
    ADD_FAILURE() << "no end to the help text";
    return {};
}

// Whether the rows shown are the help file's lines, each once and in
// order; the first difference otherwise.
testing::AssertionResult shows_every_line_once(const std::vector<std::string>& shown)
{
    std::vector<std::string> expected = help_file_lines();
    for (size_t i = 0; i < expected.size() || i < shown.size(); ++i) {
        std::string want = i < expected.size() ? expected[i] : "(the end)";
        std::string got = i < shown.size() ? shown[i] : "(the end)";
        if (want != got)
            return testing::AssertionFailure() << "line " << i + 1 << " of " << expected.size() << ": expected \""
                                               << want << "\", seen \"" << got << "\"";
    }
    return testing::AssertionSuccess();
}

// What a terminal is left in after bytes: whether its pen still holds a
// colour the door set (SGR, with DECSC/DECRC and the alternate screen
// saving and restoring it) and whether the cursor was last told to show.
struct TerminalState {
    bool coloured = false;
    bool cursor_shown = false;  // not known until the bytes tell
};

TerminalState left_in(const std::string& bytes)
{
    TerminalState state;
    bool saved = false, saved_for_alternate = false;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') continue;
        if (bytes[i + 1] == '7') saved = state.coloured;
        if (bytes[i + 1] == '8') state.coloured = saved;
        if (bytes[i + 1] != '[') continue;
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        if (end == bytes.size()) break;
        std::string parameters = bytes.substr(i + 2, end - i - 2);
        char final = bytes[end];
        if (final == 'm') state.coloured = !(parameters.empty() || parameters == "0");
        if (parameters == "?25" && (final == 'h' || final == 'l')) state.cursor_shown = final == 'h';
        if (parameters == "?1049" && final == 'h') saved_for_alternate = state.coloured;
        if (parameters == "?1049" && final == 'l') state.coloured = saved_for_alternate;
        i = end;
    }
    return state;
}

struct TerminalCase {
    const char* name;
    int rows;
    int resized_to;  // the sysop resizes the terminal at the menu; 0: not
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class LocalHelp : public testing::TestWithParam<TerminalCase> {};

// A local run pages the help text by the rows above the status line: every
// line of it is seen exactly once, in order.
TEST_P(LocalHelp, EveryLineSeenOnceAboveTheStatusLine)
{
    const TerminalCase& c = GetParam();
    DoorNode door_node;
    ASSERT_TRUE(door_node.make_universe(".", "Sysop"));
    Door door;
    LaunchOptions options = local_operator("Sysop");
    options.rows = c.rows;
    ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, options));
    int rows = c.rows;
    if (c.resized_to) {
        rows = c.resized_to;
        door.resize_terminal(false, rows, 80);
        for (int waited = 0; waited < wait_ms && door.screen().row(rows - 2).find("Sysop") == std::string::npos;
             waited += 50)
            door.pump(50);
        ASSERT_NE(std::string::npos, door.screen().row(rows - 2).find("Sysop")) << door.describe();
    }
    door.clear_received();
    door.send("h\r");
    std::vector<HelpPages> pages = read_help_pages(door, {false});
    ASSERT_EQ(1u, pages.size());
    EXPECT_TRUE(shows_every_line_once(pages[0].shown));
    // A page fills the window, its prompt in the window's last row.
    EXPECT_FALSE(pages[0].prompt_rows.empty());
    for (int row : pages[0].prompt_rows) EXPECT_EQ(rows - 3, row);
    door.send("\r");
    EXPECT_EQ(50, quit_from_menu(door));
}

INSTANTIATE_TEST_SUITE_P(Door, LocalHelp,
                         testing::Values(TerminalCase{"rows25", 25, 0}, TerminalCase{"rows24", 24, 0},
                                         TerminalCase{"rows25_resized_to_30", 25, 30},
                                         TerminalCase{"rows30_resized_to_24", 30, 24}),
                         [](const testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// The sysop's console beside a caller whose screen has 24 lines: the caller
// pages by them, and an 80 x 25 console, too short for them and both rows
// of the status line, keeps the first row only, so that it shows every
// line the caller sees. A taller console keeps both rows.
TEST(ConsoleHelp, EveryLineTheCallerSeesOnTheConsoleToo)
{
    for (int console_rows : {25, 30}) {
        SCOPED_TRACE(console_rows);
        DoorNode door_node;
        ASSERT_TRUE(door_node.make_universe(".", talisman_caller));
        ASSERT_TRUE(door_node.node.write("door32.sys", door32_sys(talisman_caller)));
        Door door;
        LaunchOptions options = socket_caller();
        options.rows = 24;  // the caller's terminal, as long as the drop file's default says
        options.sysop_console = true;
        options.console_rows = console_rows;
        ASSERT_TRUE(start_at_menu(door, door_node.program, door_node.node, options));
        door.send("h\r");
        std::vector<HelpPages> pages = read_help_pages(door, {false, true});
        ASSERT_EQ(2u, pages.size());
        EXPECT_TRUE(shows_every_line_once(pages[0].shown)) << "the caller's screen";
        EXPECT_TRUE(shows_every_line_once(pages[1].shown)) << "the console";
        // A page fills the caller's screen, its prompt in the last row; the
        // console shows it in the window above the status line.
        EXPECT_FALSE(pages[0].prompt_rows.empty());
        for (int row : pages[0].prompt_rows) EXPECT_EQ(23, row);
        if (console_rows == 25) {
            for (int row : pages[1].prompt_rows) EXPECT_EQ(23, row);
        }
        Screen& console = door.console_screen();
        EXPECT_NE(std::string::npos, console.row(console_rows - (console_rows == 25 ? 1 : 2)).find(talisman_caller))
            << door.describe();
        EXPECT_EQ(console_rows == 25 ? std::string::npos : 1u, console.row(console_rows - 1).find("Alt-C Chat"));
        door.send("\r");
        EXPECT_EQ(50, quit_from_menu(door));
        // The console terminal is the sysop's again, in its own colours.
        TerminalState state = left_in(door.console_received());
        EXPECT_FALSE(state.coloured);
        EXPECT_TRUE(state.cursor_shown);
    }
}

struct ExitCase {
    const char* name;
    const char* config;  // VELDRO.CFG, nullptr: none
    const char* player;  // the trader in the universe
    const char* keys;    // typed at the menu; nullptr: SIGTERM instead
    int errorlevel;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class LocalExit : public testing::TestWithParam<ExitCase> {};

// Whichever way a local run ends, the sysop's terminal is left with its own
// colours and a cursor that shows.
TEST_P(LocalExit, LeavesTheTerminalsOwnColoursAndCursor)
{
    const ExitCase& c = GetParam();
    DoorNode door_node;
    if (c.config) {
        ASSERT_TRUE(door_node.write_door_file("VELDRO.CFG", c.config));
    }
    ASSERT_TRUE(door_node.make_universe(".", c.player));
    Door door;
    ASSERT_TRUE(door.start(door_node.program, door_node.node, local_operator("Sysop")));
    if (c.errorlevel != 10) {
        ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
        // The menu is in colour: there is something to put back.
        ASSERT_TRUE(left_in(door.received()).coloured);
        if (c.keys)
            door.send(c.keys);
        else
            door.send_signal(SIGTERM);
    }
    EXPECT_EQ(c.errorlevel, door.wait_exit(wait_ms));
    TerminalState state = left_in(door.received());
    std::string tail = door.received().substr(door.received().size() > 80 ? door.received().size() - 80 : 0);
    EXPECT_FALSE(state.coloured) << testing::PrintToString(tail);
    EXPECT_TRUE(state.cursor_shown) << testing::PrintToString(tail);
}

INSTANTIATE_TEST_SUITE_P(
    Door, LocalExit,
    testing::Values(ExitCase{"quit", nullptr, "Sysop", "q\r", 50},
                    ExitCase{"no_such_player", nullptr, "Someone Else", nullptr, 10},
                    ExitCase{"terminated", nullptr, "Sysop", nullptr, 1},
                    ExitCase{"inactivity", "2\r\n", "Sysop", "", 4},
                    ExitCase{"sysop_returns_caller", nullptr, "Sysop", "\x1b" "d", 5}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace
