// The console's pure parts: the status line's rows, the sequences around
// it, the scanner that finds the caller's clear screen, the sysop keys, the
// chat line's wrapping, and the sysop's minutes on the time limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "kit/console/chat.h"
#include "kit/console/console.h"
#include "kit/console/console_screen.h"
#include "kit/console/sysop_keys.h"
#include "kit/kit.h"
#include "kit/session/session.h"
#include "kit/session/timers.h"
#include "kit/sys/system.h"

namespace {

TEST(StatusLine, RowsShowTheCallerAndTheKeys)
{
    struct Case {
        StatusValues values;
        const char* row;
    };
    const Case cases[] = {
        {{"Demo Player", 1, 38400, 60},
         " Demo Player                          Node 1    38400 bps           60 min left"},
        {{"Sysop", 12, 0, unlimited_minutes},
         " Sysop                                Node 12   Local             no time limit"},
        {{std::string(40, 'N'), 1, 115200, 1},
         " NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN  Node 1    115200 bps           1 min left"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.row, status_row_caller(c.values, 80));
        EXPECT_EQ(79u, status_row_caller(c.values, 80).size());
    }
    EXPECT_EQ(" Alt-C Chat  Alt-J Shell  Alt-H Hang up  Alt-D Back to BBS  Up/Down +/-1 minute",
              status_row_keys(80));
    // A narrow terminal cuts the rows, a wide one pads them.
    EXPECT_EQ(" Alt-C Chat  Alt-J Shell  Alt", status_row_keys(30));
    EXPECT_EQ(131u, status_row_caller(cases[0].values, 132).size());
}

TEST(StatusLine, DrawnInTheLastTwoRowsKeepingTheCursor)
{
    StatusValues values{"Demo Player", 1, 38400, 60};
    std::string draw = console_status_draw(values, ConsoleSize{50, 100});
    EXPECT_EQ(0u, draw.find("\x1b" "7\x1b[49;1H\x1b[0;30;47m Demo Player"));
    EXPECT_NE(std::string::npos, draw.find("\x1b[50;1H Alt-C Chat"));
    EXPECT_EQ(draw.size() - 2, draw.rfind("\x1b" "8"));
    EXPECT_EQ(ConsoleSize{}.rows, console_size_or_default(0, 0).rows);
    EXPECT_EQ(40, console_size_or_default(40, 132).rows);
}

TEST(ConsoleWindow, TheScrollRegionEndsAboveTheStatusLine)
{
    ConsoleSize size;
    EXPECT_EQ("\x1b" "7\x1b[1;23r\x1b" "8", console_window_begin(size, false));
    EXPECT_EQ("\n\n\x1b[2A\x1b" "7\x1b[1;23r\x1b" "8", console_window_begin(size, true));
    EXPECT_EQ("\x1b" "7\x1b[r\x1b[24;1H\x1b[0m\x1b[J\x1b" "8\x1b[0m\x1b[?25h", console_window_end(size));
    // Grown, the old status rows are erased; shrunk, they are gone already.
    EXPECT_EQ("\x1b" "7\x1b[r\x1b[24;1H\x1b[0m\x1b[K\x1b[25;1H\x1b[K\x1b" "8\n\n\x1b[2A\x1b" "7\x1b[1;38r\x1b" "8",
              console_window_resized(size, ConsoleSize{40, 80}));
    EXPECT_EQ("\x1b" "7\x1b[r\x1b" "8\n\n\x1b[2A\x1b" "7\x1b[1;18r\x1b" "8",
              console_window_resized(size, ConsoleSize{20, 80}));
    StatusValues values{"Demo Player", 1, 38400, 60};
    std::string full = console_child_begin(values, size, true);
    EXPECT_EQ(0u, full.find("\x1b[?1049h"));
    EXPECT_NE(std::string::npos, full.find("\x1b[r"));
    EXPECT_EQ(std::string::npos, full.find("Demo Player"));
    std::string kept = console_child_begin(values, size, false);
    EXPECT_NE(std::string::npos, kept.find("Demo Player"));
    // No saved cursor while on the alternate screen: it holds the door's.
    EXPECT_EQ(std::string::npos, kept.find("\x1b" "7"));
    std::string end = console_child_end(values, size);
    EXPECT_LT(end.find("\x1b[1;23r"), end.find("\x1b[?1049l"));
    EXPECT_LT(end.find("\x1b[?1049l"), end.find("Demo Player"));
}

// A sysop's console that is too short for the caller's screen and both
// rows of the status line keeps the first row only, so that the window
// holds the caller's whole screen.
TEST(ConsoleWindow, OneStatusRowWhenTheCallersScreenNeedsTheRoom)
{
    struct Case {
        int rows, caller_lines, status_rows;
    } const cases[] = {{25, 23, 2}, {25, 24, 1}, {26, 24, 2}, {24, 24, 1}, {50, 24, 2}};
    for (const Case& c : cases) {
        ConsoleSize size = console_size_for_caller(ConsoleSize{c.rows, 80}, c.caller_lines);
        EXPECT_EQ(c.status_rows, size.status_rows) << c.rows << " rows, " << c.caller_lines << " lines";
        EXPECT_EQ(c.rows - c.status_rows, console_window_rows(size));
    }
    ConsoleSize size = console_size_for_caller(ConsoleSize{}, 24);
    StatusValues values{"Demo Player", 1, 38400, 60};
    std::string draw = console_status_draw(values, size);
    EXPECT_EQ(0u, draw.find("\x1b" "7\x1b[25;1H\x1b[0;30;47m Demo Player"));
    EXPECT_EQ(std::string::npos, draw.find("Alt-C"));
    EXPECT_EQ("\n\x1b[1A\x1b" "7\x1b[1;24r\x1b" "8", console_window_begin(size, true));
    EXPECT_EQ("\x1b" "7\x1b[r\x1b[25;1H\x1b[0m\x1b[J\x1b" "8\x1b[0m\x1b[?25h", console_window_end(size));
    // Grown, only the one row is erased: the row above it was the window's.
    EXPECT_EQ(0u, console_window_resized(size, ConsoleSize{40, 80}).find("\x1b" "7\x1b[r\x1b[25;1H\x1b[0m\x1b[K\x1b" "8"));
    EXPECT_NE(std::string::npos, console_child_begin(values, size, false).find("\x1b[1;24r"));
    // What the second row would tell for a while takes the one row meanwhile.
    std::string notice = status_row_notice("Capture output to remote screen in progress ...", 80);
    std::string told = console_status_draw(values, size, notice, true);
    EXPECT_EQ(0u, told.find("\x1b" "7\x1b[25;1H\x1b[0;30;47m Capture output")) << told;
    EXPECT_EQ(std::string::npos, told.find("Demo Player"));
    EXPECT_EQ(draw, console_status_draw(values, size, notice, false));
    ConsoleSize two_rows = console_size_for_caller(ConsoleSize{26, 80}, 24);
    std::string both = console_status_draw(values, two_rows, notice, true);
    EXPECT_NE(std::string::npos, both.find("\x1b[25;1H\x1b[0;30;47m Demo Player")) << both;
    EXPECT_NE(std::string::npos, both.find("\x1b[26;1H Capture output")) << both;
}

std::string scan(ConsoleScanner* scanner, const std::string& bytes)
{
    std::string marks;
    for (unsigned char byte : bytes) {
        ScannedByte kind = console_scan(scanner, byte);
        marks += kind == ScannedByte::clear ? 'C' : kind == ScannedByte::form_feed ? 'F' : '.';
    }
    return marks;
}

TEST(ConsoleScanner, FindsTheClearScreenAndTheEndsOfSequences)
{
    struct Case {
        const char* bytes;
        const char* marks;
        bool idle;
    };
    const Case cases[] = {
        {"\x1b[2J\x1b[H", "...C...", true},
        {"ab\f", "..F", true},
        {"\x1b[0;1;32;40mtext", "................", true},
        {"\x1b[J\x1b[22J", "........", true},
        {"\x1b[0;3", ".....", false},
        {"\x1b", ".", false},
        {"\x1b" "7", "..", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ConsoleScanner scanner;
        std::string marks = scan(&scanner, c.bytes);
        EXPECT_EQ(c.marks, marks);
        EXPECT_EQ(c.idle, console_scanner_idle(&scanner));
    }
    // A clear split across two writes is still found.
    ConsoleScanner scanner;
    EXPECT_EQ("..", scan(&scanner, "\x1b["));
    EXPECT_EQ(".C", scan(&scanner, "2J"));
}

TEST(SysopKeys, TheConsolesKeysAndNoOthers)
{
    struct Case {
        DecodedKey key;
        SysopKey sysop;
    };
    const Case cases[] = {
        {{KeyKind::alt, 'c'}, SysopKey::chat},        {{KeyKind::alt, 'C'}, SysopKey::chat},
        {{KeyKind::alt, 'j'}, SysopKey::shell},       {{KeyKind::alt, 'h'}, SysopKey::hang_up},
        {{KeyKind::alt, 'D'}, SysopKey::back_to_bbs}, {{KeyKind::up, 0}, SysopKey::more_time},
        {{KeyKind::down, 0}, SysopKey::less_time},    {{KeyKind::alt, 'x'}, SysopKey::none},
        {{KeyKind::character, 'c'}, SysopKey::none},  {{KeyKind::character, 27}, SysopKey::none},
    };
    for (const Case& c : cases) EXPECT_EQ(c.sysop, sysop_key_of(c.key)) << c.key.code;
}

// Types text in colour on line; returns what the screens are sent.
std::string type(ChatLine* line, const std::string& text, uint8_t colour, bool colours = false)
{
    std::string out;
    for (unsigned char key : text) chat_line_key(line, key, colour, colours, &out);
    return out;
}

TEST(ChatLine, EnterBackspaceAndOtherKeys)
{
    ChatLine line;
    EXPECT_EQ("ab\b \b\r\n", type(&line, std::string("ab\b\x1b\x01\r"), 15));
    EXPECT_EQ(0, line.length);
    EXPECT_EQ("", type(&line, "\b", 15)) << "nothing to take back";
}

TEST(ChatLine, AWordAtTheEdgeMovesToTheNextLine)
{
    ChatLine line;
    std::string filler(75, 'x');
    type(&line, filler + " ab", 15);
    ASSERT_EQ(78, line.length);
    EXPECT_EQ("c", type(&line, "c", 15));
    // The 80th character: "abc" goes down whole, then "d" follows it.
    EXPECT_EQ("\b \b\b \b\b \b\r\nabcd", type(&line, "d", 15));
    EXPECT_EQ(4, line.length);

    ChatLine blank_end;
    type(&blank_end, std::string(chat_width, 'y'), 15);
    EXPECT_EQ("\r\n", type(&blank_end, " ", 15)) << "a blank at the edge ends the line";
    EXPECT_EQ(0, blank_end.length);

    ChatLine one_word;
    type(&one_word, std::string(chat_width, 'z'), 15);
    EXPECT_EQ("\r\nz", type(&one_word, "z", 15)) << "a word as long as the line breaks where it is";
}

TEST(ChatLine, ColoursFollowWhoTyped)
{
    ChatLine line;
    EXPECT_EQ("\x1b[0;1;37;40mhi\x1b[0;1;36;40myo", type(&line, "hi", 15, true) + type(&line, "yo", 11, true));
    // A moved word keeps each character's colour.
    ChatLine edge;
    type(&edge, std::string(77, 'x') + " ", 15, true);
    std::string out = type(&edge, "a", 11, true);
    out += type(&edge, "b", 15, true);
    EXPECT_EQ("\x1b[0;1;36;40ma\b \b\r\na\x1b[0;1;37;40mb", out);
}

TEST(TimeLimit, TheSysopsMinutes)
{
    TimeLimit limit;
    time_limit_start(&limit, 0, 600);  // ten minutes
    EXPECT_EQ(60000, time_limit_next_minute(&limit, 0)) << "10 become 9";
    EXPECT_EQ(60000, time_limit_next_minute(&limit, 59999));
    EXPECT_EQ(120000, time_limit_next_minute(&limit, 60000));
    time_limit_add(&limit, 30000, 60000);
    EXPECT_EQ(11, time_limit_minutes_left(&limit, 30000));
    EXPECT_EQ(60000, time_limit_next_minute(&limit, 30000));
    time_limit_add(&limit, 30000, -20 * 60000);
    EXPECT_EQ(0, time_limit_minutes_left(&limit, 30000)) << "never below nothing left";
    EXPECT_EQ(INT64_MAX, time_limit_next_minute(&limit, 30000));
    int minutes = 0;
    EXPECT_EQ(TimerEvent::expired, time_limit_check(&limit, 30000, &minutes));

    // Time given back brings the five-minute warning back.
    TimeLimit warned;
    time_limit_start(&warned, 0, 270);
    EXPECT_EQ(3, warned.next_warning);
    time_limit_add(&warned, 0, 3 * 60000);
    EXPECT_EQ(5, warned.next_warning);

    TimeLimit none;
    time_limit_start(&none, 0, -1);
    time_limit_add(&none, 0, 60000);
    EXPECT_EQ(unlimited_minutes, time_limit_minutes_left(&none, 0));
    EXPECT_EQ(INT64_MAX, time_limit_next_minute(&none, 0));
}

// Local mode on a real terminal: the status line's minute is a deadline of
// the kit's waits (an idle door wakes for it), earlier here than the time
// limit's first warning.
TEST(ConsoleSession, TheStatusLinesMinuteWakesTheWaits)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    uint32_t old_baud = baud_rate;
    baud_rate = 0;
    SessionSetup setup = {};
    setup.line.kind = LineKind::tty;
    setup.line.input_fd = slave;
    setup.line.output_fd = slave;
    setup.console = ConsoleKind::line;
    setup.seconds_left = 400;  // 7 minutes shown; the 5-minute warning 100 s away
    kit_session_start(&setup);
    int64_t now = kit_system.monotonic_ms();
    EXPECT_GE(kit_next_deadline(), now + 99000) << "no console: only the warning";
    console_start(0);
    int64_t deadline = kit_next_deadline();
    EXPECT_GE(deadline, now + 39000);
    EXPECT_LE(deadline, kit_system.monotonic_ms() + 40000);
    kit_flush();
    std::string shown;
    char bytes[4096];
    struct pollfd in = {master, POLLIN, 0};
    while (poll(&in, 1, 1000) > 0) {
        ssize_t count = read(master, bytes, sizeof bytes);
        if (count <= 0) break;
        shown.append(bytes, static_cast<size_t>(count));
        if (shown.find("+/-1 minute") != std::string::npos) break;
    }
    EXPECT_NE(std::string::npos, shown.find("7 min left"));
    EXPECT_NE(std::string::npos, shown.find("Local"));
    kit_session = KitSession{};
    baud_rate = old_baud;
    close(slave);
    close(master);
}

// The sysop closes the console's terminal: the door goes on headless and
// still takes the caller's keys (and does not spin on the hang-up).
TEST(ConsoleSession, AConsoleThatGoesAwayLeavesTheDoorHeadless)
{
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    ASSERT_EQ(0, setenv("VELDRO_CONSOLE", ptsname(master), 1));
    SessionSetup setup = {};
    setup.line.kind = LineKind::socket;
    setup.line.input_fd = pair[1];
    setup.line.output_fd = pair[1];
    setup.console = ConsoleKind::none;
    setup.seconds_left = -1;
    kit_session_start(&setup);
    console_start(0);
    unsetenv("VELDRO_CONSOLE");
    ASSERT_EQ(ConsoleKind::terminal, kit_session.console);
    EXPECT_GE(console_poll_fd(), 0);
    close(master);
    ASSERT_EQ(1, write(pair[0], "k", 1));
    EXPECT_EQ('k', door_get_key(true));
    EXPECT_EQ(ConsoleKind::none, kit_session.console);
    EXPECT_EQ(-1, console_poll_fd());
    console_end();  // the attach point it offered
    kit_session = KitSession{};
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
