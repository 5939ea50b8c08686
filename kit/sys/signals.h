// Signals that end the door: a hang-up (SIGHUP) is a lost carrier, SIGTERM
// and SIGINT end the door the same way; SIGWINCH tells that the terminal the
// door runs on has a new size. The handlers only note the signal
// and wake a wait through a self-pipe; the kit acts on it in its next
// operation. SIGPIPE is ignored, so that a write to a dropped line returns
// EPIPE instead of killing the door.
//
// A write to the caller's line must never block in the kernel: a caller who
// stops reading would hold the door there, deaf to the sysop, the signals
// and the clock. A write to a full line returns EAGAIN, and the kit waits in
// poll() beside the self-pipe instead (kit/session/session.h). The door's writes see
// to that themselves (line_open_output); only a line they cannot keep apart
// from the BBS's open file has that file's flags made non-blocking while the
// door owns it (signals_guard_line), which a door killed outright cannot
// give back.
#pragma once

#include <csignal>

extern volatile sig_atomic_t hang_up_signalled;    // SIGHUP seen
extern volatile sig_atomic_t terminate_signalled;  // SIGTERM or SIGINT seen
extern volatile sig_atomic_t alarm_signalled;      // the alarm of signals_alarm went off
extern volatile sig_atomic_t resize_signalled;     // the door's terminal changed its size (SIGWINCH)

// Installs the handlers (no SA_RESTART, so blocking calls return EINTR) and
// opens the self-pipe. 0, or -1 with errno.
int signals_install();

// The descriptor that becomes readable when a signal arrives, -1 before
// signals_install; waits put it beside the line in their poll().
int signals_wake_fd();

// Empties the self-pipe after a wake-up (the flags stay set).
void signals_drain();

// Makes the caller's line output non-blocking where line_open_output could
// not (see above). The descriptor's own flags are kept and given back by
// signals_release_line (which returns the descriptor it guarded, or -1),
// which the kit calls on its way out and while a child program runs.
void signals_guard_line(int fd);
int signals_release_line();

// Interrupts a blocking call (EINTR) once seconds have passed, noting
// alarm_signalled; 0 disarms. Bounds writes to a caller who no longer reads
// where the line could not be made non-blocking, and the exit's last write.
void signals_alarm(unsigned seconds);

// While a child program runs (on from before its start until it is
// reaped): SIGCHLD, which also tells of a child that stopped, wakes a wait
// through the self-pipe.
void signals_watch_children(bool on);

// Puts SIGPIPE and the handled signals back to their defaults: done in a
// child before it runs another program, which should not inherit them.
void signals_reset_for_child();
