// The kit's own state for one call, shared by its operations (program-wide,
// like the settings in kit.h), and the checks every operation runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/line/keys.h"
#include "kit/line/line.h"
#include "kit/session/timers.h"
#include "kit/sys/children.h"

// Where the local console is: nowhere (a caller on a line, no sysop
// console), the caller's own terminal in local mode, or the sysop's
// terminal of its own.
enum class ConsoleKind { none, line, terminal };

// What a console does for the session. The console registers its own
// (kit_console_register) when it starts; until then, and after every
// kit_session_start, the session's own stand in, which do nothing: a session
// that a test starts by itself has no console.
struct ConsoleHooks {
    // The tap on what the caller is sent: every byte as the door wrote it,
    // once it is in the line's output (mirror); the same output in the
    // line's form, text for the line alone among it (line_tap).
    void (*mirror)(const char* bytes, size_t length);
    void (*line_tap)(const unsigned char* bytes, size_t length);
    // Text for the console alone (door_console_write) when the line is not
    // the console.
    void (*write)(const char* text, int attribute);
    // With every flush of the line: what waits for the console goes out.
    void (*flush)();
    // The console's descriptors for a wait's poll() (at most
    // console_poll_max), and what the poll() found on them.
    int (*poll_fill)(struct pollfd* fds);
    void (*poll_events)(const struct pollfd* fds, int count);
    // Part of every check: returns when it next has something to do of its
    // own accord (INT64_MIN: now, INT64_MAX: never); due tells whether
    // something came meanwhile; next_deadline is the earliest moment a
    // wait must wake for it.
    int64_t (*check)(bool at_prompt);
    bool (*due)();
    int64_t (*next_deadline)();
    // Local mode: a key from the line that is the sysop's, taken by the console.
    bool (*take_sysop_key)(const DecodedKey& key);
    // Around a child program on the caller's line, and where its standard
    // error goes for a caller on a line (-1: nowhere).
    void (*child_screen_begin)(bool full_screen);
    void (*child_screen_end)();
    int (*error_fd)();
    // door_exit: the console gives back what it took.
    void (*end)();
};

// The hooks of no console: they do nothing.
extern const ConsoleHooks kit_no_console;

// The most descriptors a console may fill in for a wait's poll().
constexpr int console_poll_max = 8;

struct KitSession {
    bool active = false;     // door_init has run (or a test started a session)
    bool exiting = false;    // door_exit is under way
    Line line;
    ConsoleKind console = ConsoleKind::none;

    // Output waiting to be sent, already in the line's form, and how much of
    // it makes a piece that goes out (slow_piece_size, or the whole buffer).
    // A write costs the door and wakes the reader, so long text goes out in
    // large pieces while the caller keeps up. The stop keys are looked for
    // between pieces (kit_read_available): a caller who is behind, whose
    // line cannot take more at once, and a serial line get small ones.
    unsigned char output[16384];
    size_t output_length = 0;
    size_t piece_size = 4096;
    // What kit_read_available saw last: the output then waiting, and whether
    // any has gone out since.
    size_t output_at_look = 0;
    bool flushed_since_look = true;
    int colour = -1;  // the attribute the caller's screen shows; -1 = unknown
    // The line takes no more output now and kit_flush waits for it (serving
    // the checks and the consoles meanwhile): text added in the meantime
    // joins the output where it fits, and no chat or shell starts.
    bool output_waiting = false;

    // Keys read and not yet taken by the door.
    unsigned char keys[256];
    size_t key_head = 0;
    size_t key_count = 0;
    KeyDecoder decoder;
    int64_t escape_started_ms = 0;  // when the decoder's partial sequence began

    TimeLimit time_limit;
    Inactivity inactivity;
    // Until then the checks have nothing to do (the minutes left stay as
    // time_left shows them, no warning or expiry is due, the console has
    // nothing to look at), while the time limit and the inactivity limit are
    // the ones this was worked out for (the sysop may give or take minutes,
    // the door may set a new time-out) and nothing waits on the console.
    int64_t quiet_until_ms = INT64_MIN;
    int64_t quiet_for_limit_ms = -1;

    const ConsoleHooks* console_hooks = &kit_no_console;
};

extern KitSession kit_session;

// The piece of a caller who is behind or on a serial line: about a second
// at 38400 bps.
constexpr size_t slow_piece_size = 4096;

// Lets a lone ESC wait this long for the rest of an escape sequence. Over
// the internet a cursor key's bytes can arrive apart; cut short, the rest
// would be typed letters (menu keys), while a late lone ESC costs nothing.
constexpr int escape_time_ms = 250;

// How the session starts: door_init fills it from the drop file and the
// line it chose; in-process tests give a scripted line.
struct SessionSetup {
    Line line;
    ConsoleKind console;
    int32_t seconds_left;  // -1 = no limit
};

// Starts the session: clocks from now, an empty key queue and output, the
// settings' inactivity limit in force, no console.
void kit_session_start(const SessionSetup* setup);

// The console's hooks from now on (they must stay valid while the session
// lasts).
void kit_console_register(const ConsoleHooks* hooks);

// The checks every operation runs: signals, the carrier, the time limit
// (keeping time_left current) and, when at_prompt (the kit is waiting for a
// key), inactivity. Warnings go to the caller; an expiry ends the door.
// While nothing is due, they cost one reading of the clock (quiet_until_ms).
void kit_run_checks(bool at_prompt);

// The checks of a wait that takes no console and reads no key (the lock
// wait, whose own log line a refused console could need): the line is
// looked at for a hang-up and the signals are taken, without waiting, then
// the checks run as on a wait's wake-up.
void kit_run_checks_aside();

// Whether a lost carrier ends the door: unless skip_carrier_check is set,
// and always for a local run's own terminal.
bool kit_carrier_counts();

// Whether a signal has come that ends the door (SIGTERM, SIGINT, or a
// hang-up while the carrier counts).
bool kit_signal_ends_door();

// What every child program of the call is told of it: the caller's line,
// whose descriptors the child must not keep, and kit_signal_ends_door.
void kit_child_of_call(ChildIo* io);

// Appends bytes to the output in the line's form; flushes when full. The
// console mirrors them.
void kit_output(const char* bytes, size_t length);

// The same for bytes that are not the caller's screen: the console's own
// text in local mode, output the console must not show.
void kit_output_line_only(const char* bytes, size_t length);

// Queues decoded keys as the caller's (in local mode the sysop keys among
// them go to the console instead); any key counts as activity.
void kit_queue_keys(const DecodedKey* keys, int count);

// Sends the waiting output. While the line takes no more, it waits as the
// kit's other waits do: the checks run (the time limit, inactivity, the
// sysop's keys, which may end the door) and the consoles are served; a
// stretch of it in which the caller takes nothing is idle time. A lost
// carrier, and a signal that ends the door, are left to the next check,
// with the rest of the output still waiting for the latter.
void kit_flush();

// The earliest deadline of the checks (a warning or an expiry) for a wait,
// INT64_MAX when none; inactivity counts only when the kit waits for a key.
int64_t kit_next_deadline();

// What a wait returns for.
enum class WaitFor {
    key,   // a key in the queue (the line is read; inactivity counts)
    time,  // only until_ms (the line is not read; a hang-up is still seen)
};

// Flushes the output and blocks in poll() until what is asked for, until_ms
// on the monotonic clock (INT64_MAX = no limit of its own) or, for a key,
// the end of a lone ESC's escape-time. The checks run on every wake-up and
// may end the door.
void kit_wait(WaitFor what, int64_t until_ms);

// Reads what the line holds now without waiting and queues its keys. While
// the door only adds to output that has not gone out since the last look,
// the caller has seen nothing new: the line is looked at again once the
// output is flushed (a screenful of capture lines costs one look, not one
// per line).
void kit_read_available();

// The next queued key, 0 when there is none.
char kit_take_key();

// Throws away queued keys, a partial escape sequence and what the line holds.
void kit_discard_input();
