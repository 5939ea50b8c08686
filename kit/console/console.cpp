#include "kit/console/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "kit/console/chat.h"
#include "kit/console/shell.h"
#include "kit/screen/ansi.h"
#include "kit/session/log.h"
#include "kit/session/operations.h"
#include "kit/session/session.h"
#include "kit/session/timers.h"
#include "kit/sys/signals.h"
#include "kit/sys/system.h"

namespace {
// Sysop keys typed while the door sends a long text are looked for this often.
constexpr int input_check_ms = 100;
// A sysop's terminal that takes nothing for this long loses the rest of a
// write: the caller's door must not wait for the console.
constexpr int stalled_ms = 1000;
// The sysop's terminal's text is written in pieces of about this size.
constexpr size_t output_chunk = 4096;
}  // namespace

ConsoleState console_state;

static ConsoleState& console() { return console_state; }

static bool has_terminal() { return kit_session.console == ConsoleKind::terminal; }

StatusValues console_status_values() { return StatusValues{caller_name, node_number, baud_rate, time_left}; }

bool console_present() { return kit_session.console != ConsoleKind::none || attach_consoles() > 0; }

// A chat or a shell runs: no other action starts.
static bool consoles_busy() { return console().busy; }

// Whether the checks have a console to look after.
static bool checked() { return console().started || attach_active(); }

static ConsoleSize measure(int fd)
{
    struct winsize size = {};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return ConsoleSize{};
    return console_size_or_default(size.ws_row, size.ws_col);
}

// The console's terminal takes a size. In local mode it is the caller's own
// screen, and the rows the status line leaves are all the caller has: the
// door pages by them (or by fewer, when the drop file asks for fewer).
static void take_size(ConsoleSize size)
{
    ConsoleState& c = console();
    c.size = size;
    if (has_terminal()) return;
    int rows = console_window_rows(size);
    screen_lines = static_cast<int16_t>(c.caller_lines > 0 && c.caller_lines < rows ? c.caller_lines : rows);
}

// The console's own text: to the sysop's terminal, or in local mode into the
// line's output.
static void emit(const std::string& text)
{
    if (has_terminal()) {
        console().output += text;
        if (console().output.size() >= output_chunk) console_flush();
    } else {
        kit_output_line_only(text.data(), text.size());
    }
}

// The console's terminal: the sysop's own, or the line in local mode.
static int terminal_fd() { return has_terminal() ? console().terminal.output_fd : kit_session.line.output_fd; }

// The console's size as it is now, with the status line laid out: a
// sysop's console keeps room for the caller's screen length.
static ConsoleSize measure_console()
{
    ConsoleSize size = measure(terminal_fd());
    return has_terminal() ? console_size_for_caller(size, screen_lines) : size;
}

static void draw_status()
{
    ConsoleState& c = console();
    // The sysop may have resized the terminal: the window follows.
    ConsoleSize size = measure_console();
    if (!(size == c.size)) {
        emit(console_window_resized(c.size, size));
        take_size(size);
    }
    c.drawn = console_status_values();
    c.status_due = false;
    emit(console_status_draw(c.drawn, c.size));
}

// The sysop is told, in the log, why the door runs without its console.
static void without_console(const std::string& why)
{
    kit_sysop_line((why + "; the door goes on without it").c_str());
}

// The sysop's terminal is gone (closed, hung up): the door goes on headless.
static void lose_terminal(const char* reason)
{
    ConsoleState& c = console();
    without_console("The console VELDRO_CONSOLE=" + c.path + " is gone (" + reason + ")");
    line_restore_modes(&c.terminal);
    close(c.terminal.input_fd);
    c.output.clear();
    c.started = false;
    kit_session.console = ConsoleKind::none;
}

static bool same_device(int fd, int other)
{
    struct stat one, two;
    return fstat(fd, &one) == 0 && fstat(other, &two) == 0 && S_ISCHR(one.st_mode) && S_ISCHR(two.st_mode) &&
           one.st_rdev == two.st_rdev;
}

// Whether the terminal at fd is the caller's line itself: the same device,
// or /dev/tty while the line is the door's controlling terminal.
static bool is_the_line(int fd)
{
    const Line& line = kit_session.line;
    if (same_device(fd, line.input_fd) || same_device(fd, line.output_fd)) return true;
    struct stat console_device;
    bool controlling = fstat(fd, &console_device) == 0 && console_device.st_rdev == makedev(5, 0);
    return controlling && line.kind == LineKind::tty && tcgetsid(line.input_fd) == getsid(0);
}

static bool open_terminal(const char* path)
{
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        without_console(std::string("Unable to open the console VELDRO_CONSOLE=") + path + ": " + strerror(errno));
        return false;
    }
    if (!isatty(fd)) {
        without_console(std::string("The console VELDRO_CONSOLE=") + path + " is not a terminal");
        close(fd);
        return false;
    }
    if (is_the_line(fd)) {
        // Every text would reach the caller twice.
        without_console(std::string("The console VELDRO_CONSOLE=") + path + " is the caller's own line");
        close(fd);
        return false;
    }
    Line& terminal = console().terminal;
    terminal = Line{};
    terminal.kind = LineKind::tty;
    terminal.input_fd = fd;
    terminal.output_fd = fd;
    line_make_raw(&terminal);
    console().path = path;
    kit_session.console = ConsoleKind::terminal;
    return true;
}

static const ConsoleHooks hooks = {
    .mirror = console_mirror,
    .line_tap = attach_output,
    .write = console_write,
    .flush = console_flush,
    .poll_fill = console_poll_fill,
    .poll_events = console_poll_events,
    .check = console_check,
    .due = console_due,
    .next_deadline = console_next_deadline,
    .take_sysop_key = console_take_sysop_key,
    .child_screen_begin = console_child_screen_begin,
    .child_screen_end = console_child_screen_end,
    .error_fd = console_error_fd,
    .end = console_end,
};

void console_offer_to_session() { kit_console_register(&hooks); }

void console_start(int caller_lines)
{
    console_state = ConsoleState{};
    ConsoleState& c = console();
    c.caller_lines = caller_lines;
    console_offer_to_session();
    // A local run's terminal is its console; a caller on a line can be
    // watched from any terminal of the sysop's.
    static const AttachClient attach_client = {console_key, console_status_values, consoles_busy};
    if (kit_session.console != ConsoleKind::line) attach_open(screen_lines > 25 ? screen_lines : 25, &attach_client);
    if (kit_session.console == ConsoleKind::none) {
        const char* path = getenv("VELDRO_CONSOLE");
        if (!path || !*path || !open_terminal(path)) return;
        take_size(measure_console());
        c.started = true;
        emit(std::string("\x1b[0m\x1b[2J\x1b[H") + console_window_begin(c.size, false));
    } else {
        // Pipes or a file are no screen to draw on.
        if (kit_session.line.kind != LineKind::tty) return;
        take_size(measure_console());
        c.started = true;
        emit(console_window_begin(c.size, true));
    }
    draw_status();
}

void console_mirror(const char* bytes, size_t length)
{
    ConsoleState& c = console();
    if (!c.started) return;
    bool terminal = has_terminal();
    for (size_t i = 0; i < length; ++i) {
        switch (console_scan(&c.scanner, static_cast<unsigned char>(bytes[i]))) {
        case ScannedByte::plain:
            if (terminal) c.output += bytes[i];
            break;
        case ScannedByte::clear:
            if (terminal) c.output += bytes[i];
            c.status_due = true;
            break;
        case ScannedByte::form_feed:
            // The caller's terminal clears on it; the console's does not.
            if (terminal) {
                c.output += ansi_clear_screen;
                c.status_due = true;
            }
            break;
        }
    }
    if (c.status_due && console_scanner_idle(&c.scanner))
        draw_status();
    else if (terminal && c.output.size() >= output_chunk)
        console_flush();
}

void console_write(const char* text, int attribute)
{
    attach_notice(text);
    if (!console().started || !has_terminal()) return;
    char colour[ansi_colour_size];
    bool coloured = attribute >= 0 && attribute <= 255;
    if (coloured) {
        ansi_colour(static_cast<uint8_t>(attribute), colour);
        emit(colour);
    }
    emit(text);
    if (!coloured) return;
    // The mirror goes on in the colour the caller sees.
    if (kit_session.colour >= 0) {
        ansi_colour(static_cast<uint8_t>(kit_session.colour), colour);
        emit(colour);
    } else {
        emit("\x1b[0m");
    }
}

// Waits up to stalled_ms for the terminal to take more. 0 when it does, 1
// when it stalled, -1 when it is gone.
static int wait_writable(int fd)
{
    for (;;) {
        struct pollfd out = {fd, POLLOUT, 0};
        int ready = poll(&out, 1, stalled_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return 1;
        if (ready < 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL))) return -1;
        return 0;
    }
}

void console_flush()
{
    ConsoleState& c = console();
    attach_flush();
    if (!c.started || !has_terminal() || c.output.empty()) return;
    int fd = c.terminal.output_fd;
    size_t done = 0;
    while (done < c.output.size()) {
        ssize_t count = write(fd, c.output.data() + done, c.output.size() - done);
        if (count > 0) {
            done += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        bool full = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        int waited = !full ? -1 : c.stalled ? 1 : wait_writable(fd);
        if (waited == 0) continue;
        if (waited == 1) {
            // The rest is lost; the status line at least comes back once the
            // terminal takes text again.
            c.stalled = true;
            c.status_due = true;
            break;
        }
        lose_terminal(count < 0 ? strerror(errno) : "hang-up");
        return;
    }
    if (done == c.output.size()) c.stalled = false;
    c.output.clear();
}

int console_poll_fd() { return console().started && has_terminal() ? console().terminal.input_fd : -1; }

int console_poll_fill(struct pollfd* fds)
{
    fds[0] = {console_poll_fd(), POLLIN, 0};
    return 1 + attach_poll_fill(fds + 1);
}

void console_poll_events(const struct pollfd* fds, int count)
{
    if (count < 1) return;
    if (fds[0].revents) console_read_keys(fds[0].revents);
    attach_poll_events(fds + 1, count - 1);
}

// A sysop key: noted for the next check, or dropped while a chat or shell
// runs. False for every other key.
static bool note_sysop_key(const DecodedKey& key)
{
    SysopKey sysop = sysop_key_of(key);
    if (sysop == SysopKey::none) return false;
    ConsoleState& c = console();
    if (c.busy) return true;
    if (sysop == SysopKey::more_time)
        ++c.minutes_change;
    else if (sysop == SysopKey::less_time)
        --c.minutes_change;
    else
        c.pending = sysop;
    return true;
}

void console_key(const DecodedKey& key)
{
    if (note_sysop_key(key)) return;
    ConsoleState& c = console();
    if (!c.busy) {
        kit_queue_keys(&key, 1);
        return;
    }
    // In a chat the sysop's typing is the sysop's; Alt and cursor keys mean nothing there.
    if (key.kind == KeyKind::character && c.chat_key_count < sizeof c.chat_keys)
        c.chat_keys[c.chat_key_count++] = key.code;
}

static void decode_terminal_bytes(const unsigned char* bytes, ssize_t count)
{
    ConsoleState& c = console();
    for (ssize_t i = 0; i < count; ++i) {
        DecodedKey keys[key_decoder_max_keys];
        int decoded = key_decoder_feed(&c.decoder, bytes[i], keys);
        for (int k = 0; k < decoded; ++k) console_key(keys[k]);
        // As on the line: the escape-time counts from the latest ESC.
        if (bytes[i] == 27) c.escape_started_ms = kit_system.monotonic_ms();
    }
}

void console_read_keys(short revents)
{
    ConsoleState& c = console();
    if (!c.started || !has_terminal()) return;
    if (revents & POLLNVAL) {
        lose_terminal("not open");
        return;
    }
    unsigned char bytes[256];
    ssize_t count = read(c.terminal.input_fd, bytes, sizeof bytes);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        // Nothing to read and a hang-up reported: it would be reported again and again.
        if (revents & (POLLHUP | POLLERR)) lose_terminal("hang-up");
        return;
    }
    if (count <= 0) {
        lose_terminal(count == 0 ? "end of file" : strerror(errno));
        return;
    }
    decode_terminal_bytes(bytes, count);
}

bool console_take_sysop_key(const DecodedKey& key) { return console().started && note_sysop_key(key); }

// The sysop's keys typed while the door only writes.
static void read_input_now()
{
    if (kit_session.console == ConsoleKind::line) {
        kit_read_available();
        return;
    }
    struct pollfd fds[console_poll_max];
    int count = console_poll_fill(fds);
    if (poll(fds, static_cast<nfds_t>(count), 0) > 0) console_poll_events(fds, count);
}

// The terminal the sysop's shell runs on: the sysop's terminal, or the line
// in local mode; -1 when there is no console.
static int shell_terminal()
{
    if (kit_session.console == ConsoleKind::line) return console().started ? kit_session.line.output_fd : -1;
    return console_poll_fd();
}

static char take_chat_key()
{
    ConsoleState& c = console();
    if (c.chat_key_count == 0) return 0;
    char key = static_cast<char>(c.chat_keys[0]);
    memmove(c.chat_keys, c.chat_keys + 1, --c.chat_key_count);
    return key;
}

static void chat()
{
    static const ChatConsole chat_console = {console_present, take_chat_key};
    sysop_chat(&chat_console);
}

static void shell() { sysop_shell(shell_terminal()); }

// A chat or shell: the caller's wait for a key is not idle time meanwhile,
// and the sysop's action counts as activity.
static void run_busy(void (*action)(), DoorHook after_hook)
{
    KitSession& s = kit_session;
    inactivity_end_wait(&s.inactivity, kit_system.monotonic_ms());
    ConsoleState& c = console();
    c.busy = true;
    c.chat_key_count = 0;
    action();
    c.busy = false;
    inactivity_key(&s.inactivity, kit_system.monotonic_ms());
    // The hook may draw, and its output may start the next action.
    if (after_hook) after_hook();
}

// The sysop's key ends the call wherever the caller is, mostly at a prompt
// in the colour of the caller's typing: what the door says on its way out
// starts on a line of its own, in the normal colour.
static void end_callers_line()
{
    door_set_colour(7);
    door_printf("\r\n");
}

static void run_sysop_actions()
{
    ConsoleState& c = console();
    if (c.minutes_change != 0) {
        int64_t now = kit_system.monotonic_ms();
        time_limit_add(&kit_session.time_limit, now, c.minutes_change * int64_t{60000});
        c.minutes_change = 0;
        if (kit_session.time_limit.limit_ms >= 0) time_left = time_limit_minutes_left(&kit_session.time_limit, now);
    }
    SysopKey action = c.pending;
    // A chat or shell waits until the caller's line has taken what was sent before it.
    if ((action == SysopKey::chat || action == SysopKey::shell) && kit_session.output_waiting) return;
    c.pending = SysopKey::none;
    switch (action) {
    case SysopKey::chat:
        run_busy(chat, after_chat_hook);
        break;
    case SysopKey::shell:
        run_busy(shell, after_shell_hook);
        break;
    case SysopKey::hang_up:
        end_callers_line();
        door_exit(2, true);
    case SysopKey::back_to_bbs:
        end_callers_line();
        door_exit(5, false);
    case SysopKey::none:
    case SysopKey::more_time:
    case SysopKey::less_time:
        break;
    }
}

static bool status_outdated()
{
    const ConsoleState& c = console();
    return c.status_due || !(c.drawn == console_status_values());
}

int64_t console_check(bool at_prompt)
{
    ConsoleState& c = console();
    if (!checked()) return INT64_MAX;
    int64_t now = kit_system.monotonic_ms();
    if (c.started && has_terminal() && key_decoder_pending(&c.decoder) &&
        now >= c.escape_started_ms + escape_time_ms) {
        DecodedKey keys[key_decoder_max_keys];
        int expired = key_decoder_expire(&c.decoder, keys);
        for (int k = 0; k < expired; ++k) console_key(keys[k]);
    }
    if (!at_prompt && !c.busy && now >= c.next_input_check_ms) {
        c.next_input_check_ms = now + input_check_ms;
        read_input_now();
    }
    bool attached_waits = attach_check();
    if (!c.busy) run_sysop_actions();
    if (!c.started) return attached_waits ? INT64_MIN : c.next_input_check_ms;
    // A terminal that is the door's own tells of a new size (SIGWINCH); the
    // sysop's console is measured at every check.
    resize_signalled = 0;
    if (!(measure_console() == c.size)) c.status_due = true;
    if (status_outdated() && console_scanner_idle(&c.scanner)) draw_status();
    // A status line that waits for the end of an escape sequence is drawn at
    // the next check that finds the sequence ended.
    return status_outdated() || attached_waits ? INT64_MIN : c.next_input_check_ms;
}

bool console_due()
{
    const ConsoleState& c = console();
    if (!checked()) return false;
    if (c.pending != SysopKey::none || c.minutes_change != 0 || attach_due()) return true;
    return c.started && (c.status_due || resize_signalled || key_decoder_pending(&c.decoder));
}

int64_t console_next_deadline()
{
    ConsoleState& c = console();
    if (!checked()) return INT64_MAX;
    int64_t deadline = time_limit_next_minute(&kit_session.time_limit, kit_system.monotonic_ms());
    int64_t attached = attach_next_deadline();
    if (attached < deadline) deadline = attached;
    if (has_terminal() && key_decoder_pending(&c.decoder) && c.escape_started_ms + escape_time_ms < deadline)
        deadline = c.escape_started_ms + escape_time_ms;
    return deadline;
}

void console_child_screen_begin(bool full_screen)
{
    ConsoleState& c = console();
    if (!c.started) return;
    emit(console_child_begin(console_status_values(), c.size, full_screen));
    kit_flush();
    // The sysop's terminal as the sysop set it up, for what the child writes there.
    if (has_terminal()) line_restore_modes(&c.terminal);
}

void console_child_screen_end()
{
    ConsoleState& c = console();
    if (!c.started) return;
    if (has_terminal()) line_make_raw(&c.terminal);
    // The sysop may have changed the terminal's size meanwhile.
    take_size(measure_console());
    c.drawn = console_status_values();
    c.status_due = false;
    c.scanner = ConsoleScanner{};
    emit(console_child_end(c.drawn, c.size));
    kit_flush();
}

int console_error_fd() { return console_poll_fd(); }

void console_end()
{
    ConsoleState& c = console();
    attach_close();
    if (!c.started) return;
    emit(console_window_end(c.size));
    kit_flush();
    c.started = false;
    if (!has_terminal()) return;
    line_restore_modes(&c.terminal);
    close(c.terminal.input_fd);
    kit_session.console = ConsoleKind::none;
}
