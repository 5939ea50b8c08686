/*
 * Serves sysops' consoles over a Unix-domain socket while a call runs. attach_open sets up one
 * static AttachPoint, which the functions here share and attach_close resets. The caller's output
 * enters through attach_output, which feeds the screen model and copies the bytes into the buffers
 * of attached consoles. The wait loop fills its poll() with attach_poll_fill and hands the results
 * to attach_poll_events, which accepts connections, turns frames into keys for the client and
 * sends what is buffered. Time-driven work, such as status lines, lone ESCs, silent connections
 * and refusal logging, is left to attach_check.
 */
#include "kit/console/console_attach.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "kit/console/attach_socket.h"
#include "kit/console/console.h"
#include "kit/console/sysop_keys.h"
#include "kit/screen/ansi.h"
#include "kit/session/log.h"
#include "kit/session/operations.h"
#include "kit/session/session.h"
#include "kit/session/timers.h"
#include "kit/sys/system.h"

namespace {
// The kernel's share of a console's buffering, on top of attach_buffer_limit.
constexpr int socket_buffer = 32768;
constexpr int listen_backlog = 4;
}  // namespace

// The attach point of this call; attach_open begins it afresh.
static AttachPoint attach_point;

static AttachPoint& point() { return attach_point; }

int attach_consoles() { return attach_point.attached; }

// Reports why attaching is impossible. The callers then return with open still false, which makes
// attach_output, attach_poll_fill and attach_close do nothing for this call.
static void no_attach_point(const std::string& reason)
{
    kit_sysop_line((reason + "; the door offers no console to attach").c_str());
}

static int bind_to(int fd, const sockaddr_un& address)
{
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Whether a door still listens at address: a socket left by a door that
// ended refuses the connection.
static bool someone_listens(const sockaddr_un& address)
{
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Without a probe nothing is known, so the address counts as in use: the caller would
    // otherwise unlink a socket that may still be served.
    if (probe < 0) return true;
    int result = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Kept before close(), which may overwrite errno.
    int error = errno;
    close(probe);
    // Only a refused connection or a vanished file proves the name free. Other errors, such as
    // EAGAIN from a listener whose backlog is full, count as a living door.
    return result == 0 || (error != ECONNREFUSED && error != ENOENT);
}

// The board's game directory: where its nodes' log lies.
static AttachBoard board_of_log()
{
    // The slash stays in the directory: "/games/one/door.log" gives "/games/one/", and a path
    // without a slash gives ".".
    const char* slash = strrchr(log_path, '/');
    return attach_board(slash ? std::string(log_path, static_cast<size_t>(slash - log_path + 1)) : ".");
}

void attach_open(int screen_rows, const AttachClient* client)
{
    AttachPoint& a = point();
    // Overwriting the struct closes no descriptor and unlinks no socket, so an attach point that
    // is still open must go through attach_close first.
    a = AttachPoint{};
    a.client = client;
    std::string dirs[3];
    int count = 0;
    attach_run_dirs(dirs, &count);
    std::string error;
    if (attach_run_dir_make(dirs[0], &error) != 0) {
        no_attach_point("The console's run directory: " + error);
        return;
    }
    AttachBoard board = board_of_log();
    std::string path = dirs[0] + "/" + attach_socket_name(node_number, board.key);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating null, so a path exactly as long as the array is
    // refused. With the 108 bytes of Linux, 107 is the longest that passes.
    if (path.size() >= sizeof address.sun_path) {
        no_attach_point("The console's socket " + path + " is too long for a socket's name (" +
                        std::to_string(path.size()) + " bytes, at most " +
                        std::to_string(sizeof address.sun_path - 1) + ")");
        return;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        no_attach_point(std::string("Unable to make the console's socket: ") + strerror(errno));
        return;
    }
    int bound = bind_to(fd, address);
    // A socket's file outlives its process, so the name being taken does not show that a door is
    // running. Only a failed probe allows the file to be removed and the bind tried once more.
    if (bound != 0 && errno == EADDRINUSE) {
        if (someone_listens(address)) {
            close(fd);
            no_attach_point("Another door of " + board.path + " on node " + std::to_string(node_number) +
                            " offers its console at " + path);
            return;
        }
        unlink(path.c_str());
        bound = bind_to(fd, address);
    }
    struct stat info;
    // The mode is set before listen(), so no connection can be made while the file still has the
    // permissions the umask left. lstat() then records which file this is, for attach_close to
    // compare.
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, listen_backlog) != 0 ||
        lstat(path.c_str(), &info) != 0) {
        // Called before the clean-up below, as unlink() and close() could change the errno it
        // reports.
        no_attach_point("Unable to offer the console at " + path + ": " + strerror(errno));
        // If bind() failed, the file at this path is not this door's and stays.
        if (bound == 0) unlink(path.c_str());
        close(fd);
        return;
    }
    a.listen_fd = fd;
    a.path = path;
    a.board = board.path;
    a.device = info.st_dev;
    a.inode = info.st_ino;
    screen_model_reset(&a.screen, screen_rows);
    // Gathering stops below attach_gather_size before a further piece is appended, so this leaves
    // room for a nearly full gather plus one whole output buffer without growing the string.
    a.gathered.reserve(attach_gather_size + sizeof kit_session.output);
    a.open = true;
}

// The screen model with all the caller has been sent.
static ScreenModel& screen()
{
    AttachPoint& a = point();
    // Feeding is put off until somebody needs the model. Code that reads it must come through
    // here, or it would miss the bytes still gathered.
    if (!a.gathered.empty()) {
        screen_model_feed(&a.screen, a.gathered.data(), a.gathered.size());
        a.gathered.clear();
    }
    return a.screen;
}

static void drop_console(AttachedConsole* console)
{
    // Keeps the count equal to the number of slots marked attached. The reset below sets fd to -1,
    // which marks the slot free, so callers test fd after anything that may drop the console.
    if (console->attached) --point().attached;
    close(console->fd);
    *console = AttachedConsole{};
}

// Sends what the console holds, as much as it takes now.
static void send_waiting(AttachedConsole* console)
{
    // Counts the bytes the socket took. If 600 of 1000 go out before it is full, the loop breaks
    // and the last 400 stay in output for the next POLLOUT or flush.
    size_t done = 0;
    while (done < console->output.size()) {
        ssize_t count = send(console->fd, console->output.data() + done, console->output.size() - done,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0) {
            done += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // A full socket is no failure: the rest is kept. Other errors end the console.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        drop_console(console);  // the sysop's end is gone
        return;
    }
    console->output.erase(0, done);
}

static std::string keys_row(const AttachedConsole* console)
{
    // The refusal of Alt-J goes before a notice, and both go before the list of keys.
    if (console->shell_refused) return status_row_no_shell(console->size.columns);
    if (!console->notice.empty()) return status_row_notice(console->notice, console->size.columns);
    return status_row_attached_keys(console->size.columns);
}

static void draw_status(AttachedConsole* console)
{
    // The values drawn are remembered so that attach_check can tell when the line is out of date.
    console->drawn = point().client->status();
    console->status_due = false;
    // The last argument matters for a status line of one row: it then shows the refusal or notice
    // in place of the caller's row.
    console->output += console_status_draw(console->drawn, console->size, keys_row(console),
                                           console->shell_refused || !console->notice.empty());
}

// The whole screen afresh: the window, the caller's screen in it and the
// status line. Only between escape sequences of the caller's output.
static void redraw(AttachedConsole* console)
{
    const ScreenModel& model = screen();
    // CAN ends a sequence the console was left inside when output was dropped.
    if (console->cut_in_sequence) console->output += "\x18";
    // Colour, scroll region and screen are reset before the window is set up; on a cleared screen
    // no room has to be made for the status line. This is not measured against
    // attach_buffer_limit, but catch_up calls it only with output empty.
    console->output += "\x1b[0m\x1b[r\x1b[2J" + console_window_begin(console->size, false) +
                       screen_model_draw(&model, console_window_rows(console->size), console->size.columns);
    // Drawn last, between a cursor save and restore, so the cursor ends where the caller's screen
    // has it.
    draw_status(console);
    console->behind = false;
    console->cut_in_sequence = false;
}

static void queue(AttachedConsole* console, const char* bytes, size_t length, bool idle_before)
{
    // The bytes can be dropped because the model has them already and the redraw will show their
    // effect.
    if (console->behind) return;
    // A piece is queued whole or not at all: with 32000 bytes held, 1000 more would exceed 32768,
    // so none of them is added.
    if (console->output.size() + length > attach_buffer_limit) {
        // It stalled: what it holds goes out when it reads again, then the screen afresh.
        console->behind = true;
        // What the console holds ends where this piece would have begun, so the state before the
        // piece decides whether it stops inside a sequence.
        console->cut_in_sequence = !idle_before;
        return;
    }
    console->output.append(bytes, length);
}

void attach_output(const unsigned char* bytes, size_t length)
{
    AttachPoint& a = point();
    if (!a.open) return;
    const char* text = reinterpret_cast<const char*>(bytes);
    // With nobody attached the bytes are only gathered, and the model takes them once
    // attach_gather_size is reached.
    if (a.attached == 0) {
        a.gathered.append(text, length);
        if (a.gathered.size() >= attach_gather_size) screen();
        return;
    }
    // Anything still gathered is fed first, so that the idle state and clear count read next
    // belong to the moment just before these bytes.
    ScreenModel& model = screen();
    bool idle_before = screen_model_idle(&model);
    uint32_t clears = model.clears;
    screen_model_feed(&model, text, length);
    // A caller's terminal without ANSI clears on a form feed; the console's does not.
    std::string translated;
    // The model was fed the bytes as they came; only the copy for the consoles is translated. That
    // copy is declared outside this block because text points into it until the loop ends.
    if (memchr(text, '\f', length)) {
        for (size_t i = 0; i < length; ++i) {
            if (text[i] == '\f')
                translated += ansi_clear_screen;
            else
                translated += text[i];
        }
        text = translated.data();
        length = translated.size();
    }
    bool idle = screen_model_idle(&model);
    for (AttachedConsole& console : a.consoles) {
        if (!console.attached) continue;
        queue(&console, text, length, idle_before);
        // A clear screen took the status line with it, and ends what a notice told.
        if (model.clears != clears) {
            console.status_due = true;
            console.notice.clear();
        }
        // Status bytes put inside a half-sent sequence would garble it. Otherwise the line stays
        // due, and attach_check draws it later.
        if (console.status_due && idle && !console.behind) draw_status(&console);
    }
}

// Text for the listing: printable ASCII only, so that it cannot break the
// line or play on the sysop's terminal.
static std::string plain(const std::string& text, size_t longest)
{
    std::string out;
    for (char c : text) {
        // The limit counts characters before blanks are trimmed, so leading blanks use it up.
        // Control bytes and those outside ASCII become blanks: "\tSam\n" comes out as "Sam".
        if (out.size() == longest) break;
        out += c >= 0x20 && c < 0x7f && c != '\t' ? c : ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    size_t start = out.find_first_not_of(' ');
    return start == std::string::npos ? "" : out.substr(start);
}

void attach_notice(const char* text)
{
    if (point().attached == 0) return;
    std::string notice = plain(text, 200);
    for (AttachedConsole& console : point().consoles) {
        if (!console.attached) continue;
        // Only stored and marked due here; the text reaches the console when its status line is
        // next drawn.
        console.notice = notice;
        console.status_due = true;
    }
}

static std::string doing()
{
    const KitSession& s = kit_session;
    if (point().client->busy()) return "in a chat with the sysop";
    // Takes in gathered output first, so the row under the cursor is the current one.
    const ScreenModel& model = screen();
    std::string shown = plain(screen_model_row_text(&model, model.row), 50);
    if (s.inactivity.wait_start_ms >= 0) return "waiting for a key at \"" + shown + "\"";
    return "sending \"" + shown + "\"";
}

static void answer_list(AttachedConsole* console)
{
    StatusValues values = point().client->status();
    std::string minutes = values.minutes_left >= unlimited_minutes ? "-" : std::to_string(values.minutes_left);
    // Five fields separated by tabs and ended by a line feed. Names, screen text and board pass
    // through plain(), which turns tabs and line feeds into blanks, so they cannot split a field
    // or the line.
    console->output = std::to_string(values.node) + "\t" + plain(values.caller_name, 35) + "\t" + minutes + "\t" +
                      doing() + "\t" + plain(point().board, 200) + "\n";
    send_waiting(console);
    // send_waiting may have dropped the console already; closing a second time would act on fd -1.
    if (console->fd >= 0) drop_console(console);
}

// "ROWS COLUMNS" of a frame; the default size for anything else.
static ConsoleSize size_of(const unsigned char* payload, size_t length)
{
    // The payload has no terminating null, which strtol needs, so it is copied into a string.
    std::string text(reinterpret_cast<const char*>(payload), length);
    char* end = nullptr;
    long rows = strtol(text.c_str(), &end, 10);
    // Exactly one number must end at a blank and the next at the end of the text: "25 80" gives 25
    // rows and 80 columns, while "25x80" and "25 80 " give the default size.
    if (end == text.c_str() || *end != ' ') return ConsoleSize{};
    const char* rest = end + 1;
    long columns = strtol(rest, &end, 10);
    if (end == rest || *end != 0 || rows > 1000 || columns > 1000) return ConsoleSize{};
    return console_size_or_default(static_cast<int>(rows), static_cast<int>(columns));
}

static void key_of_console(AttachedConsole* console, const DecodedKey& key)
{
    // The first key after a message clears it and still takes effect. Clearing comes before the
    // shell test, so a repeated Alt-J sets the refusal again.
    if (console->shell_refused || !console->notice.empty()) {
        console->shell_refused = false;
        console->notice.clear();
        console->status_due = true;
    }
    if (sysop_key_of(key) == SysopKey::shell) {
        console->shell_refused = true;
        console->status_due = true;
        return;
    }
    point().client->key(key);
}

static void take_keys(AttachedConsole* console, const unsigned char* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        DecodedKey keys[key_decoder_max_keys];
        int decoded = key_decoder_feed(&console->decoder, bytes[i], keys);
        // Should handling one key drop the console, the keys decoded after it are not delivered.
        for (int k = 0; k < decoded && console->fd >= 0; ++k) key_of_console(console, keys[k]);
        // An ESC may be a key by itself or begin a sequence. This time lets attach_check settle it
        // once escape_time_ms has passed with the decoder still pending.
        if (bytes[i] == 27) console->escape_started_ms = kit_system.monotonic_ms();
    }
}

// Acts on the whole frames the console has sent.
static void take_frames(AttachedConsole* console)
{
    size_t used = 0;
    // A frame is a type byte, a length byte and that many bytes of payload, so "25 80" as a size
    // makes 7 bytes. An incomplete frame stays in input until the rest arrives.
    while (console->fd >= 0 && console->input_length - used >= 2) {
        const unsigned char* frame = console->input + used;
        size_t length = frame[1];
        if (console->input_length - used < 2 + length) break;
        used += 2 + length;
        const unsigned char* payload = frame + 2;
        // The first frame decides what the connection is: a listing is answered and closed, an
        // attach request makes it a console, and another type closes it. Later frames of unknown
        // type are skipped.
        if (!console->attached) {
            if (frame[0] == frame_list) {
                answer_list(console);
                return;
            }
            if (frame[0] != frame_attach) {
                drop_console(console);
                return;
            }
            console->attached = true;
            ++point().attached;
            // The caller's screen gets priority over the second status row: 25 rows with a caller
            // of 24 lines leave one status row and a window of 24, while 26 rows leave two.
            console->size = console_size_for_caller(size_of(payload, length), screen_lines);
            // A status line of one row tells its keys until the sysop's first one.
            if (console->size.status_rows < 2) console->notice = plain(status_row_attached_keys(200), 200);
            console->behind = true;  // drawn at the next point between escape sequences
        } else if (frame[0] == frame_keys) {
            take_keys(console, payload, length);
        } else if (frame[0] == frame_size) {
            // Drawn afresh in the new size once what it holds has gone out.
            console->size = console_size_for_caller(size_of(payload, length), screen_lines);
            console->behind = true;
        }
    }
    // A dropped console's slot has been reset, so there is no remainder to move.
    if (console->fd < 0) return;
    console->input_length -= used;
    memmove(console->input, console->input + used, console->input_length);
}

static void read_console(AttachedConsole* console)
{
    // Never zero: a frame takes at most 2 + 255 bytes, so an unfinished one leaves at most 256 of
    // the 300 in use. With no room read() would return 0, which is taken below for a detach.
    size_t room = sizeof console->input - console->input_length;
    ssize_t count = read(console->fd, console->input + console->input_length, room);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (count <= 0) {
        drop_console(console);  // detached, or gone
        return;
    }
    console->input_length += static_cast<size_t>(count);
    take_frames(console);
}

static void refuse(int fd, const char* text)
{
    ssize_t ignored = send(fd, text, strlen(text), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
    close(fd);
}

static void accept_consoles()
{
    AttachPoint& a = point();
    for (;;) {
        // Accepts until the non-blocking socket has no more to give, so one wake-up serves all the
        // waiting connections.
        int fd = accept4(a.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        long uid = attach_peer_uid(fd);
        if (uid != static_cast<long>(geteuid())) {
            // Only counted here: the log line is written by a check
            // (log_refusals), never from inside the wait that accepts.
            refuse(fd, "Only the account that runs the door may attach to its console.\r\n");
            ++a.refused_unlogged;
            a.refused_uid = uid;
            continue;
        }
        // Connections that have not yet sent a frame hold a slot too, which is why
        // tend_connections puts a limit on their silence.
        AttachedConsole* free_slot = nullptr;
        for (AttachedConsole& console : a.consoles)
            if (!free_slot && console.fd < 0) free_slot = &console;
        if (!free_slot) {
            refuse(fd, "Too many consoles are attached to this door.\r\n");
            continue;
        }
        int size = socket_buffer;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        *free_slot = AttachedConsole{};
        free_slot->fd = fd;
        free_slot->connected_ms = kit_system.monotonic_ms();
    }
}

// When the refusals counted so far are due in the log.
static int64_t refusals_due_ms()
{
    const AttachPoint& a = point();
    // INT64_MAX means nothing is due, and INT64_MIN that this attach point has logged no refusal
    // yet, so the first is due at once. Otherwise the interval counts from the last line: logged
    // at 10000, due again at 70000.
    if (a.refused_unlogged == 0) return INT64_MAX;
    if (a.refusal_logged_ms == INT64_MIN) return INT64_MIN;
    return a.refusal_logged_ms + refusal_log_interval_ms;
}

static void log_refusals()
{
    AttachPoint& a = point();
    char line[100];
    if (a.refused_unlogged == 1)
        snprintf(line, sizeof line, "Refused a console for user id %ld", a.refused_uid);
    else
        snprintf(line, sizeof line, "Refused %d consoles, the last for user id %ld", a.refused_unlogged, a.refused_uid);
    a.refused_unlogged = 0;
    a.refusal_logged_ms = kit_system.monotonic_ms();
    door_log_write(line);
}

// Consoles that have not said what they want in time are closed, and the
// refusals due are logged.
static void tend_connections(int64_t now)
{
    for (AttachedConsole& console : point().consoles)
        if (console.fd >= 0 && !console.attached && now >= console.connected_ms + silent_console_ms)
            drop_console(&console);
    if (now >= refusals_due_ms()) log_refusals();
}

static int64_t connections_deadline()
{
    int64_t deadline = refusals_due_ms();
    for (const AttachedConsole& console : point().consoles)
        if (console.fd >= 0 && !console.attached && console.connected_ms + silent_console_ms < deadline)
            deadline = console.connected_ms + silent_console_ms;
    return deadline;
}

bool attach_active()
{
    const AttachPoint& a = point();
    if (a.attached > 0 || a.refused_unlogged > 0) return true;
    for (const AttachedConsole& console : a.consoles)
        if (console.fd >= 0) return true;
    return false;
}

int attach_poll_fill(struct pollfd* fds)
{
    AttachPoint& a = point();
    if (!a.open) return 0;
    int count = 0;
    fds[count++] = {a.listen_fd, POLLIN, 0};
    for (AttachedConsole& console : a.consoles) {
        if (console.fd < 0) continue;
        short events = POLLIN;
        // Asked for only while output waits; an idle socket is nearly always writable and would
        // make each poll() return immediately.
        if (!console.output.empty()) events |= POLLOUT;
        fds[count++] = {console.fd, events, 0};
    }
    return count;
}

static AttachedConsole* console_of(int fd)
{
    // Finds nothing when the console was dropped after the poll set was filled, and the caller
    // then passes over the stale event.
    for (AttachedConsole& console : point().consoles)
        if (console.fd == fd && fd >= 0) return &console;
    return nullptr;
}

// A console that has taken all it held and is behind is drawn afresh.
static void catch_up(AttachedConsole* console)
{
    // The held output must be gone first, as the redraw replaces all that was missed, and the
    // model must be between sequences so that the caller's next bytes start cleanly after it.
    if (console->fd >= 0 && console->attached && console->behind && console->output.empty() &&
        screen_model_idle(&screen()))
        redraw(console);
}

static void send_and_catch_up(AttachedConsole* console)
{
    send_waiting(console);
    catch_up(console);
    // Sends a redraw that catch_up has just queued without waiting for the next flush or POLLOUT.
    if (console->fd >= 0 && !console->output.empty()) send_waiting(console);
}

void attach_poll_events(const struct pollfd* fds, int count)
{
    AttachPoint& a = point();
    for (int i = 0; i < count; ++i) {
        if (!fds[i].revents) continue;
        if (fds[i].fd == a.listen_fd) {
            accept_consoles();
            continue;
        }
        AttachedConsole* console = console_of(fds[i].fd);
        if (!console) continue;
        // Hang-ups and errors are also read, so that frames sent before the end are still taken
        // and read() itself reports the end. The read may drop the console, hence the test of fd
        // below.
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) read_console(console);
        if (console->fd >= 0 && (fds[i].revents & POLLOUT)) send_and_catch_up(console);
    }
}

void attach_flush()
{
    AttachPoint& a = point();
    if (a.attached == 0) return;
    for (AttachedConsole& console : a.consoles)
        if (console.attached) send_and_catch_up(&console);
}

bool attach_check()
{
    AttachPoint& a = point();
    int64_t now = kit_system.monotonic_ms();
    // Comes before the early return because silent connections and counted refusals need tending
    // even with no console attached.
    tend_connections(now);
    if (a.attached == 0) return false;
    bool idle = screen_model_idle(&screen());
    StatusValues values = point().client->status();
    bool waiting = false;
    for (AttachedConsole& console : a.consoles) {
        if (!console.attached) continue;
        if (key_decoder_pending(&console.decoder) && now >= console.escape_started_ms + escape_time_ms) {
            DecodedKey keys[key_decoder_max_keys];
            int expired = key_decoder_expire(&console.decoder, keys);
            for (int k = 0; k < expired && console.fd >= 0; ++k) key_of_console(&console, keys[k]);
        }
        // A console that is behind gets its status line with the redraw, so drawing it here would
        // be wasted.
        if (console.fd < 0 || console.behind) continue;
        // Also notices changes nobody marked, such as the minutes left going from 35 to 34.
        bool outdated = console.status_due || !(console.drawn == values);
        if (outdated && idle)
            draw_status(&console);
        else if (outdated)
            waiting = true;
    }
    return waiting;
}

bool attach_due()
{
    // A pending decoder counts as due even before its escape-time is over; attach_check does the
    // timing. Changed status values are not looked for here.
    for (const AttachedConsole& console : point().consoles)
        if (console.attached && (console.status_due || key_decoder_pending(&console.decoder))) return true;
    return kit_system.monotonic_ms() >= connections_deadline();
}

int64_t attach_next_deadline()
{
    // Starts from the silent connections and refusals, then takes the earliest end of an
    // escape-time if that is sooner.
    int64_t deadline = connections_deadline();
    for (const AttachedConsole& console : point().consoles)
        if (console.attached && key_decoder_pending(&console.decoder) &&
            console.escape_started_ms + escape_time_ms < deadline)
            deadline = console.escape_started_ms + escape_time_ms;
    return deadline;
}

void attach_close()
{
    AttachPoint& a = point();
    if (!a.open) return;
    // No later check will run for this attach point, so counted refusals are logged now without
    // waiting for the interval.
    if (a.refused_unlogged > 0) log_refusals();
    for (AttachedConsole& console : a.consoles) {
        if (console.fd < 0) continue;
        // One last non-blocking try; what the socket does not take is given up, so a stalled
        // console cannot hold up the door's end.
        send_waiting(&console);
        if (console.fd >= 0) drop_console(&console);
    }
    // A door that took the name over since (this one's was stale to it) keeps its socket.
    struct stat info;
    if (lstat(a.path.c_str(), &info) == 0 && info.st_dev == a.device && info.st_ino == a.inode) unlink(a.path.c_str());
    close(a.listen_fd);
    // Clears open and the descriptors, which makes a second attach_close return at once.
    a = AttachPoint{};
}
