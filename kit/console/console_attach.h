// The door's attach point: sysops' consoles that come and go while the door
// runs, over a Unix-domain socket of the door's own (kit/console/attach_socket.h),
// as veldro-console attaches them.
//
// Principles of operation
// - console_start opens it for a caller on a line (a local run's terminal
//   is the console already). While nobody is attached it costs the door the
//   listening socket in its waits' poll(), where only a connection wakes
//   it, and the screen model (kit/screen/screen_model.h) that every byte the caller
//   is sent passes through: gathered and fed to it in large pieces, which
//   it takes in little more than a look at each byte. No output is kept for
//   anybody.
// - A console that attaches is drawn the screen as the caller has it, in
//   the window above the status line of its own terminal's size, then sent
//   everything the caller is sent as it goes out. Its keys are the sysop's,
//   as on VELDRO_CONSOLE's terminal; several consoles may be attached, and
//   all of them type (keys count in the order they come). Alt-J is refused
//   on an attached console, on its status line: the shell needs a terminal
//   of the door's own. Texts for the console alone (the chat's hint, the
//   screen output's notice) are shown in the status line's second row, until
//   the console's next key or the caller's next clear screen: the window
//   shows the caller's screen and nothing else.
// - Output for a console waits in a bounded buffer and goes out with
//   non-blocking writes at every flush of the line. A console whose reader
//   stalls loses what does not fit; once it has taken what it holds, it is
//   drawn the whole screen afresh from the model. The caller never waits for
//   a console.
// - The door's board is the directory of its activity log (log_path), the
//   game directory that the board's nodes share: its socket is named for
//   it (kit/console/attach_socket.h), and the listing names it.
// - Only a peer of the door's own user id is served; any other is told so
//   and closed, and logged: the first at once, the rest counted and logged
//   as one line a refusal_log_interval_ms later (a flood of them costs the
//   log a line a minute). A console that has not said what it wants within
//   silent_console_ms is closed, so that connections that never speak
//   cannot keep the sysop out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>
#include <poll.h>
#include <string>
#include <sys/types.h>

#include "kit/console/console_screen.h"
#include "kit/line/keys.h"
#include "kit/screen/screen_model.h"

// Consoles at once, attached or still saying what they want.
constexpr int attach_max_consoles = 4;
// A console's own buffer; what does not fit is dropped.
constexpr size_t attach_buffer_limit = 32768;
// While nobody is attached, the caller's output is gathered up to this much
// before the screen model takes it.
constexpr size_t attach_gather_size = 8192;
// Descriptors the attach point puts into a poll().
constexpr int attach_poll_max = 1 + attach_max_consoles;
// How long a connection may take to say what it wants.
constexpr int silent_console_ms = 5000;
// Refused consoles are logged one line in this long at most.
constexpr int refusal_log_interval_ms = 60000;

struct AttachedConsole {
    int fd = -1;
    bool attached = false;           // it asked to attach (else it has yet to say)
    unsigned char input[300];        // frames not yet whole
    size_t input_length = 0;
    std::string output;              // waiting to go out
    bool behind = true;              // nothing is sent until the screen is drawn afresh
    bool cut_in_sequence = false;    // what it was sent last ended inside an escape sequence
    ConsoleSize size;
    bool status_due = false;
    StatusValues drawn;
    bool shell_refused = false;      // the status line tells why Alt-J did nothing
    std::string notice;              // a text for the console alone, in the status line
    KeyDecoder decoder;
    int64_t escape_started_ms = 0;
    int64_t connected_ms = 0;        // when it was accepted
};

// What the attach point asks of the console that opens it.
struct AttachClient {
    void (*key)(const DecodedKey& key);  // a key typed on an attached console
    StatusValues (*status)();            // what the status line shows
    bool (*busy)();                      // a chat or a shell runs
};

struct AttachPoint {
    bool open = false;
    const AttachClient* client = nullptr;
    int listen_fd = -1;
    std::string path;                // the socket, removed at the end while it is still this one
    std::string board;               // the game directory's real path, for the listing
    dev_t device = 0;
    ino_t inode = 0;
    ScreenModel screen;
    std::string gathered;            // sent to the caller, not yet in the screen model
    AttachedConsole consoles[attach_max_consoles];
    int attached = 0;                // how many of them are attached
    int64_t refusal_logged_ms = INT64_MIN;  // when a refusal was logged last
    int refused_unlogged = 0;        // refusals since, not yet in the log
    long refused_uid = -1;           // the last of their user ids
};

// Opens the attach point for the node (node_number) of the board; a
// caller's screen of screen_rows rows. What stands in the way (the run
// directory, a socket path too long, another door of the board on the
// node) is told to the sysop (kit_sysop_line), and the door goes on
// without one. The client stays with it while it is open.
void attach_open(int screen_rows, const AttachClient* client);

// How many consoles are attached now.
int attach_consoles();

// Every byte the caller is sent, in the line's form, as it is queued (none
// while the attach point is not open).
void attach_output(const unsigned char* bytes, size_t length);

// A text for the attached consoles alone (door_console_write).
void attach_notice(const char* text);

// The attach point's descriptors for a wait's poll() (at most
// attach_poll_max), and what a poll() found on them.
int attach_poll_fill(struct pollfd* fds);
void attach_poll_events(const struct pollfd* fds, int count);

// Sends what waits for the consoles, without waiting; part of every flush.
void attach_flush();

// Part of the console's check: lone ESCs that have waited their
// escape-time, status lines kept current. Whether something is left that
// must wait for the end of an escape sequence in the caller's output.
bool attach_check();

// Whether attach_check has something to do now.
bool attach_due();

// Whether the attach point has anything to look after: a console attached
// or still to say what it wants, refusals not yet logged.
bool attach_active();

// When a lone ESC of a console has waited its escape-time, a silent
// console is to be closed or counted refusals are due in the log; INT64_MAX
// when none of that waits.
int64_t attach_next_deadline();

// door_exit: the consoles closed (they see the door end), the socket removed.
void attach_close();
