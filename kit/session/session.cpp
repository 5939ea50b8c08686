#include "kit/session/session.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/session/log.h"
#include "kit/session/operations.h"
#include "kit/sys/lock_wait.h"
#include "kit/sys/signals.h"
#include "kit/sys/system.h"

KitSession kit_session;

// How long the exit waits for a caller who does not take its last output.
constexpr unsigned exit_write_seconds = 3;

// The time-limit expiry the write alarm is armed for; none_armed when it is
// not. Outside the session: what a session armed, the next one disarms.
constexpr int64_t none_armed = INT64_MIN;
static int64_t alarm_armed_for_ms = none_armed;

// No console: the session's own hooks do nothing.
static void no_output(const char*, size_t) {}
static void no_line_output(const unsigned char*, size_t) {}
static void no_text(const char*, int) {}
static void nothing() {}
static int no_descriptors(struct pollfd*) { return 0; }
static void no_events(const struct pollfd*, int) {}
static int64_t never(bool) { return INT64_MAX; }
static bool not_due() { return false; }
static int64_t no_deadline() { return INT64_MAX; }
static bool no_sysop_key(const DecodedKey&) { return false; }
static void no_child_screen(bool) {}
static int nowhere() { return -1; }
const ConsoleHooks kit_no_console = {
    .mirror = no_output,
    .line_tap = no_line_output,
    .write = no_text,
    .flush = nothing,
    .poll_fill = no_descriptors,
    .poll_events = no_events,
    .check = never,
    .due = not_due,
    .next_deadline = no_deadline,
    .take_sysop_key = no_sysop_key,
    .child_screen_begin = no_child_screen,
    .child_screen_end = nothing,
    .error_fd = nowhere,
    .end = nothing,
};

void kit_console_register(const ConsoleHooks* hooks) { kit_session.console_hooks = hooks; }

static const Line* caller_line() { return kit_session.active ? &kit_session.line : nullptr; }

void kit_session_start(const SessionSetup* setup)
{
    if (alarm_armed_for_ms != none_armed) {
        signals_alarm(0);
        alarm_armed_for_ms = none_armed;
    }
    kit_session = KitSession{};
    kit_session.line = setup->line;
    kit_session.console = setup->console;
    int64_t now = kit_system.monotonic_ms();
    time_limit_start(&kit_session.time_limit, now, setup->seconds_left);
    if (setup->seconds_left >= 0) time_left = time_limit_minutes_left(&kit_session.time_limit, now);
    inactivity_set(&kit_session.inactivity, inactivity_seconds, now);
    kit_session.active = true;
    lock_wait_checks = kit_run_checks_aside;
    kit_log_caller_line = caller_line;
    line_signal_ends_door = kit_signal_ends_door;
}

static void output_text(const char* text);

[[noreturn]] static void end_for_time()
{
    output_text("\r\nYour time is up.\r\n");
    door_exit(3, false);
}

// A line that could not be made non-blocking holds a write to a caller who
// stops reading: an alarm at the expiry of the time limit still ends the
// call when it should (a full line's wait has the expiry as its deadline
// anyway). It stays armed from one
// write to the next and is armed afresh only when the expiry moves or the
// alarm has gone off: between writes it interrupts no more than a wait,
// which takes it as a wake-up (and one that comes early, after the sysop
// gave minutes, cuts a write short that goes on after the checks).
static void arm_write_alarm()
{
    KitSession& s = kit_session;
    if (s.exiting) {
        // Only a signal that comes during the exit's write cuts it short, not
        // the one that began the exit.
        signals_drain();
        signals_alarm(exit_write_seconds);
        alarm_armed_for_ms = none_armed;
        return;
    }
    const TimeLimit& limit = s.time_limit;
    if (limit.limit_ms < 0) return;
    int64_t expiry = limit.start_ms + limit.limit_ms;
    if (expiry == alarm_armed_for_ms && !alarm_signalled) return;
    // Rounded up, so that it never comes before the expiry.
    int64_t left = expiry - kit_system.monotonic_ms();
    signals_alarm(left < 1000 ? 1 : static_cast<unsigned>(left / 1000 + 1));
    alarm_armed_for_ms = expiry;
}

static void run_wait_checks(bool for_key);

// Whether a signal that ends the door, or the write alarm, has been noted.
static bool write_interrupted() { return kit_signal_ends_door() || alarm_signalled; }

// The line takes no more output now: waits until it does, serving what
// every wait serves meanwhile. The inactivity time-out counts the wait, unless
// the line takes output again (the caller reads; a wait for a key that
// was under way counts on as before). 0 when the line takes more,
// line_write_stopped when a signal that ends the door (or the write alarm)
// came first, -1 when the line is gone.
static int wait_for_room()
{
    KitSession& s = kit_session;
    s.output_waiting = true;
    // What the checks add meanwhile joins the output where the buffer has room.
    s.piece_size = sizeof s.output;
    bool idle_from_here = s.inactivity.wait_start_ms < 0;
    inactivity_begin_wait(&s.inactivity, kit_system.monotonic_ms());
    int result;
    for (;;) {
        if (write_interrupted()) {
            result = line_write_stopped;
            break;
        }
        run_wait_checks(true);
        if (!s.line.alive) {
            result = -1;
            break;
        }
        s.console_hooks->flush();
        int64_t now = kit_system.monotonic_ms();
        int64_t deadline = kit_next_deadline();
        int timeout = -1;
        if (deadline != INT64_MAX) {
            int64_t left = deadline - now;
            timeout = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        struct pollfd fds[2 + console_poll_max] = {{s.line.output_fd, POLLOUT, 0}, {signals_wake_fd(), POLLIN, 0}};
        int console = s.console_hooks->poll_fill(fds + 2);
        int ready = kit_system.poll(fds, static_cast<nfds_t>(2 + console), timeout);
        if (ready <= 0) continue;
        if (fds[1].revents & POLLIN) signals_drain();
        s.console_hooks->poll_events(fds + 2, console);
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            s.line.alive = false;
            result = -1;
            break;
        }
        if (fds[0].revents & POLLOUT) {
            result = 0;
            break;
        }
    }
    if (idle_from_here && result == 0)
        inactivity_cancel_wait(&s.inactivity);
    else if (idle_from_here)
        inactivity_end_wait(&s.inactivity, kit_system.monotonic_ms());
    s.output_waiting = false;
    s.piece_size = slow_piece_size;
    return result;
}

// The first count bytes of the output have gone out.
static void drop_sent(size_t count)
{
    KitSession& s = kit_session;
    memmove(s.output, s.output + count, s.output_length - count);
    s.output_length -= count;
}

void kit_flush()
{
    KitSession& s = kit_session;
    s.console_hooks->flush();
    if (s.output_length == 0) return;
    // The flush under way sends it (the exit's own goes on from where that
    // one stopped).
    if (s.output_waiting && !s.exiting) return;
    s.flushed_since_look = true;
    s.piece_size = slow_piece_size;
    for (;;) {
        if (!s.line.alive) {
            s.output_length = 0;
            return;
        }
        arm_write_alarm();
        size_t written = 0;
        int result = line_write(&s.line, s.output, s.output_length, &written,
                                s.exiting ? WriteMode::exiting : WriteMode::normal);
        if (s.exiting) signals_alarm(0);
        drop_sent(written);
        if (result == line_write_full) result = wait_for_room();
        if (result == 0 && s.output_length > 0) continue;
        if (result == line_write_stopped && time_limit_minutes_left(&s.time_limit, kit_system.monotonic_ms()) == 0) {
            s.output_length = 0;  // never to be read
            end_for_time();
        }
        // Sent; or a signal came first, and the rest goes out after the check
        // that acts on it; or the carrier is gone (noted in line.alive for
        // the next check).
        if (result == -1) s.output_length = 0;
        return;
    }
}

// A local run's line is the sysop's own terminal: once that has hung up
// nobody can ever type again, so its loss ends the door even without a
// carrier check (at a prompt with no inactivity time-out it would wait for
// ever).
bool kit_carrier_counts()
{
    return !(skip_flags & skip_carrier_check) || kit_session.console == ConsoleKind::line;
}

bool kit_signal_ends_door() { return terminate_signalled || (hang_up_signalled && kit_carrier_counts()); }

void kit_child_of_call(ChildIo* io)
{
    io->line_input_fd = kit_session.line.input_fd;
    io->line_output_fd = kit_session.line.output_fd;
    io->door_ending = kit_signal_ends_door;
}

// Whether the caller's line would take more output at once: the caller
// keeps up. A serial line is taken as slow.
static bool line_takes_more()
{
    KitSession& s = kit_session;
    if (s.line.kind == LineKind::tty || !s.line.alive) return false;
    struct pollfd fd = {s.line.output_fd, POLLOUT, 0};
    return kit_system.poll(&fd, 1, 0) == 1 && (fd.revents & POLLOUT);
}

void kit_output_line_only(const char* bytes, size_t length)
{
    KitSession& s = kit_session;
    // The line takes nothing now: text beyond the room left (a warning to
    // a caller who reads nothing) is not kept.
    if (s.output_waiting && !s.exiting && length > sizeof s.output - s.output_length)
        length = sizeof s.output - s.output_length;
    while (length > 0) {
        if (s.output_length >= s.piece_size && s.piece_size < sizeof s.output && line_takes_more())
            s.piece_size = sizeof s.output;
        while (s.output_length >= s.piece_size) {
            kit_flush();
            // Cut short by a signal that ends the door: what is left will
            // never matter to the caller.
            if (s.output_length >= s.piece_size && kit_signal_ends_door()) s.output_length = 0;
        }
        size_t room = s.piece_size - s.output_length;
        size_t count = length < room ? length : room;
        line_copy_output(&s.line, s.output + s.output_length, bytes, count);
        s.console_hooks->line_tap(s.output + s.output_length, count);
        s.output_length += count;
        bytes += count;
        length -= count;
    }
}

void kit_output(const char* bytes, size_t length)
{
    kit_output_line_only(bytes, length);
    kit_session.console_hooks->mirror(bytes, length);
}

static void output_text(const char* text) { kit_output(text, strlen(text)); }

static void warn_time_left(int minutes)
{
    char text[80];
    snprintf(text, sizeof text, "\r\nYou have %d minute%s left.\r\n", minutes, minutes == 1 ? "" : "s");
    output_text(text);
}

// The checks in full, at now; works out until when the next ones have
// nothing to do.
static void run_all_checks(bool at_prompt, int64_t now)
{
    KitSession& s = kit_session;
    int64_t quiet_until = INT64_MAX;
    // The sysop's minutes, given in the console's part, count at the next check.
    int64_t limit_ms = s.time_limit.limit_ms;
    if (limit_ms >= 0) {
        time_left = time_limit_minutes_left(&s.time_limit, now);
        int minutes = 0;
        switch (time_limit_check(&s.time_limit, now, &minutes)) {
        case TimerEvent::warning:
            warn_time_left(minutes);
            break;
        case TimerEvent::expired:
            end_for_time();
        case TimerEvent::none:
            break;
        }
        int64_t next_minute = time_limit_next_minute(&s.time_limit, now);
        int64_t next_event = time_limit_next_deadline(&s.time_limit);
        quiet_until = next_minute < next_event ? next_minute : next_event;
    }

    int64_t console = s.console_hooks->check(at_prompt);
    if (console < quiet_until) quiet_until = console;

    inactivity_set(&s.inactivity, inactivity_seconds, now);
    if (at_prompt) {
        switch (inactivity_check(&s.inactivity, now)) {
        case TimerEvent::warning: {
            char text[80];
            snprintf(text, sizeof text, "\r\nPress a key within %d seconds, or the door will end.\r\n",
                     inactivity_warning_seconds);
            output_text(text);
            break;
        }
        case TimerEvent::expired:
            output_text("\r\nNo key pressed for too long.\r\n");
            door_exit(4, false);
        case TimerEvent::none:
            break;
        }
    }
    // Outside a prompt the inactivity time-out is not looked at, so what is
    // due then stays due for the next prompt.
    int64_t idle = inactivity_due_ms(&s.inactivity);
    if (idle < quiet_until) quiet_until = idle;

    s.quiet_until_ms = quiet_until;
    s.quiet_for_limit_ms = limit_ms;
}

// Whether the checks at now have nothing to do: the time worked out last is
// still ahead, and nothing has changed that it did not count on.
static bool checks_quiet(int64_t now)
{
    const KitSession& s = kit_session;
    return now < s.quiet_until_ms && s.time_limit.limit_ms == s.quiet_for_limit_ms &&
           inactivity_seconds == s.inactivity.seconds && !s.console_hooks->due();
}

static void end_for_lost_line()
{
    KitSession& s = kit_session;
    if (kit_signal_ends_door() || (!s.line.alive && kit_carrier_counts())) door_exit(1, false);
}

void kit_run_checks(bool at_prompt)
{
    KitSession& s = kit_session;
    if (!s.active || s.exiting) return;
    end_for_lost_line();
    // Most operations come between two moments when something is due: one
    // reading of the clock tells.
    int64_t now = kit_system.monotonic_ms();
    if (checks_quiet(now)) return;
    run_all_checks(at_prompt, now);
}

// The checks of a wait: in full on every wake-up, as the wait's deadline
// was worked out from the state of the moment.
static void run_wait_checks(bool for_key)
{
    KitSession& s = kit_session;
    if (!s.active || s.exiting) return;
    end_for_lost_line();
    run_all_checks(for_key, kit_system.monotonic_ms());
}

int64_t kit_next_deadline()
{
    int64_t time = time_limit_next_deadline(&kit_session.time_limit);
    int64_t idle = inactivity_next_deadline(&kit_session.inactivity);
    int64_t console = kit_session.console_hooks->next_deadline();
    int64_t earliest = time < idle ? time : idle;
    return console < earliest ? console : earliest;
}

static void queue_key(unsigned char key)
{
    KitSession& s = kit_session;
    // The line is read only as far as the queue has room (read_line_once),
    // so this loses a key only where decoding gives more keys than bytes.
    if (s.key_count == sizeof s.keys) return;
    s.keys[(s.key_head + s.key_count) % sizeof s.keys] = key;
    ++s.key_count;
}

void kit_queue_keys(const DecodedKey* keys, int count)
{
    for (int i = 0; i < count; ++i) {
        // In local mode the line is the console, and its sysop keys are the sysop's.
        if (kit_session.console == ConsoleKind::line && kit_session.console_hooks->take_sysop_key(keys[i])) continue;
        switch (keys[i].kind) {
        case KeyKind::character:
            queue_key(keys[i].code);
            break;
        case KeyKind::alt:
            // The caller's Alt is no sysop key: ESC and the letter, as typed.
            queue_key(27);
            queue_key(keys[i].code);
            break;
        case KeyKind::up:
        case KeyKind::down:
            break;  // cursor keys mean nothing to the door
        }
    }
    if (count > 0) inactivity_key(&kit_session.inactivity, kit_system.monotonic_ms());
}

// Reads once from the line and decodes what came. No more is read than the
// key queue has room for: what the caller types ahead of the door waits in
// the line's own buffers, so that a pasted line longer than the queue keeps
// its Enter.
static void read_line_once()
{
    KitSession& s = kit_session;
    unsigned char bytes[512];
    size_t room = sizeof s.keys - s.key_count;
    if (room == 0) return;
    ssize_t count = line_read(&s.line, bytes, room < sizeof bytes ? room : sizeof bytes);
    if (count <= 0) return;
    for (ssize_t i = 0; i < count; ++i) {
        DecodedKey keys[key_decoder_max_keys];
        int decoded = key_decoder_feed(&s.decoder, bytes[i], keys);
        kit_queue_keys(keys, decoded);
        // Every ESC starts a sequence of its own, also one that cuts short
        // the sequence before it: the escape-time counts from the latest.
        if (bytes[i] == 27) s.escape_started_ms = kit_system.monotonic_ms();
    }
}

static void expire_escape()
{
    KitSession& s = kit_session;
    if (!key_decoder_pending(&s.decoder) || kit_system.monotonic_ms() < s.escape_started_ms + escape_time_ms)
        return;
    DecodedKey keys[key_decoder_max_keys];
    kit_queue_keys(keys, key_decoder_expire(&s.decoder, keys));
}

// Polls the line and the signal pipe, and the consoles unless without
// them; events is what the line is watched for (0 still reports a
// hang-up). Returns the line's revents.
static short poll_line(short events, int timeout_ms, bool with_consoles = true)
{
    KitSession& s = kit_session;
    struct pollfd fds[2 + console_poll_max] = {{s.line.alive ? s.line.input_fd : -1, events, 0},
                                               {signals_wake_fd(), POLLIN, 0}};
    int console = with_consoles ? s.console_hooks->poll_fill(fds + 2) : 0;
    int ready = kit_system.poll(fds, static_cast<nfds_t>(2 + console), timeout_ms);
    if (ready <= 0) return 0;
    if (fds[1].revents & POLLIN) signals_drain();
    s.console_hooks->poll_events(fds + 2, console);
    return fds[0].revents;
}

// What a wait that does not read sees of the caller's hang-up.
static short hang_up_events()
{
    return kit_session.line.kind == LineKind::socket ? POLLRDHUP : 0;
}

void kit_run_checks_aside()
{
    KitSession& s = kit_session;
    if (!s.active || s.exiting) return;
    if (poll_line(hang_up_events(), 0, false) & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) s.line.alive = false;
    run_wait_checks(false);
}

void kit_read_available()
{
    KitSession& s = kit_session;
    if (!s.flushed_since_look && s.output_length > s.output_at_look) return;
    s.flushed_since_look = false;
    s.output_at_look = s.output_length;
    // Bounded: a line that streams without pause must not hold the door here.
    for (int round = 0; round < 8 && s.line.alive && s.key_count < sizeof s.keys; ++round) {
        short revents = poll_line(POLLIN, 0);
        if (!(revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) break;
        read_line_once();
    }
    expire_escape();
}

void kit_wait(WaitFor what, int64_t until_ms)
{
    KitSession& s = kit_session;
    bool for_key = what == WaitFor::key;
    for (;;) {
        run_wait_checks(for_key);
        int64_t now = kit_system.monotonic_ms();
        if (for_key && s.key_count > 0) break;
        if (now >= until_ms) break;
        kit_flush();
        run_wait_checks(for_key);  // the flush may have found the carrier gone
        if (for_key) inactivity_begin_wait(&s.inactivity, now);

        int64_t deadline = until_ms;
        int64_t checks = s.exiting ? INT64_MAX : kit_next_deadline();
        if (checks < deadline) deadline = checks;
        if (for_key && key_decoder_pending(&s.decoder) && s.escape_started_ms + escape_time_ms < deadline)
            deadline = s.escape_started_ms + escape_time_ms;
        int timeout = -1;
        if (deadline != INT64_MAX) {
            int64_t left = deadline - now;
            timeout = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        // Without reading, a socket's hang-up shows as the end of what the
        // caller sends (POLLRDHUP): a TCP caller who closes sends FIN, not a
        // reset. A terminal and a pipe report POLLHUP without being asked.
        short events = for_key ? POLLIN : hang_up_events();
        short revents = poll_line(events, timeout);
        if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) {
            if (for_key)
                read_line_once();
            else
                s.line.alive = false;  // a hang-up while the door only waits
        }
        if (for_key) expire_escape();
    }
    if (for_key) inactivity_end_wait(&s.inactivity, kit_system.monotonic_ms());
}

char kit_take_key()
{
    KitSession& s = kit_session;
    if (s.key_count == 0) return 0;
    unsigned char key = s.keys[s.key_head];
    s.key_head = (s.key_head + 1) % sizeof s.keys;
    --s.key_count;
    return static_cast<char>(key);
}

void kit_discard_input()
{
    KitSession& s = kit_session;
    for (int round = 0; round < 64 && s.line.alive; ++round) {
        short revents = poll_line(POLLIN, 0);
        if (!(revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) break;
        unsigned char bytes[512];
        if (line_read(&s.line, bytes, sizeof bytes) < 0) break;
    }
    key_decoder_reset(&s.decoder);
    s.decoder.after_cr = false;
    s.key_head = 0;
    s.key_count = 0;
}

// How the call ends: the log's line for each of the kit's errorlevels.
static const char* exit_text(int errorlevel)
{
    switch (errorlevel) {
    case 1:
        return "Carrier lost, exiting door";
    case 2:
        return "System operator terminating call, exiting door";
    case 3:
        return "User's time limit expired, exiting door";
    case 4:
        return "User keyboard inactivity time limit exceeded, exiting door";
    case 5:
        return "System operator returning user to BBS, exiting door";
    default:
        return nullptr;
    }
}

void door_exit(int errorlevel, bool hang_up)
{
    KitSession& s = kit_session;
    bool first = !s.exiting;
    s.exiting = true;
    // The hook may itself end the door (its output finds the carrier gone):
    // that inner call finishes the exit, and the hook never runs twice.
    if (first && before_exit_hook) before_exit_hook();
    if (s.active) {
        kit_flush();
        s.console_hooks->end();
        if (hang_up && baud_rate != 0) line_hang_up(&s.line);
        line_restore_modes(&s.line);
        signals_release_line();
        line_close_output(&s.line);
        const char* text = exit_text(errorlevel);
        char numbered[64];
        if (!text && errorlevel > 5) {
            snprintf(numbered, sizeof numbered, "Exiting door with errorlevel %d", errorlevel);
            text = numbered;
        }
        if (text) door_log_write(text);
        kit_sysop_lines_unlogged();
    }
    fflush(stdout);
    exit(errorlevel);
}
