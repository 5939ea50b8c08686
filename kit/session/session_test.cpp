// The kit's operations in-process: a scripted caller behind the system seam,
// a clock that moves only when the kit waits.
#include "kit/session/session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <unistd.h>

#include "kit/console/console.h"
#include "kit/kit.h"
#include "kit/sys/signals.h"
#include "kit/sys/system.h"
#include "tests/support/files_test_support.h"

using namespace std::string_literals;

namespace {

// Descriptor numbers no real file has in the test process.
constexpr int caller_in = 900;
constexpr int caller_out = 901;

struct Arrival {
    int64_t at_ms;
    std::string bytes;  // empty: the caller hangs up
};

struct ScriptedCaller {
    int64_t now_ms = 0;
    std::deque<Arrival> arrivals;
    std::string received;
    int writes = 0;
    int polls = 0;
    bool reads_nothing = false;  // writes block until the kit's alarm
    int stalls = 0;
    bool behind = false;  // the line takes no more output at once
    bool full = false;    // writes fail with EAGAIN (a non-blocking line that takes nothing)
    // Writes take at most room bytes in all; a write that finds no room
    // blocks until the alarm (which cuts it short, with what it took).
    bool room_limited = false;
    size_t room = 0;
    // A caller who reads slowly: the line takes piece bytes every
    // reads_every_ms, and nothing in between (EAGAIN).
    int64_t reads_every_ms = 0;
    size_t piece = 0;
    int64_t next_read_ms = 0;
};

ScriptedCaller caller;

bool arrived() { return !caller.arrivals.empty() && caller.arrivals.front().at_ms <= caller.now_ms; }

ssize_t scripted_read(int fd, void* buffer, size_t size)
{
    if (fd != caller_in) {
        errno = EBADF;
        return -1;
    }
    if (!arrived()) {
        errno = EAGAIN;
        return -1;
    }
    Arrival& next = caller.arrivals.front();
    if (next.bytes.empty()) return 0;
    size_t count = std::min(size, next.bytes.size());
    memcpy(buffer, next.bytes.data(), count);
    next.bytes.erase(0, count);
    if (next.bytes.empty()) caller.arrivals.pop_front();
    return static_cast<ssize_t>(count);
}

ssize_t scripted_write(int fd, const void* buffer, size_t size)
{
    if (fd != caller_out) {
        errno = EBADF;
        return -1;
    }
    ++caller.writes;
    if (caller.full) {
        errno = EAGAIN;
        return -1;
    }
    if (caller.reads_every_ms > 0) {
        if (caller.room == 0) {
            errno = EAGAIN;
            return -1;
        }
        size_t count = std::min(size, caller.room);
        caller.room -= count;
        caller.received.append(static_cast<const char*>(buffer), count);
        return static_cast<ssize_t>(count);
    }
    if (caller.room_limited) {
        if (caller.room == 0) {
            // A write begun after the alarm went off waits for ever.
            if (alarm_signalled) _exit(98);
            alarm_signalled = 1;
            errno = EINTR;
            return -1;
        }
        size_t count = std::min(size, caller.room);
        caller.room -= count;
        caller.received.append(static_cast<const char*>(buffer), count);
        if (count < size) alarm_signalled = 1;
        return static_cast<ssize_t>(count);
    }
    if (caller.reads_nothing) {
        // The write blocks until the alarm at the time limit's expiry; a kit
        // that keeps trying never ends.
        if (++caller.stalls > 100) _exit(99);
        caller.now_ms += 3600 * 1000;
        alarm_signalled = 1;
        errno = EINTR;
        return -1;
    }
    caller.received.append(static_cast<const char*>(buffer), size);
    return static_cast<ssize_t>(size);
}

int scripted_poll(struct pollfd* fds, nfds_t count, int timeout_ms)
{
    ++caller.polls;
    struct pollfd* line = nullptr;
    int writable = 0;
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        if (fds[i].fd == caller_in) line = &fds[i];
        if (fds[i].fd == caller_out && (fds[i].events & POLLOUT) && caller.reads_every_ms > 0 && caller.room == 0) {
            // The slow reader's next read, unless the wait's deadline comes first.
            if (timeout_ms >= 0 && caller.next_read_ms > caller.now_ms + timeout_ms) continue;
            caller.now_ms = std::max(caller.now_ms, caller.next_read_ms);
            caller.next_read_ms = caller.now_ms + caller.reads_every_ms;
            caller.room = caller.piece;
        }
        if (fds[i].fd == caller_out && (fds[i].events & POLLOUT) && !caller.behind && !caller.reads_nothing) {
            fds[i].revents = POLLOUT;
            ++writable;
        }
    }
    if (writable) return writable;
    // A wait that does not read wakes only for a hang-up.
    if (line && !arrived() && !caller.arrivals.empty() &&
        ((line->events & POLLIN) || caller.arrivals.front().bytes.empty())) {
        int64_t next = caller.arrivals.front().at_ms;
        if (timeout_ms < 0 || next <= caller.now_ms + timeout_ms) caller.now_ms = next;
    }
    if (line && arrived()) {
        bool hang_up = caller.arrivals.front().bytes.empty();
        line->revents = hang_up ? POLLHUP : (line->events & POLLIN);
        if (line->revents) return 1;
    }
    if (timeout_ms < 0) {
        // Nothing will ever come: the kit would block for good.
        ADD_FAILURE() << "the kit waits without a deadline and without input";
        caller.arrivals.push_back({caller.now_ms, ""});
        return 0;
    }
    caller.now_ms += timeout_ms;
    return 0;
}

int64_t scripted_clock() { return caller.now_ms; }

// A socket's writes take the caller's line as every other write does.
ssize_t scripted_send(int fd, const void* buffer, size_t size, int) { return scripted_write(fd, buffer, size); }

const KitSystem scripted_system = {scripted_read, scripted_write, scripted_send, scripted_poll, scripted_clock};

void type(const std::string& bytes, int64_t at_ms = 0) { caller.arrivals.push_back({at_ms, bytes}); }
void hang_up(int64_t at_ms = 0) { caller.arrivals.push_back({at_ms, ""}); }

// A hook whose own output finds the carrier gone ends the door from inside.
void ending_hook()
{
    fprintf(stderr, "hook\n");
    door_exit(1, false);
}
void printing_hook()
{
    fprintf(stderr, "hook\n");
    door_printf("Returning to BBS.\r\n");
    door_pause(1000);
}

class KitOperations : public ::testing::Test {
protected:
    void start(LineKind kind = LineKind::plain, int32_t seconds_left = -1, ConsoleKind console = ConsoleKind::none)
    {
        caller = ScriptedCaller{};
        kit_system = scripted_system;
        SessionSetup setup = {};
        setup.line.kind = kind;
        setup.line.input_fd = caller_in;
        setup.line.output_fd = caller_out;
        setup.console = console;
        setup.seconds_left = seconds_left;
        kit_session_start(&setup);
    }
    void SetUp() override
    {
        skip_flags = 0;
        caller_ansi = true;
        screen_clearing = true;
        inactivity_seconds = 0;
        before_exit_hook = nullptr;
        start();
    }
    void TearDown() override
    {
        kit_system = real_kit_system;
        kit_session = KitSession{};
        log_path[0] = 0;
        screen_clearing = true;
    }
    std::string sent()
    {
        kit_flush();
        std::string text = caller.received;
        caller.received.clear();
        return text;
    }
};

TEST_F(KitOperations, OutputWaitsForTheNextWaitAndGoesOutInOneWrite)
{
    door_printf("Menu %d\r\n", 1);
    door_set_colour(14);
    door_display("line\n", 5, false);
    door_clear_screen();
    EXPECT_EQ(0, caller.writes);
    type("x", 5);
    EXPECT_EQ('x', door_get_key(true));
    EXPECT_EQ(1, caller.writes);
    EXPECT_EQ("Menu 1\r\n\x1b[0;1;33;40mline\n\x1b[2J\x1b[H", caller.received);
}

TEST_F(KitOperations, LongOutputIsSentWhole)
{
    std::string text(10000, 'a');
    text += "end";
    door_printf("%s", text.c_str());
    EXPECT_EQ(text, sent());
}

TEST_F(KitOperations, ColoursAsAnsiForPcAttributes)
{
    struct {
        uint8_t attribute;
        std::string sequence;
    } cases[] = {
        {7, "\x1b[0;37;40m"},       {10, "\x1b[0;1;32;40m"},  {11, "\x1b[0;1;36;40m"},
        {14, "\x1b[0;1;33;40m"},    {0x1e, "\x1b[0;1;33;44m"}, {0x70, "\x1b[0;30;47m"},
        {0x8c, "\x1b[0;1;5;31;40m"}, {0x46, "\x1b[0;33;41m"},  {0x00, "\x1b[0;30;40m"},
    };
    for (const auto& c : cases) {
        door_set_colour(c.attribute);
        EXPECT_EQ(c.sequence, sent()) << int(c.attribute);
    }
    door_set_colour(0);
    EXPECT_EQ("", sent()) << "the colour already shown is not sent again";

    caller_ansi = false;
    door_set_colour(14);
    door_clear_screen();
    EXPECT_EQ("\f", sent()) << "no colours and a form feed without ANSI";
}

// A caller who turned screen clearing off at the BBS gets no clear, with
// ANSI or without; the checks still run (here: the time warning).
TEST_F(KitOperations, ClearScreenOnlyWhenTheCallerWantsIt)
{
    struct {
        bool ansi;
        bool clearing;
        std::string sent;
    } cases[] = {
        {true, true, "\x1b[2J\x1b[H"}, {false, true, "\f"}, {true, false, ""}, {false, false, ""},
    };
    for (const auto& c : cases) {
        caller_ansi = c.ansi;
        screen_clearing = c.clearing;
        door_clear_screen();
        EXPECT_EQ(c.sent, sent()) << c.ansi << c.clearing;
    }
    start(LineKind::plain, 360);
    caller.now_ms = 61 * 1000;
    screen_clearing = false;
    door_clear_screen();
    EXPECT_EQ("\r\nYou have 5 minutes left.\r\n", sent());
}

TEST_F(KitOperations, SocketLineFiltersTelnetAndSendsNoIac)
{
    start(LineKind::socket);
    type("\xff\xfb\x01\xff\xfd\x03" "a\xff\xff" "b");
    EXPECT_EQ('a', door_get_key(true));
    EXPECT_EQ('\xff', door_get_key(true));
    EXPECT_EQ('b', door_get_key(true));
    door_printf("x\xffy");
    EXPECT_EQ("x y", sent());
    door_display("\xff\xffz\xff", 4, false);
    EXPECT_EQ("  z ", sent()) << "at the ends, and one after another";
}

TEST_F(KitOperations, EnterAndBackspaceWhateverTheTerminalSends)
{
    // CR LF split across reads, CR NUL, bare LF, DEL.
    type("a\r");
    type("\nb\r\0"s, 10);
    type("\n\x7f", 20);
    std::string keys;
    for (int i = 0; i < 6; ++i) keys += door_get_key(true);
    EXPECT_EQ("a\rb\r\r\b", keys);
    EXPECT_EQ(0, door_get_key(false));
}

TEST_F(KitOperations, EscapeSequencesAreNoKeysAndALoneEscWaitsItsTime)
{
    type("\x1b[A\x1b[12;40R\x1b[Dq");
    EXPECT_EQ('q', door_get_key(true));
    type("\x1b", 1000);
    EXPECT_EQ(27, door_get_key(true));
    EXPECT_GE(caller.now_ms, 1000 + escape_time_ms);
    type("\x1b", 2000);
    type("[B", 2000 + escape_time_ms / 2);
    type("z", 3000);
    EXPECT_EQ('z', door_get_key(true)) << "a sequence split in time is still one sequence";
}

TEST_F(KitOperations, EscapeTimeCountsFromTheLatestEsc)
{
    // The second ESC cuts the first short (a key of its own) and begins the
    // arrow key; the first ESC's escape-time ends before the arrow's rest
    // comes, the second's does not.
    int64_t gap = escape_time_ms * 4 / 5;
    type("\x1b", 1000);
    type("\x1b", 1000 + gap);
    type("[A", 1000 + 2 * gap);
    type("z", 3000);
    EXPECT_EQ(27, door_get_key(true));
    EXPECT_EQ('z', door_get_key(true)) << "the arrow key read as letters";
}

TEST_F(KitOperations, GetKeyWithoutWaitingNeverWaits)
{
    EXPECT_EQ(0, door_get_key(false));
    EXPECT_EQ(0, caller.now_ms);
    type("k");
    EXPECT_EQ('k', door_get_key(false));
}

TEST_F(KitOperations, GetAnswerTakesOnlyItsLettersAsWritten)
{
    type("xq7yN\x7f\r");
    EXPECT_EQ('Y', door_get_answer("YN"));
    EXPECT_EQ('n', door_get_answer("yn"));
    EXPECT_EQ('\b', door_get_answer("\b\r"));
    EXPECT_EQ('\r', door_get_answer("\b\r"));
    EXPECT_EQ("", sent()) << "other keys are dropped unseen";
}

TEST_F(KitOperations, InputStringEditing)
{
    struct {
        const char* name;
        std::string typed;
        int max_length;
        unsigned char low, high;
        std::string result, echo;
    } cases[] = {
        {"plain", "abc\r", 10, 32, 255, "abc", "abc\n\r"},
        {"Backspace erases", "ab\b\bx\r", 10, 32, 255, "x", "ab\b \b\b \bx\n\r"},
        {"Backspace on nothing", "\b\bq\r", 10, 32, 255, "q", "q\n\r"},
        {"DEL is Backspace", "ab\x7f\r", 10, 32, 255, "a", "ab\b \b\n\r"},
        {"beyond the length ignored", "abcdef\b\r", 3, 32, 255, "ab", "abc\b \b\n\r"},
        {"outside the range ignored", "a b~\x7e\x7f\x01\r", 10, '!', '~', "ab~", "ab~~\b \b\n\r"},
        {"escape sequences ignored", "a\x1b[Cb\r", 10, 32, 255, "ab", "ab\n\r"},
        {"empty", "\r", 10, 32, 255, "", "\n\r"},
    };
    for (const auto& c : cases) {
        start();
        type(c.typed);
        char buffer[16];
        door_input_string(buffer, c.max_length, c.low, c.high);
        EXPECT_EQ(c.result, buffer) << c.name;
        EXPECT_EQ(c.echo, sent()) << c.name;
    }
}

TEST_F(KitOperations, InputStringLineEndIsOneEnter)
{
    type("ab\r\nc\r");
    char buffer[8];
    door_input_string(buffer, 7, 32, 255);
    EXPECT_STREQ("ab", buffer);
    door_input_string(buffer, 7, 32, 255);
    EXPECT_STREQ("c", buffer);
}

TEST_F(KitOperations, ClearKeysThrowsAwayTypedAhead)
{
    type("abc");
    EXPECT_EQ('a', door_get_key(false));
    type("def");
    door_clear_keys();
    EXPECT_EQ(0, door_get_key(false));
    type("g", 50);
    EXPECT_EQ('g', door_get_key(true));
}

TEST_F(KitOperations, YieldAndPauseBlockInsteadOfSpinning)
{
    door_yield();
    EXPECT_GT(caller.now_ms, 0);
    EXPECT_LE(caller.polls, 2);

    caller.polls = 0;
    type("k", caller.now_ms + 10);
    int64_t before = caller.now_ms;
    door_pause(500);
    EXPECT_EQ(before + 500, caller.now_ms) << "a pause reads no keys";
    EXPECT_LE(caller.polls, 2);
    EXPECT_EQ('k', door_get_key(false));
}

TEST_F(KitOperations, YieldReturnsWhenAKeyArrives)
{
    type("k", 40);
    door_yield();
    EXPECT_EQ(40, caller.now_ms);
    EXPECT_EQ('k', door_get_key(false));
}

TEST_F(KitOperations, TimeLimitWarningsAndTimeLeft)
{
    start(LineKind::plain, 360);
    EXPECT_EQ(6, time_left);
    type("k", 70 * 1000);
    EXPECT_EQ('k', door_get_key(true));
    EXPECT_EQ("\r\nYou have 5 minutes left.\r\n", sent());
    EXPECT_EQ(5, time_left);
    type("k", 290 * 1000);
    door_get_key(true);
    EXPECT_EQ("\r\nYou have 3 minutes left.\r\n\r\nYou have 2 minutes left.\r\n", sent());
    caller.now_ms = 305 * 1000;
    door_printf("x");
    EXPECT_EQ("\r\nYou have 1 minute left.\r\nx", sent()) << "output runs the checks too";
}

// Output alone keeps time_left current to the millisecond a minute goes, and
// minutes the sysop gives or takes count at the next operation, not at the
// next minute.
TEST_F(KitOperations, TimeLeftFollowsTheClockAndTheSysopsMinutes)
{
    start(LineKind::plain, 360);
    struct Step {
        int64_t at_ms;
        int64_t sysop_ms;  // minutes given (+) or taken (-) just before
        int16_t time_left;
    };
    const Step steps[] = {
        {59999, 0, 6}, {60000, 0, 5}, {60001, 0, 5}, {61000, 120000, 7}, {62000, -180000, 4}, {119999, 0, 4},
        {120000, 0, 3},
    };
    for (const Step& step : steps) {
        caller.now_ms = step.at_ms;
        if (step.sysop_ms != 0) time_limit_add(&kit_session.time_limit, step.at_ms, step.sysop_ms);
        door_printf("x");
        EXPECT_EQ(step.time_left, time_left) << "at " << step.at_ms << " ms";
    }
}

// Minutes the sysop takes while the door sends text count from the next
// operation on, not from the next minute; the warning they bring tells what
// is left.
TEST_F(KitOperations, SysopsMinutesDuringOutputCountAtOnce)
{
    start(LineKind::plain, 600, ConsoleKind::line);
    console_state = ConsoleState{};
    console_state.started = true;  // a console with no terminal to draw on
    console_offer_to_session();
    door_printf("a");
    console_state.minutes_change = -6;  // Down, six times
    door_printf("b");
    EXPECT_EQ(4, time_left);
    door_printf("c");
    EXPECT_NE(std::string::npos, sent().find("b\r\nYou have 4 minutes left.\r\nc"));
}

TEST_F(KitOperations, NoTimeLimitLeavesTimeLeftAlone)
{
    time_left = 42;
    start(LineKind::plain, -1);
    type("k", 1000 * 1000);
    door_get_key(true);
    EXPECT_EQ(42, time_left);
    EXPECT_EQ("", sent());
}

TEST_F(KitOperations, InactivityWarnsTenSecondsBefore)
{
    inactivity_seconds = 30;
    type("k", 25 * 1000);
    EXPECT_EQ('k', door_get_key(true));
    EXPECT_EQ("\r\nPress a key within 10 seconds, or the door will end.\r\n", sent());
    EXPECT_EQ(25 * 1000, caller.now_ms);
}

TEST_F(KitOperations, InactivityCountsOnlyAtPromptsAndFromANewLimit)
{
    inactivity_seconds = 30;
    door_pause(60 * 1000);  // not waiting for a key
    inactivity_seconds = 0;
    door_printf("x");
    inactivity_seconds = 30;
    type("k", caller.now_ms + 19 * 1000);
    EXPECT_EQ('k', door_get_key(true));
    EXPECT_EQ("x", sent());
}

std::string temp_log()
{
    char path[] = "/tmp/veldro-log-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    unlink(path);
    return path;
}

using KitOperationsDeathTest = KitOperations;

struct ExitCase {
    const char* name;
    int errorlevel;
    const char* log_line;
};

TEST_F(KitOperationsDeathTest, EndsOfTheCallAndTheirLogLines)
{
    const ExitCase cases[] = {
        {"carrier", 1, "Carrier lost, exiting door\r\n"},
        {"time", 3, "User's time limit expired, exiting door\r\n"},
        {"inactivity", 4, "User keyboard inactivity time limit exceeded, exiting door\r\n"},
        {"quit", 50, "Exiting door with errorlevel 50\r\n"},
    };
    for (const ExitCase& c : cases) {
        std::string log = temp_log();
        auto run = [&] {
            snprintf(log_path, sizeof log_path, "%s", log.c_str());
            strcpy(caller_name, "Zed");
            door_log_open();
            before_exit_hook = printing_hook;
            std::string name = c.name;
            if (name == "carrier") {
                hang_up(5000);
                door_get_key(true);
            } else if (name == "time") {
                start(LineKind::plain, 30);
                door_get_key(true);
            } else if (name == "inactivity") {
                inactivity_seconds = 20;
                door_get_answer("Q");
            } else {
                door_exit(50, false);
            }
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(c.errorlevel), "^hook\n$") << c.name;
        std::string text = read_whole_file(log);
        unlink(log.c_str());
        EXPECT_NE(std::string::npos, text.find("  Zed entering door\r\n")) << c.name;
        size_t last = text.rfind("  ");
        ASSERT_NE(std::string::npos, last) << c.name;
        EXPECT_EQ(c.log_line, text.substr(last + 2)) << c.name;
    }
}

TEST_F(KitOperationsDeathTest, CallerWhoReadsNothingIsEndedAtTheTimeLimit)
{
    EXPECT_EXIT(
        {
            start(LineKind::plain, 600);
            before_exit_hook = printing_hook;
            caller.reads_nothing = true;
            std::string screen(sizeof kit_session.output + 1000, 's');
            door_printf("%s", screen.c_str());
        },
        ::testing::ExitedWithCode(3), "^hook\n$");
}

// A caller who reads nothing while the door writes is idle: the
// inactivity time-out ends the call as at a prompt.
TEST_F(KitOperationsDeathTest, CallerWhoReadsNothingIsEndedByInactivity)
{
    EXPECT_EXIT(
        {
            inactivity_seconds = 20;
            before_exit_hook = printing_hook;
            caller.full = true;
            caller.behind = true;
            std::string screen(sizeof kit_session.output + 1000, 's');
            door_printf("%s", screen.c_str());
        },
        ::testing::ExitedWithCode(4), "^hook\n$");
}

// A caller who reads slowly (a piece a second) is not idle, however long
// the output takes: it goes out whole, without the inactivity warning.
TEST_F(KitOperations, CallerWhoReadsSlowlyIsNotIdle)
{
    inactivity_seconds = 20;
    caller.reads_every_ms = 1000;
    caller.piece = 512;
    std::string text(64 * 1024, 'x');
    door_display(text.data(), text.size(), false);
    kit_flush();
    EXPECT_TRUE(text == caller.received) << caller.received.size() << " bytes";
    EXPECT_GE(caller.now_ms, 127 * 1000);
    caller.received.clear();
    type("k", caller.now_ms + 5 * 1000);
    EXPECT_EQ('k', door_get_key(true));
    EXPECT_EQ("", sent());
}

// Long text goes out in pieces as large as the output buffer while the
// caller keeps up; a caller who is behind, and a serial line, get smaller
// ones, so that the stop keys are looked for more often.
TEST_F(KitOperations, LongTextGoesOutInPiecesByTheLine)
{
    const struct {
        LineKind kind;
        bool behind;
        size_t piece;
    } lines[] = {{LineKind::plain, false, sizeof kit_session.output},
                 {LineKind::socket, false, sizeof kit_session.output},
                 {LineKind::socket, true, slow_piece_size},
                 {LineKind::tty, false, slow_piece_size}};
    for (const auto& line : lines) {
        start(line.kind);
        caller.behind = line.behind;
        std::string text(3 * line.piece - 1, 'x');
        door_display(text.data(), text.size(), false);
        EXPECT_EQ(2 * line.piece, caller.received.size()) << static_cast<int>(line.kind) << line.behind;
        EXPECT_EQ(text, caller.received + sent());
    }
}

// The alarm that bounds a write to a caller who stops reading stays armed
// from one write to the next, and is armed afresh when the expiry moves or
// the alarm has gone off (alarm() tells the seconds left of the one armed).
TEST_F(KitOperations, WriteAlarmFollowsTheTimeLimitsExpiry)
{
    start(LineKind::plain, 600);
    door_printf("a");
    EXPECT_EQ("a", sent());
    unsigned armed = alarm(0);
    EXPECT_NEAR(601, armed, 1);
    alarm(armed);
    time_limit_add(&kit_session.time_limit, 0, 120 * 1000);
    door_printf("b");
    EXPECT_EQ("b", sent());
    EXPECT_NEAR(721, alarm(0), 1) << "the sysop's minutes move the alarm";
    alarm_signalled = 1;  // as if it had gone off
    door_printf("c");
    EXPECT_EQ("c", sent());
    EXPECT_NEAR(721, alarm(0), 1);
}

// The exit's last output to a caller who takes part of it and then nothing:
// the alarm cuts the write short once, and the exit goes on from there.
TEST_F(KitOperationsDeathTest, ExitsWriteEndsAtItsAlarmAfterPartOfIt)
{
    EXPECT_EXIT(
        {
            before_exit_hook = printing_hook;
            caller.room_limited = true;
            caller.room = 5;
            door_exit(1, false);
        },
        ::testing::ExitedWithCode(1), "^hook\n$");
}

// A signal noted while the line is full, whose wake-up another wait has
// taken already, stops the write at once: nothing else would wake it.
TEST_F(KitOperations, FullLineGivesWayToASignalNotedBefore)
{
    door_display("abc", 3, false);
    caller.full = true;
    caller.behind = true;
    terminate_signalled = 1;
    kit_flush();
    terminate_signalled = 0;
    EXPECT_EQ(3u, kit_session.output_length);
    EXPECT_EQ("", caller.received);
}

TEST_F(KitOperationsDeathTest, TerminateSignalEndsAsALostCarrier)
{
    EXPECT_EXIT(
        {
            before_exit_hook = printing_hook;
            ASSERT_EQ(0, signals_install());
            raise(SIGTERM);
            door_get_key(false);
        },
        ::testing::ExitedWithCode(1), "^hook\n$");
}

TEST_F(KitOperationsDeathTest, HookRunsOnceWhenItEndsTheDoorItself)
{
    EXPECT_EXIT(
        {
            before_exit_hook = ending_hook;
            door_exit(50, false);
        },
        ::testing::ExitedWithCode(1), "^hook\n$");
}

TEST_F(KitOperations, CarrierCheckCanBeSkipped)
{
    skip_flags = skip_carrier_check;
    inactivity_seconds = 0;
    hang_up();
    EXPECT_EQ(0, door_get_key(false));
    door_printf("still here");
    door_pause(100);
    EXPECT_EQ(100, caller.now_ms);
    EXPECT_FALSE(kit_session.line.alive);
}

}  // namespace
