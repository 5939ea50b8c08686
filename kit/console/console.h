// The local console: where the sysop sees the call and types the sysop keys.
//
// Principles of operation
// - Local mode: the terminal on standard input and output is both the
//   caller's screen and the console; the console only adds its window and
//   status line to what the line carries, and the line's keys are the
//   sysop's.
// - A caller on a line: the door runs headless unless the environment
//   variable VELDRO_CONSOLE names a terminal device, which the kit then opens
//   as the sysop's console (a terminal is never taken uninvited: a BBS
//   started from a terminal passes its own to its doors). The console shows
//   everything the caller is sent, mirrored as it goes out; its keys are the
//   caller's, except for the sysop keys.
// - For a caller on a line the door also offers its console to attach
//   (kit/console/console_attach.h): consoles that come and go beside the terminal,
//   whose keys count as the terminal's.
// - The status line (kit/console/console_screen.h) is drawn again whenever what it
//   shows changes; the change of the minute left is a deadline of the kit's
//   waits, so an idle door wakes for it and never polls.
// - Sysop keys are noted where they are read and acted on in the next check
//   of any operation (console_check), where a chat or a shell may run and the
//   door may end.
// - The console is a client of the session: it uses the session's
//   operations (kit_output, kit_queue_keys, kit_flush, door_exit), and the
//   session calls in here only through the hooks that console_start
//   registers (ConsoleHooks in kit/session/session.h). Every hook does nothing
//   while no console was started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/console/console_attach.h"
#include "kit/console/console_screen.h"
#include "kit/console/sysop_keys.h"
#include "kit/line/keys.h"
#include "kit/line/line.h"
#include "kit/session/session.h"

struct ConsoleState {
    bool started = false;
    int caller_lines = 0;      // the screen length the drop file gave; 0 = none
    Line terminal;             // the sysop's own terminal (VELDRO_CONSOLE), when there is one
    std::string path;          // its device, for messages
    ConsoleSize size;
    ConsoleScanner scanner;    // the caller's output as it passes
    std::string output;        // for the sysop's terminal, not yet written
    bool stalled = false;      // it took nothing for a while: no more waiting until it takes all again
    bool status_due = false;   // the status line must be drawn again
    StatusValues drawn;        // what it shows now

    KeyDecoder decoder;        // the sysop's terminal's keys
    int64_t escape_started_ms = 0;
    int64_t next_input_check_ms = 0;

    SysopKey pending = SysopKey::none;  // an action waiting for the next check
    int minutes_change = 0;             // Up and Down pressed since the last check
    bool busy = false;                  // a chat or shell is running: no other action starts

    // The sysop's keys while a chat runs.
    unsigned char chat_keys[64];
    size_t chat_key_count = 0;
};

// The console of this call; console_start begins it afresh.
extern ConsoleState console_state;

// door_init, once the session has started, with the screen length the drop
// file gave (0: none): the console's hooks registered with the session; in
// local mode the window and status line on the line, and the window's rows,
// or caller_lines when that is less, as screen_lines, also whenever the
// terminal is resized; for a caller on a line the attach point, and the
// sysop's terminal named by VELDRO_CONSOLE, if any (one that cannot be opened
// is told to the sysop, and the door goes on headless).
void console_start(int caller_lines);

// Registers the console's hooks with the session, as console_start does
// (for a test that sets a console's state up by hand).
void console_offer_to_session();

// Every byte sent to the caller, as the door wrote it, passes here once it
// is in the line's output.
void console_mirror(const char* bytes, size_t length);

// Text for the console alone (the attribute first, when 0 to 255). The
// caller's colour is put back on the console after it.
void console_write(const char* text, int attribute);

// Writes what waits for the sysop's terminal; done with every flush of the
// line.
void console_flush();

// The sysop's terminal, -1 when there is none.
int console_poll_fd();

// Every descriptor of the console for a wait's poll() (console_poll_used of
// the session's console_poll_max): the sysop's terminal and the attach point's. After the
// poll(), console_poll_events acts on what it found on them.
constexpr int console_poll_used = 1 + attach_poll_max;
static_assert(console_poll_used <= console_poll_max, "the session's waits poll every descriptor of the console");
int console_poll_fill(struct pollfd* fds);
void console_poll_events(const struct pollfd* fds, int count);

// A key typed on a sysop's console (the terminal or an attached one): a
// sysop key is noted, any other is the caller's (or the sysop's in a chat).
void console_key(const DecodedKey& key);

// What the status line shows now.
StatusValues console_status_values();

// Whether anybody is at a console: the door's own terminal or an attached one.
bool console_present();

// Reads and decodes what the sysop's terminal holds, after a poll() that
// found revents on it: sysop keys are noted, other keys go to the caller's
// key queue (or to the chat). A terminal that has gone is given up.
void console_read_keys(short revents);

// Local mode: a key read from the line. Returns true when it is a sysop key,
// which is then noted (or dropped while a chat or shell runs).
bool console_take_sysop_key(const DecodedKey& key);

// Part of every check (kit_run_checks): the sysop's keys read during long
// output, their actions run, the status line kept current. Returns when it
// next has something to do of its own accord (the next look for the sysop's
// keys), INT64_MIN when it has now, INT64_MAX when never; what comes meanwhile
// console_due tells.
int64_t console_check(bool at_prompt);

// Whether console_check has something to do now: a sysop key noted, the
// status line to draw, a lone ESC waiting out its escape-time.
bool console_due();

// When the status line's minute changes or the sysop's lone ESC has waited
// its escape-time; INT64_MAX when neither is due.
int64_t console_next_deadline();

// Around a child program (door_spawn, the sysop's shell): the console's
// screen is saved on the alternate screen and given back afterwards.
void console_child_screen_begin(bool full_screen);
void console_child_screen_end();

// Where a child program's standard error goes for a caller on a line: the
// sysop's terminal, -1 for nowhere.
int console_error_fd();

// door_exit: the whole screen given back and the sysop's terminal restored
// and closed.
void console_end();
