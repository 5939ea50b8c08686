// The caller's line: the descriptors the kit reads keys from and writes the
// caller's screen to, in one of its variants:
// - standard input and output (a pseudo-terminal, pipes, or the sysop's own
//   terminal in local mode);
// - an inherited socket (DOOR32.SYS), raw telnet or already decoded by the
//   BBS: input goes through the telnet filter, a 0xFF text byte goes out as
//   a blank, hanging up shuts the socket down; a TCP socket is taken for the
//   caller's own telnet connection (caller_telnet) unless the BBS is known
//   to have decoded it, a local one (AF_UNIX) never;
// - a connection the door makes to a port on the loopback address where the
//   BBS waits for it (ENiGMA½'s socket doors): a socket as above, but the
//   BBS has decoded telnet already, so its input is taken as it is;
// - an inherited terminal (a serial line): hanging up drops DTR.
// Any terminal among them is put into raw mode while the door owns it and
// given back its own modes on every way out and while a child program runs.
// The door's own writes never wait for a caller who stops reading, and never
// change the flags of the open file the door shares with the BBS, which a
// door killed outright (SIGKILL) could not give back (line_open_output).
// Reads and writes go through the kit's system seam (kit/sys/system.h).
// The line knows nothing of the call it carries: whether a noted signal
// ends the door is the rule the session registers (line_signal_ends_door).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <termios.h>

#include "kit/line/telnet.h"

enum class LineKind { plain, socket, tty };

struct Line {
    LineKind kind = LineKind::plain;
    int input_fd = 0;
    int output_fd = 1;
    bool alive = true;              // false once the carrier is gone: nothing more is read or written
    int write_fd = -1;              // the line's file opened anew, non-blocking, for the door's own
                                    // writes (a terminal, a pipe); -1: they go to output_fd
    bool write_by_send = false;     // a socket: each write is a send that does not wait
    bool telnet_decoded = false;    // a socket whose bytes the BBS has decoded: no telnet filter
    bool caller_telnet = false;     // the socket is the caller's telnet connection itself: a child's
                                    // binary transfer must be escaped as telnet requires
    bool raw = false;               // the terminal is in raw mode now
    bool modes_saved = false;       // saved_modes holds the terminal's own modes
    struct termios saved_modes = {};
    TelnetFilter telnet;
};

// Picks the line for a DOOR32.SYS comm handle (≤ 0 when there is none):
// the handle when it names an open descriptor (its kind decided by the
// descriptor: socket, terminal or anything else read as it is), else standard
// input and output. Returns -1 with errno when the handle was given but is
// not open (the caller decides whether that is an error).
int line_choose(int handle, Line* line);

// Whether a signal noted so far ends the door: a write in normal mode and
// the wait for the terminal's modes stop for it. Registered by the kit when
// the door starts; until then SIGTERM, SIGINT and a hang-up do.
extern bool (*line_signal_ends_door)();

// What the kit tells the programs it starts about the line, in their
// environment: "telnet" while the line is the caller's telnet connection
// (caller_telnet), so that the protocol driver doubles each 0xFF it sends
// and takes the telnet commands out of what the caller's receiver sends.
// A sysop may set it for a line the kit cannot tell is telnet.
constexpr const char* line_kind_variable = "VELDRO_LINE";

// Connects to port on 127.0.0.1: the connection is the line, a socket whose
// telnet the BBS has decoded. Waits at most limit_ms for the BBS to take it
// (a listener whose queue is full drops the request unanswered, and the
// system would retry for minutes). Returns -1 with errno when it cannot be
// made, ETIMEDOUT when the wait ran out.
int line_connect(uint16_t port, Line* line, int limit_ms);

// Readies the door's own writes to the line so that none of them waits
// (line_write), leaving output_fd, which the BBS and the door's children
// share, as it is: a socket is sent to without waiting; a terminal or a pipe
// is opened anew through /proc/self/fd, a non-blocking open file of the
// door's own (write_fd); a file on disk never holds a write up. -1 with
// errno when the line can be neither (no /proc, a terminal the door may not
// open): the kit then makes the shared output non-blocking while it runs
// (signals_guard_line).
int line_open_output(Line* line);

// Closes what line_open_output opened.
void line_close_output(Line* line);

// Raw mode on the line's terminal, if it has one; saves its own modes first.
void line_make_raw(Line* line);

// Gives the terminal its own modes back (no-op unless it is in raw mode).
void line_restore_modes(Line* line);

// Hangs up: a socket is shut down, a terminal drops DTR; stdio that is not a
// terminal is left alone.
void line_hang_up(Line* line);

// Reads what the line has into buffer: the caller's bytes (telnet filtered on
// a socket). Returns the count, 0 when nothing is there now (EAGAIN, EINTR,
// or only telnet commands), or -1 when the carrier is gone (end of file or a
// read error such as EIO or ECONNRESET); line->alive is then false.
ssize_t line_read(Line* line, unsigned char* buffer, size_t size);

enum class WriteMode {
    normal,   // stop where the line takes no more now; stop early when a signal (or the alarm) is noted
    exiting,  // wait while the line is full; a signal (the exit's alarm) or a 3-second stall gives up
};

// What line_write returns, besides 0 (all went out) and -1 (the carrier is gone).
constexpr int line_write_stopped = 1;  // a noted signal stopped it (normal mode)
constexpr int line_write_full = 2;     // the line takes no more now (normal mode): the caller
                                       // waits for room (poll for POLLOUT) and writes the rest

// Writes length bytes; *written tells how many went out. Once
// line_open_output has run, a normal write never waits. Returns 0 when all
// went out, line_write_stopped or line_write_full with the rest still to
// send, -1 when the carrier is gone (line->alive false; EPIPE, EIO,
// ECONNRESET, a hang-up) or the exit's wait gave up.
int line_write(Line* line, const unsigned char* bytes, size_t length, size_t* written, WriteMode mode);

// Copies length text bytes to to in this line's output form (0xFF is a
// blank on a socket).
void line_copy_output(const Line* line, unsigned char* to, const char* text, size_t length);
